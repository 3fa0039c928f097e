// TKBitmap: declarations and content hand-over.
#include "bitmap/kbitmap.h"

static constexpr KPropDecl kBitmapProps[] = {
    KX_PROP(TKBitmap, Width, pkByte).Default(DefByte(2)),
    KX_PROP(TKBitmap, Height, pkByte).Default(DefByte(2)),
    KX_PROP(TKBitmap, Filter, pkByte),
};
KX_DEFINE_CLASS(TKBitmap, TContent, 1, kBitmapProps);

void TKBitmap::AdoptContent(TContent* other) { delete other; }
