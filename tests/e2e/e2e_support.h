// Running the korrix executable on blocks written by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kapp.h"
#include "process.h"

using namespace kx;

RunResult RunKorrix(const std::vector<std::string>& args, const fs::path& folder, const std::string& environment = "");

// A new application with a small window, ready to have lists filled.
TKApplication* NewApplication(int32_t width = 64, int32_t height = 48);
// Writes the tree of `app` to `path` and destroys it.
void WriteBlock(TKApplication* app, const fs::path& path);

struct Picture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgb;
  const uint8_t* Pixel(int32_t x, int32_t y) const { return &Rgb[(static_cast<size_t>(y) * Width + x) * 3]; }
};
// Reads a PNG file as RGB; false when it cannot be read.
bool ReadPicture(const fs::path& path, Picture& picture);

struct Spot {
  int X, Y;
};
// Where the point (x, y, 0) lands in an 800 x 600 picture seen from the
// default camera (at z = 10, 45 degrees of vertical view).
Spot ScreenPoint(float x, float y);
