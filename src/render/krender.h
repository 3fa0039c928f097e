// Rendering: materials, shaders, fonts and the render commands that draw
// a frame through OpenGL.
//
// Render commands (TRenderCommand) live in the OnRender lists of the
// application, its states, models and model states; running such a list
// executes them in order against the current OpenGL state. A TUseMaterial
// in a list switches the current material:
//
//   TMaterial* glass = CreateComponent<TMaterial>(contentList);
//   glass->Blend = 1;                                  // alpha blending
//   auto* use = static_cast<TUseMaterial*>(
//       CreateComponent(TUseMaterial::Decl.ClassId, model->OnRender));
//   use->Material = glass;
//
// RenderState.DefaultMaterial holds every material default; it is created when the
// classes are registered and is never part of a project tree.
// RenderState.CurrentMaterial is the material OpenGL was last switched to (none at
// first). Rotations stored in these classes are in turns (1.0 = a full turn).
#pragma once

#include "core/kcore.h"
#include "gpu/kgpu.h"

namespace kx {

class TKBitmap;
class TShader;
class TFont;

// Everything a draw needs from OpenGL besides geometry: textures and their
// transform, colour, shading, lighting, blending, depth, culling, shader
// and the font of text commands.
class TMaterial : public TKComponent {
  KX_CLASS(TMaterial)
  TKBitmap* Texture;
  TKBitmap* Texture2;
  TKBitmap* Texture3;
  Vector3 TextureScale;
  float TextureX;
  float TextureY;
  float TextureRotate;
  uint8_t TextureWrapMode;  // 0 mirrored repeat, 1 repeat, 2 clamp
  float WireframeWidth;
  uint8_t Shading;          // 0 smooth, 1 flat, 2 wireframe
  Color4 Color;             // all zero means white
  uint8_t Light;
  uint8_t Blend;
  uint8_t TexCoords;        // 0 sphere-mapped, otherwise from the mesh
  uint8_t ZBuffer;
  uint8_t DrawBackFace;
  TFont* Font;
  TShader* Shader;
};

class TShaderVariable : public TKComponent {
  KX_CLASS(TShaderVariable)
  const char* VariableName;
  float Value;
  KPropertyRef ValuePropRef;  // when set, sent instead of Value
  int32_t Location = -1;
};

// A GLSL program built from its sources on first use.
class TShader : public TKComponent {
  KX_CLASS(TShader)
  const char* VertexShaderSource;
  const char* FragmentShaderSource;
  TKComponentList* UniformVariables;

  uint32_t ProgramHandle = 0;
  uint32_t VertexShaderHandle = 0;
  uint32_t FragmentShaderHandle = 0;
  float LastUniformUpdate = 0;

  // Compiles when needed, makes the program current and sends the uniforms
  // once per application time step.
  void Use();
  void Compile();
  void FreeProgram();
  ~TShader() override;
};

// A font drawn one textured quad per character: from a grid of glyph
// cells in Bitmap, or from system glyphs rendered once when Bitmap is none.
class TFont : public TKComponent {
  KX_CLASS(TFont)
  TKBitmap* Bitmap;
  int32_t FirstChar;
  int32_t CharPixelWidth;
  int32_t CharPixelHeight;
  int32_t BorderPixels;

  uint8_t Initialized = 0;
  TKComponentList* SystemGlyphs[3] = {};  // glyph bitmaps of 16, 32 and 64 pixels
  // The same glyphs, each size as the layers of one 3-D texture (0 where
  // the driver has none), from which a whole text is drawn at once.
  uint32_t GlyphLayers[3] = {};
  // Cell metrics of a bitmap font, in texture units.
  float CharWidthTex = 0;
  float CharHeightTex = 0;
  float CellWidthTex = 0;
  float CellHeightTex = 0;
  float TopOffset = 0;
  int32_t CharsPerRow = 0;

  // Cell metrics or system glyphs, once.
  void Prepare();
  // One glyph as the unit quad; `size` is the pixel size asked for.
  void DrawChar(int32_t code, int32_t size);
  // The texture coordinates (left, bottom, right, top) of a bitmap font's
  // cell for `code`; false without a bitmap or a cell for it.
  bool CellCorners(int32_t code, float (&st)[4]) const;
  // The 3-D texture holding the system glyphs DrawChar picks for `size`
  // (0 for a bitmap font or without 3-D textures), and the r coordinate of
  // the layer of `code` in it; false where DrawChar draws no glyph.
  uint32_t GlyphLayerTexture(int32_t size) const;
  bool GlyphLayer(int32_t code, int32_t size, float& r) const;
  ~TFont() override;

 private:
  void PrepareSheet();
  void PrepareSystemGlyphs();
  // The index of `code` among the system glyphs of `size`; -1 for none.
  int32_t SystemGlyph(int32_t code, int32_t size) const;
  void DrawSystemChar(int32_t code, int32_t size);
  void DrawSheetChar(int32_t code);
};

// Base of the commands placed in render lists.
class TRenderCommand : public TCommand {
  KX_ABSTRACT_CLASS(TRenderCommand)
};

class TUseMaterial : public TRenderCommand {
  KX_CLASS(TUseMaterial)
  TMaterial* Material;
  void Execute() override;
};

// ---------------------------------------------------------------------------
// Render core: OpenGL loading, the fixed state, a frame's camera, clear
// and light.
// OpenGL itself is reached only through the table of gpu/kgpu.h.

class TKApplication;

// Where LoadOpenGL and LoadExtensions look entry points up: the platform's
// GLProcAddress, unless a test puts its own here.
extern KGLLookup GLLookup;
// Loads the OpenGL library and its core entry points (fatal when missing).
void LoadOpenGL();
// Fills the extension entry points and the capability flags (context needed).
void LoadExtensions();
// Sets the fixed OpenGL state once the window's context exists.
void InitRenderState();
// The application's camera on the projection matrix (the model-view matrix
// left at identity), so lighting is computed in world coordinates.
void SetCamera(const TKApplication* app);
// Clears the frame unless ClearScreenMode says not to, and places the light.
void ClearAndLight(const TKApplication* app);
// Rotation in turns about X, then Y, then Z (zero components issue nothing).
void ApplyRotation(const Vector3& turns);
void SetPerspective(float fovDegrees, float aspect, float zNear, float zFar);
void ApplyDefaultMaterial();
void RestoreDefaultMaterial();
// Applies the differences between two materials (from may be none).
void SwitchMaterial(TMaterial* from, TMaterial* to);

// What the render module keeps between calls (hooks aside).
struct KRenderState {
  TMaterial* DefaultMaterial = nullptr;  // made by RegisterRenderClasses
  TMaterial* CurrentMaterial = nullptr;  // the material in effect
  // Screen-space text is drawn one draw per string (the characters gathered
  // on the CPU, the system glyphs read from their layers of one 3-D
  // texture), which gives the same pixels as drawing it one character at a
  // time; false always draws it a character at a time, the plain reference
  // the batched drawing is checked against.
  bool BatchedDrawing = true;
};
extern KRenderState RenderState;
// Puts RenderState back to its start values. It frees nothing: the default
// material belongs to the registration that made it.
void ResetRenderState();

// Where the model whose lists are running stands, or null outside a
// model's lists: particles that do not follow their model are kept in world
// coordinates. Set by the game module when it registers.
extern const Vector3* (*RunningModelPosition)();

// Registers the component classes of this subsystem under their class ids
// and creates DefaultMaterial.
void RegisterRenderClasses();

}  // namespace kx
