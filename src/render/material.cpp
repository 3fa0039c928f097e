// Materials and shaders: declarations, the material switch and the
// material command, shader programs and their uniforms.
#include <cstring>
#include <string>

#include "bitmap/kbitmap.h"
#include "gpu/kgpu.h"
#include "render/render_local.h"

namespace kx {

KRenderState RenderState;

void ResetRenderState() { RenderState = {}; }

static constexpr KPropDecl kMaterialProps[] = {
    KX_PROP(TMaterial, Texture, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TMaterial, Texture2, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TMaterial, Texture3, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TMaterial, TextureScale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TMaterial, TextureX, pkFloat),
    KX_PROP(TMaterial, TextureY, pkFloat),
    KX_PROP(TMaterial, TextureRotate, pkFloat),
    KX_PROP(TMaterial, TextureWrapMode, pkByte),
    KX_PROP(TMaterial, WireframeWidth, pkFloat).Default(DefFloat(4.0f)),
    KX_PROP(TMaterial, Shading, pkByte),
    KX_PROP(TMaterial, Color, pkColor),
    KX_PROP(TMaterial, Light, pkBoolean).Default(DefBool(true)),
    KX_PROP(TMaterial, Blend, pkByte),
    KX_PROP(TMaterial, TexCoords, pkByte),
    KX_PROP(TMaterial, ZBuffer, pkBoolean).Default(DefBool(true)),
    KX_PROP(TMaterial, DrawBackFace, pkBoolean),
    KX_PROP(TMaterial, Font, pkComponentRef).RefClass("TFont"),
    KX_PROP(TMaterial, Shader, pkComponentRef).RefClass("TShader"),
};
KX_DEFINE_CLASS(TMaterial, TKComponent, kMaterialProps);

static constexpr KPropDecl kUseMaterialProps[] = {
    KX_PROP(TUseMaterial, Material, pkComponentRef).RefClass("TMaterial"),
};
KX_DEFINE_CLASS(TUseMaterial, TRenderCommand, kUseMaterialProps);

static constexpr KPropDecl kShaderProps[] = {
    KX_PROP(TShader, VertexShaderSource, pkString),
    KX_PROP(TShader, FragmentShaderSource, pkString),
    KX_PROP(TShader, UniformVariables, pkComponentList),
};
KX_DEFINE_CLASS(TShader, TKComponent, kShaderProps);

static constexpr KPropDecl kShaderVariableProps[] = {
    KX_PROP(TShaderVariable, VariableName, pkString),
    KX_PROP(TShaderVariable, Value, pkFloat),
    KX_PROP(TShaderVariable, ValuePropRef, pkPropertyRef),
};
KX_DEFINE_CLASS(TShaderVariable, TKComponent, kShaderVariableProps);

// ---------------------------------------------------------------------------
// The material switch: every step compares the previous material with the
// next and reaches OpenGL only where they differ (always, without a
// previous material). Boolean properties compare by truth, so 1 and 255
// count as the same.

namespace {

bool Truth(uint8_t flag) { return flag != 0; }

template <class T> bool FieldChanged(const TMaterial* from, const TMaterial* to, T TMaterial::*field) {
  return !from || from->*field != to->*field;
}

bool FlagChanged(const TMaterial* from, const TMaterial* to, uint8_t TMaterial::*field) {
  return !from || Truth(from->*field) != Truth(to->*field);
}

// The all-zero colour (every bit pattern 0, so -0 does not count) is white.
void ApplyColor(const TMaterial* to) {
  const Color4& c = to->Color;
  const bool unset = BitCast<uint32_t>(c.r) == 0 && BitCast<uint32_t>(c.g) == 0 &&
                     BitCast<uint32_t>(c.b) == 0 && BitCast<uint32_t>(c.a) == 0;
  if (unset) gl.Color3f(1, 1, 1);
  else gl.Color4fv(&c.r);
}

void Smooth() { gl.ShadeModel(GL_SMOOTH); }
void Flat() { gl.ShadeModel(GL_FLAT); }
void Wireframe() { gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE); }
void (*const kShadings[])() = {Smooth, Flat, Wireframe};
constexpr uint8_t kWireframe = 2;

// Leaving wireframe also resets the line width; the width step after it
// sets it again only when the widths differ.
void ApplyShading(const TMaterial* from, const TMaterial* to) {
  if (!FieldChanged(from, to, &TMaterial::Shading)) return;
  if (from && from->Shading == kWireframe) {
    gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.LineWidth(1.0f);
  }
  if (to->Shading < std::size(kShadings)) kShadings[to->Shading]();
}

void ApplyEnable(GLenum capability, bool on) {
  if (on) gl.Enable(capability);
  else gl.Disable(capability);
}

// Depth testing itself stays on; without the z-buffer nothing is rejected
// and nothing writes depth.
void ApplyDepth(const TMaterial* to) {
  gl.DepthFunc(to->ZBuffer ? GL_LEQUAL : GL_ALWAYS);
  gl.DepthMask(to->ZBuffer ? GL_TRUE : GL_FALSE);
}

struct KBlendMode {
  GLenum Source;
  GLenum Destination;
};
// Blend codes 1.. (0 is no blending); codes past the table only enable it.
constexpr KBlendMode kBlendModes[] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                     {GL_SRC_ALPHA, GL_ONE},
                                     {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
                                     {GL_SRC_ALPHA_SATURATE, GL_ONE}};

void ApplyBlend(const TMaterial* to) {
  ApplyEnable(GL_BLEND, to->Blend != 0);
  if (to->Blend == 0 || to->Blend > std::size(kBlendModes)) return;
  const KBlendMode& mode = kBlendModes[to->Blend - 1];
  gl.BlendFunc(mode.Source, mode.Destination);
}

TKBitmap* TMaterial::*const kUnitTextures[] = {&TMaterial::Texture, &TMaterial::Texture2, &TMaterial::Texture3};

// Units from the last down to 0. Where neither material has a texture the
// unit is not selected, so its disable falls on the unit selected last.
void ApplyTextures(const TMaterial* from, const TMaterial* to) {
  const int units = GpuState.MultiTextureSupported ? 3 : 1;
  for (int unit = units - 1; unit >= 0; unit--) {
    TKBitmap* next = to->*kUnitTextures[unit];
    TKBitmap* previous = from ? from->*kUnitTextures[unit] : nullptr;
    if (GpuState.MultiTextureSupported && (next || previous)) gl.ActiveTexture(GL_TEXTURE0 + unit);
    if (from && previous == next) continue;
    ApplyEnable(GL_TEXTURE_2D, next != nullptr);
    if (next) next->UseTexture();
  }
}

bool TextureMatrixChanged(const TMaterial* from, const TMaterial* to) {
  return !from || from->TextureScale.x != to->TextureScale.x || from->TextureScale.y != to->TextureScale.y ||
         from->TextureX != to->TextureX || from->TextureY != to->TextureY || from->TextureRotate != to->TextureRotate;
}

// Rotated about the texture centre, then scaled about it, then offset.
void ApplyTextureMatrix(const TMaterial* to) {
  gl.MatrixMode(GL_TEXTURE);
  gl.LoadIdentity();
  gl.Translatef(to->TextureX + 0.5f, to->TextureY + 0.5f, 0);
  gl.Scalef(to->TextureScale.x, to->TextureScale.y, 1);
  gl.Rotatef(to->TextureRotate * 360, 0, 0, 1);
  gl.Translatef(-0.5f, -0.5f, 0);
  gl.MatrixMode(GL_MODELVIEW);
}

bool Generated(uint8_t texCoords) { return texCoords == 0; }

void ApplyTexCoords(const TMaterial* from, const TMaterial* to) {
  if (from && Generated(from->TexCoords) == Generated(to->TexCoords)) return;
  ApplyEnable(GL_TEXTURE_GEN_S, Generated(to->TexCoords));
  ApplyEnable(GL_TEXTURE_GEN_T, Generated(to->TexCoords));
  if (!Generated(to->TexCoords)) return;
  gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
}

// Codes past the table wrap as code 0 does.
constexpr GLint kWrapModes[] = {GL_MIRRORED_REPEAT, GL_REPEAT, GL_CLAMP};

void ApplyWrapMode(const TMaterial* from, const TMaterial* to) {
  if (!FieldChanged(from, to, &TMaterial::TextureWrapMode) && from->Texture == to->Texture) return;
  const GLint mode = to->TextureWrapMode < std::size(kWrapModes) ? kWrapModes[to->TextureWrapMode] : kWrapModes[0];
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

void ApplyShader(const TMaterial* from, const TMaterial* to) {
  if (!GpuState.ShadersSupported || !FieldChanged(from, to, &TMaterial::Shader)) return;
  if (to->Shader) to->Shader->Use();
  else gl.UseProgram(0);
}

}  // namespace

void SwitchMaterial(TMaterial* from, TMaterial* to) {
  if (!to) return;
  ApplyColor(to);
  if (from == to) return;
  RenderState.CurrentMaterial = to;
  ApplyShading(from, to);
  if (FieldChanged(from, to, &TMaterial::WireframeWidth)) gl.LineWidth(to->WireframeWidth);
  if (FlagChanged(from, to, &TMaterial::Light)) ApplyEnable(GL_LIGHTING, to->Light);
  if (FlagChanged(from, to, &TMaterial::ZBuffer)) ApplyDepth(to);
  if (FlagChanged(from, to, &TMaterial::DrawBackFace)) ApplyEnable(GL_CULL_FACE, !to->DrawBackFace);
  if (FieldChanged(from, to, &TMaterial::Blend)) ApplyBlend(to);
  ApplyTextures(from, to);
  if (TextureMatrixChanged(from, to)) ApplyTextureMatrix(to);
  ApplyTexCoords(from, to);
  ApplyWrapMode(from, to);
  ApplyShader(from, to);
}

void TUseMaterial::Execute() { SwitchMaterial(RenderState.CurrentMaterial, Material); }

// ---------------------------------------------------------------------------
// Shaders

namespace {

// The driver's log of a shader or program whose status is false; empty
// when it succeeded (or the driver cannot tell).
std::string FailureLog(GLuint object, GLenum status, void(GLAPIENTRY* getiv)(GLuint, GLenum, GLint*),
                       void(GLAPIENTRY* getLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  if (!getiv || !getLog) return "";
  GLint ok = GL_TRUE, length = 0;
  getiv(object, status, &ok);
  if (ok) return "";
  getiv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(length > 0 ? length : 1, '\0');
  getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log.empty() ? "(the driver gives no reason)" : log;
}

// Compiles one stage and attaches it; an empty source has no stage. True
// when it compiled (failures are reported, and rendering goes on).
bool AddStage(GLuint program, const char* source, GLenum type, const char* stageName, uint32_t& handle) {
  handle = 0;
  if (!source || !*source) return true;
  handle = gl.CreateShader(type);
  gl.ShaderSource(handle, 1, &source, nullptr);
  gl.CompileShader(handle);
  gl.AttachShader(program, handle);
  const std::string log = FailureLog(handle, GL_COMPILE_STATUS, gl.GetShaderiv, gl.GetShaderInfoLog);
  if (!log.empty()) WarnOnce(std::string("A ") + stageName + " shader does not compile:\n" + log);
  return log.empty();
}

}  // namespace

TShader::~TShader() { FreeProgram(); }

void TShader::FreeProgram() {
  if (ProgramHandle == 0) return;
  for (uint32_t* handle : {&VertexShaderHandle, &FragmentShaderHandle}) {
    if (*handle == 0) continue;
    gl.DetachShader(ProgramHandle, *handle);
    gl.DeleteShader(*handle);
    *handle = 0;
  }
  gl.DeleteProgram(ProgramHandle);
  ProgramHandle = 0;
}

// The samplers tex1..tex3 read texture units 0..2. Uniform locations are
// found here, for the program just built.
void TShader::Compile() {
  FreeProgram();
  ProgramHandle = gl.CreateProgram();
  bool compiled = AddStage(ProgramHandle, VertexShaderSource, GL_VERTEX_SHADER, "vertex", VertexShaderHandle);
  compiled = AddStage(ProgramHandle, FragmentShaderSource, GL_FRAGMENT_SHADER, "fragment", FragmentShaderHandle) &&
             compiled;
  gl.LinkProgram(ProgramHandle);
  const std::string log = FailureLog(ProgramHandle, GL_LINK_STATUS, gl.GetProgramiv, gl.GetProgramInfoLog);
  if (compiled && !log.empty()) WarnOnce("A shader program does not link:\n" + log);
  gl.UseProgram(ProgramHandle);
  for (int i = 0; i < 3; i++) {
    const char name[] = {'t', 'e', 'x', static_cast<char>('1' + i), 0};
    const GLint location = gl.GetUniformLocation(ProgramHandle, name);
    if (location >= 0) gl.Uniform1i(location, i);
  }
  for (int32_t i = 0; i < UniformVariables->Count; i++) {
    if (auto* variable = ComponentAs<TShaderVariable>(UniformVariables->GetComponent(i)))
      variable->Location = gl.GetUniformLocation(ProgramHandle, variable->VariableName ? variable->VariableName : "");
  }
  Changed = 0;
}

// A program built in this call gets its uniforms at once, even when they
// were already sent in this time step: its uniforms start at zero.
void TShader::Use() {
  const bool compiled = ProgramHandle == 0 || Changed;
  if (compiled) Compile();
  gl.UseProgram(ProgramHandle);
  const float time = AppTime();
  if (UniformVariables->Count == 0 || (!compiled && LastUniformUpdate == time)) return;
  for (int32_t i = 0; i < UniformVariables->Count; i++) {
    auto* variable = ComponentAs<TShaderVariable>(UniformVariables->GetComponent(i));
    if (!variable) continue;
    const float value = variable->ValuePropRef.IsSet() ? ReadNumber(variable->ValuePropRef) : variable->Value;
    gl.Uniform1f(variable->Location, value);
  }
  LastUniformUpdate = time;
}

}  // namespace kx
