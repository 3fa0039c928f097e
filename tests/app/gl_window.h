// One offscreen window with a current OpenGL context, shared by the tests
// of this program, and a command that runs a test's code from a list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/kapp.h"

// Opens the window (64 x 48) on first use and sets the fixed render state.
void EnsureGLWindow();

// A command that calls a function when executed (and another, if given,
// when updated); not registered, so it lives only in lists built by a test.
struct TProbe : TCommand {
  std::function<void()> Action;
  std::function<void()> UpdateAction;
  void Execute() override { Action(); }
  void Update() override {
    if (UpdateAction) UpdateAction();
  }
};
TProbe* AddProbe(TKComponentList* list, std::function<void()> action, std::function<void()> update = nullptr);

// An application that owns no window: destroying it leaves the shared one.
TKApplication* NewTestApplication();
