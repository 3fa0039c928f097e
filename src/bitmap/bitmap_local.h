// Bitmap producers: commands of a TKBitmap's Producers list.
#pragma once

#include <vector>

#include "bitmap/kbitmap.h"
#include "gpu/kgpu.h"

namespace kx {

// The off-screen area render targets draw into: one framebuffer whose
// colour texture grows to the largest bitmap drawn so far.
struct KScratchArea {
  GLuint Framebuffer = 0;
  GLuint Texture = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The bitmap module's state.
struct KBitmapState {
  KScratchArea Scratch;
};
extern KBitmapState BitmapState;

// `pixels` (fromWidth x fromHeight, 4 floats a pixel, bottom row first)
// cut or padded with transparent black to toWidth x toHeight, keeping the
// lower-left corner in place.
KPixels FitPixels(const KPixels& pixels, int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight);

// A producer that works on the top bitmap of the stack when there is one,
// unless told to start from a blank bitmap.
class TBitmapProducerWithOptionalArgument : public TContentProducer {
  KX_ABSTRACT_CLASS(TBitmapProducerWithOptionalArgument)
  uint8_t IgnoreInput;
  // Pops and returns the top bitmap unless IgnoreInput is set; null when
  // there is none.
  TKBitmap* TakeOptionalInput(TKArrayList* stack);
};

class TBitmapRect : public TBitmapProducerWithOptionalArgument {
  KX_CLASS(TBitmapRect)
  Color4 Color;
  KRect Rect;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TBitmapZoomRotate : public TContentProducer {
  KX_CLASS(TBitmapZoomRotate)
  float Zoom;
  float Rotation;  // turns
  float ScaleX;
  float ScaleY;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TBitmapExpression : public TBitmapProducerWithOptionalArgument {
  KX_CLASS(TBitmapExpression)
  TKComponentList* Expression;
  // The pixel being computed, shared with the expression.
  float X;
  float Y;
  Color4 Pixel;
  void Produce(TContent* content, TKArrayList* stack) override;

 private:
  void RunRow(float* pixel, int32_t w, float stepX);
};

class TBitmapFromFile : public TContentProducer {
  KX_CLASS(TBitmapFromFile)
  KBinary DataFile;
  uint8_t Transparency;  // 0 none, 1 black is transparent, 2 alpha from the data
  uint8_t HasAlphaLayer;
  void Produce(TContent* content, TKArrayList* stack) override;
};

// Exact sums of 8-bit channel values over a box of any size.
using BoxSum = unsigned __int128;

// The blur of the tiled image `pixels` (RGBA, w x h) by a box of
// (2 rx + 1) x (2 ry + 1) pixels (none for a negative half-width), each sum
// divided by `divisor`, into `rgb` (three floats a pixel). BoxBlur's cost
// does not grow with the box; BoxBlurPlain sums every sample and is the
// reference it must match bit for bit.
void BoxBlur(const KPixels& pixels, int32_t w, int32_t h, int32_t rx, int32_t ry, float divisor, float* rgb);
void BoxBlurPlain(const KPixels& pixels, int32_t w, int32_t h, int32_t rx, int32_t ry, float divisor, float* rgb);

class TBitmapBlur : public TContentProducer {
  KX_CLASS(TBitmapBlur)
  int32_t Radius;
  float Amount;
  uint8_t Kind;  // 0 both directions, 1 vertical, 2 horizontal
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TBitmapLoad : public TContentProducer {
  KX_CLASS(TBitmapLoad)
  TKBitmap* Bitmap;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TBitmapCombine : public TContentProducer {
  KX_CLASS(TBitmapCombine)
  uint8_t Method;  // 0 add, 1 subtract
  uint8_t ExcludeAlpha;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TBitmapCells : public TContentProducer {
  KX_CLASS(TBitmapCells)
  uint8_t CellStyle;
  uint8_t PointsPlacement;
  int32_t RandomSeed;
  int32_t BorderPixels;
  int32_t PointCount;
  void Produce(TContent* content, TKArrayList* stack) override;
};

// Cells: the points of a pattern and the field of nearest points they
// make on a bitmap.
struct KCellPoint {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t MaxDist = 0;  // largest squared distance of a pixel nearest to it
  float Color[3] = {};
};

// Per pixel, in rows: squared distances to the nearest and second-nearest
// points and their indices. One array each, so a row's pixels are compared
// with a point side by side (the compiler's vector instructions).
struct KCellField {
  std::vector<int32_t> D1, D2, K1, K2;
  explicit KCellField(size_t pixels) : D1(pixels), D2(pixels), K1(pixels), K2(pixels) {}
};

// Fills the field of a w x h bitmap (wrapping at its sides) and each
// point's MaxDist; returns the largest nearest distance of all pixels.
// MeasureCells goes row by row, one point at a time; the one-by-one version
// takes each pixel against every point in turn, as the pattern is defined,
// and both give the same numbers.
int32_t MeasureCells(std::vector<KCellPoint>& points, int32_t w, int32_t h, KCellField& field);
int32_t MeasureCellsOneByOne(std::vector<KCellPoint>& points, int32_t w, int32_t h, KCellField& field);

}  // namespace kx
