// One offscreen window with a current OpenGL context, shared by the tests
// of this program.
#pragma once

#include "app/kapp.h"
#include "gl_support.h"

using namespace kx;

// Opens the window (64 x 48) on first use and sets the fixed render state.
void EnsureGLWindow();

// An application that owns no window: destroying it leaves the shared one.
TKApplication* NewTestApplication();
