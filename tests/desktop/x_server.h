// An X server of the test's own (Xvfb), the screen read back from it, and
// xdotool driving it like a player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace kx;

class XServer {
 public:
  // Starts Xvfb with one screen of width x height on a display number it
  // picks itself; Started() tells whether it came up, Problem() why not.
  XServer(int width, int height);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Started() const { return !display_.empty(); }
  const std::string& Problem() const { return problem_; }
  const std::string& Display() const { return display_; }  // ":N"

  // The whole screen as the server holds it.
  Picture Screenshot() const;
  // Runs xdotool with `args` on this server; its output (trimmed), or an
  // empty text when it fails.
  std::string Xdotool(const std::vector<std::string>& args) const;
  // A window of the test's own, mapped and given the keyboard focus.
  void FocusWindowOfOwn();

 private:
  int pid_ = -1;
  std::string display_;
  std::string problem_;
  void* connection_ = nullptr;  // the test's own client, for FocusWindowOfOwn
};

// Where a window is on the screen.
struct WindowBox {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// The pixels of one colour in a picture: how many, their centre and extent.
struct Blob {
  int Count = 0;
  double CentreX = 0, CentreY = 0;
  int Top = 0, Bottom = -1;
  int Height() const { return Count ? Bottom - Top + 1 : 0; }
};
Blob FindBlob(const Picture& picture, const std::function<bool(const uint8_t* rgb)>& match);
bool IsRed(const uint8_t* rgb);
bool IsGreen(const uint8_t* rgb);
bool IsBlue(const uint8_t* rgb);
bool IsBlack(const uint8_t* rgb);

// Polls `done` every 50 ms for at most `seconds`; its last answer.
bool WaitUntil(double seconds, const std::function<bool()>& done);
