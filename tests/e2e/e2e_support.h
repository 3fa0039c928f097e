// Running the korrix executable on blocks written by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kapp.h"

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct RunResult {
  int Status = -1;     // exit status, or -1 when the program did not exit
  std::string Output;  // standard output and standard error together
};

// Runs `program` with `args` in `folder` (environment changes go in
// `environment`, e.g. "env -u DISPLAY").
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                     const std::string& environment = "");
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
std::string FileBytes(const fs::path& path);
