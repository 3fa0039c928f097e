// Support for tests that draw: an offscreen window with a current OpenGL
// context, the OpenGL call trace, and a command that runs a test's code
// from a list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/kapp.h"

using namespace kx;

// Opens the offscreen window and sets the fixed render state. A program
// opens one window for all its tests: call it from a once-only guard of
// its own, so that the size it asks for is the size it gets.
void OpenTestWindow(int32_t width, int32_t height, const char* caption);

// The lines of `lines` that start with `prefix` ("glScalef", "glVertex3f(").
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& prefix);

// Records every OpenGL call made while it lives.
struct GLTrace {
  std::vector<std::string> Lines;
  GLTrace();
  ~GLTrace();
  std::vector<std::string> Matching(const std::string& prefix) const { return ::Matching(Lines, prefix); }
};

// A command that calls a function when executed and another when updated;
// not registered, so it lives only in lists a test builds.
struct TProbeCommand : TCommand {
  std::function<void()> OnExecute;
  std::function<void()> OnUpdate;
  void Execute() override {
    if (OnExecute) OnExecute();
  }
  void Update() override {
    if (OnUpdate) OnUpdate();
  }
};
TProbeCommand* AddProbe(TKComponentList* list, std::function<void()> onExecute, std::function<void()> onUpdate = {});
