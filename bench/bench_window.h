// Support for benchmarks that draw: one offscreen window with the fixed
// render state, and property references for hand-written code lists.
#pragma once

#include <cstdint>

#include "app/kapp.h"
#include "platform/kplatform.h"
#include "render/krender.h"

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

inline KPropertyRef Ref(TKComponent* c, const char* name, int32_t word = 0) {
  return {c, GetProperties(c)->FindByName(name), word};
}
