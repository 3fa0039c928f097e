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

// A program running in the background, for tests that signal it. Its
// standard output and error go to a file; a program still running when the
// object goes away is killed.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& folder);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  void Signal(int signal) const;
  // Waits at most `seconds` for the program to end; false if it has not.
  bool Wait(double seconds);
  int ExitStatus() const;  // -1 unless it exited
  int EndSignal() const;   // the signal that ended it, or 0
  std::string Output() const;

 private:
  int pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  fs::path output_;
};

// The whole file, or nothing when it cannot be read.
std::string FileBytes(const fs::path& path);
