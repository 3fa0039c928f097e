// Render commands other than the material switch, and their run-time records.
#pragma once

#include <string_view>
#include <vector>

#include "render/krender.h"

namespace kx {

// Draws the system font's glyph of `code` into `rgba` (size x size pixels,
// 4 bytes each, bottom row first): white where the glyph covers, alpha the
// coverage, transparent black elsewhere. False (and a blank cell) when the
// typeface cannot be read.
bool RasterizeSystemGlyph(int32_t code, int32_t size, uint8_t* rgba);

class TMesh;
struct KTextBatch;

class TRenderMesh : public TRenderCommand {
  KX_CLASS(TRenderMesh)
  TMesh* Mesh;
  void Execute() override;
};

class TRenderTransform : public TRenderCommand {
  KX_CLASS(TRenderTransform)
  Vector3 Scale;
  Vector3 Translate;
  Vector3 Rotate;  // turns about X, Y, Z
  void Execute() override;
};

// Draws the unit quad with the current material.
class TRenderSprite : public TRenderCommand {
  KX_CLASS(TRenderSprite)
  void Execute() override;
};

// One rotating beam of a TRenderBeams; angles in radians.
struct TBeam : KObject {
  float Width = 0;
  float Angle = 0;
  float AngularSpeed = 0;
};

// Beams one TRenderBeams draws at most (as many vertices as a mesh holds).
constexpr int32_t MaxBeams = 65536 / 3;

class TRenderBeams : public TRenderCommand {
  KX_CLASS(TRenderBeams)
  int32_t Count;
  float Length;
  float Width;  // radians
  float Speed;  // radians per second
  TKArrayList Beams;  // of TBeam, owned
  int32_t Uncounted = 0;  // beams past the cap: not made, but their random numbers drawn
  void Update() override;
  void Execute() override;

 private:
  void AddBeam();
};

class TRenderTransformGroup : public TRenderCommand {
  KX_CLASS(TRenderTransformGroup)
  Vector3 Scale;
  Vector3 Translate;
  Vector3 Rotate;
  TKComponentList* Children;
  void Update() override;
  void Execute() override;
};

class TRenderSetColor : public TRenderCommand {
  KX_CLASS(TRenderSetColor)
  Color4 Color;
  void Execute() override;
};

// A grid rebuilt on every draw; an expression moves and colours each vertex
// through Vertex, TexCoord and Color.
class TRenderNet : public TRenderCommand {
  KX_CLASS(TRenderNet)
  int32_t XCount;
  int32_t YCount;
  TKComponentList* RenderVertexExpression;
  uint8_t VertexColors;
  Vector3 Vertex;
  Vector3 TexCoord;
  Color4 Color;
  TMesh* GridMesh = nullptr;  // owned, made on the first draw
  ~TRenderNet() override;
  void Execute() override;

 private:
  void ShapeGrid();
};

// Draws Text (and optionally a number read from a float property), one
// quad per character; the expression may move, turn and scale each one.
// Screen-space text is gathered into one draw (see BatchedDrawing).
class TRenderText : public TRenderCommand {
  KX_CLASS(TRenderText)
  const char* Text;
  KPropertyRef TextFloatRef;
  float X;
  float Y;
  float Scale;
  uint8_t Align;  // 0 centred on X, otherwise starting at X
  TKComponentList* RenderCharExpression;
  float FloatMultiply;
  uint8_t UseModelSpace;
  float StretchY;
  float CharX;
  float CharY;
  int32_t CharI;
  float CharRotate;  // radians
  float CharScale;
  void Execute() override;

 private:
  std::string_view ComposeText(char (&buffer)[256]) const;
  void BeginSpace(float& aspect) const;
  void EndSpace() const;
  bool Batched(const TFont* font, int32_t size) const;
  void DrawBatched(TFont* font, std::string_view text, float x0, float advance, int32_t size, float sx, float sy);
  // Characters go into `batch` when there is one, else are drawn at once.
  void DrawCharacters(TFont* font, std::string_view text, float x0, float advance, int32_t size, KTextBatch* batch);
};

// Particles live by value in one array: an update walks them in order.
struct TParticle {
  float LifeLeft = 0;
  float X = 0, Y = 0;
  float VX = 0, VY = 0;
  float Width = 0, Height = 0;
  Color4 Color = {};
};

// A 2-D particle system in the command's x-y plane.
class TRenderParticles : public TRenderCommand {
  KX_CLASS(TRenderParticles)
  float ParticlesPerSecond;
  float Direction;  // radians, 0 = +y
  float Spread;
  float ParticleWidth;
  float ParticleHeight;
  float Speed;
  float SpeedRange;
  float Radius;
  float ParticleLifetime;
  float AnimateAlpha;
  float Duration;   // 0 = endless
  float BeginTime;
  TKComponentList* OnEmitExpression;
  Vector3 Gravity;
  uint8_t FollowModel;
  Color4 PColor;
  float PAngle;

  std::vector<TParticle> Particles;
  float EmitAccumulator = 0;
  float LocalTime = 0;
  void Update() override;
  void Execute() override;

 private:
  void Advance(float dt);
  void Emit();
};

}  // namespace kx
