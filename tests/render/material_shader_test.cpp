// Shaders: compiled on first use, uniforms sent once per time step from
// constants or properties, samplers on the material's texture units, and
// compile failures reported with the driver's log.
#include <memory>

#include "bitmap/kbitmap.h"
#include "ktest.h"
#include "render/krender.h"
#include "render_fixture.h"
#include "script/kscript.h"

using namespace kx;

namespace {

using MaterialPtr = std::unique_ptr<TMaterial>;

// A material drawing with a shader of the given fragment source.
struct ShadedMaterial {
  MaterialPtr Material{CreateComponent<TMaterial>()};
  TShader* Shader = CreateComponent<TShader>();

  explicit ShadedMaterial(const char* fragment) {
    Shader->FragmentShaderSource = fragment;
    Material->Shader = Shader;
    Material->Light = 0;
  }
  ~ShadedMaterial() {
    if (RenderState.CurrentMaterial == Material.get()) RestoreDefaultMaterial();
    delete Shader;
  }
  TShaderVariable* AddVariable(const char* name, float value) {
    auto* variable = CreateComponent<TShaderVariable>(Shader->UniformVariables);
    variable->VariableName = name;
    variable->Value = value;
    return variable;
  }
};

// Draws the whole window through `material` and reads its centre.
Pixel DrawWith(TMaterial* material) {
  BeginPicture();
  ApplyDefaultMaterial();
  SwitchMaterial(RenderState.DefaultMaterial, material);
  gl.Scalef(4, 4, 1);
  DrawUnitQuad();
  const Pixel centre = ReadPixel(32, 32);
  RestoreDefaultMaterial();
  return centre;
}

const char* const kLevelShader = "uniform float level; void main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0); }";

}  // namespace

// Compiled at the first use, not before; a fragment source alone gives a
// program with one shader.
TEST(Shader, CompilesLazilyWithOnlyTheStagesGiven) {
  EnsureGLWindow();
  TestApplication app;
  ShadedMaterial shaded(kLevelShader);
  EXPECT_EQ(shaded.Shader->ProgramHandle, 0u);
  GLTrace trace;
  DrawWith(shaded.Material.get());
  EXPECT_NE(shaded.Shader->ProgramHandle, 0u);
  EXPECT_EQ(trace.Matching("glCreateShader"), std::vector<std::string>{"glCreateShader(35632)"});
  EXPECT_EQ(trace.Matching("glAttachShader").size(), 1u);
  EXPECT_EQ(shaded.Shader->VertexShaderHandle, 0u);
  DrawWith(shaded.Material.get());
  EXPECT_EQ(trace.Matching("glCreateProgram").size(), 1u);
}

// The value comes from the referenced property; it is sent on the first
// use of each time step only.
TEST(Shader, AFloatUniformFollowsAPropertyOncePerTimeStep) {
  EnsureGLWindow();
  TestApplication app;
  ShadedMaterial shaded(kLevelShader);
  MaterialPtr holder(CreateComponent<TMaterial>());
  TShaderVariable* level = shaded.AddVariable("level", 0.9f);
  level->ValuePropRef = {holder.get(), GetProperties(holder.get())->FindByName("TextureX"), 0};
  holder->TextureX = 0.25f;
  app->Time = 1;
  EXPECT_NEAR(DrawWith(shaded.Material.get()).R, 64, 1);

  holder->TextureX = 0.75f;
  {
    GLTrace trace;
    EXPECT_NEAR(DrawWith(shaded.Material.get()).R, 64, 1);
    EXPECT_TRUE(trace.Matching("glUniform1f").empty());
  }
  app->Time = 2;
  EXPECT_NEAR(DrawWith(shaded.Material.get()).R, 191, 1);

  level->ValuePropRef = {};
  app->Time = 3;
  EXPECT_NEAR(DrawWith(shaded.Material.get()).R, 230, 1);
}

// An integer property sends its value: 1 is full level.
TEST(Shader, AnIntegerPropertySendsItsValue) {
  EnsureGLWindow();
  TestApplication app;
  ShadedMaterial shaded(kLevelShader);
  std::unique_ptr<TDefineVariable> holder(CreateComponent<TDefineVariable>());
  holder->IntValue = 1;
  TShaderVariable* level = shaded.AddVariable("level", 0.9f);
  level->ValuePropRef = {holder.get(), GetProperties(holder.get())->FindByName("IntValue"), 0};
  app->Time = 1;
  EXPECT_NEAR(DrawWith(shaded.Material.get()).R, 255, 1);
}

// A block may name a property that the target's class does not have: a
// variable loaded with such a reference sends its own Value.
TEST(Shader, AReferenceLoadedWithoutADeclarationSendsTheValue) {
  EnsureGLWindow();
  TestApplication app;
  std::unique_ptr<TLogicalGroup> group(CreateComponent<TLogicalGroup>());
  auto* holder = CreateComponent<TMaterial>(group->Children);
  holder->TextureX = 0.25f;
  auto* shader = CreateComponent<TShader>(group->Children);
  shader->FragmentShaderSource = kLevelShader;
  auto* level = CreateComponent<TShaderVariable>(shader->UniformVariables);
  level->VariableName = "level";
  level->Value = 0.9f;
  level->ValuePropRef = {holder, GetProperties(holder)->FindByName("TextureX"), 0};
  auto loaded = ReadBlock(WithUnknownPropertyIds(WriteProject(group.get())));
  MaterialPtr material(CreateComponent<TMaterial>());
  material->Shader = static_cast<TLogicalGroup*>(loaded.get())->Children->At<TShader>(1);
  material->Light = 0;
  app->Time = 1;
  EXPECT_NEAR(DrawWith(material.get()).R, 230, 1);
}

// tex1 and tex2 read texture units 0 and 1: red and green make yellow.
TEST(Shader, SamplersReadTheMaterialsTextureUnits) {
  EnsureGLWindow();
  TestApplication app;
  auto red = SolidBitmap(255, 0, 0);
  auto green = SolidBitmap(0, 255, 0);
  ShadedMaterial shaded(
      "uniform sampler2D tex1; uniform sampler2D tex2;"
      "void main() { gl_FragColor = texture2D(tex1, vec2(0.5)) + texture2D(tex2, vec2(0.5)); }");
  shaded.Material->Texture = red.get();
  shaded.Material->Texture2 = green.get();
  const Pixel centre = DrawWith(shaded.Material.get());
  EXPECT_EQ(centre.R, 255);
  EXPECT_EQ(centre.G, 255);
  EXPECT_EQ(centre.B, 0);
}

// Writing a property recompiles at the next use and frees the old program;
// destroying the shader frees its program.
TEST(Shader, APropertyWriteRecompilesAndDestructionFrees) {
  EnsureGLWindow();
  TestApplication app;
  auto* shaded = new ShadedMaterial(kLevelShader);
  shaded->AddVariable("level", 1);
  DrawWith(shaded->Material.get());
  const GLuint first = shaded->Shader->ProgramHandle;
  PropertyValue source{};
  source.String = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }";
  SetProperty(shaded->Shader, GetProperties(shaded->Shader)->FindByName("FragmentShaderSource"), source);
  {
    GLTrace trace;
    const Pixel green = DrawWith(shaded->Material.get());
    EXPECT_EQ(green.G, 255);
    EXPECT_EQ(green.R, 0);
    EXPECT_EQ(trace.Matching("glDeleteProgram"), std::vector<std::string>{"glDeleteProgram(" + std::to_string(first) + ")"});
  }
  const GLuint second = shaded->Shader->ProgramHandle;
  EXPECT_NE(second, 0u);
  GLTrace trace;
  delete shaded;
  EXPECT_EQ(trace.Matching("glDeleteProgram"), std::vector<std::string>{"glDeleteProgram(" + std::to_string(second) + ")"});
}

// The driver's log goes to standard error once; drawing goes on.
TEST(Shader, ACompileFailureIsReportedOnceWithTheLog) {
  EnsureGLWindow();
  TestApplication app;
  ShadedMaterial shaded("void main() { gl_FragColor = korrixUndeclaredColour; }");
  testing::internal::CaptureStderr();
  DrawWith(shaded.Material.get());
  shaded.Shader->Changed = 1;
  DrawWith(shaded.Material.get());
  const std::string output = testing::internal::GetCapturedStderr();
  const size_t first = output.find("fragment shader does not compile");
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find("fragment shader does not compile", first + 1), std::string::npos) << output;
  EXPECT_NE(output.find("korrixUndeclaredColour"), std::string::npos) << output;
  EXPECT_EQ(output.find("does not link"), std::string::npos) << output;
}

TEST(Shader, IgnoredWithoutShaderSupport) {
  EnsureGLWindow();
  TestApplication app;
  ShadedMaterial shaded(kLevelShader);
  GpuState.ShadersSupported = false;
  GLTrace trace;
  DrawWith(shaded.Material.get());
  GpuState.ShadersSupported = true;
  EXPECT_TRUE(trace.Matching("glCreateProgram").empty());
  EXPECT_TRUE(trace.Matching("glUseProgram").empty());
}
