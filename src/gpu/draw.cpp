// The draw counter and the shared drawing helpers.
#include <algorithm>

#include "gpu/kgpu.h"

namespace kx {

// Adds this frame's FrameDraws to the running total and keeps the highest single-frame count;
// FrameDraws is read but not cleared here, so a second call for the same frame counts it twice.
void TallyFrameDraws() {
  GpuState.RenderStats.Frames++;
  GpuState.RenderStats.Draws += GpuState.RenderStats.FrameDraws;
  GpuState.RenderStats.MostDraws = std::max(GpuState.RenderStats.MostDraws, GpuState.RenderStats.FrameDraws);
}

// A unit quad centred on the origin in the XY plane, facing +Z, with texture (0,0) at the
// lower-left corner and (1,1) at the upper-right; it counts as one draw.
void DrawUnitQuad() {
  CountDraw();
  gl.Begin(GL_QUADS);
  gl.Normal3f(0, 0, 1);
  gl.TexCoord2f(0, 0);
  gl.Vertex2f(-0.5f, -0.5f);
  gl.TexCoord2f(1, 0);
  gl.Vertex2f(0.5f, -0.5f);
  gl.TexCoord2f(1, 1);
  gl.Vertex2f(0.5f, 0.5f);
  gl.TexCoord2f(0, 1);
  gl.Vertex2f(-0.5f, 0.5f);
  gl.End();
}

}  // namespace kx
