#include "gl_window.h"

#include "platform/kplatform.h"
#include "render/krender.h"

void EnsureGLWindow() {
  static bool open = false;
  if (open) return;
  SetHeadless(true);
  LoadOpenGL();
  InitPlatform();
  ScreenWidth = 64;
  ScreenHeight = 48;
  CreateMainWindow(ScreenWidth, ScreenHeight, false, "test");
  InitRenderState();
  open = true;
}

TProbe* AddProbe(TKComponentList* list, std::function<void()> action, std::function<void()> update) {
  auto* probe = new TProbe();
  probe->Action = std::move(action);
  probe->UpdateAction = std::move(update);
  list->AddComponent(probe);
  return probe;
}

TKApplication* NewTestApplication() {
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  return app;
}
