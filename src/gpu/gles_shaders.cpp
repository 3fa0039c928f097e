// GLSL ES sources of the ES 2 path: the fixed-function vertex stage (one
// shader, driven by uniforms), the fragment variants (texture units in use
// and the alpha test, by key) and the translation of a project's shaders,
// whose built-in gl_ names become the path's attributes, uniforms and
// varyings.
#include <cctype>
#include <string_view>

#include "gpu/gpu_local.h"

namespace kx {

namespace {

// ES 2 fragment shaders have no default float precision, so one is chosen: highp where the
// fragment stage supports it, mediump otherwise. Vertex sources declare highp directly instead.
constexpr const char* kPrecision =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n";

// Written into both stages, so vertex outputs and fragment inputs have identical names and types
// and link together. There is one texture coordinate per unit.
constexpr const char* kVaryings =
    "varying vec4 kx_FrontColor;\n"
    "varying vec4 kx_TexCoord[3];\n";

// Everything a vertex stage can read; unused declarations cost nothing.
constexpr const char* kVertexDeclarations =
    "attribute vec4 kx_Vertex;\n"
    "attribute vec3 kx_Normal;\n"
    "attribute vec3 kx_LightNormal;\n"
    "attribute vec4 kx_Color;\n"
    "attribute vec4 kx_MultiTexCoord0;\n"
    "uniform mat4 kx_ModelView;\n"
    "uniform mat4 kx_Projection;\n"
    "uniform mat3 kx_NormalMatrix;\n"
    "uniform mat4 kx_TextureMatrix[3];\n"
    "uniform bool kx_Lighting;\n"
    "uniform bool kx_Normalize;\n"
    "uniform bvec2 kx_ColorMaterial;\n"
    "uniform vec4 kx_SceneAmbient;\n"
    "uniform vec4 kx_LightAmbient;\n"
    "uniform vec4 kx_LightDiffuse;\n"
    "uniform vec4 kx_LightSpecular;\n"
    "uniform vec3 kx_LightDirection;\n"
    "uniform vec3 kx_HalfVector;\n"
    "uniform vec4 kx_Ambient;\n"
    "uniform vec4 kx_Diffuse;\n"
    "uniform vec4 kx_Specular;\n"
    "uniform vec4 kx_Emission;\n"
    "uniform float kx_Shininess;\n"
    "uniform bvec2 kx_TexGen[3];\n"
    "uniform vec4 kx_UnitTexCoord[3];\n"
    "vec4 kx_ftransform() { return kx_Projection * (kx_ModelView * kx_Vertex); }\n";

// OpenGL 1.1 lighting with one directional light and an infinite viewer;
// ambient and diffuse follow the vertex colour under colour material.
constexpr const char* kFixedVertexMain = R"(
vec3 kx_Normalized(vec3 n) { return kx_Normalize ? normalize(n) : n; }

vec4 kx_Lit(vec3 n, vec4 color) {
  vec4 ambient = kx_ColorMaterial.x ? color : kx_Ambient;
  vec4 diffuse = kx_ColorMaterial.y ? color : kx_Diffuse;
  vec3 c = kx_Emission.rgb + (kx_SceneAmbient.rgb + kx_LightAmbient.rgb) * ambient.rgb;
  float d = dot(n, kx_LightDirection);
  if (d > 0.0) {
    c += d * kx_LightDiffuse.rgb * diffuse.rgb;
    float h = max(dot(n, kx_HalfVector), 0.0);
    float s = kx_Shininess > 0.0 ? (h > 0.0 ? pow(h, kx_Shininess) : 0.0) : 1.0;
    c += s * kx_LightSpecular.rgb * kx_Specular.rgb;
  }
  return vec4(c, diffuse.a);
}

vec2 kx_SphereMap(vec3 eye, vec3 n) {
  vec3 r = reflect(normalize(eye), n);
  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
  return r.xy / m + 0.5;
}

vec4 kx_UnitCoord(vec4 t, bvec2 generated, vec2 sphere, mat4 m) {
  if (generated.x) t.x = sphere.x;
  if (generated.y) t.y = sphere.y;
  return m * t;
}

void main() {
  vec4 eye = kx_ModelView * kx_Vertex;
  gl_Position = kx_Projection * eye;
  gl_PointSize = 1.0;
  vec4 color = kx_Lighting ? kx_Lit(kx_Normalized(kx_NormalMatrix * kx_LightNormal), kx_Color) : kx_Color;
  kx_FrontColor = clamp(color, 0.0, 1.0);
  vec2 sphere = kx_SphereMap(eye.xyz, kx_Normalized(kx_NormalMatrix * kx_Normal));
  kx_TexCoord[0] = kx_UnitCoord(kx_MultiTexCoord0, kx_TexGen[0], sphere, kx_TextureMatrix[0]);
  kx_TexCoord[1] = kx_UnitCoord(kx_UnitTexCoord[1], kx_TexGen[1], sphere, kx_TextureMatrix[1]);
  kx_TexCoord[2] = kx_UnitCoord(kx_UnitTexCoord[2], kx_TexGen[2], sphere, kx_TextureMatrix[2]);
}
)";

// Each enabled unit modulates what the units before it gave.
constexpr const char* kFixedFragmentMain = R"(
uniform sampler2D kx_Sampler[3];
uniform float kx_AlphaRef;
void main() {
  vec4 c = kx_FrontColor;
#ifdef KX_UNIT0
  c *= texture2DProj(kx_Sampler[0], kx_TexCoord[0]);
#endif
#ifdef KX_UNIT1
  c *= texture2DProj(kx_Sampler[1], kx_TexCoord[1]);
#endif
#ifdef KX_UNIT2
  c *= texture2DProj(kx_Sampler[2], kx_TexCoord[2]);
#endif
#ifdef KX_ALPHA_PASSES
  if (!(KX_ALPHA_PASSES)) discard;
#endif
  gl_FragColor = c;
}
)";

struct KAlphaTest {
  GLenum Func;
  // A GLSL condition on the fragment colour c. It is spliced into the fixed fragment stage as the
  // test a fragment must pass to be kept.
  const char* Passes;
};
// Index + 1 is the test's code in a variant key; GL_ALWAYS needs no test.
constexpr KAlphaTest kAlphaTests[] = {
    {GL_NEVER, "false"},           {GL_LESS, "c.a < kx_AlphaRef"},     {GL_EQUAL, "c.a == kx_AlphaRef"},
    {GL_LEQUAL, "c.a <= kx_AlphaRef"}, {GL_GREATER, "c.a > kx_AlphaRef"}, {GL_NOTEQUAL, "c.a != kx_AlphaRef"},
    {GL_GEQUAL, "c.a >= kx_AlphaRef"},
};
// Bits below kAlphaShift mark enabled units, bit i for unit i, and the alpha code sits above them.
// Example: unit 0 enabled with GL_GREATER (index 4, code 5) gives key 1 | 5 << kAlphaShift.
constexpr uint32_t kAlphaShift = kGlesUnits;

struct KRename {
  std::string_view From;
  const char* To;
};

// Units 1 and 2 have no per-vertex attribute here, so their gl_MultiTexCoord names become the
// per-unit current coordinates sent as uniforms. The combined matrix is parenthesised so it stays
// one operand wherever it appears.
constexpr KRename kVertexRenames[] = {
    {"gl_Vertex", "kx_Vertex"},
    {"gl_Normal", "kx_Normal"},
    {"gl_Color", "kx_Color"},
    {"gl_MultiTexCoord0", "kx_MultiTexCoord0"},
    {"gl_MultiTexCoord1", "kx_UnitTexCoord[1]"},
    {"gl_MultiTexCoord2", "kx_UnitTexCoord[2]"},
    {"gl_ModelViewMatrix", "kx_ModelView"},
    {"gl_ProjectionMatrix", "kx_Projection"},
    {"gl_ModelViewProjectionMatrix", "(kx_Projection * kx_ModelView)"},
    {"gl_NormalMatrix", "kx_NormalMatrix"},
    {"gl_TextureMatrix", "kx_TextureMatrix"},
    {"gl_FrontColor", "kx_FrontColor"},
    {"gl_TexCoord", "kx_TexCoord"},
    {"ftransform", "kx_ftransform"},
};

// In a fragment stage, gl_Color is the interpolated colour written by the vertex stage.
constexpr KRename kFragmentRenames[] = {
    {"gl_Color", "kx_FrontColor"},
    {"gl_TexCoord", "kx_TexCoord"},
};

// The byte is widened as unsigned before isalnum, since a negative char value is undefined there.
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Linear search. Unlisted names, gl_ ones included, are left as written.
template <size_t N> const char* Renamed(std::string_view word, const KRename (&table)[N]) {
  for (const KRename& r : table)
    if (r.From == word) return r.To;
  return nullptr;
}

// Renames whole identifiers.
template <size_t N> std::string Rename(const std::string& source, const KRename (&table)[N]) {
  std::string out;
  size_t i = 0;
  while (i < source.size()) {
    // Runs of identifier characters are taken whole, so gl_Vertex is renamed but gl_VertexX is
    // not. A number such as 1.0 is split at the dot and passes through unchanged.
    if (!IdentifierChar(source[i])) {
      out += source[i++];
      continue;
    }
    size_t end = i;
    while (end < source.size() && IdentifierChar(source[end])) end++;
    const std::string_view word(source.data() + i, end - i);
    const char* to = Renamed(word, table);
    // Index and member syntax that follows, as in gl_TexCoord[0].st, is copied unchanged after the
    // new name.
    out += to ? std::string_view(to) : word;
    i = end;
  }
  return out;
}

// A desktop #version line (the first thing in a shader when present) is
// blanked: ES 2 takes only its own, which the prelude gives.
std::string WithoutVersion(std::string source) {
  // Only a directive at the very start counts; one placed after other text is left in place.
  const size_t start = source.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && source.compare(start, 8, "#version") == 0)
    source.erase(start, source.find('\n', start) - start);
  return source;
}

}  // namespace

std::string GlesVertexSource() {
  // Uses the same prelude as a translated vertex shader, so the fixed stage and a project's stages
  // see the same declarations.
  return std::string("#version 100\nprecision highp float;\n") + kVaryings + kVertexDeclarations + kFixedVertexMain;
}

std::string GlesFragmentSource(uint32_t key) {
  std::string defines;
  // Example: key 5 with no alpha code defines KX_UNIT0 and KX_UNIT2.
  for (int unit = 0; unit < kGlesUnits; unit++)
    if (key & (1u << unit)) defines += "#define KX_UNIT" + std::to_string(unit) + "\n";
  const uint32_t alpha = key >> kAlphaShift;
  // Code 0, as for GL_ALWAYS or a disabled test, defines no test, and so do codes past the table;
  // every fragment is then kept.
  if (alpha > 0 && alpha <= std::size(kAlphaTests))
    defines += std::string("#define KX_ALPHA_PASSES ") + kAlphaTests[alpha - 1].Passes + "\n";
  return std::string("#version 100\n") + kPrecision + defines + kVaryings + kFixedFragmentMain;
}

std::string GlesTranslateShader(GLenum type, const std::string& source) {
  if (type == GL_VERTEX_SHADER)
    return std::string("#version 100\nprecision highp float;\n") + kVaryings + kVertexDeclarations + "#line 1\n" +
           Rename(WithoutVersion(source), kVertexRenames);
  // Any type other than GL_VERTEX_SHADER gets the fragment prelude and the fragment renames.
  return std::string("#version 100\n") + kPrecision + kVaryings + "#line 1\n" +
         Rename(WithoutVersion(source), kFragmentRenames);
}

uint32_t GlesVariantKey(const KGlesAttribs& state) {
  uint32_t key = 0;
  for (int i = 0; i < kGlesUnits; i++) {
    const KGlesUnit& unit = state.Textures.Units[i];
    auto found = Gles.Textures.find(unit.Bound2D);
    // A unit counts only when its bound name is a texture this path knows with a nonzero width. An
    // enabled unit without one is left out of the key, so its sampler is not read.
    const bool complete = unit.Bound2D != 0 && found != Gles.Textures.end() && found->second.Width > 0;
    if (unit.Texture2D && complete) key |= 1u << i;
  }
  if (!state.ColorBuffer.AlphaTest) return key;
  // GL_ALWAYS is absent from the table, so it leaves the alpha code at 0, as does any function not
  // listed.
  for (uint32_t i = 0; i < std::size(kAlphaTests); i++)
    if (kAlphaTests[i].Func == state.ColorBuffer.AlphaFunc) key |= (i + 1) << kAlphaShift;
  return key;
}

}  // namespace kx
