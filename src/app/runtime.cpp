// The program: command line, fatal errors, project sources, the run.
#include <fenv.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "app/app_local.h"
#include "files/kfiles.h"
#include "platform/kplatform.h"
#include "render/krender.h"

namespace {

constexpr const char* kVersion = "korrix 0.1.0";
// What the build links in when no project is embedded.
constexpr size_t kPlaceholderSize = 4;

[[noreturn]] void ReportFatal(const std::string& text) {
  std::fprintf(stderr, "KORRIX Error: %s\n", text.c_str());
  std::fflush(stderr);
  ShowErrorBox(text);
  std::_Exit(1);
}

// Divisions by zero give infinities and invalid operations NaN, for the
// whole run; rounding is to nearest.
void MaskFloatingPointExceptions() {
  fedisableexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
}

// Runs as with --headless --frames 600 --fixed-step 1/60 --screenshot
// korrix-shot.png, keeping whatever of these the command line gave.
void ApplyNoDisplayFallback(KCommandLine& line) {
  line.Headless = true;
  if (line.Frames == 0) line.Frames = 600;
  if (line.FixedStep == 0) line.FixedStep = 1.0 / 60;
  if (line.Screenshot.empty()) line.Screenshot = "korrix-shot.png";
}

void ReportNoDisplay() {
  std::fprintf(stderr, "korrix: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless for %d frames\n",
               static_cast<int>(CommandLine.Frames));
}

bool LoadInputScript(const std::string& path) {
  std::string text, error;
  if (!ReadWholeFile(path, text, &error)) {
    std::fprintf(stderr, "korrix: cannot read the input script %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  std::vector<KInputEvent> events;
  if (!ParseInputScript(text, events, error)) {
    std::fprintf(stderr, "korrix: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  SetInputReplay(events);
  return true;
}

// A project block and where it came from (the file, or empty for a block
// inside the executable).
struct KProjectSource {
  std::string Bytes;
  std::string Path;
};

// Reads the last `count` bytes of `file`.
bool ReadTail(FILE* file, int64_t count, std::string& bytes) {
  if (fseeko(file, -static_cast<off_t>(count), SEEK_END) != 0) return false;
  bytes.resize(static_cast<size_t>(count));
  return std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Only the end of the executable is read: the marker, and the length word
// before it that says how much of the end the block takes.
bool FindAppendedProject(KProjectSource& source) {
  FILE* file = std::fopen(ExecutablePath().c_str(), "rb");
  if (!file) return false;
  std::string tail;
  int32_t length = -1;
  uint32_t marker = 0;
  if (ReadTail(file, 8, tail)) {
    std::memcpy(&length, tail.data(), 4);
    std::memcpy(&marker, tail.data() + 4, 4);
  }
  if (marker != AppendedBlockMarker || length > MaxFileBytes) length = -1;
  bool read = length >= 0 && ReadTail(file, int64_t{length} + 8, tail);
  std::fclose(file);
  int64_t offset = 0;
  int32_t size = 0;
  if (!read || !FindAppendedBlock(reinterpret_cast<const uint8_t*>(tail.data()), static_cast<int64_t>(tail.size()),
                                  offset, size))
    return false;
  source.Bytes = tail.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
  return true;
}

// First found wins: the command line's file, the embedded block, a block
// appended to the executable, korrix.dat beside it.
KProjectSource FindProject(const uint8_t* embedded, size_t embeddedSize) {
  KProjectSource source;
  if (!CommandLine.Project.empty()) {
    source.Path = CommandLine.Project;
    std::string problem;
    if (!ReadWholeFile(source.Path, source.Bytes, &problem))
      FatalError("Cannot read the project file " + source.Path + ": " + problem);
    return source;
  }
  if (embedded && embeddedSize > kPlaceholderSize) {
    source.Bytes.assign(reinterpret_cast<const char*>(embedded), embeddedSize);
    return source;
  }
  if (FindAppendedProject(source)) return source;
  std::string besideExecutable = ExecutableFolderPath("korrix.dat");
  if (ReadWholeFile(besideExecutable, source.Bytes)) {
    source.Path = besideExecutable;
    return source;
  }
  std::fprintf(stderr,
               "korrix: give a project block on the command line (korrix GAME.dat), append one to the\n"
               "executable (korrixc fuse), or put korrix.dat beside it. See korrix --help.\n");
  FatalError("No project found");
}

TKApplication* LoadProject(const KProjectSource& source) {
  if (static_cast<int64_t>(source.Bytes.size()) > MaxFileBytes)
    FatalError("The project block is larger than " + std::to_string(MaxFileBytes >> 20) + " MiB");
  TKComponent* root =
      ReadProject(reinterpret_cast<const uint8_t*>(source.Bytes.data()), static_cast<int32_t>(source.Bytes.size()));
  TKApplication* app = ComponentAs<TKApplication>(root);
  if (!app) FatalError(std::string("The project's root is a ") + (root ? root->ClassName() : "nothing") +
                       ", not a TKApplication");
  return app;
}

}  // namespace

static void PrintRenderStats() {
  const KRenderStats& s = RenderStats;
  std::printf("korrix: %lld frames, draws per frame: %.1f on average, %d at most\n", static_cast<long long>(s.Frames),
              s.Frames ? static_cast<double>(s.Draws) / static_cast<double>(s.Frames) : 0.0, s.MostDraws);
}

int KorrixMain(int argc, const char* const* argv, const uint8_t* embedded, size_t embeddedSize) {
  std::string error;
  if (!ParseCommandLine(argc, argv, CommandLine, error)) {
    std::fprintf(stderr, "korrix: %s\nTry 'korrix --help'.\n", error.c_str());
    return 2;
  }
  if (CommandLine.Help) return std::printf("%s", UsageText().c_str()) < 0;
  if (CommandLine.Version) return std::printf("%s\n", kVersion) < 0;
  bool noDisplay = !CommandLine.Headless && !DisplayAvailable();
  if (noDisplay) ApplyNoDisplayFallback(CommandLine);
  if (!CommandLine.Input.empty() && !LoadInputScript(CommandLine.Input)) return 2;
  SetHeadless(CommandLine.Headless);
  SetFatalErrorHandler(ReportFatal);
  MaskFloatingPointExceptions();
  LoadOpenGL();
  RegisterAllClasses();
  KProjectSource source = FindProject(embedded, embeddedSize);
  SetFileFolders(FileFoldersFor(CommandLine.DataDir, source.Path, ""));
  CurrentApplication = LoadProject(source);
  if (noDisplay) ReportNoDisplay();
  StartFrameCapture();
  InstallStopHandlers(CommandLine.TimeLimit);
  if (!RunApplication(CurrentApplication)) return FinishStoppedRun(0);
  if (CommandLine.Stats) PrintRenderStats();
  bool captured = FinishFrameCapture();
  delete CurrentApplication;
  CurrentApplication = nullptr;
  // The OpenGL library stays mapped until the process ends: what its driver
  // keeps for the process can then still be told apart from our own memory.
  return FinishStoppedRun(captured ? 0 : 1);
}
