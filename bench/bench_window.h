// Support for benchmarks that draw: one offscreen window with the fixed
// render state (and, through bench_code.h, hand-written code lists).
#pragma once

#include <cstdint>

#include "app/kapp.h"
#include "bench_code.h"
#include "platform/kplatform.h"
#include "render/krender.h"

using namespace kx;

// Registers the classes and opens the window on first use: whichever
// benchmark runs first, alone or among others, finds them ready.
inline void EnsureWindow() {
  static bool open = [] {
    RegisterAllClasses();
    SetHeadless(true);
    LoadOpenGL();
    InitPlatform();
    int32_t width = 64, height = 64;
    CreateMainWindow(width, height, false, "bench");
    InitRenderState();
    return true;
  }();
  (void)open;
}
