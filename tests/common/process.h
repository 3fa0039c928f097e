// Running programs on files in a scratch folder, and reading what they wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end
// even when an assertion leaves the test early.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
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

// The whole file, or nothing when it cannot be read.
std::string FileBytes(const fs::path& path);
