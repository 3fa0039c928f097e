// Fonts and the text command: declarations and drawing.
#include "render/render_local.h"

static constexpr KPropDecl kFontProps[] = {
    KX_PROP(TFont, Bitmap, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TFont, FirstChar, pkInteger),
    KX_PROP(TFont, CharPixelWidth, pkInteger),
    KX_PROP(TFont, CharPixelHeight, pkInteger),
    KX_PROP(TFont, BorderPixels, pkInteger),
};
KX_DEFINE_CLASS(TFont, TKComponent, 28, kFontProps);

static constexpr KPropDecl kTextProps[] = {
    KX_PROP(TRenderText, Text, pkString),
    KX_PROP(TRenderText, TextFloatRef, pkPropertyRef),
    KX_PROP(TRenderText, X, pkFloat),
    KX_PROP(TRenderText, Y, pkFloat),
    KX_PROP(TRenderText, Scale, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TRenderText, Align, pkByte),
    KX_PROP(TRenderText, RenderCharExpression, pkExpression),
    KX_PROP(TRenderText, FloatMultiply, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TRenderText, UseModelSpace, pkBoolean),
    KX_PROP(TRenderText, StretchY, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TRenderText, CharX, pkFloat).NotStored(),
    KX_PROP(TRenderText, CharY, pkFloat).NotStored(),
    KX_PROP(TRenderText, CharI, pkInteger).NotStored(),
    KX_PROP(TRenderText, CharRotate, pkFloat).NotStored(),
    KX_PROP(TRenderText, CharScale, pkFloat).NotStored(),
};
KX_DEFINE_CLASS(TRenderText, TRenderCommand, 41, kTextProps);

TFont::~TFont() {
  for (TKComponentList* glyphs : SystemGlyphs) delete glyphs;
}

void TRenderText::Execute() {}
