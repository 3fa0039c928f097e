// Programs on the ES 2 path: the fixed-function variants, the project's
// programs (a missing stage is the path's own), and the uniforms that carry
// the kept state into whichever program draws.
#include <cmath>
#include <cstring>

#include "gpu/gpu_local.h"

namespace kx {

namespace {

// The order must match the ku* indices: Link stores the location of name i in Uniforms[i], and the
// Send functions read them by those indices. Each name must also match a declaration in the
// generated GLSL.
const char* const kUniformNames[kGlesUniformCount] = {
    "kx_ModelView",    "kx_Projection",   "kx_NormalMatrix", "kx_TextureMatrix", "kx_Lighting",
    "kx_Normalize",    "kx_ColorMaterial", "kx_SceneAmbient", "kx_LightAmbient",  "kx_LightDiffuse",
    "kx_LightSpecular", "kx_LightDirection", "kx_HalfVector",  "kx_Ambient",       "kx_Diffuse",
    "kx_Specular",     "kx_Emission",     "kx_Shininess",    "kx_TexGen",        "kx_UnitTexCoord",
    "kx_AlphaRef",     "kx_Sampler",
};

// Compile errors are not read here. A shader that failed to compile shows up as a failed link,
// which Link records.
GLuint CompiledShader(GLenum type, const std::string& source) {
  const GLuint shader = Gles.es.CreateShader(type);
  const char* text = source.c_str();
  Gles.es.ShaderSource(shader, 1, &text, nullptr);
  Gles.es.CompileShader(shader);
  return shader;
}

// Caches the bound name to skip repeated UseProgram calls, so any code that changes the context's
// program must keep BoundProgram in step.
void Bind(GLuint program) {
  if (Gles.BoundProgram == program) return;
  Gles.es.UseProgram(program);
  Gles.BoundProgram = program;
}

// Binds the attribute names, links, and finds the path's uniforms.
void Link(GLuint name, KGlesProgram& program) {
  // Locations bind at link time, so attribute i is kGlesAttributeNames[i] in every program,
  // variant or project's. One vertex setup therefore serves them all.
  for (GLuint i = 0; i < kGlesAttributeCount; i++) Gles.es.BindAttribLocation(name, i, kGlesAttributeNames[i]);
  Gles.es.LinkProgram(name);
  GLint linked = GL_FALSE;
  Gles.es.GetProgramiv(name, GL_LINK_STATUS, &linked);
  program.Linked = linked == GL_TRUE;
  // A uniform that is absent from the program, or dropped as inactive, gets -1. GL ignores Uniform
  // calls at -1, so the Send functions can upload every uniform to any program.
  for (int i = 0; i < kGlesUniformCount; i++) program.Uniforms[i] = Gles.es.GetUniformLocation(name, kUniformNames[i]);
}

GLuint SharedVertexShader() {
  // Compiled once, then attached to every variant and to each project program without a vertex
  // stage. It is not deleted here.
  if (Gles.SharedVertexShader == 0) Gles.SharedVertexShader = CompiledShader(GL_VERTEX_SHADER, GlesVertexSource());
  return Gles.SharedVertexShader;
}

// Variants are cached by key, so each combination of texture units and alpha test is compiled and
// linked only once.
GLuint Variant(uint32_t key) {
  auto found = Gles.Variants.find(key);
  if (found != Gles.Variants.end()) return found->second;
  const GLuint name = Gles.es.CreateProgram();
  const GLuint fragment = CompiledShader(GL_FRAGMENT_SHADER, GlesFragmentSource(key));
  Gles.es.AttachShader(name, SharedVertexShader());
  Gles.es.AttachShader(name, fragment);
  KGlesProgram& program = Gles.Programs[name];
  Link(name, program);
  // The fragment shader is only flagged for deletion; GL frees it once the program no longer holds
  // it.
  Gles.es.DeleteShader(fragment);
  // Binding first is needed because Uniform1iv writes to the bound program. Sampler i reads unit
  // i, and the setting stays with the program, so it is made once.
  Bind(name);
  const GLint units[kGlesUnits] = {0, 1, 2};
  Gles.es.Uniform1iv(program.Uniforms[kuSamplers], kGlesUnits, units);
  Gles.Variants[key] = name;
  return name;
}

// ---------------------------------------------------------------------------
// Uniforms

void Normalize3(const float* in, float* out) {
  const float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  // A zero vector yields zero instead of dividing by zero.
  for (int i = 0; i < 3; i++) out[i] = length > 0 ? in[i] / length : 0;
}

void SendMatrices(const GLint* u) {
  Gles.es.UniformMatrix4fv(u[kuModelView], 1, GL_FALSE, Gles.ModelView.Top().M);
  Gles.es.UniformMatrix4fv(u[kuProjection], 1, GL_FALSE, Gles.Projection.Top().M);
  float normal[9];
  // Rebuilt from the modelview top on every bind, as the inverse transpose of its upper 3x3.
  GlesNormalMatrix(Gles.ModelView.Top(), normal);
  Gles.es.UniformMatrix3fv(u[kuNormalMatrix], 1, GL_FALSE, normal);
  float textures[16 * kGlesUnits];
  // The tops of the texture stacks are packed unit after unit, so one call fills the whole array
  // uniform.
  for (int i = 0; i < kGlesUnits; i++) std::memcpy(&textures[16 * i], Gles.Texture[i].Top().M, sizeof(KGlesMatrix::M));
  Gles.es.UniformMatrix4fv(u[kuTextureMatrix], kGlesUnits, GL_FALSE, textures);
}

// A disabled light adds nothing; the half vector is for an infinite viewer.
void SendLighting(const GLint* u) {
  const KGlesLighting& l = Gles.State.Lighting;
  static const float kNone[4] = {0, 0, 0, 1};
  const bool colorAmbient = l.ColorMaterialMode == GL_AMBIENT || l.ColorMaterialMode == GL_AMBIENT_AND_DIFFUSE;
  const bool colorDiffuse = l.ColorMaterialMode == GL_DIFFUSE || l.ColorMaterialMode == GL_AMBIENT_AND_DIFFUSE;
  // x says ambient follows the vertex colour and y says diffuse does. Both stay 0 while
  // GL_COLOR_MATERIAL is off, whatever the mode.
  const float follows[2] = {l.ColorMaterial && colorAmbient ? 1.0f : 0.0f,
                            l.ColorMaterial && colorDiffuse ? 1.0f : 0.0f};
  Gles.es.Uniform1i(u[kuLighting], l.Lighting);
  Gles.es.Uniform2fv(u[kuColorMaterial], 1, follows);
  Gles.es.Uniform4fv(u[kuSceneAmbient], 1, l.SceneAmbient);
  // With GL_LIGHT0 off, the light's colours are (0, 0, 0, 1), so only emission and scene ambient
  // remain.
  Gles.es.Uniform4fv(u[kuLightAmbient], 1, l.Light0 ? l.LightAmbient : kNone);
  Gles.es.Uniform4fv(u[kuLightDiffuse], 1, l.Light0 ? l.LightDiffuse : kNone);
  Gles.es.Uniform4fv(u[kuLightSpecular], 1, l.Light0 ? l.LightSpecular : kNone);
  float direction[3], half[3];
  // Only x, y and z of the eye-space position are used, so the light acts as directional whatever
  // its w.
  Normalize3(l.LightPosition, direction);
  // Adds the viewer direction (0, 0, 1). Example: a light along (1, 0, 0) gives a half vector of
  // about (0.707, 0, 0.707).
  const float sum[3] = {direction[0], direction[1], direction[2] + 1};
  Normalize3(sum, half);
  Gles.es.Uniform3fv(u[kuLightDirection], 1, direction);
  Gles.es.Uniform3fv(u[kuHalfVector], 1, half);
  Gles.es.Uniform4fv(u[kuAmbient], 1, l.Ambient);
  Gles.es.Uniform4fv(u[kuDiffuse], 1, l.Diffuse);
  Gles.es.Uniform4fv(u[kuSpecular], 1, l.Specular);
  Gles.es.Uniform4fv(u[kuEmission], 1, l.Emission);
  Gles.es.Uniform1f(u[kuShininess], l.Shininess);
}

// Only sphere maps are generated; other generation modes leave the
// coordinate as given.
void SendTexturing(const GLint* u) {
  float generated[2 * kGlesUnits];
  float current[4 * kGlesUnits];
  for (int i = 0; i < kGlesUnits; i++) {
    const KGlesUnit& unit = Gles.State.Textures.Units[i];
    // Each unit sends a pair that tells the vertex stage whether s and t are replaced by the
    // sphere-map coordinate.
    generated[2 * i] = unit.GenS && unit.GenModeS == GL_SPHERE_MAP ? 1.0f : 0.0f;
    generated[2 * i + 1] = unit.GenT && unit.GenModeT == GL_SPHERE_MAP ? 1.0f : 0.0f;
    // The current coordinates of every unit are sent. The fixed vertex stage reads them for units
    // 1 and 2; unit 0 comes from its attribute.
    std::memcpy(&current[4 * i], Gles.State.Current.TexCoord[i], 4 * sizeof(float));
  }
  Gles.es.Uniform2fv(u[kuTexGen], kGlesUnits, generated);
  Gles.es.Uniform4fv(u[kuUnitTexCoord], kGlesUnits, current);
  // The reference is always sent; which comparison runs is fixed by the variant's key.
  Gles.es.Uniform1f(u[kuAlphaRef], Gles.State.ColorBuffer.AlphaRef);
}

}  // namespace

const KGlesProgram* GlesBindProgram() {
  auto user = Gles.Programs.find(Gles.UserProgram);
  // The project's program is used only when it is known here and linked. Otherwise the
  // fixed-function variant for the current state draws, as it does after UseProgram(0).
  const bool useUser = Gles.UserProgram != 0 && user != Gles.Programs.end() && user->second.Linked;
  const GLuint name = useUser ? Gles.UserProgram : Variant(GlesVariantKey(Gles.State));
  Bind(name);
  const KGlesProgram& program = Gles.Programs[name];
  // All kept state is uploaded on every call, after binding, because Uniform calls act on the
  // bound program.
  SendMatrices(program.Uniforms);
  SendLighting(program.Uniforms);
  Gles.es.Uniform1i(program.Uniforms[kuNormalize], Gles.State.Transform.Normalize);
  SendTexturing(program.Uniforms);
  return &program;
}

// ---------------------------------------------------------------------------
// The project's programs

namespace {

GLuint GLAPIENTRY CreateProgram() {
  const GLuint name = Gles.es.CreateProgram();
  // Creates the entry, unlinked and with no stages, so GlesBindProgram can find the program and
  // LinkProgram can fill in missing stages.
  Gles.Programs[name];
  return name;
}

GLuint GLAPIENTRY CreateShader(GLenum type) {
  const GLuint name = Gles.es.CreateShader(type);
  // The type is kept because ShaderSource and AttachShader need it but receive only the name.
  Gles.Shaders[name].Type = type;
  return name;
}

void GLAPIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  std::string source;
  for (GLsizei i = 0; i < count; i++) {
    // Null strings are skipped. A missing or negative length means the string ends at its nul.
    if (!strings[i]) continue;
    if (lengths && lengths[i] >= 0) source.append(strings[i], static_cast<size_t>(lengths[i]));
    else source += strings[i];
  }
  // The translated text replaces the whole source as one string.
  const std::string translated = GlesTranslateShader(Gles.Shaders[shader].Type, source);
  const char* text = translated.c_str();
  Gles.es.ShaderSource(shader, 1, &text, nullptr);
}

void GLAPIENTRY AttachShader(GLuint program, GLuint shader) {
  Gles.es.AttachShader(program, shader);
  // Any type other than vertex is recorded as the fragment stage. Attaching a second shader of the
  // same type replaces the recorded one.
  KGlesProgram& p = Gles.Programs[program];
  (Gles.Shaders[shader].Type == GL_VERTEX_SHADER ? p.Vertex : p.Fragment) = shader;
}

void GLAPIENTRY DetachShader(GLuint program, GLuint shader) {
  Gles.es.DetachShader(program, shader);
  KGlesProgram& p = Gles.Programs[program];
  if (p.Vertex == shader) p.Vertex = 0;
  if (p.Fragment == shader) p.Fragment = 0;
}

// A program without a vertex stage gets the fixed-function one; without a
// fragment stage, the untextured fixed-function one.
void GLAPIENTRY LinkProgram(GLuint name) {
  KGlesProgram& program = Gles.Programs[name];
  // The shared shader is attached without being recorded as the program's vertex stage.
  if (program.Vertex == 0) Gles.es.AttachShader(name, SharedVertexShader());
  GLuint fragment = 0;
  if (program.Fragment == 0) {
    // Key 0 means no texture unit and no alpha test.
    fragment = CompiledShader(GL_FRAGMENT_SHADER, GlesFragmentSource(0));
    Gles.es.AttachShader(name, fragment);
  }
  Link(name, program);
  // GL defers the deletion while the shader is attached, so the linked program keeps it.
  if (fragment != 0) Gles.es.DeleteShader(fragment);
}

void GLAPIENTRY DeleteProgram(GLuint name) {
  Gles.Programs.erase(name);
  // Clearing both names stops a later program that reuses the name from being taken as already
  // chosen or already bound.
  if (Gles.UserProgram == name) Gles.UserProgram = 0;
  if (Gles.BoundProgram == name) Gles.BoundProgram = 0;
  Gles.es.DeleteProgram(name);
}

void GLAPIENTRY DeleteShader(GLuint name) {
  Gles.Shaders.erase(name);
  Gles.es.DeleteShader(name);
}

void GLAPIENTRY UseProgram(GLuint name) {
  Gles.UserProgram = name;
  // Zero is not bound here. With no project program set, GlesBindProgram chooses a variant
  // instead.
  if (name != 0) Bind(name);
}

// Uniforms go to the project's program even when a variant drew last.
void GLAPIENTRY Uniform1f(GLint location, GLfloat value) {
  // GlesBindProgram may have bound a variant since UseProgram, so the project's program is bound
  // again before the value is set.
  Bind(Gles.UserProgram);
  Gles.es.Uniform1f(location, value);
}
void GLAPIENTRY Uniform1i(GLint location, GLint value) {
  Bind(Gles.UserProgram);
  Gles.es.Uniform1i(location, value);
}

}  // namespace

// Points the table's program and shader rows at this file's wrappers; other rows are left as they
// are.
void GlesInstallProgramRows(KGLTable& t) {
  t.CreateProgram = CreateProgram;
  t.CreateShader = CreateShader;
  t.ShaderSource = ShaderSource;
  t.AttachShader = AttachShader;
  t.DetachShader = DetachShader;
  t.LinkProgram = LinkProgram;
  t.DeleteProgram = DeleteProgram;
  t.DeleteShader = DeleteShader;
  t.UseProgram = UseProgram;
  t.Uniform1f = Uniform1f;
  t.Uniform1i = Uniform1i;
}

}  // namespace kx
