// Fonts and the text command: layout through the OpenGL calls, the text
// drawn read back from the glyph textures bound, and pixels of drawn text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "bitmap/kbitmap.h"
#include "ktest.h"
#include "platform/kplatform.h"
#include "postfix_code.h"
#include "render/render_local.h"
#include "script/kscript.h"
#include "render_fixture.h"

using namespace kx;

namespace {

using TextPtr = std::unique_ptr<TRenderText>;

// A text command with the application's default font current (no
// material font) unless a test switches to a material. Text is drawn a
// character at a time, whose OpenGL calls the layout tests read; the
// batched drawing is compared with it at the end.
struct TextScene {
  TestApplication App;
  TextPtr Text{CreateComponent<TRenderText>()};

  TextScene() {
    EnsureGLWindow();
    ApplyDefaultMaterial();
    App->ActualViewportRatio = 1;
    PlatformState.ScreenWidth = 64;
    RenderState.BatchedDrawing = false;
  }
  ~TextScene() {
    RestoreDefaultMaterial();
    PlatformState.ScreenWidth = 64;
    RenderState.BatchedDrawing = true;
  }
};

// What a run of the command drew, told by the system glyph textures it
// bound: the characters, and the glyph size (16, 32 or 64) of each.
struct Drawn {
  std::string Text;
  std::vector<int> Sizes;
};

Drawn DrawnBy(TRenderText* text, TFont* font) {
  font->Prepare();
  GLTrace trace;
  text->Execute();
  std::map<std::string, std::pair<char, int>> glyphs;
  for (int i = 0; i < 3; i++)
    for (int32_t j = 0; j < font->SystemGlyphs[i]->Count; j++) {
      const auto* glyph = static_cast<TKBitmap*>(font->SystemGlyphs[i]->GetComponent(j));
      glyphs["glBindTexture(3553, " + std::to_string(glyph->TextureName) + ")"] = {static_cast<char>(33 + j), 16 << i};
    }
  Drawn drawn;
  for (const std::string& line : trace.Lines) {
    auto found = glyphs.find(line);
    if (found == glyphs.end()) continue;
    drawn.Text += found->second.first;
    drawn.Sizes.push_back(found->second.second);
  }
  return drawn;
}

// The per-character translations (x, y) of a run, after the one that
// places the whole text.
std::vector<std::pair<float, float>> CharacterPlaces(TRenderText* text) {
  GLTrace trace;
  text->Execute();
  std::vector<std::pair<float, float>> places;
  for (const std::string& line : trace.Matching("glTranslatef(")) {
    float x, y, z;
    std::sscanf(line.c_str(), "glTranslatef(%f, %f, %f)", &x, &y, &z);
    places.push_back({x, y});
  }
  if (!places.empty()) places.erase(places.begin());
  return places;
}

void ExpectPlaces(const std::vector<std::pair<float, float>>& actual,
                  const std::vector<std::pair<float, float>>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_NEAR(actual[i].first, expected[i].first, 1e-5) << what << ", character " << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 1e-5) << what << ", character " << i;
  }
}

KPropertyRef FloatRef(TKComponent* c, const char* property) {
  return {c, GetProperties(c)->FindByName(property), 0};
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

// The default font advances 0.82: two characters centred on X sit at
// -0.41 and 0.41; later lines start where the first one starts.
TEST(RenderText, LinesStartWhereTheCentredFirstLineStarts) {
  TextScene scene;
  struct Case {
    const char* Text;
    uint8_t Align;
    std::vector<std::pair<float, float>> Places;
  } cases[] = {
      {"AB", 0, {{-0.41f, 0}, {0.41f, 0}}},
      {"AB", 1, {{0.41f, 0}, {1.23f, 0}}},
      {"AB\r\nC\r\nDEF", 0, {{-0.41f, 0}, {0.41f, 0}, {-0.41f, -1}, {-0.41f, -2}, {0.41f, -2}, {1.23f, -2}}},
      {"A\r\n", 0, {{0, 0}}},
      {"A\r", 0, {{0, 0}}},
      // A CR skips the character after it, whatever it is.
      {"A\rXB", 0, {{0, 0}, {0, -1}}},
      {" x", 0, {{-0.41f, 0}, {0.41f, 0}}},
  };
  for (const Case& c : cases) {
    scene.Text->Text = c.Text;
    scene.Text->Align = c.Align;
    ExpectPlaces(CharacterPlaces(scene.Text.get()), c.Places, c.Text);
  }
}

// A material's font sets characters one unit apart and the cell fills a
// twentieth of the window; the default font's cell is a little larger.
TEST(RenderText, AMaterialFontSpacesByOneUnit) {
  TextScene scene;
  std::unique_ptr<TFont> font(CreateComponent<TFont>());
  std::unique_ptr<TMaterial> material(CreateComponent<TMaterial>());
  material->Font = font.get();
  scene.Text->Text = "AB";
  scene.Text->X = 0.5f;
  scene.Text->Scale = 2;
  scene.Text->StretchY = 3;
  scene.App->ActualViewportRatio = 1.5f;
  {
    GLTrace trace;
    scene.Text->Execute();
    EXPECT_EQ(trace.Matching("glScalef(")[0], "glScalef(0.243902, 1.09756, 1)");
  }
  SwitchMaterial(RenderState.DefaultMaterial, material.get());
  ExpectPlaces(CharacterPlaces(scene.Text.get()), {{-0.5f, 0}, {0.5f, 0}}, "material font");
  {
    GLTrace trace;
    scene.Text->Execute();
    EXPECT_EQ(trace.Matching("glTranslatef(")[0], "glTranslatef(0.5, 0, 0)");
    EXPECT_EQ(trace.Matching("glScalef(")[0], "glScalef(0.2, 0.9, 1)");
  }
  SwitchMaterial(material.get(), RenderState.DefaultMaterial);
}

// The expression runs before each character and may move and turn it;
// CharRotate is in radians and stays set for the next character.
TEST(RenderText, TheCharacterExpressionMovesAndTurnsCharacters) {
  TextScene scene;
  TRenderText* text = scene.Text.get();
  text->Text = "ABC";
  Code(text->RenderCharExpression)
      .Address(text, "CharY").Value(text, "CharX").Number(2).Op('*').Assign()
      .Value(text, "CharX").Number(0).SkipIf(">", 3)
      .Address(text, "CharRotate").Number(1.5707964f).Assign()
      .End();
  GLTrace trace;
  text->Execute();
  const std::vector<std::string> turns = trace.Matching("glRotatef(");
  EXPECT_EQ(turns, (std::vector<std::string>{"glRotatef(90, 0, 0, 1)", "glRotatef(90, 0, 0, 1)",
                                             "glRotatef(90, 0, 0, 1)"}));
  EXPECT_EQ(trace.Matching("glTranslatef(")[1], "glTranslatef(-0.82, -1.64, 0)");
  EXPECT_EQ(trace.Matching("glTranslatef(")[3], "glTranslatef(0.82, 1.64, 0)");
  EXPECT_EQ(text->CharI, 3);
  EXPECT_NEAR(text->CharX, 0.82f * 2, 1e-5);
}

// Screen space has its own projection; model space draws in the current
// model-view space. Both leave the matrices and texture state as they were,
// drawn a character at a time or a text at once.
TEST(RenderText, ScreenAndModelSpaceRestoreTheirState) {
  TextScene scene;
  scene.Text->Text = "#";
  for (int run = 0; run < 4; run++) {
    const bool model = run % 2 == 1;
    RenderState.BatchedDrawing = run >= 2;
    scene.Text->UseModelSpace = model ? 1 : 0;
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Translatef(3, 0, 0);
    GLfloat before[16], after[16];
    gl.GetFloatv(GL_PROJECTION_MATRIX, before);
    GLTrace trace;
    scene.Text->Execute();
    EXPECT_EQ(trace.Matching("glOrtho(").size(), model ? 0u : 1u);
    gl.GetFloatv(GL_PROJECTION_MATRIX, after);
    EXPECT_EQ(std::vector<float>(before, before + 16), std::vector<float>(after, after + 16));
    EXPECT_EQ(ModelView().m[12], 3.0f);
    EXPECT_FALSE(gl.IsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(gl.IsEnabled(GL_TEXTURE_3D));
    EXPECT_TRUE(gl.IsEnabled(GL_TEXTURE_GEN_S));
  }
}

// ---------------------------------------------------------------------------
// What is drawn

// A window 1280 wide asks for 64-pixel glyphs at Scale 1, 640 for 32, and
// 640 at Scale 0.5 for 16; model space always asks for 16.
TEST(RenderText, GlyphSizeFollowsTheWindowWidth) {
  TextScene scene;
  TFont* font = scene.App->DefaultFont;
  struct Case {
    int32_t Width;
    float Scale;
    bool Model;
    int Size;
  } cases[] = {{1280, 1, false, 64}, {640, 1, false, 32}, {640, 0.5f, false, 16}, {200, 1, false, 16},
               {100000, 1, false, 64}, {1280, 1, true, 16}};
  scene.Text->Text = "K";
  for (const Case& c : cases) {
    PlatformState.ScreenWidth = c.Width;
    scene.Text->Scale = c.Scale;
    scene.Text->UseModelSpace = c.Model ? 1 : 0;
    const Drawn drawn = DrawnBy(scene.Text.get(), font);
    EXPECT_EQ(drawn.Text, "K");
    EXPECT_EQ(drawn.Sizes, std::vector<int>{c.Size}) << c.Width << " at " << c.Scale;
  }
}

// The number is truncated toward zero and keeps the sign of a negative
// value, also when its integer part is 0.
TEST(RenderText, TextFloatRefAppendsTheWholeNumber) {
  TextScene scene;
  std::unique_ptr<TMaterial> holder(CreateComponent<TMaterial>());
  struct Case {
    const char* Text;
    float Value, Multiply;
    const char* Drawn;
  } cases[] = {
      {"S", 12.9f, 1, "S12"}, {"S", -3.7f, 1, "S-3"}, {"S", -0.4f, 1, "S-0"},
      {"S", 0.25f, 100, "S25"}, {nullptr, 7, 1, "7"},    {"", 1e20f, 1, "2147483648"},
  };
  scene.Text->TextFloatRef = FloatRef(holder.get(), "TextureX");
  for (const Case& c : cases) {
    scene.Text->Text = c.Text;
    holder->TextureX = c.Value;
    scene.Text->FloatMultiply = c.Multiply;
    EXPECT_EQ(DrawnBy(scene.Text.get(), scene.App->DefaultFont).Text, c.Drawn) << c.Value;
  }
}

// An integer variable shows its value, not the float of its bits.
TEST(RenderText, TextFloatRefReadsAnIntegerAsItsValue) {
  TextScene scene;
  std::unique_ptr<TDefineVariable> score(CreateComponent<TDefineVariable>());
  score->IntValue = 7;
  scene.Text->Text = "S";
  scene.Text->TextFloatRef = FloatRef(score.get(), "IntValue");
  scene.Text->FloatMultiply = 10;
  EXPECT_EQ(DrawnBy(scene.Text.get(), scene.App->DefaultFont).Text, "S70");
}

// A block may name a property that the target's class does not have: text
// loaded with such a reference shows no number.
TEST(RenderText, AReferenceLoadedWithoutADeclarationAddsNoNumber) {
  TextScene scene;
  std::unique_ptr<TLogicalGroup> group(CreateComponent<TLogicalGroup>());
  auto* holder = CreateComponent<TMaterial>(group->Children);
  holder->TextureX = 12;
  auto* text = CreateComponent<TRenderText>(group->Children);
  text->Text = "S";
  text->TextFloatRef = FloatRef(holder, "TextureX");
  auto loaded = ReadBlock(WithUnknownPropertyIds(WriteProject(group.get())));
  auto* loadedText = static_cast<TLogicalGroup*>(loaded.get())->Children->At<TRenderText>(1);
  EXPECT_EQ(DrawnBy(loadedText, scene.App->DefaultFont).Text, "S");
}

TEST(RenderText, TextWithItsNumberIsCutAt255Characters) {
  TextScene scene;
  std::unique_ptr<TMaterial> holder(CreateComponent<TMaterial>());
  holder->TextureX = 123456;
  const std::string long250(250, 'W');
  scene.Text->Text = long250.c_str();
  scene.Text->TextFloatRef = FloatRef(holder.get(), "TextureX");
  const Drawn drawn = DrawnBy(scene.Text.get(), scene.App->DefaultFont);
  EXPECT_EQ(drawn.Text, long250 + "12345");
  EXPECT_EQ(scene.Text->CharI, 255);

  const std::string long300(300, 'W');
  scene.Text->Text = long300.c_str();
  EXPECT_EQ(DrawnBy(scene.Text.get(), scene.App->DefaultFont).Text, std::string(255, 'W'));
}

TEST(RenderText, NoTextDrawsNothingAndChangesNoState) {
  TextScene scene;
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    scene.Text->Text = text;
    GLTrace trace;
    scene.Text->Execute();
    EXPECT_TRUE(trace.Lines.empty());
  }
}

namespace {

// Draws `text` at Scale 4 in the middle of the 64 x 64 window over blue,
// through `material` when one is given.
void DrawOverBlue(TRenderText* text, TMaterial* material = nullptr) {
  BeginPicture();
  gl.ClearColor(0, 0, 1, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  ApplyDefaultMaterial();
  if (material) SwitchMaterial(RenderState.DefaultMaterial, material);
  text->Scale = 4;
  text->Execute();
  if (material) SwitchMaterial(material, RenderState.DefaultMaterial);
}

}  // namespace

// The system glyph is white where it covers and transparent elsewhere:
// without blending the cell shows black around it, with blending the
// background.
TEST(RenderText, SystemGlyphsAreWhiteOnTransparent) {
  TextScene scene;
  scene.Text->Text = "I";
  DrawOverBlue(scene.Text.get());
  const Pixel stem = ReadPixel(32, 32), beside = ReadPixel(26, 32), far = ReadPixel(4, 4);
  EXPECT_GT(stem.R, 200);
  EXPECT_GT(stem.B, 200);
  EXPECT_EQ(beside.R, 0);
  EXPECT_EQ(beside.B, 0);
  EXPECT_EQ(far.B, 255);

  std::unique_ptr<TMaterial> blended(CreateComponent<TMaterial>());
  blended->Blend = 1;
  DrawOverBlue(scene.Text.get(), blended.get());
  EXPECT_GT(ReadPixel(32, 32).R, 200);
  EXPECT_EQ(ReadPixel(26, 32).R, 0);
  EXPECT_EQ(ReadPixel(26, 32).B, 255);
}

TEST(RenderText, SystemGlyphsCoverCodes33To126) {
  TextScene scene;
  TFont* font = scene.App->DefaultFont;
  font->Prepare();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(font->SystemGlyphs[i]->Count, 95);
    auto* hash = static_cast<TKBitmap*>(font->SystemGlyphs[i]->GetComponent('#' - 33));
    auto* last = static_cast<TKBitmap*>(font->SystemGlyphs[i]->GetComponent(127 - 33));
    EXPECT_EQ(hash->PixelWidth(), 16 << i);
    const KPixels hashPixels = hash->ReadPixels(), lastPixels = last->ReadPixels();
    float covered = 0;
    for (size_t p = 3; p < hashPixels.size(); p += 4) covered += hashPixels[p];
    EXPECT_GT(covered, 0.1f * (16 << i) * (16 << i)) << (16 << i);
    EXPECT_TRUE(std::all_of(lastPixels.begin(), lastPixels.end(), [](float v) { return v == 0; }));
  }
}

// ---------------------------------------------------------------------------
// Bitmap fonts

namespace {

// A 64 x 32 sheet of 14 x 14 cells with 2-pixel borders, two rows of four
// cells from the top left. Cell 5 (second row, second column) is green,
// everything else red.
std::unique_ptr<TKBitmap> GlyphSheet() {
  std::unique_ptr<TKBitmap> sheet(CreateComponent<TKBitmap>());
  sheet->Width = 2;
  sheet->Height = 1;
  std::vector<uint8_t> rgba(64 * 32 * 4);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) {
      const int rowFromTop = 31 - y;
      const bool green = x >= 16 && x < 30 && rowFromTop >= 16 && rowFromTop < 30;
      uint8_t* p = &rgba[(y * 64 + x) * 4];
      p[0] = green ? 0 : 255;
      p[1] = green ? 255 : 0;
      p[2] = 0;
      p[3] = 255;
    }
  sheet->SetPendingPixels(rgba.data(), GL_RGBA, GL_UNSIGNED_BYTE);
  sheet->UseTexture();
  return sheet;
}

}  // namespace

TEST(RenderText, BitmapFontsDrawTheirCellsFromTheTopLeft) {
  TextScene scene;
  auto sheet = GlyphSheet();
  std::unique_ptr<TFont> font(CreateComponent<TFont>());
  font->Bitmap = sheet.get();
  font->FirstChar = 32;
  font->CharPixelWidth = 14;
  font->CharPixelHeight = 14;
  font->BorderPixels = 2;
  std::unique_ptr<TMaterial> material(CreateComponent<TMaterial>());
  material->Font = font.get();
  struct Case {
    const char* Text;
    bool Green;
  } cases[] = {{"%", true}, {" ", false}, {"$", false}, {"&", false}};
  for (const Case& c : cases) {
    scene.Text->Text = c.Text;
    DrawOverBlue(scene.Text.get(), material.get());
    const Pixel centre = ReadPixel(32, 32);
    EXPECT_EQ(centre.G, c.Green ? 255 : 0) << c.Text;
    EXPECT_EQ(centre.R, c.Green ? 0 : 255) << c.Text;
  }
  EXPECT_EQ(font->CharsPerRow, 4);
  EXPECT_FLOAT_EQ(font->TopOffset, 2.0f / 32 + 1);
}

// Cells without a size (or wider than the sheet) have no layout: nothing
// is drawn, and the font says so once.
TEST(RenderText, FontsWithoutACellSizeDrawNothing) {
  TextScene scene;
  auto sheet = GlyphSheet();
  struct Case {
    int32_t Width, Height, Border;
  } cases[] = {{0, 14, 0}, {14, 0, 2}, {65, 14, 0}, {-2, 14, 2}};
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    std::unique_ptr<TFont> font(CreateComponent<TFont>());
    font->Bitmap = sheet.get();
    font->CharPixelWidth = c.Width;
    font->CharPixelHeight = c.Height;
    font->BorderPixels = c.Border;
    std::unique_ptr<TMaterial> material(CreateComponent<TMaterial>());
    material->Font = font.get();
    SwitchMaterial(RenderState.DefaultMaterial, material.get());
    scene.Text->Text = "ABC";
    GLTrace trace;
    scene.Text->Execute();
    EXPECT_TRUE(trace.Matching("glBegin").empty()) << c.Width << " x " << c.Height;
    SwitchMaterial(material.get(), RenderState.DefaultMaterial);
  }
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("glyph cells (0 x 14 pixels, border 0)"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------
// Batched drawing

namespace {

// A 64 x 32 sheet of 14 x 14 cells with 2-pixel borders, every texel a
// different colour: a corner or texture coordinate slightly off changes
// the filtered pixels.
std::unique_ptr<TKBitmap> NoisySheet() {
  std::unique_ptr<TKBitmap> sheet(CreateComponent<TKBitmap>());
  sheet->Width = 2;
  sheet->Height = 1;
  std::vector<uint8_t> rgba(64 * 32 * 4);
  uint32_t seed = 12345;
  for (uint8_t& byte : rgba) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  sheet->SetPendingPixels(rgba.data(), GL_RGBA, GL_UNSIGNED_BYTE);
  sheet->UseTexture();
  return sheet;
}

// The whole window after drawing `text` over blue through `material`.
std::vector<uint8_t> Picture(TRenderText* text, TMaterial* material, bool batched) {
  RenderState.BatchedDrawing = batched;
  BeginPicture();
  gl.ClearColor(0, 0, 1, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  ApplyDefaultMaterial();
  SwitchMaterial(RenderState.DefaultMaterial, material);
  text->Execute();
  SwitchMaterial(material, RenderState.DefaultMaterial);
  RenderState.BatchedDrawing = false;
  std::vector<uint8_t> rgba(64 * 64 * 4);
  gl.ReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

struct BitmapFontScene : TextScene {
  std::unique_ptr<TKBitmap> Sheet = NoisySheet();
  std::unique_ptr<TFont> Font{CreateComponent<TFont>()};
  std::unique_ptr<TMaterial> Material{CreateComponent<TMaterial>()};
  // Blended text in the system font, and the same through a texture
  // matrix that scales and turns the glyphs so that they repeat.
  std::unique_ptr<TMaterial> SystemMaterial{CreateComponent<TMaterial>()};
  std::unique_ptr<TMaterial> TurnedMaterial{CreateComponent<TMaterial>()};

  BitmapFontScene() {
    Font->Bitmap = Sheet.get();
    Font->FirstChar = 32;
    Font->CharPixelWidth = 14;
    Font->CharPixelHeight = 14;
    Font->BorderPixels = 2;
    for (TMaterial* m : {Material.get(), SystemMaterial.get(), TurnedMaterial.get()}) {
      m->Blend = 1;
      m->Light = 0;
    }
    Material->Font = Font.get();
    TurnedMaterial->TextureScale = {1.7f, 1.3f, 1};
    TurnedMaterial->TextureRotate = 0.07f;
    TurnedMaterial->TextureX = 0.2f;
  }
};

}  // namespace

// Drawn in one draw, a text gives the very pixels of the plain path:
// placed, aligned, stretched, in lines, with characters moved, scaled and
// turned by the expression, overlapping ones blended in order; in a
// bitmap font, and in the system font at each glyph size (glyphs that
// reach their cell's edges, where each glyph's own texture repeats).
TEST(RenderText, BatchedTextDrawsThePlainPixels) {
  BitmapFontScene scene;
  struct Case {
    const char* Name;
    const char* Text;
    float X, Y, Scale, StretchY, Ratio;
    uint8_t Align;
    std::function<void(TRenderText*)> Expression;
  } cases[] = {
      {"centred", "%&$_|", 0.13f, -0.21f, 3.3f, 1, 1, 0, nullptr},
      {"aligned and stretched", "&%W", -0.77f, 0.31f, 2.7f, 1.3f, 1.25f, 1, nullptr},
      {"lines", "%$\r\n&%\r\n$#", -0.05f, 0.52f, 2.1f, 1, 1, 0, nullptr},
      {"moved and overlapping", "%&%$@_", 0.02f, 0.07f, 3.1f, 1, 1, 0,
       [](TRenderText* t) {
         Code(t->RenderCharExpression)
             .Address(t, "CharX").Value(t, "CharX").Number(0.37f).Op('*').Assign()
             .Address(t, "CharY").Value(t, "CharX").Number(0.83f).Op('*').Assign()
             .End();
       }},
      {"scaled", "%&$", -0.11f, 0.03f, 3.7f, 1, 1, 0,
       [](TRenderText* t) {
         Code(t->RenderCharExpression)
             .Address(t, "CharScale").Value(t, "CharX").Number(0.41f).Op('*').Number(0.63f).Op('+').Assign()
             .End();
       }},
      {"turned", "%&$", 0.09f, -0.13f, 2.9f, 1, 1, 0,
       [](TRenderText* t) {
         Code(t->RenderCharExpression)
             .Address(t, "CharRotate").Value(t, "CharX").Number(0.61f).Op('*').Number(0.2f).Op('+').Assign()
             .End();
       }},
  };
  // The screen widths ask for glyphs of 16, 32 and 64 pixels.
  struct Font {
    const char* Name;
    TMaterial* Material;
    int32_t ScreenWidth;
  } fonts[] = {{"bitmap font", scene.Material.get(), 64},
               {"system font, 16", scene.SystemMaterial.get(), 64},
               {"system font, 32", scene.SystemMaterial.get(), 160},
               {"system font, 64", scene.SystemMaterial.get(), 640},
               {"system font, turned texture", scene.TurnedMaterial.get(), 160}};
  for (const Font& font : fonts) {
    PlatformState.ScreenWidth = font.ScreenWidth;
    for (const Case& c : cases) {
      TextPtr text{CreateComponent<TRenderText>()};
      text->Text = c.Text;
      text->X = c.X;
      text->Y = c.Y;
      text->Scale = c.Scale;
      text->StretchY = c.StretchY;
      text->Align = c.Align;
      scene.App->ActualViewportRatio = c.Ratio;
      if (c.Expression) c.Expression(text.get());
      const std::vector<uint8_t> plain = Picture(text.get(), font.Material, false);
      bool drawn = false;
      for (size_t i = 0; i < plain.size(); i += 4) drawn = drawn || plain[i] != 0 || plain[i + 1] != 0;
      EXPECT_TRUE(drawn) << font.Name << ", " << c.Name;
      EXPECT_TRUE(plain == Picture(text.get(), font.Material, true)) << font.Name << ", " << c.Name;
    }
  }
}

// Batched, a screen-space text is one draw, counted as one; model space
// stays one draw a character.
TEST(RenderText, BatchedTextIsOneDrawPerText) {
  BitmapFontScene scene;
  scene.Text->Text = "%&\r\n$%";
  struct Case {
    const char* Name;
    bool Batched, MaterialFont, Model;
    int Draws;
  } cases[] = {
      {"batched", true, true, false, 1},         {"plain", false, true, false, 4},
      {"system glyphs", true, false, false, 1}, {"model space", true, true, true, 4},
  };
  for (const Case& c : cases) {
    scene.Text->UseModelSpace = c.Model ? 1 : 0;
    if (c.MaterialFont) SwitchMaterial(RenderState.DefaultMaterial, scene.Material.get());
    RenderState.BatchedDrawing = c.Batched;
    const int32_t before = GpuState.RenderStats.FrameDraws;
    GLTrace trace;
    scene.Text->Execute();
    EXPECT_EQ(static_cast<int>(trace.Matching("glBegin(").size()), c.Draws) << c.Name;
    EXPECT_EQ(GpuState.RenderStats.FrameDraws - before, c.Draws) << c.Name;
    RenderState.BatchedDrawing = false;
    if (c.MaterialFont) SwitchMaterial(scene.Material.get(), RenderState.DefaultMaterial);
  }
}

// A character scaled to nothing is not drawn a character at a time, and
// the picture is that of drawing it; a wireframe outline is still drawn.
TEST(RenderText, CharactersScaledToNothingAreSkipped) {
  BitmapFontScene scene;
  TextPtr text{CreateComponent<TRenderText>()};
  text->Text = "%&$%";
  text->Scale = 3.1f;
  Code(text->RenderCharExpression)
      .Address(text.get(), "CharScale").Number(1).Assign()
      .Value(text.get(), "CharX").Number(0).SkipIf("<", 3)
      .Address(text.get(), "CharScale").Number(0).Assign()
      .End();
  const std::vector<uint8_t> batched = Picture(text.get(), scene.Material.get(), true);
  SwitchMaterial(RenderState.DefaultMaterial, scene.Material.get());
  for (uint8_t shading : {0, 2}) {
    scene.Material->Shading = shading;
    GLTrace trace;
    text->Execute();
    EXPECT_EQ(trace.Matching("glBegin(").size(), shading == 2 ? 4u : 2u) << int{shading};
  }
  SwitchMaterial(scene.Material.get(), RenderState.DefaultMaterial);
  scene.Material->Shading = 0;
  EXPECT_TRUE(batched == Picture(text.get(), scene.Material.get(), false));
}
