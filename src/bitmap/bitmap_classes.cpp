/*
 * Hands TKBitmap and its eight producer classes to RegisterClass, one by one, from a single fixed
 * list.
 */
#include "bitmap/bitmap_local.h"

namespace kx {

void RegisterBitmapClasses() {
  static const KClassDecl* const kClasses[] = {
      &TKBitmap::Decl,          &TBitmapRect::Decl, &TBitmapZoomRotate::Decl,
      &TBitmapExpression::Decl, &TBitmapFromFile::Decl, &TBitmapBlur::Decl,
      &TBitmapLoad::Decl,       &TBitmapCombine::Decl, &TBitmapCells::Decl,
  };
  // The calls follow the array's order, so TKBitmap is registered before its producers.
  for (const KClassDecl* decl : kClasses) RegisterClass(decl);
}

}  // namespace kx
