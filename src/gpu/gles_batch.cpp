// Turning OpenGL 1.1 primitives into what ES 2 draws: quads, strips, fans
// and polygons into triangles, polygon mode GL_LINE into lines (culled as
// OpenGL culls the polygons they outline), and flat shading into vertices
// that carry their polygon's provoking colour and normal.
#include <cstring>

#include "gpu/gpu_local.h"

namespace kx {

namespace {

using KRuns = std::vector<KGlesPolygonRun>;

// Independent groups of `size` vertices; the provoking vertex is the last.
void SplitGroups(uint32_t count, uint32_t size, KRuns& out) {
  for (uint32_t i = 0; i + size <= count; i += size) out.push_back({i, size, i + size - 1});
}

}  // namespace

bool GlesSplitPrimitives(GLenum mode, uint32_t count, KRuns& out) {
  out.clear();
  switch (mode) {
    case GL_POINTS: SplitGroups(count, 1, out); return true;
    case GL_LINES: SplitGroups(count, 2, out); return true;
    case GL_TRIANGLES: SplitGroups(count, 3, out); return true;
    case GL_QUADS: SplitGroups(count, 4, out); return true;
    case GL_POLYGON:
      if (count >= 3) out.push_back({0, count, 0});
      return true;
    default: return false;
  }
}

namespace {

// A strip or fan as independent triangles: strips alternate their
// winding, fans share their first vertex; the provoking vertex stays last.
void Unfold(GLenum mode, const std::vector<KGlesVertex>& in, const std::vector<float>& clip,
            std::vector<KGlesVertex>& out, std::vector<float>& outClip) {
  for (size_t i = 0; i + 3 <= in.size(); i++) {
    size_t corner[3] = {i, i + 1, i + 2};
    if (mode == GL_TRIANGLE_FAN) corner[0] = 0;
    else if (i % 2 == 1) std::swap(corner[0], corner[1]);
    for (size_t c : corner) {
      out.push_back(in[c]);
      if (!clip.empty()) outClip.insert(outClip.end(), &clip[c * 4], &clip[c * 4] + 4);
    }
  }
}

// Twice the signed area of the polygon in window space, up to a positive
// factor when every w is positive (the xyw determinant of each fan
// triangle), so its sign gives the winding without a division.
float Winding(const std::vector<float>& clip, const KGlesPolygonRun& run) {
  float sum = 0;
  const float* a = &clip[run.First * 4];
  for (uint32_t i = 1; i + 1 < run.Count; i++) {
    const float* b = &clip[(run.First + i) * 4];
    const float* c = &clip[(run.First + i + 1) * 4];
    sum += a[0] * (b[1] * c[3] - c[1] * b[3]) - a[1] * (b[0] * c[3] - c[0] * b[3]) + a[3] * (b[0] * c[1] - c[0] * b[1]);
  }
  return sum;
}

bool Culled(const std::vector<float>& clip, const KGlesPolygonRun& run, const KGlesPolygon& polygon) {
  if (!polygon.Cull || clip.empty()) return false;
  if (polygon.CullFace == GL_FRONT_AND_BACK) return true;
  const float winding = Winding(clip, run);
  const bool front = polygon.FrontFace == GL_CCW ? winding > 0 : winding < 0;
  return polygon.CullFace == GL_BACK ? !front : front;
}

KGlesVertex Shaded(const KGlesVertex& v, const KGlesVertex& provoking, bool flat) {
  KGlesVertex out = v;
  if (!flat) return out;
  std::memcpy(out.Color, provoking.Color, sizeof out.Color);
  std::memcpy(out.LightNormal, provoking.LightNormal, sizeof out.LightNormal);
  return out;
}

void Fill(const std::vector<KGlesVertex>& in, const KGlesPolygonRun& run, bool flat, KGlesExpansion& out) {
  const KGlesVertex& provoking = in[run.Provoking];
  for (uint32_t i = 1; i + 1 < run.Count; i++) {
    for (uint32_t k : {run.First, run.First + i, run.First + i + 1})
      out.Vertices.push_back(Shaded(in[k], provoking, flat));
  }
}

void Outline(const std::vector<KGlesVertex>& in, const KGlesPolygonRun& run, bool flat, KGlesExpansion& out) {
  const KGlesVertex& provoking = in[run.Provoking];
  for (uint32_t i = 0; i < run.Count; i++) {
    out.Vertices.push_back(Shaded(in[run.First + i], provoking, flat));
    out.Vertices.push_back(Shaded(in[run.First + (i + 1) % run.Count], provoking, flat));
  }
}

}  // namespace

void GlesExpand(GLenum mode, const std::vector<KGlesVertex>& in, const std::vector<float>& clip,
                const KGlesPolygon& polygon, bool flat, KGlesExpansion& out) {
  out.Vertices.clear();
  if (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
    std::vector<KGlesVertex> triangles;
    std::vector<float> trianglesClip;
    Unfold(mode, in, clip, triangles, trianglesClip);
    GlesExpand(GL_TRIANGLES, triangles, trianglesClip, polygon, flat, out);
    return;
  }
  KRuns runs;
  if (!GlesSplitPrimitives(mode, static_cast<uint32_t>(in.size()), runs)) return;
  const bool lines = polygon.Mode == GL_LINE;
  out.Mode = mode == GL_POINTS ? GL_POINTS : mode == GL_LINES || lines ? GL_LINES : GL_TRIANGLES;
  for (const KGlesPolygonRun& run : runs) {
    if (mode == GL_POINTS || mode == GL_LINES) {
      for (uint32_t i = 0; i < run.Count; i++)
        out.Vertices.push_back(Shaded(in[run.First + i], in[run.Provoking], flat));
    } else if (lines) {
      if (!Culled(clip, run, polygon)) Outline(in, run, flat, out);
    } else {
      Fill(in, run, flat, out);
    }
  }
}

}  // namespace kx
