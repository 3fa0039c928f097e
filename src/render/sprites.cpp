// Runs of sprites drawn as one draw.
//
// A sprite whose state allows it is not drawn at once: its corners are
// taken to clip space on the CPU with the float operations, in the order,
// that OpenGL uses (the projection times the model-view, summed left to
// right, then that matrix times the corner), and kept with the current
// colour. The run is drawn in one draw with both matrices set to the
// identity, so OpenGL takes the clip-space corners as they are and
// rasterises the very same quads. A sprite that reaches outside the view
// volume is drawn by itself, as before: the driver takes another way with
// a draw that needs clipping, which rounds the other quads of the draw
// differently.
//
// While a run waits, the table `gl` holds a trip in every row but the
// model-view matrix and colour calls: the first call that could change
// what the run draws, or see the pixels it would have drawn, draws the run
// and puts the table back before it goes on. Matrix and colour calls do
// not matter to the run, which holds its corners and colours.
#include <initializer_list>
#include <vector>

#include "gpu/kgpu.h"
#include "render/render_local.h"

namespace {

struct KPendingSprite {
  GLfloat Color[4];
  GLfloat Corners[4][4];  // clip space
};

struct KSpriteRun {
  bool Open = false;
  GLfloat Projection[16];
  KGLTable Saved;  // the table the trip puts back
  std::vector<KPendingSprite> Sprites;
};

KSpriteRun run;

// The unit quad's corners and texture coordinates, as DrawUnitQuad gives them.
constexpr GLfloat kCorners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
constexpr GLfloat kTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// a·b of column-major matrices, each element summed left to right as
// OpenGL combines the projection (a) with the model-view (b).
void MultiplyAsOpenGL(const GLfloat* a, const GLfloat* b, GLfloat* product) {
  for (int i = 0; i < 4; i++) {
    const GLfloat ai0 = a[i], ai1 = a[4 + i], ai2 = a[8 + i], ai3 = a[12 + i];
    for (int j = 0; j < 4; j++)
      product[4 * j + i] = ai0 * b[4 * j] + ai1 * b[4 * j + 1] + ai2 * b[4 * j + 2] + ai3 * b[4 * j + 3];
  }
}

// The corner (x, y, 0, 1) through `m`, one column after the other as the
// vertex stage sums them.
void ToClipSpace(const GLfloat* m, GLfloat x, GLfloat y, GLfloat* clip) {
  for (int i = 0; i < 4; i++) clip[i] = ((m[i] * x + m[4 + i] * y) + m[8 + i] * 0.0f) + m[12 + i] * 1.0f;
}

bool InsideView(const GLfloat (&corners)[4][4]) {
  for (const GLfloat* c : corners) {
    const GLfloat w = c[3];
    if (!(w > 0 && -w <= c[0] && c[0] <= w && -w <= c[1] && c[1] <= w && -w <= c[2] && c[2] <= w)) return false;
  }
  return true;
}

template <auto Row, class F> struct Trip;
template <auto Row, class R, class... A> struct Trip<Row, R(GLAPIENTRY*)(A...)> {
  static R GLAPIENTRY Call(A... args) {
    DrawPendingSprites();
    return (gl.*Row)(args...);
  }
};

// `real` with a trip in every row it has, but the calls that leave a run
// as it is: model-view matrix calls (any matrix mode change trips) and
// colours.
KGLTable TripTable(const KGLTable& real) {
  KGLTable table = real;
#define KX_GL_TRIP(ret, name, params) \
  if (table.name) table.name = &Trip<&KGLTable::name, decltype(KGLTable::name)>::Call;
  KX_GL_CORE_FUNCTIONS(KX_GL_TRIP)
  KX_GL_EXTENSION_FUNCTIONS(KX_GL_TRIP)
  KX_GL_PORT_FUNCTIONS(KX_GL_TRIP)
#undef KX_GL_TRIP
  for (auto row : {&KGLTable::PushMatrix, &KGLTable::PopMatrix, &KGLTable::LoadIdentity}) table.*row = real.*row;
  for (auto row : {&KGLTable::Translatef, &KGLTable::Scalef, &KGLTable::Color3f}) table.*row = real.*row;
  for (auto row : {&KGLTable::LoadMatrixf, &KGLTable::MultMatrixf, &KGLTable::Color4fv}) table.*row = real.*row;
  table.Rotatef = real.Rotatef;
  table.Color4f = real.Color4f;
  table.Color4ub = real.Color4ub;
  return table;
}

bool AnyEnabled(std::initializer_list<GLenum> capabilities) {
  for (GLenum capability : capabilities)
    if (gl.IsEnabled(capability)) return true;
  return false;
}

// Texture units past the first generate their coordinates from the eye
// space (sphere map), so they must not be in use.
bool OnlyFirstTextureUnit() {
  if (!MultiTextureSupported) return true;
  GLint unit = 0;
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  if (unit != GL_TEXTURE0) return false;
  bool used = false;
  for (GLenum other : {GL_TEXTURE1, GL_TEXTURE2}) {
    gl.ActiveTexture(other);
    used = used || AnyEnabled({GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP});
  }
  gl.ActiveTexture(GL_TEXTURE0);
  return !used;
}

bool StackHasRoom(GLenum depth, GLenum most) {
  GLint used = 0, room = 0;
  gl.GetIntegerv(depth, &used);
  gl.GetIntegerv(most, &room);
  return used < room;
}

// Nothing but the matrices may depend on the eye space (lighting, fog,
// generated texture coordinates), no program may read the vertices, and
// polygons are filled.
bool StateAllowsRun() {
  GLint mode = 0, program = 0, polygons[2] = {0, 0};
  gl.GetIntegerv(GL_MATRIX_MODE, &mode);
  if (ShadersSupported) gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
  gl.GetIntegerv(GL_POLYGON_MODE, polygons);
  return mode == GL_MODELVIEW && program == 0 && polygons[0] == GL_FILL && polygons[1] == GL_FILL &&
         !AnyEnabled({GL_LIGHTING, GL_FOG, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) &&
         OnlyFirstTextureUnit() && StackHasRoom(GL_PROJECTION_STACK_DEPTH, GL_MAX_PROJECTION_STACK_DEPTH);
}

bool OpenRun() {
  if (!gl.GetFloatv || !StateAllowsRun()) return false;
  gl.GetFloatv(GL_PROJECTION_MATRIX, run.Projection);
  run.Saved = gl;
  run.Open = true;
  gl = TripTable(run.Saved);
  return true;
}

}  // namespace

bool AddToSpriteRun() {
  if (!BatchedDrawing || (!run.Open && !OpenRun())) return false;
  const KGLTable& real = run.Saved;
  GLfloat modelView[16], m[16];
  real.GetFloatv(GL_MODELVIEW_MATRIX, modelView);
  MultiplyAsOpenGL(run.Projection, modelView, m);
  KPendingSprite& sprite = run.Sprites.emplace_back();
  real.GetFloatv(GL_CURRENT_COLOR, sprite.Color);
  for (int i = 0; i < 4; i++) ToClipSpace(m, kCorners[i][0], kCorners[i][1], sprite.Corners[i]);
  if (InsideView(sprite.Corners)) return true;
  run.Sprites.pop_back();
  DrawPendingSprites();
  return false;
}

// The vertex state is left as drawing the sprites one by one leaves it,
// with the colour the calls since then have set. The model-view stack may
// have filled since the run began: its top is then kept aside instead.
void DrawPendingSprites() {
  if (!run.Open) return;
  gl = run.Saved;
  run.Open = false;
  if (run.Sprites.empty()) return;
  GLfloat color[4], modelView[16];
  gl.GetFloatv(GL_CURRENT_COLOR, color);
  const bool full = !StackHasRoom(GL_MODELVIEW_STACK_DEPTH, GL_MAX_MODELVIEW_STACK_DEPTH);
  if (full) gl.GetFloatv(GL_MODELVIEW_MATRIX, modelView);
  else gl.PushMatrix();
  gl.LoadIdentity();
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  gl.LoadIdentity();
  CountDraw();
  gl.Begin(GL_QUADS);
  gl.Normal3f(0, 0, 1);
  for (const KPendingSprite& sprite : run.Sprites) {
    gl.Color4fv(sprite.Color);
    for (int i = 0; i < 4; i++) {
      gl.TexCoord2f(kTexCoords[i][0], kTexCoords[i][1]);
      gl.Vertex4fv(sprite.Corners[i]);
    }
  }
  gl.End();
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  if (full) gl.LoadMatrixf(modelView);
  else gl.PopMatrix();
  gl.Color4fv(color);
  gl.TexCoord2f(0, 1);
  run.Sprites.clear();
}
