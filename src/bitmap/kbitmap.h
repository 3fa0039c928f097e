// Bitmaps: (usage manual to come with the subsystem's classes).
#pragma once

#include "core/kcore.h"

// Registers the component classes of this subsystem under their class ids.
void RegisterBitmapClasses();
