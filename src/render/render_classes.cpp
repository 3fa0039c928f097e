#include "render/krender.h"

void RegisterRenderClasses() {}
