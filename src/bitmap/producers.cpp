// Bitmap producers: declarations and production.
#include "bitmap/bitmap_local.h"

static constexpr KPropDecl kOptionalArgumentProps[] = {
    KX_PROP(TBitmapProducerWithOptionalArgument, IgnoreInput, pkBoolean),
};
KX_DEFINE_ABSTRACT_CLASS(TBitmapProducerWithOptionalArgument, TContentProducer, kOptionalArgumentProps);

static constexpr KPropDecl kRectProps[] = {
    KX_PROP(TBitmapRect, Color, pkColor).Default(DefColor(0.5f, 0.5f, 0.5f, 1.0f)),
    KX_PROP(TBitmapRect, Rect, pkRect).Default(DefRect(-0.2f, -0.2f, 0.2f, 0.2f)),
};
KX_DEFINE_CLASS(TBitmapRect, TBitmapProducerWithOptionalArgument, 2, kRectProps);

static constexpr KPropDecl kZoomRotateProps[] = {
    KX_PROP(TBitmapZoomRotate, Zoom, pkFloat),
    KX_PROP(TBitmapZoomRotate, Rotation, pkFloat),
    KX_PROP(TBitmapZoomRotate, ScaleX, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TBitmapZoomRotate, ScaleY, pkFloat).Default(DefFloat(1.0f)),
};
KX_DEFINE_CLASS(TBitmapZoomRotate, TContentProducer, 3, kZoomRotateProps);

static constexpr KPropDecl kExpressionProps[] = {
    KX_PROP(TBitmapExpression, Expression, pkExpression),
    KX_PROP(TBitmapExpression, X, pkFloat).NotStored(),
    KX_PROP(TBitmapExpression, Y, pkFloat).NotStored(),
    KX_PROP(TBitmapExpression, Pixel, pkColor).NotStored(),
};
KX_DEFINE_CLASS(TBitmapExpression, TBitmapProducerWithOptionalArgument, 4, kExpressionProps);

static constexpr KPropDecl kFromFileProps[] = {
    KX_PROP(TBitmapFromFile, DataFile, pkBinary),
    KX_PROP(TBitmapFromFile, Transparency, pkByte),
    KX_PROP(TBitmapFromFile, HasAlphaLayer, pkBoolean),
};
KX_DEFINE_CLASS(TBitmapFromFile, TContentProducer, 5, kFromFileProps);

static constexpr KPropDecl kBlurProps[] = {
    KX_PROP(TBitmapBlur, Radius, pkInteger),
    KX_PROP(TBitmapBlur, Amount, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TBitmapBlur, Kind, pkByte),
};
KX_DEFINE_CLASS(TBitmapBlur, TContentProducer, 6, kBlurProps);

static constexpr KPropDecl kLoadProps[] = {
    KX_PROP(TBitmapLoad, Bitmap, pkComponentRef).RefClass("TKBitmap"),
};
KX_DEFINE_CLASS(TBitmapLoad, TContentProducer, 7, kLoadProps);

static constexpr KPropDecl kCombineProps[] = {
    KX_PROP(TBitmapCombine, Method, pkByte),
    KX_PROP(TBitmapCombine, ExcludeAlpha, pkBoolean),
};
KX_DEFINE_CLASS(TBitmapCombine, TContentProducer, 8, kCombineProps);

static constexpr KPropDecl kCellsProps[] = {
    KX_PROP(TBitmapCells, CellStyle, pkByte),
    KX_PROP(TBitmapCells, PointsPlacement, pkByte),
    KX_PROP(TBitmapCells, RandomSeed, pkInteger).Default(DefInt(42)),
    KX_PROP(TBitmapCells, BorderPixels, pkInteger).Default(DefInt(2)),
    KX_PROP(TBitmapCells, PointCount, pkInteger).Default(DefInt(10)),
};
KX_DEFINE_CLASS(TBitmapCells, TContentProducer, 9, kCellsProps);

void TBitmapRect::Produce(TContent*, TKArrayList*) {}
void TBitmapZoomRotate::Produce(TContent*, TKArrayList*) {}
void TBitmapExpression::Produce(TContent*, TKArrayList*) {}
void TBitmapFromFile::Produce(TContent*, TKArrayList*) {}
void TBitmapBlur::Produce(TContent*, TKArrayList*) {}
void TBitmapLoad::Produce(TContent*, TKArrayList*) {}
void TBitmapCombine::Produce(TContent*, TKArrayList*) {}
void TBitmapCells::Produce(TContent*, TKArrayList*) {}
