// The fixed-function state of the ES 2 path: capabilities, current vertex
// values, matrices, light and material, attribute stack, and how the parts
// ES 2 keeps itself (depth, blend, cull, viewport...) reach the context.
#include <cstring>
#include <iterator>

#include "gpu/gpu_local.h"

namespace kx {

// The single state of the ES 2 path; every entry point in these files reads or writes it.
KGlesState Gles;

namespace {

// Texture enables and generation follow the unit selected by ActiveTexture at the moment of the
// call.
KGlesUnit& ActiveUnit(KGlesAttribs& s) { return s.Textures.Units[s.Textures.Active]; }

struct KCapability {
  GLenum Name;
  // Returns a reference into the given attribute set, so one table serves Enable, Disable and
  // IsEnabled alike.
  bool& (*Flag)(KGlesAttribs&);
};
// Capabilities the path does not keep (GL_TEXTURE_3D: ES 2 has no 3-D
// textures) are accepted and ignored.
const KCapability kCapabilities[] = {
    {GL_DEPTH_TEST, [](KGlesAttribs& s) -> bool& { return s.Depth.Test; }},
    {GL_BLEND, [](KGlesAttribs& s) -> bool& { return s.ColorBuffer.Blend; }},
    {GL_ALPHA_TEST, [](KGlesAttribs& s) -> bool& { return s.ColorBuffer.AlphaTest; }},
    {GL_CULL_FACE, [](KGlesAttribs& s) -> bool& { return s.Polygon.Cull; }},
    {GL_POLYGON_OFFSET_FILL, [](KGlesAttribs& s) -> bool& { return s.Polygon.OffsetFill; }},
    {GL_LIGHTING, [](KGlesAttribs& s) -> bool& { return s.Lighting.Lighting; }},
    {GL_LIGHT0, [](KGlesAttribs& s) -> bool& { return s.Lighting.Light0; }},
    {GL_COLOR_MATERIAL, [](KGlesAttribs& s) -> bool& { return s.Lighting.ColorMaterial; }},
    {GL_SCISSOR_TEST, [](KGlesAttribs& s) -> bool& { return s.Scissor.Test; }},
    {GL_NORMALIZE, [](KGlesAttribs& s) -> bool& { return s.Transform.Normalize; }},
    {GL_TEXTURE_2D, [](KGlesAttribs& s) -> bool& { return ActiveUnit(s).Texture2D; }},
    {GL_TEXTURE_GEN_S, [](KGlesAttribs& s) -> bool& { return ActiveUnit(s).GenS; }},
    {GL_TEXTURE_GEN_T, [](KGlesAttribs& s) -> bool& { return ActiveUnit(s).GenT; }},
};

bool* CapabilityFlag(GLenum capability) {
  for (const KCapability& c : kCapabilities)
    if (c.Name == capability) return &c.Flag(Gles.State);
  return nullptr;
}

void GLAPIENTRY Enable(GLenum capability) {
  // Only the kept flag changes. The context hears of it when GlesApplyFixedState or
  // GlesBindProgram next runs.
  if (bool* flag = CapabilityFlag(capability)) *flag = true;
}
void GLAPIENTRY Disable(GLenum capability) {
  if (bool* flag = CapabilityFlag(capability)) *flag = false;
}
GLboolean GLAPIENTRY IsEnabled(GLenum capability) {
  const bool* flag = CapabilityFlag(capability);
  return flag && *flag ? GL_TRUE : GL_FALSE;
}

// ---------------------------------------------------------------------------
// Current values

void SetColor(float r, float g, float b, float a) {
  float* c = Gles.State.Current.Color;
  c[0] = r, c[1] = g, c[2] = b, c[3] = a;
}
void GLAPIENTRY Color3f(GLfloat r, GLfloat g, GLfloat b) { SetColor(r, g, b, 1); }
void GLAPIENTRY Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { SetColor(r, g, b, a); }
void GLAPIENTRY Color4fv(const GLfloat* v) { SetColor(v[0], v[1], v[2], v[3]); }
void GLAPIENTRY Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  // Bytes map to 0..1 by dividing by 255, so 255 gives 1.0 and 128 gives about 0.502.
  SetColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void GLAPIENTRY Normal3f(GLfloat x, GLfloat y, GLfloat z) {
  float* n = Gles.State.Current.Normal;
  n[0] = x, n[1] = y, n[2] = z;
}
void GLAPIENTRY Normal3fv(const GLfloat* v) { Normal3f(v[0], v[1], v[2]); }

void SetTexCoord(float s, float t, float r) {
  float* c = Gles.State.Current.TexCoord[0];
  // Only unit 0's current coordinate is set. q is reset to 1, and the TexCoord2 forms set r to 0.
  c[0] = s, c[1] = t, c[2] = r, c[3] = 1;
}
void GLAPIENTRY TexCoord2f(GLfloat s, GLfloat t) { SetTexCoord(s, t, 0); }
void GLAPIENTRY TexCoord2fv(const GLfloat* v) { SetTexCoord(v[0], v[1], 0); }
void GLAPIENTRY TexCoord3f(GLfloat s, GLfloat t, GLfloat r) { SetTexCoord(s, t, r); }

// ---------------------------------------------------------------------------
// Matrices

void GLAPIENTRY MatrixMode(GLenum mode) { Gles.State.Transform.MatrixMode = mode; }
// The default matrix is the identity.
void GLAPIENTRY LoadIdentity() { GlesCurrentStack().Top() = KGlesMatrix{}; }
void GLAPIENTRY LoadMatrixf(const GLfloat* m) { std::memcpy(GlesCurrentStack().Top().M, m, sizeof(KGlesMatrix::M)); }
void Multiply(const KGlesMatrix& m) {
  KGlesMatrix& top = GlesCurrentStack().Top();
  // Post-multiplies as OpenGL does: after Translatef then Rotatef, vertices are rotated first and
  // then translated.
  top = GlesMultiply(top, m);
}
void GLAPIENTRY MultMatrixf(const GLfloat* m) {
  KGlesMatrix r;
  std::memcpy(r.M, m, sizeof r.M);
  Multiply(r);
}
void GLAPIENTRY PushMatrix() { GlesCurrentStack().Push(); }
void GLAPIENTRY PopMatrix() { GlesCurrentStack().Pop(); }
void GLAPIENTRY Translatef(GLfloat x, GLfloat y, GLfloat z) {
  KGlesMatrix m;
  // The translation lies in the last column, elements 12 to 14 in column-major order.
  m.M[12] = x, m.M[13] = y, m.M[14] = z;
  Multiply(m);
}
void GLAPIENTRY Scalef(GLfloat x, GLfloat y, GLfloat z) {
  KGlesMatrix m;
  m.M[0] = x, m.M[5] = y, m.M[10] = z;
  Multiply(m);
}
// A zero axis multiplies by the identity, which leaves the top unchanged.
void GLAPIENTRY Rotatef(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) { Multiply(GlesRotation(degrees, x, y, z)); }
void GLAPIENTRY Frustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Multiply(GlesFrustum(l, r, b, t, n, f));
}
void GLAPIENTRY Ortho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Multiply(GlesOrtho(l, r, b, t, n, f));
}

// ---------------------------------------------------------------------------
// Light and material (one light, GL_LIGHT0)

void Copy4(float* to, const GLfloat* from) { std::memcpy(to, from, 4 * sizeof(float)); }

// A position is kept in eye coordinates, transformed by the modelview
// matrix of the moment it is given.
void GLAPIENTRY Lightfv(GLenum light, GLenum name, const GLfloat* v) {
  if (light != GL_LIGHT0) return;
  KGlesLighting& l = Gles.State.Lighting;
  // Example: position (0, 0, 1, 0), given under a modelview that rotates 90 degrees about y, is
  // stored as (1, 0, 0, 0). Later matrix changes leave it so.
  if (name == GL_POSITION) GlesTransform(Gles.ModelView.Top(), v, l.LightPosition);
  else if (name == GL_AMBIENT) Copy4(l.LightAmbient, v);
  else if (name == GL_DIFFUSE) Copy4(l.LightDiffuse, v);
  else if (name == GL_SPECULAR) Copy4(l.LightSpecular, v);
}
// Attenuation, spot and other scalar light parameters are accepted and ignored.
void GLAPIENTRY Lightf(GLenum, GLenum, GLfloat) {}

void GLAPIENTRY LightModelfv(GLenum name, const GLfloat* v) {
  if (name == GL_LIGHT_MODEL_AMBIENT) Copy4(Gles.State.Lighting.SceneAmbient, v);
}
// Integer light-model settings are accepted and ignored.
void GLAPIENTRY LightModeli(GLenum, GLint) {}

// Only the front material is kept: the path lights one-sided.
void GLAPIENTRY Materialfv(GLenum face, GLenum name, const GLfloat* v) {
  // GL_FRONT and GL_FRONT_AND_BACK both write the front material.
  if (face == GL_BACK) return;
  KGlesLighting& l = Gles.State.Lighting;
  // GL_AMBIENT_AND_DIFFUSE passes both tests, so ambient and diffuse are filled from the same four
  // values.
  if (name == GL_AMBIENT || name == GL_AMBIENT_AND_DIFFUSE) Copy4(l.Ambient, v);
  if (name == GL_DIFFUSE || name == GL_AMBIENT_AND_DIFFUSE) Copy4(l.Diffuse, v);
  if (name == GL_SPECULAR) Copy4(l.Specular, v);
  if (name == GL_EMISSION) Copy4(l.Emission, v);
  if (name == GL_SHININESS) l.Shininess = v[0];
}
void GLAPIENTRY Materialf(GLenum face, GLenum name, GLfloat v) {
  // Padded to four so Materialfv can treat every name alike; shininess reads only the first value.
  const GLfloat values[4] = {v, 0, 0, 0};
  Materialfv(face, name, values);
}
void GLAPIENTRY Materiali(GLenum face, GLenum name, GLint v) { Materialf(face, name, static_cast<float>(v)); }
// The face argument is ignored, because only the front material is kept.
void GLAPIENTRY ColorMaterial(GLenum, GLenum mode) { Gles.State.Lighting.ColorMaterialMode = mode; }
void GLAPIENTRY ShadeModel(GLenum mode) { Gles.State.Lighting.ShadeModel = mode; }

void GLAPIENTRY TexGeni(GLenum coord, GLenum name, GLint mode) {
  // Only the generation mode is kept; other parameter names are ignored.
  if (name != GL_TEXTURE_GEN_MODE) return;
  KGlesUnit& unit = ActiveUnit(Gles.State);
  if (coord == GL_S) unit.GenModeS = mode;
  if (coord == GL_T) unit.GenModeT = mode;
}

// ---------------------------------------------------------------------------
// Fragment and window state

void GLAPIENTRY AlphaFunc(GLenum func, GLclampf ref) {
  Gles.State.ColorBuffer.AlphaFunc = func;
  Gles.State.ColorBuffer.AlphaRef = ref;
}
void GLAPIENTRY BlendFunc(GLenum source, GLenum destination) {
  Gles.State.ColorBuffer.BlendSource = source;
  Gles.State.ColorBuffer.BlendDestination = destination;
}
void GLAPIENTRY ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  bool* m = Gles.State.ColorBuffer.Mask;
  m[0] = r, m[1] = g, m[2] = b, m[3] = a;
}
void GLAPIENTRY ClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  float* c = Gles.State.ColorBuffer.Clear;
  c[0] = r, c[1] = g, c[2] = b, c[3] = a;
}
void GLAPIENTRY ClearDepth(GLclampd depth) { Gles.State.Depth.Clear = static_cast<float>(depth); }
void GLAPIENTRY DepthFunc(GLenum func) { Gles.State.Depth.Func = func; }
void GLAPIENTRY DepthMask(GLboolean on) { Gles.State.Depth.Mask = on; }
void GLAPIENTRY CullFace(GLenum face) { Gles.State.Polygon.CullFace = face; }
void GLAPIENTRY FrontFace(GLenum winding) { Gles.State.Polygon.FrontFace = winding; }
void GLAPIENTRY PolygonMode(GLenum, GLenum mode) { Gles.State.Polygon.Mode = mode; }
void GLAPIENTRY PolygonOffset(GLfloat factor, GLfloat units) {
  Gles.State.Polygon.OffsetFactor = factor;
  Gles.State.Polygon.OffsetUnits = units;
}
void GLAPIENTRY LineWidth(GLfloat width) { Gles.State.LineWidth = width; }
void GLAPIENTRY Scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
  Gles.ScissorSet = true;
  GLint* box = Gles.State.Scissor.Box;
  box[0] = x, box[1] = y, box[2] = w, box[3] = h;
}
void GLAPIENTRY Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  Gles.ViewportSet = true;
  GLint* v = Gles.State.Viewport.Box;
  v[0] = x, v[1] = y, v[2] = w, v[3] = h;
}

void GLAPIENTRY Clear(GLbitfield mask) {
  GlesApplyFixedState();
  // State is applied first, so clear colour, clear depth, masks and scissor reach the context.
  // Bits other than the three buffer bits are dropped.
  Gles.es.Clear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}

// ---------------------------------------------------------------------------
// Attribute stack (OpenGL's depth: 16)

constexpr size_t kAttribDepth = 16;

void GLAPIENTRY PushAttrib(GLbitfield mask) {
  // The whole state is copied together with its mask. Past 16 levels the push is dropped without
  // an error.
  if (Gles.AttribStack.size() < kAttribDepth) Gles.AttribStack.emplace_back(mask, Gles.State);
}

// Texture bindings live in the context too, so restored ones are bound
// again.
void GLAPIENTRY PopAttrib() {
  if (Gles.AttribStack.empty()) return;
  // Only groups whose bits are in the pushed mask come back. Example: after
  // PushAttrib(GL_VIEWPORT_BIT), only the viewport is restored.
  GlesRestoreAttribs(Gles.State, Gles.AttribStack.back().second, Gles.AttribStack.back().first);
  Gles.AttribStack.pop_back();
  // Each unit is made active so it can be rebound. The restored active unit is then selected again
  // so that later binds reach it.
  for (int unit = kGlesUnits - 1; unit >= 0; unit--) {
    Gles.es.ActiveTexture(GL_TEXTURE0 + unit);
    Gles.es.BindTexture(GL_TEXTURE_2D, Gles.State.Textures.Units[unit].Bound2D);
  }
  Gles.es.ActiveTexture(GL_TEXTURE0 + Gles.State.Textures.Active);
}

void GLAPIENTRY ActiveTexture(GLenum unit) {
  const int index = static_cast<int>(unit) - GL_TEXTURE0;
  // Units past the path's count are ignored, and the context's active unit is left unchanged.
  if (index < 0 || index >= kGlesUnits) return;
  Gles.State.Textures.Active = index;
  Gles.es.ActiveTexture(unit);
}

// Copies one member of the attribute set, named by a member pointer at compile time.
template <auto Member> void CopyGroup(KGlesAttribs& to, const KGlesAttribs& from) { to.*Member = from.*Member; }

// Bits lists every mask bit that restores the group; Restore copies that group from the saved set.
struct KAttribGroup {
  GLbitfield Bits;
  void (*Restore)(KGlesAttribs&, const KGlesAttribs&);
};
// GL_ENABLE_BIT restores whole groups that hold enables, not the enables
// alone: close enough for the pushes the renderer makes.
const KAttribGroup kAttribGroups[] = {
    {GL_CURRENT_BIT, CopyGroup<&KGlesAttribs::Current>},
    {GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::Depth>},
    {GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::ColorBuffer>},
    {GL_POLYGON_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::Polygon>},
    {GL_LIGHTING_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::Lighting>},
    {GL_LINE_BIT, CopyGroup<&KGlesAttribs::LineWidth>},
    {GL_SCISSOR_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::Scissor>},
    {GL_VIEWPORT_BIT, CopyGroup<&KGlesAttribs::Viewport>},
    {GL_TRANSFORM_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::Transform>},
    {GL_TEXTURE_BIT | GL_ENABLE_BIT, CopyGroup<&KGlesAttribs::Textures>},
};

}  // namespace

// Restores only the kept state. Applied still holds the old values, so the next
// GlesApplyFixedState sends whatever differs.
void GlesRestoreAttribs(KGlesAttribs& state, const KGlesAttribs& saved, GLbitfield mask) {
  // A group is restored when the mask shares any of its bits, so GL_ALL_ATTRIB_BITS restores every
  // group.
  for (const KAttribGroup& group : kAttribGroups)
    if (mask & group.Bits) group.Restore(state, saved);
}

// ---------------------------------------------------------------------------
// The context's own state

namespace {

void SetCapability(GLenum capability, bool on) {
  if (on) Gles.es.Enable(capability);
  else Gles.es.Disable(capability);
}

// Each step sends its part when it differs from what was sent last.
template <class T> bool Differs(const T& now, const T& sent) { return std::memcmp(&now, &sent, sizeof(T)) != 0; }

void ApplyDepth(const KGlesDepth& d, const KGlesDepth& sent, bool all) {
  // With all set, every value is sent; otherwise only the fields that differ from the last sent
  // state.
  if (all || d.Test != sent.Test) SetCapability(GL_DEPTH_TEST, d.Test);
  if (all || d.Func != sent.Func) Gles.es.DepthFunc(d.Func);
  if (all || d.Mask != sent.Mask) Gles.es.DepthMask(d.Mask);
  if (all || d.Clear != sent.Clear) Gles.es.ClearDepthf(d.Clear);
}

// GL_SRC_ALPHA_SATURATE is a source factor only in both APIs, so it passes.
void ApplyColorBuffer(const KGlesColorBuffer& c, const KGlesColorBuffer& sent, bool all) {
  if (all || c.Blend != sent.Blend) SetCapability(GL_BLEND, c.Blend);
  // Source and destination go in one call, so a change in either sends both.
  if (all || c.BlendSource != sent.BlendSource || c.BlendDestination != sent.BlendDestination)
    Gles.es.BlendFunc(c.BlendSource, c.BlendDestination);
  // Arrays are compared bytewise through Differs.
  if (all || Differs(c.Mask, sent.Mask)) Gles.es.ColorMask(c.Mask[0], c.Mask[1], c.Mask[2], c.Mask[3]);
  if (all || Differs(c.Clear, sent.Clear)) Gles.es.ClearColor(c.Clear[0], c.Clear[1], c.Clear[2], c.Clear[3]);
}

// Culling is the context's only where polygons are filled; outlines are
// culled while they are made (GlesExpand).
void ApplyPolygon(const KGlesPolygon& p, const KGlesPolygon& sent, bool all) {
  // Both sides are derived the same way, so switching PolygonMode alone turns context culling on
  // or off. Example: Cull on with GL_LINE disables GL_CULL_FACE in the context.
  const bool cull = p.Cull && p.Mode == GL_FILL, sentCull = sent.Cull && sent.Mode == GL_FILL;
  if (all || cull != sentCull) SetCapability(GL_CULL_FACE, cull);
  if (all || p.CullFace != sent.CullFace) Gles.es.CullFace(p.CullFace);
  if (all || p.FrontFace != sent.FrontFace) Gles.es.FrontFace(p.FrontFace);
  if (all || p.OffsetFill != sent.OffsetFill) SetCapability(GL_POLYGON_OFFSET_FILL, p.OffsetFill);
  if (all || p.OffsetFactor != sent.OffsetFactor || p.OffsetUnits != sent.OffsetUnits)
    Gles.es.PolygonOffset(p.OffsetFactor, p.OffsetUnits);
}

void ApplyWindow(const KGlesAttribs& s, const KGlesAttribs& sent, bool all) {
  if (all || s.LineWidth != sent.LineWidth) Gles.es.LineWidth(s.LineWidth);
  if (all || s.Scissor.Test != sent.Scissor.Test) SetCapability(GL_SCISSOR_TEST, s.Scissor.Test);
  const GLint* b = s.Scissor.Box;
  if (all || Differs(s.Scissor.Box, sent.Scissor.Box)) Gles.es.Scissor(b[0], b[1], b[2], b[3]);
  const GLint* v = s.Viewport.Box;
  // The whole Viewport group is compared, not only its box.
  if (all || Differs(s.Viewport, sent.Viewport)) Gles.es.Viewport(v[0], v[1], v[2], v[3]);
}

}  // namespace

void GlesApplyFixedState() {
  // Until an apply has completed, Applied says nothing about the context, so every value is sent.
  const bool all = !Gles.AppliedValid;
  // Before any Viewport or Scissor call, the boxes are read from the context, so the kept state
  // starts from what the context holds instead of overwriting it. Afterwards the flags stay set
  // and the kept boxes rule.
  if (!Gles.ViewportSet) Gles.es.GetIntegerv(GL_VIEWPORT, Gles.State.Viewport.Box);
  if (!Gles.ScissorSet) Gles.es.GetIntegerv(GL_SCISSOR_BOX, Gles.State.Scissor.Box);
  Gles.ViewportSet = Gles.ScissorSet = true;
  const KGlesAttribs& s = Gles.State;
  KGlesAttribs& sent = Gles.Applied;
  ApplyDepth(s.Depth, sent.Depth, all);
  ApplyColorBuffer(s.ColorBuffer, sent.ColorBuffer, all);
  ApplyPolygon(s.Polygon, sent.Polygon, all);
  ApplyWindow(s, sent, all);
  // Recording what was sent lets the next call send only changes. Context state set outside these
  // functions is not seen here.
  sent = s;
  Gles.AppliedValid = true;
}

// ---------------------------------------------------------------------------
// Rows of the table

void GlesInstallStateRows(KGLTable& t) {
  // Points the table's fixed-function rows at this file's functions; rows not named keep their
  // values.
  t.Enable = Enable;
  t.Disable = Disable;
  t.IsEnabled = IsEnabled;
  t.Color3f = Color3f;
  t.Color4f = Color4f;
  t.Color4fv = Color4fv;
  t.Color4ub = Color4ub;
  t.Normal3f = Normal3f;
  t.Normal3fv = Normal3fv;
  t.TexCoord2f = TexCoord2f;
  t.TexCoord2fv = TexCoord2fv;
  t.TexCoord3f = TexCoord3f;
  t.MatrixMode = MatrixMode;
  t.LoadIdentity = LoadIdentity;
  t.LoadMatrixf = LoadMatrixf;
  t.MultMatrixf = MultMatrixf;
  t.PushMatrix = PushMatrix;
  t.PopMatrix = PopMatrix;
  t.Translatef = Translatef;
  t.Scalef = Scalef;
  t.Rotatef = Rotatef;
  t.Frustum = Frustum;
  t.Ortho = Ortho;
  t.Lightfv = Lightfv;
  t.Lightf = Lightf;
  t.LightModelfv = LightModelfv;
  t.LightModeli = LightModeli;
  t.Materialfv = Materialfv;
  t.Materialf = Materialf;
  t.Materiali = Materiali;
  t.ColorMaterial = ColorMaterial;
  t.ShadeModel = ShadeModel;
  t.TexGeni = TexGeni;
  t.AlphaFunc = AlphaFunc;
  t.BlendFunc = BlendFunc;
  t.ColorMask = ColorMask;
  t.ClearColor = ClearColor;
  t.ClearDepth = ClearDepth;
  t.DepthFunc = DepthFunc;
  t.DepthMask = DepthMask;
  t.CullFace = CullFace;
  t.FrontFace = FrontFace;
  t.PolygonMode = PolygonMode;
  t.PolygonOffset = PolygonOffset;
  t.LineWidth = LineWidth;
  t.Scissor = Scissor;
  t.Viewport = Viewport;
  t.Clear = Clear;
  t.PushAttrib = PushAttrib;
  t.PopAttrib = PopAttrib;
  t.ActiveTexture = ActiveTexture;
}

}  // namespace kx
