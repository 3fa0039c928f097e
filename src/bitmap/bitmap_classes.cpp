#include "bitmap/kbitmap.h"

void RegisterBitmapClasses() {}
