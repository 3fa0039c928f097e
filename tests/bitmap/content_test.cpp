// Bitmap content: sizes, filters, generation and regeneration, read-back,
// render targets and the hand-over of produced bitmaps.
#include <memory>

#include "bitmap_fixture.h"
#include "mesh/kmesh.h"
#include "gpu/kgpu.h"

using namespace kx;

namespace {

GLint TextureLevelParameter(TKBitmap* bitmap, GLint level, GLenum name) {
  bitmap->UseTexture();
  GLint value = -1;
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
  return value;
}

GLint TextureParameter(TKBitmap* bitmap, GLenum name) {
  bitmap->UseTexture();
  GLint value = -1;
  gl.GetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

// A producer that pushes one blank bitmap of the given codes.
void PushBlank(TKBitmap* bitmap, uint8_t width, uint8_t height, uint8_t filter) {
  AddStackProbe(bitmap, [=](TContent*, TKArrayList* stack) {
    TKBitmap* made = NewBitmap(width, height);
    made->Filter = filter;
    made->Update();
    stack->Add(made);
  });
}

}  // namespace

TEST(BitmapContent, SizeCodesGiveTheTextureSize) {
  EnsureBitmapWindow();
  struct Case {
    uint8_t Width, Height;
    GLint PixelsWide, PixelsHigh;
  } cases[] = {{2, 2, 64, 64}, {0, 3, 16, 128}, {5, 1, 512, 32}};
  for (const Case& c : cases) {
    std::unique_ptr<TKBitmap> bitmap(NewBitmap(c.Width, c.Height));
    bitmap->Update();
    EXPECT_EQ(TextureLevelParameter(bitmap.get(), 0, GL_TEXTURE_WIDTH), c.PixelsWide);
    EXPECT_EQ(TextureLevelParameter(bitmap.get(), 0, GL_TEXTURE_HEIGHT), c.PixelsHigh);
  }
}

TEST(BitmapContent, SizeCodesAbove8AreClampedWithAWarning) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> bitmap(NewBitmap(9, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(bitmap->PixelWidth(), 4096);
  bitmap->Update();
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("width code is 9"), std::string::npos) << warning;
  EXPECT_EQ(TextureLevelParameter(bitmap.get(), 0, GL_TEXTURE_WIDTH), 4096);
  EXPECT_EQ(bitmap->PixelHeight(), 16);
}

TEST(BitmapContent, WithoutProducersTheFirstUpdateMakesATransparentBlackTexture) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> bitmap(NewBitmap(0, 1));
  EXPECT_FALSE(bitmap->TextureValid);
  bitmap->Update();
  EXPECT_TRUE(bitmap->TextureValid);
  EXPECT_TRUE(gl.IsTexture(bitmap->TextureName));
  PixelView pixels(bitmap.get());
  ASSERT_EQ(pixels.All().size(), 16u * 32 * 4);
  for (float v : pixels.All()) ASSERT_EQ(v, 0.0f);
}

TEST(BitmapContent, FiltersSetMinificationMagnificationAndMipmaps) {
  EnsureBitmapWindow();
  struct Case {
    uint8_t Filter;
    GLint Min, Mag;
    bool Mipmaps;
  } cases[] = {{0, GL_LINEAR, GL_LINEAR, false},
               {1, GL_NEAREST, GL_NEAREST, false},
               {2, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
               {7, GL_LINEAR, GL_LINEAR, false}};
  for (const Case& c : cases) {
    std::unique_ptr<TKBitmap> bitmap(NewBitmap());
    bitmap->Filter = c.Filter;
    AddProducer<TBitmapRect>(bitmap.get());
    bitmap->Update();
    EXPECT_EQ(TextureParameter(bitmap.get(), GL_TEXTURE_MIN_FILTER), c.Min) << int(c.Filter);
    EXPECT_EQ(TextureParameter(bitmap.get(), GL_TEXTURE_MAG_FILTER), c.Mag) << int(c.Filter);
    // The driver builds the levels from the drawn image, not from the blank one.
    EXPECT_EQ(TextureLevelParameter(bitmap.get(), 1, GL_TEXTURE_WIDTH) == 32, c.Mipmaps) << int(c.Filter);
    if (c.Mipmaps) {
      std::vector<float> level(32 * 32 * 4);
      gl.GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_FLOAT, level.data());
      EXPECT_NEAR(level[(16 * 32 + 16) * 4], 0.5f, 0.01f);
    }
  }
}

// A property write marks the bitmap changed but regenerates nothing until
// the next Update; an invalid texture is generated on demand.
TEST(BitmapContent, UpdateRegeneratesOnlyWhenChanged) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> bitmap(NewBitmap(0, 0));
  int runs = 0;
  AddStackProbe(bitmap.get(), [&](TContent*, TKArrayList*) { runs++; });
  auto* rect = AddProducer<TBitmapRect>(bitmap.get());
  bitmap->Update();
  bitmap->Update();
  EXPECT_EQ(runs, 1);

  TKProperty* color = GetProperties(rect)->FindByName("Color");
  PropertyValue red{};
  red.Floats[0] = 1;
  red.Floats[3] = 1;
  SetProperty(rect, color, red);
  EXPECT_EQ(runs, 1);
  ExpectPixel(PixelView(bitmap.get()).At(8, 8), {0.5f, 0.5f, 0.5f, 1}, "before the update");
  bitmap->Update();
  EXPECT_EQ(runs, 2);
  ExpectPixel(PixelView(bitmap.get()).At(8, 8), {1, 0, 0, 1}, "after the update");

  bitmap->DeleteTexture();
  PixelView again(bitmap.get());
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(bitmap->TextureValid);
}

TEST(BitmapContent, AdoptionTakesTheProducedSizeFilterAndTexture) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> bitmap(NewBitmap(2, 2));
  PushBlank(bitmap.get(), 1, 3, 1);
  bitmap->Update();
  EXPECT_EQ(bitmap->Width, 1);
  EXPECT_EQ(bitmap->Height, 3);
  EXPECT_EQ(bitmap->Filter, 1);
  EXPECT_EQ(TextureLevelParameter(bitmap.get(), 0, GL_TEXTURE_WIDTH), 32);
  EXPECT_EQ(TextureLevelParameter(bitmap.get(), 0, GL_TEXTURE_HEIGHT), 128);

  // The old texture goes when a new one is adopted.
  const GLuint first = bitmap->TextureName;
  bitmap->MakeTexture();
  EXPECT_FALSE(gl.IsTexture(first) && first != bitmap->TextureName);
}

// Producers that leave the stack empty, or leave other content (a mesh
// producer's) on top, give a valid texture without pixels.
TEST(BitmapContent, NothingToAdoptLeavesAnEmptyTexture) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> empty(NewBitmap(0, 0));
  AddProducer<TBitmapBlur>(empty.get());
  empty->Update();
  EXPECT_TRUE(empty->TextureValid);
  EXPECT_TRUE(AllPixelsZero(empty.get()));

  std::unique_ptr<TKBitmap> odd(NewBitmap(0, 0));
  AddStackProbe(odd.get(), [](TContent*, TKArrayList* stack) { stack->Add(CreateComponent<TMesh>()); });
  testing::internal::CaptureStderr();
  odd->Update();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("TMesh on top"), std::string::npos);
  EXPECT_TRUE(AllPixelsZero(odd.get()));
}

// A bitmap that loads itself reads as empty there instead of regenerating
// without end.
TEST(BitmapContent, ABitmapThatReachesItselfReadsAsEmpty) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> bitmap(NewBitmap(0, 0));
  AddProducer<TBitmapLoad>(bitmap.get())->Bitmap = bitmap.get();
  testing::internal::CaptureStderr();
  bitmap->Update();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("need the bitmap itself"), std::string::npos);
  EXPECT_TRUE(AllPixelsZero(bitmap.get()));
}

// A script may change the size codes after the texture was made: the
// read-back fits the texture to the codes instead of overrunning.
TEST(BitmapContent, ReadPixelsFitsATextureOfAnotherSizeToTheCodes) {
  EnsureBitmapWindow();
  std::vector<uint8_t> rgba(32 * 32 * 4, 255);
  std::unique_ptr<TKBitmap> bitmap(BitmapFromBytes(1, 1, rgba));
  bitmap->Width = 0;
  PixelView smaller(bitmap.get());
  EXPECT_EQ(smaller.All().size(), 16u * 32 * 4);
  ExpectPixel(smaller.At(15, 31), {1, 1, 1, 1}, "inside");
  bitmap->Width = 2;
  PixelView larger(bitmap.get());
  ExpectPixel(larger.At(31, 0), {1, 1, 1, 1}, "inside");
  ExpectPixel(larger.At(32, 0), {0, 0, 0, 0}, "beyond the texture");
}

// The render target is off-screen: a bitmap larger than the 64 x 48 window
// is drawn whole, with (-1, -1) at its lower-left pixel.
TEST(BitmapContent, RenderTargetsCoverBitmapsLargerThanTheWindow) {
  EnsureBitmapWindow();
  std::unique_ptr<TKBitmap> bitmap(NewBitmap(4, 3));
  auto* rect = AddProducer<TBitmapRect>(bitmap.get());
  rect->Rect = {0.5f, 0.5f, 1, 1};
  rect->Color = {0, 1, 0, 1};
  bitmap->Update();
  PixelView pixels(bitmap.get());
  ExpectPixel(pixels.At(255, 127), {0, 1, 0, 1}, "top right");
  ExpectPixel(pixels.At(192, 96), {0, 1, 0, 1}, "inner corner of the rectangle");
  ExpectPixel(pixels.At(191, 95), {0, 0, 0, 0}, "outside the rectangle");
  ExpectPixel(pixels.At(0, 0), {0, 0, 0, 0}, "bottom left");

  GLint viewport[4];
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 48);
}
