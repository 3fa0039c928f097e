// The material switch and the material command, checked through the
// OpenGL calls they make and the state OpenGL reports afterwards.
#include <memory>

#include "bitmap/kbitmap.h"
#include "ktest.h"
#include "render/krender.h"
#include "render_fixture.h"

using namespace kx;

namespace {

using Material = std::unique_ptr<TMaterial>;
using Bitmap = std::unique_ptr<TKBitmap>;

// Each material is owned by a unique_ptr and freed at the end of its scope.
Material NewMaterial() { return Material(CreateComponent<TMaterial>()); }

GLint Integer(GLenum name) {
  // The buffer leaves room for queries that write several values; only the first value is
  // returned.
  GLint value[4] = {};
  gl.GetIntegerv(name, value);
  return value[0];
}

float Float(GLenum name) {
  GLfloat value[16] = {};
  gl.GetFloatv(name, value);
  return value[0];
}

Color4 CurrentColor() {
  Color4 c;
  // Writes r, g, b and a in that order, starting at c.r.
  gl.GetFloatv(GL_CURRENT_COLOR, &c.r);
  return c;
}

// Starts every test from the full default state.
void StartFromDefault() {
  EnsureGLWindow();
  // Puts GL into the full default material state, so each test's switch starts from known
  // settings.
  ApplyDefaultMaterial();
}

}  // namespace

TEST(SwitchMaterial, TheSameMaterialAgainIssuesOnlyTheColour) {
  StartFromDefault();
  Material material = NewMaterial();
  Bitmap texture = SolidBitmap(255, 0, 0);
  material->Texture = texture.get();
  material->Blend = 1;
  material->Shading = 2;
  std::unique_ptr<TUseMaterial> use(CreateComponent<TUseMaterial>());
  use->Material = material.get();
  use->Execute();
  EXPECT_EQ(RenderState.CurrentMaterial, material.get());
  {
    GLTrace trace;
    use->Execute();
    // Switching to the material already current resends only the colour. A zero Color goes out as
    // white.
    EXPECT_EQ(trace.Lines, std::vector<std::string>{"glColor3f(1, 1, 1)"});
  }
  material->Color = {0, 0, 1, 0.5f};
  GLTrace trace;
  use->Execute();
  ASSERT_EQ(trace.Lines.size(), 1u);
  // A non-white colour with alpha 0.5 is sent with glColor4fv instead.
  EXPECT_EQ(trace.Lines[0].rfind("glColor4fv(", 0), 0u);
  RestoreDefaultMaterial();
}

// Only the all-zero bit pattern means white; -0 red is a colour.
TEST(SwitchMaterial, ColourZeroMeansWhite) {
  StartFromDefault();
  struct Case {
    Color4 Given, Current;
  } cases[] = {
      {{0, 0, 0, 0}, {1, 1, 1, 1}},
      {{0, 0, 0, 0.01f}, {0, 0, 0, 0.01f}},
      {{-0.0f, 0, 0, 0}, {0, 0, 0, 0}},
      {{0.25f, 0.5f, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}},
  };
  for (const Case& c : cases) {
    Material material = NewMaterial();
    material->Color = c.Given;
    SwitchMaterial(RenderState.DefaultMaterial, material.get());
    const Color4 current = CurrentColor();
    EXPECT_FLOAT_EQ(current.r, c.Current.r);
    EXPECT_FLOAT_EQ(current.g, c.Current.g);
    EXPECT_FLOAT_EQ(current.b, c.Current.b);
    EXPECT_FLOAT_EQ(current.a, c.Current.a);
    // Switching back resets the state before the next case.
    SwitchMaterial(material.get(), RenderState.DefaultMaterial);
  }
}

// From the default material to one that differs in one property: the
// colour, then only that property's calls. Boolean values 1 and 255 are the
// same truth.
TEST(SwitchMaterial, OnlyDifferencesReachOpenGL) {
  StartFromDefault();
  struct Case {
    const char* Name;
    void (*Change)(TMaterial*);
    std::vector<std::string> Calls;
  } cases[] = {
      {"nothing", [](TMaterial*) {}, {}},
      {"flat", [](TMaterial* m) { m->Shading = 1; }, {"glShadeModel(7424)"}},
      {"shading code 9", [](TMaterial* m) { m->Shading = 9; }, {}},
      {"width", [](TMaterial* m) { m->WireframeWidth = 3; }, {"glLineWidth(3)"}},
      {"unlit", [](TMaterial* m) { m->Light = 0; }, {"glDisable(2896)"}},
      {"lit stored as 1", [](TMaterial* m) { m->Light = 1; }, {}},
      {"no z-buffer", [](TMaterial* m) { m->ZBuffer = 0; }, {"glDepthFunc(519)", "glDepthMask(0)"}},
      {"back faces", [](TMaterial* m) { m->DrawBackFace = 1; }, {"glDisable(2884)"}},
      {"additive", [](TMaterial* m) { m->Blend = 2; }, {"glEnable(3042)", "glBlendFunc(770, 1)"}},
      {"mesh coordinates", [](TMaterial* m) { m->TexCoords = 1; }, {"glDisable(3168)", "glDisable(3169)"}},
      {"repeat", [](TMaterial* m) { m->TextureWrapMode = 1; },
       {"glTexParameteri(3553, 10242, 10497)", "glTexParameteri(3553, 10243, 10497)"}},
      {"offset", [](TMaterial* m) { m->TextureX = 0.25f; },
       {"glMatrixMode(5890)", "glLoadIdentity()", "glTranslatef(0.75, 0.5, 0)", "glScalef(1, 1, 1)",
        "glRotatef(0, 0, 0, 1)", "glTranslatef(-0.5, -0.5, 0)", "glMatrixMode(5888)"}},
      {"scale z only", [](TMaterial* m) { m->TextureScale.z = 5; }, {}},
  };
  for (const Case& c : cases) {
    Material material = NewMaterial();
    c.Change(material.get());
    // Every switch starts with the colour call, which is white because Color is zero.
    std::vector<std::string> expected = {"glColor3f(1, 1, 1)"};
    expected.insert(expected.end(), c.Calls.begin(), c.Calls.end());
    {
      GLTrace trace;
      SwitchMaterial(RenderState.DefaultMaterial, material.get());
      EXPECT_EQ(trace.Lines, expected) << c.Name;
    }
    // Switching back to the default keeps each case independent of the one before it.
    SwitchMaterial(material.get(), RenderState.DefaultMaterial);
  }
}

// Without a previous material everything is applied: the default render
// state, whatever OpenGL held before.
TEST(SwitchMaterial, ApplyingTheDefaultSetsTheWholeDefaultState) {
  EnsureGLWindow();
  Material odd = NewMaterial();
  Bitmap texture = SolidBitmap(0, 255, 0);
  odd->Texture2 = texture.get();
  odd->Shading = 1;
  odd->WireframeWidth = 2;
  odd->Light = 0;
  odd->Blend = 1;
  odd->ZBuffer = 0;
  odd->DrawBackFace = 1;
  odd->TexCoords = 1;
  // A null previous material applies every setting of the odd material. ApplyDefaultMaterial must
  // then undo all of them.
  SwitchMaterial(nullptr, odd.get());
  ApplyDefaultMaterial();
  EXPECT_EQ(RenderState.CurrentMaterial, RenderState.DefaultMaterial);
  EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
  EXPECT_EQ(Float(GL_LINE_WIDTH), 4.0f);
  EXPECT_TRUE(gl.IsEnabled(GL_LIGHTING));
  EXPECT_FALSE(gl.IsEnabled(GL_BLEND));
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  EXPECT_TRUE(gl.IsEnabled(GL_CULL_FACE));
  EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
  // On each texture unit, texturing is off and sphere-map generation of s is on.
  for (int unit = 2; unit >= 0; unit--) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_FALSE(gl.IsEnabled(GL_TEXTURE_2D)) << unit;
    EXPECT_TRUE(gl.IsEnabled(GL_TEXTURE_GEN_S)) << unit;
    GLint mode = 0;
    gl.GetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP) << unit;
  }
}

TEST(SwitchMaterial, LeavingWireframeResetsTheLineWidth) {
  StartFromDefault();
  struct Case {
    float Width, NextWidth, LineWidth;
  } cases[] = {{3, 3, 1}, {3, 4, 4}, {4, 4, 1}};
  for (const Case& c : cases) {
    Material wire = NewMaterial(), smooth = NewMaterial();
    wire->Shading = 2;
    wire->WireframeWidth = c.Width;
    smooth->WireframeWidth = c.NextWidth;
    SwitchMaterial(RenderState.DefaultMaterial, wire.get());
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_LINE);
    SwitchMaterial(wire.get(), smooth.get());
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL);
    EXPECT_EQ(Float(GL_LINE_WIDTH), c.LineWidth) << c.Width << " to " << c.NextWidth;
    SwitchMaterial(smooth.get(), RenderState.DefaultMaterial);
  }
}

TEST(SwitchMaterial, WithoutTheZBufferNothingIsRejectedAndNoDepthIsWritten) {
  StartFromDefault();
  Material flat = NewMaterial();
  flat->ZBuffer = 0;
  SwitchMaterial(RenderState.DefaultMaterial, flat.get());
  // Depth testing stays on, but the test always passes and depth writes are off.
  EXPECT_TRUE(gl.IsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_ALWAYS);
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
  SwitchMaterial(flat.get(), RenderState.DefaultMaterial);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
}

TEST(SwitchMaterial, BlendModesSetTheBlendFunction) {
  StartFromDefault();
  struct Case {
    uint8_t Blend;
    GLint Source, Destination;
  } cases[] = {
      {1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {2, GL_SRC_ALPHA, GL_ONE},
      {3, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
      {4, GL_SRC_ALPHA_SATURATE, GL_ONE},
      // Codes past the table only enable blending; the function stays.
      {9, GL_SRC_ALPHA_SATURATE, GL_ONE},
  };
  for (const Case& c : cases) {
    Material material = NewMaterial();
    material->Blend = c.Blend;
    SwitchMaterial(RenderState.DefaultMaterial, material.get());
    EXPECT_TRUE(gl.IsEnabled(GL_BLEND)) << int(c.Blend);
    EXPECT_EQ(Integer(GL_BLEND_SRC), c.Source) << int(c.Blend);
    EXPECT_EQ(Integer(GL_BLEND_DST), c.Destination) << int(c.Blend);
    SwitchMaterial(material.get(), RenderState.DefaultMaterial);
    // Switching back to the default disables blending again.
    EXPECT_FALSE(gl.IsEnabled(GL_BLEND));
  }
}

// A quarter turn and a scale of 2 about the texture centre: (1, 0.5) goes
// to (0.5, 1.5) and the centre stays.
TEST(SwitchMaterial, TextureMatrixTurnsAndScalesAboutTheCentre) {
  StartFromDefault();
  Material material = NewMaterial();
  material->TextureRotate = 0.25f;
  material->TextureScale = {2, 2, 1};
  material->TextureY = 0.125f;
  SwitchMaterial(RenderState.DefaultMaterial, material.get());
  GLfloat m[16];
  gl.GetFloatv(GL_TEXTURE_MATRIX, m);
  auto apply = [&](float s, float t) { return std::pair{m[0] * s + m[4] * t + m[12], m[1] * s + m[5] * t + m[13]}; };
  // (1, 0.5) is (0.5, 0) from the centre. A quarter turn makes it (0, 0.5) and the scale makes it
  // (0, 1). Adding back the centre and TextureY gives (0.5, 1.625).
  auto [s1, t1] = apply(1, 0.5f);
  EXPECT_NEAR(s1, 0.5f, 1e-6);
  EXPECT_NEAR(t1, 1.5f + 0.125f, 1e-6);
  auto [s2, t2] = apply(0.5f, 0.5f);
  EXPECT_NEAR(s2, 0.5f, 1e-6);
  EXPECT_NEAR(t2, 0.5f + 0.125f, 1e-6);
  // Switching back to the default restores the identity texture matrix.
  SwitchMaterial(material.get(), RenderState.DefaultMaterial);
  gl.GetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[5], 1.0f);
}

// Each texture on its unit, generated on first use; the wrap mode lands on
// the texture of unit 0, the last unit selected.
TEST(SwitchMaterial, TexturesBindOnTheirUnitsAndAreWrapped) {
  StartFromDefault();
  Bitmap red = SolidBitmap(255, 0, 0);
  Bitmap fresh(CreateComponent<TKBitmap>());
  Material material = NewMaterial();
  material->Texture = red.get();
  material->Texture3 = fresh.get();
  material->TextureWrapMode = 2;
  SwitchMaterial(RenderState.DefaultMaterial, material.get());
  // The fresh bitmap got its texture while the switch was running.
  EXPECT_TRUE(fresh->TextureValid);
  // Unit 1 has no texture, so texturing stays disabled there.
  const GLuint expected[3] = {red->TextureName, 0, fresh->TextureName};
  for (int unit = 0; unit < 3; unit++) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_EQ(gl.IsEnabled(GL_TEXTURE_2D), expected[unit] != 0) << unit;
    if (expected[unit]) {
      EXPECT_EQ(static_cast<GLuint>(Integer(GL_TEXTURE_BINDING_2D)), expected[unit]) << unit;
    }
  }
  gl.ActiveTexture(GL_TEXTURE0);
  GLint wrap = 0;
  gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  // Wrap mode 2 gives GL_CLAMP on the texture of unit 0.
  EXPECT_EQ(wrap, GL_CLAMP);

  // Leaving the material disables texturing on all three units.
  SwitchMaterial(material.get(), RenderState.DefaultMaterial);
  for (int unit = 0; unit < 3; unit++) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_FALSE(gl.IsEnabled(GL_TEXTURE_2D)) << unit;
  }
  gl.ActiveTexture(GL_TEXTURE0);
}

// Drawn through the material: an unlit quad with the mesh's coordinates
// shows the texture; sphere mapping ignores them.
TEST(SwitchMaterial, ATexturedQuadShowsItsTexture) {
  StartFromDefault();
  Bitmap texture = SolidBitmap(0, 0, 255);
  Material material = NewMaterial();
  material->Texture = texture.get();
  material->Light = 0;
  material->TexCoords = 1;
  material->Color = {1, 1, 0, 1};
  BeginPicture();
  SwitchMaterial(RenderState.DefaultMaterial, material.get());
  gl.Scalef(4, 4, 1);
  DrawUnitQuad();
  const Pixel centre = ReadPixel(32, 32);
  // The yellow colour multiplies the blue texture, so red and blue both come out 0.
  EXPECT_EQ(centre.R, 0);
  EXPECT_EQ(centre.B, 0) << "the yellow colour modulates the blue texture";
  material->Color = {1, 1, 1, 1};
  // Switching to the same material still resends the colour. With white, the texture's blue shows
  // through.
  SwitchMaterial(material.get(), material.get());
  DrawUnitQuad();
  EXPECT_EQ(ReadPixel(32, 32).B, 255);
  SwitchMaterial(material.get(), RenderState.DefaultMaterial);
}
