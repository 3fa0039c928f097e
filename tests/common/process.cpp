/*
 * Gives tests a temporary folder that is removed with its contents on destruction. It runs a
 * program to completion through the shell, capturing the combined output and the exit code. It can
 * also start a program in the background with fork and execv, with its output redirected to a
 * file, and then signal it, poll for its end, and read its status and output. A background program
 * still running when its object is destroyed is killed and reaped.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of the string
  // is passed.
  std::string pattern = (fs::temp_directory_path() / "korrix-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ignored);
}

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                     const std::string& environment) {
  // The environment text is inserted unquoted, so it can carry VAR=value assignments ahead of the
  // program.
  std::string command = "cd " + Quoted(folder.string()) + " && " + environment + " " + Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " 2>&1";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = pclose(pipe);
  // Status is set only on a normal exit; after a signal it keeps its initial value.
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const fs::path& folder)
    : output_(folder / "background-output.txt") {
  // The argument vector is built before the fork; the const_cast is needed because execv takes
  // non-const pointers and does not change them.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  // The parent returns here, and so does a failed fork, which leaves pid_ negative; the other
  // methods check for pid_ > 0 for this reason.
  if (pid_ != 0) return;
  const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Exit code 127 marks a child that could not open its output file, change folder or exec.
  if (out < 0 || chdir(folder.c_str()) != 0) _exit(127);
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  execv(program.c_str(), argv.data());
  _exit(127);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0 || ended_) return;
  // Killing and then waiting reaps the child, so no zombie is left behind.
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
}

void BackgroundProgram::Signal(int signal) const {
  if (pid_ > 0 && !ended_) kill(pid_, signal);
}

bool BackgroundProgram::Wait(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ended_ && pid_ > 0) {
    // WNOHANG makes waitpid a poll, and ended_ becomes true only once the child has been reaped.
    ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    if (ended_ || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ended_;
}

// Returns -1 while the program runs or when a signal ended it.
int BackgroundProgram::ExitStatus() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

int BackgroundProgram::EndSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

// While the program still runs, this returns only the output written so far.
std::string BackgroundProgram::Output() const { return FileBytes(output_); }

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
