/*
 * Opens a headless window with a current OpenGL context for drawing tests, filters OpenGL trace
 * lines by prefix, ties the trace to the lifetime of a GLTrace object, and appends probe commands
 * to component lists.
 */
#include "gl_support.h"

#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

using namespace kx;

void OpenTestWindow(int32_t width, int32_t height, const char* caption) {
  // Headless mode is chosen before OpenGL is loaded and the platform starts, and the size is
  // stored in PlatformState before the window is created from it.
  SetHeadless(true);
  LoadOpenGL();
  InitPlatform();
  PlatformState.ScreenWidth = width;
  PlatformState.ScreenHeight = height;
  CreateMainWindow(PlatformState.ScreenWidth, PlatformState.ScreenHeight, false, caption);
  InitRenderState();
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  // rfind from position 0 matches only at the start, so this is a prefix test; an empty prefix
  // keeps every line.
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

GLTrace::GLTrace() { StartGLTrace(&Lines); }
GLTrace::~GLTrace() { StopGLTrace(); }

TProbeCommand* AddProbe(TKComponentList* list, std::function<void()> onExecute, std::function<void()> onUpdate) {
  auto* probe = new TProbeCommand();
  probe->OnExecute = std::move(onExecute);
  probe->OnUpdate = std::move(onUpdate);
  list->AddComponent(probe);
  return probe;
}
