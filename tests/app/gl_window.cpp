/*
 * Opens the shared 64x48 test window once and creates applications with ShutdownDone set.
 */
#include "gl_window.h"

using namespace kx;

void EnsureGLWindow() {
  static bool open = false;
  if (open) return;
  OpenTestWindow(64, 48, "test");
  open = true;
}

TKApplication* NewTestApplication() {
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  return app;
}
