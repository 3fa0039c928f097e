// The OpenGL ES 2 layer's own state, without a context: matrix stacks,
// the attribute stack, primitives made into what ES 2 draws, and the
// translation of project shaders.
#include "gpu/gpu_local.h"
#include "ktest.h"

using namespace kx;

namespace {

void GLAPIENTRY IgnoreUnit(GLenum) {}
void GLAPIENTRY IgnoreBind(GLenum, GLuint) {}

// A table filled by the layer over a fresh state; the few ES calls the
// state rows make go to stubs. The layer's state is put back afterwards,
// for tests of this program that draw on a context.
struct GlesLayer : ::testing::Test {
  KGLTable t;
  KGlesState saved = Gles;
  void TearDown() override { Gles = saved; }
  void SetUp() override {
    Gles = KGlesState{};
    Gles.es.ActiveTexture = IgnoreUnit;
    Gles.es.BindTexture = IgnoreBind;
    GlesInstallTable(t);
  }
};

void ExpectPoint(const KGlesMatrix& m, std::initializer_list<float> in, std::initializer_list<float> expected) {
  float p[4], out[4];
  std::copy(in.begin(), in.end(), p);
  GlesTransform(m, p, out);
  int i = 0;
  for (float e : expected) EXPECT_NEAR(out[i++], e, 1e-5f) << "component " << i - 1;
}

}  // namespace

// Each operation multiplies on the right, so the last one given acts on
// the vertex first.
TEST_F(GlesLayer, MatrixOperationsComposeAsOpenGLDoes) {
  t.MatrixMode(GL_MODELVIEW);
  t.LoadIdentity();
  t.Translatef(1, 2, 3);
  t.Rotatef(90, 0, 0, 1);
  t.Scalef(2, 2, 2);
  ExpectPoint(Gles.ModelView.Top(), {1, 0, 0, 1}, {1, 4, 3, 1});

  t.LoadIdentity();
  t.Frustum(-1, 1, -1, 1, 1, 10);
  ExpectPoint(Gles.ModelView.Top(), {-1, -1, -1, 1}, {-1, -1, -1, 1});
  ExpectPoint(Gles.ModelView.Top(), {10, 10, -10, 1}, {10, 10, 10, 10});

  t.LoadIdentity();
  t.Ortho(0, 4, 0, 2, -1, 1);
  ExpectPoint(Gles.ModelView.Top(), {4, 2, 1, 1}, {1, 1, -1, 1});
  ExpectPoint(Gles.ModelView.Top(), {0, 0, -1, 1}, {-1, -1, 1, 1});
}

// Normals go through the inverse transpose: a plane stretched along x
// tilts its normal towards y.
TEST_F(GlesLayer, NormalMatrixIsTheInverseTranspose) {
  t.LoadIdentity();
  t.Scalef(2, 1, 1);
  t.Rotatef(30, 0, 1, 0);
  float n[9];
  GlesNormalMatrix(Gles.ModelView.Top(), n);
  // A direction v and the normal of a plane containing it stay perpendicular.
  float v[4] = {1, 1, 0, 0}, tv[4];
  GlesTransform(Gles.ModelView.Top(), v, tv);
  const float normal[3] = {1, -1, 0};
  float tn[3];
  for (int r = 0; r < 3; r++) tn[r] = n[r] * normal[0] + n[3 + r] * normal[1] + n[6 + r] * normal[2];
  EXPECT_NEAR(tv[0] * tn[0] + tv[1] * tn[1] + tv[2] * tn[2], 0, 1e-5f);
}

TEST_F(GlesLayer, StacksIgnorePushesPastTheirDepthAndPopsOfTheLastLevel) {
  t.MatrixMode(GL_PROJECTION);
  t.LoadIdentity();
  t.Translatef(5, 0, 0);
  t.PopMatrix();  // the only level stays
  ExpectPoint(Gles.Projection.Top(), {0, 0, 0, 1}, {5, 0, 0, 1});
  for (int i = 0; i < 40; i++) t.PushMatrix();
  EXPECT_EQ(Gles.Projection.Levels.size(), 32u);
  t.LoadIdentity();
  for (int i = 0; i < 40; i++) t.PopMatrix();
  ExpectPoint(Gles.Projection.Top(), {0, 0, 0, 1}, {5, 0, 0, 1});
  ExpectPoint(Gles.ModelView.Top(), {1, 2, 3, 1}, {1, 2, 3, 1});
}

// Each unit has its own texture matrix, chosen by the active unit.
TEST_F(GlesLayer, TextureMatrixBelongsToTheActiveUnit) {
  t.MatrixMode(GL_TEXTURE);
  t.ActiveTexture(GL_TEXTURE1);
  t.Scalef(3, 3, 1);
  t.ActiveTexture(GL_TEXTURE0);
  t.PushMatrix();
  t.Translatef(0.5f, 0, 0);
  ExpectPoint(Gles.Texture[0].Top(), {0, 0, 0, 1}, {0.5f, 0, 0, 1});
  ExpectPoint(Gles.Texture[1].Top(), {1, 1, 0, 1}, {3, 3, 0, 1});
  t.PopMatrix();
  ExpectPoint(Gles.Texture[0].Top(), {1, 1, 0, 1}, {1, 1, 0, 1});
  ExpectPoint(Gles.ModelView.Top(), {1, 1, 0, 1}, {1, 1, 0, 1});
}

// A light's position is fixed in eye space when it is given.
TEST_F(GlesLayer, LightPositionTakesTheModelviewOfTheMoment) {
  t.MatrixMode(GL_MODELVIEW);
  t.Rotatef(90, 0, 1, 0);
  const GLfloat position[4] = {0, 0, 1, 0};
  t.Lightfv(GL_LIGHT0, GL_POSITION, position);
  t.LoadIdentity();
  const float* p = Gles.State.Lighting.LightPosition;
  EXPECT_NEAR(p[0], 1, 1e-6f);
  EXPECT_NEAR(p[2], 0, 1e-6f);
  EXPECT_EQ(p[3], 0);
}

// A pop restores the groups its push named, and only those.
TEST_F(GlesLayer, PopAttribRestoresTheNamedGroups) {
  struct Case {
    GLbitfield Mask;
    bool TexturesBack, ClearColorBack, CurrentColorBack, ViewportBack;
  };
  const Case cases[] = {
      {GL_TEXTURE_BIT, true, false, false, false},
      {GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT, false, true, false, false},
      {GL_ALL_ATTRIB_BITS, true, true, true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    t.Viewport(0, 0, 100, 100);
    t.BindTexture(GL_TEXTURE_2D, 7);
    t.PushAttrib(c.Mask);
    t.Enable(GL_TEXTURE_2D);
    t.Disable(GL_TEXTURE_GEN_S);
    t.BindTexture(GL_TEXTURE_2D, 9);
    t.ClearColor(1, 0, 0, 1);
    t.Color3f(0, 1, 0);
    t.Viewport(0, 0, 8, 8);
    t.PopAttrib();
    const KGlesAttribs& s = Gles.State;
    SCOPED_TRACE(c.Mask);
    EXPECT_EQ(s.Textures.Units[0].Bound2D == 7 && !s.Textures.Units[0].Texture2D, c.TexturesBack);
    EXPECT_EQ(s.ColorBuffer.Clear[0] == 0, c.ClearColorBack);
    EXPECT_EQ(s.Current.Color[0] == 1, c.CurrentColorBack);
    EXPECT_EQ(s.Viewport.Box[2] == 100, c.ViewportBack);
  }
}

// ---------------------------------------------------------------------------
// Primitives

namespace {

KGlesVertex At(float x, float y, float shade) {
  KGlesVertex v;
  v.Position[0] = x, v.Position[1] = y;
  v.Color[0] = shade;
  v.LightNormal[0] = shade;
  v.TexCoord[0] = x;
  return v;
}

// Clip coordinates equal to the positions (w = 1).
std::vector<float> Clip(const std::vector<KGlesVertex>& vertices) {
  std::vector<float> clip;
  for (const KGlesVertex& v : vertices) clip.insert(clip.end(), v.Position, v.Position + 4);
  return clip;
}

const std::vector<KGlesVertex> kQuad = {At(0, 0, 0.1f), At(1, 0, 0.2f), At(1, 1, 0.3f), At(0, 1, 0.4f)};

}  // namespace

// A quad fills as two triangles; flat shading gives every vertex the last
// vertex's colour and lighting normal but keeps its own texture coordinate.
TEST(GlesPrimitives, FlatQuadTakesItsLastVertexColour) {
  KGlesExpansion out;
  GlesExpand(GL_QUADS, kQuad, {}, KGlesPolygon{}, true, out);
  ASSERT_EQ(out.Mode, static_cast<GLenum>(GL_TRIANGLES));
  ASSERT_EQ(out.Vertices.size(), 6u);
  for (const KGlesVertex& v : out.Vertices) {
    EXPECT_EQ(v.Color[0], 0.4f);
    EXPECT_EQ(v.LightNormal[0], 0.4f);
    EXPECT_EQ(v.TexCoord[0], v.Position[0]);
  }
  GlesExpand(GL_QUADS, kQuad, {}, KGlesPolygon{}, false, out);
  EXPECT_EQ(out.Vertices[0].Color[0], 0.1f);
}

// Wireframe outlines each polygon (a quad has four edges, no diagonal);
// culling acts on the polygon's winding, as it does when filled.
TEST(GlesPrimitives, WireframeOutlinesAndCullsPolygons) {
  std::vector<KGlesVertex> clockwise(kQuad.rbegin(), kQuad.rend());
  struct Case {
    const std::vector<KGlesVertex>* Vertices;
    bool Cull;
    GLenum Face;
    size_t Lines;
  };
  const Case cases[] = {
      {&kQuad, false, GL_BACK, 4},     {&kQuad, true, GL_BACK, 4},    {&clockwise, true, GL_BACK, 0},
      {&clockwise, true, GL_FRONT, 4}, {&kQuad, true, GL_FRONT, 0},   {&kQuad, true, GL_FRONT_AND_BACK, 0},
  };
  for (const Case& c : cases) {
    KGlesPolygon polygon;
    polygon.Mode = GL_LINE;
    polygon.Cull = c.Cull;
    polygon.CullFace = c.Face;
    KGlesExpansion out;
    GlesExpand(GL_QUADS, *c.Vertices, Clip(*c.Vertices), polygon, false, out);
    EXPECT_EQ(out.Mode, static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(out.Vertices.size(), 2 * c.Lines) << "cull " << c.Cull << " face " << c.Face;
  }
}

// A strip's odd triangles swap their first two vertices, so every triangle
// keeps the strip's winding; the provoking vertex stays the newest.
TEST(GlesPrimitives, StripsAndFansBecomeTrianglesOfOneWinding) {
  const std::vector<KGlesVertex> strip = {At(0, 0, 0.1f), At(1, 0, 0.2f), At(0, 1, 0.3f), At(1, 1, 0.4f)};
  KGlesPolygon polygon;
  polygon.Cull = true;
  polygon.Mode = GL_LINE;
  KGlesExpansion out;
  GlesExpand(GL_TRIANGLE_STRIP, strip, Clip(strip), polygon, true, out);
  ASSERT_EQ(out.Vertices.size(), 12u);  // both triangles face the front
  EXPECT_EQ(out.Vertices[0].Color[0], 0.3f);
  EXPECT_EQ(out.Vertices[6].Color[0], 0.4f);

  const std::vector<KGlesVertex> fan = {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0), At(-1, 1, 0)};
  GlesExpand(GL_TRIANGLE_FAN, fan, {}, KGlesPolygon{}, false, out);
  ASSERT_EQ(out.Vertices.size(), 9u);
  for (size_t i = 0; i < out.Vertices.size(); i += 3) EXPECT_EQ(out.Vertices[i].Position[0], 0);
}

TEST(GlesPrimitives, IncompleteAndUnknownPrimitivesDrawNothing) {
  KGlesExpansion out;
  GlesExpand(GL_TRIANGLES, {At(0, 0, 0), At(1, 0, 0)}, {}, KGlesPolygon{}, false, out);
  EXPECT_TRUE(out.Vertices.empty());
  GlesExpand(GL_LINE_LOOP, kQuad, {}, KGlesPolygon{}, false, out);
  EXPECT_TRUE(out.Vertices.empty());
}

// ---------------------------------------------------------------------------
// Shader translation

TEST(GlesShaders, ProjectShadersReadTheLayersNames) {
  const std::string fragment = GlesTranslateShader(
      GL_FRAGMENT_SHADER, "  #version 120\nuniform vec4 gl_ColorX;\nvoid main() { gl_FragColor = gl_Color * "
                          "my_gl_Color + gl_TexCoord[1]; }\n");
  EXPECT_EQ(fragment.find("#version 120"), std::string::npos);
  EXPECT_EQ(fragment.rfind("#version 100", 0), 0u);
  EXPECT_NE(fragment.find("precision"), std::string::npos);
  EXPECT_NE(fragment.find("gl_FragColor = kx_FrontColor * my_gl_Color + kx_TexCoord[1];"), std::string::npos);
  EXPECT_NE(fragment.find("uniform vec4 gl_ColorX;"), std::string::npos);

  const std::string vertex = GlesTranslateShader(
      GL_VERTEX_SHADER, "void main() { gl_FrontColor = gl_Color; gl_Position = ftransform(); "
                        "gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0; }");
  EXPECT_NE(vertex.find("kx_FrontColor = kx_Color; gl_Position = kx_ftransform(); "
                        "kx_TexCoord[0] = kx_TextureMatrix[0] * kx_MultiTexCoord0;"),
            std::string::npos);
}

// Variant keys name the units that can sample and the alpha test.
TEST_F(GlesLayer, VariantKeyCountsOnlyUnitsWithATexture) {
  Gles.Textures[5].Width = 4;
  Gles.Textures[6];  // named, never given pixels
  t.Enable(GL_TEXTURE_2D);
  EXPECT_EQ(GlesVariantKey(Gles.State), 0u);
  t.BindTexture(GL_TEXTURE_2D, 6);
  EXPECT_EQ(GlesVariantKey(Gles.State), 0u);
  t.BindTexture(GL_TEXTURE_2D, 5);
  EXPECT_EQ(GlesVariantKey(Gles.State), 1u);
  t.Enable(GL_ALPHA_TEST);
  t.AlphaFunc(GL_GREATER, 0.5f);
  const uint32_t key = GlesVariantKey(Gles.State);
  EXPECT_NE(key, 1u);
  EXPECT_NE(GlesFragmentSource(key).find("c.a > kx_AlphaRef"), std::string::npos);
}
