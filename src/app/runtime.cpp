// The program: command line, fatal errors, project sources, the run.
#include <fenv.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/app_local.h"
#include "files/kfiles.h"
#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "inspect/kinspect.h"
#include "render/krender.h"
#include "script/kscript.h"

namespace kx {

namespace {

constexpr const char* kVersion = "korrix 0.1.0";
// What the build links in when no project is embedded.
constexpr size_t kPlaceholderSize = 4;

[[noreturn]] void ReportFatal(const std::string& text) {
  std::fprintf(stderr, "KORRIX Error: %s\n", text.c_str());
  std::fflush(stderr);
  FinishInputRecording();
  ShowErrorBox(text);
  std::_Exit(1);
}

// Divisions by zero give infinities and invalid operations NaN, for the
// whole run; rounding is to nearest. WebAssembly never traps on them.
void MaskFloatingPointExceptions() {
#if !defined(__EMSCRIPTEN__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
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
  std::fprintf(stderr,
               "korrix: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); running headless for %d frames\n",
               static_cast<int>(RunState.CommandLine.Frames));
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

bool StartRecording(const std::string& path) {
  std::string error;
  if (StartInputRecording(path, error)) return true;
  std::fprintf(stderr, "korrix: cannot write the input recording %s: %s\n", path.c_str(), error.c_str());
  return false;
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
  if (!RunState.CommandLine.Project.empty()) {
    source.Path = RunState.CommandLine.Project;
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

TKApplication* LoadProject(const std::string& block) {
  if (static_cast<int64_t>(block.size()) > MaxFileBytes)
    FatalError("The project block is larger than " + std::to_string(MaxFileBytes >> 20) + " MiB");
  TKComponent* root = ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
  TKApplication* app = ComponentAs<TKApplication>(root);
  if (!app) FatalError(std::string("The project's root is a ") + (root ? root->ClassName() : "nothing") +
                       ", not a TKApplication");
  return app;
}

bool IsSource(const KProjectSource& source) {
  return !source.Path.empty() && SourceHooks.IsSource && SourceHooks.IsSource(source.Bytes);
}

// The build's messages are the run's first ones.
void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fprintf(stderr, "%s\n", line.c_str());
    KeepRunMessage(line);
  }
}

// A project compiled from its source, with the source places of its
// components; the places outlive the tree.
struct KRunningSource {
  KSourcePlaces Places;
  std::vector<std::string> Files;
  std::vector<std::string> Messages;
};

// Builds the source and reads the block; null, with the errors printed,
// when it does not build.
TKApplication* BuildSource(const std::string& path, const std::string& text, KRunningSource& running) {
  KSourceBuild build;
  // Building makes the components once in memory, and making a model draws
  // a random number: the game's generator must start where reading the
  // block alone leaves it.
  const uint32_t randomBefore = RandomState;
  bool built = SourceHooks.Build(path, text, build);
  RandomState = randomBefore;
  PrintLines(build.Messages);
  running.Messages = build.Messages;
  running.Files = build.Files.empty() ? std::vector<std::string>{path} : build.Files;
  if (!built) return nullptr;
  TKApplication* app = LoadProject(build.Block);
  if (build.Place) build.Place(app, running.Places);
  return app;
}

// A block built by korrixc has its place map beside it: with it, messages
// name source places as in a run of the source. A map that does not fit
// is ignored, once said.
void PlaceFromMap(const KProjectSource& source, TKApplication* app, KSourcePlaces& places) {
  std::string path = source.Path + ".places", text, why;
  std::vector<KPlaceMapEntry> entries;
  if (source.Path.empty() || !ReadWholeFile(path, text)) return;
  if (ReadPlaceMap(text, source.Bytes, entries, why)) return ApplyPlaceMap(app, entries, places);
  WarnOnce("ignoring the place map " + path + ": " + why);
}

// ---------------------------------------------------------------------------
// Watching the source

KFileStamp StampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<int64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A few stat calls a frame: simple, and the same on every file system.
void WatchSourceFiles(const std::vector<std::string>& files) {
  RunLocal.WatchedFiles.clear();
  for (const std::string& file : files) RunLocal.WatchedFiles.emplace_back(file, StampOf(file));
}

bool SourceFilesChanged() {
  for (const auto& [file, stamp] : RunLocal.WatchedFiles)
    if (!(StampOf(file) == stamp)) return true;
  return false;
}

// Saves `from`'s contents over `target` as an editor does: written beside
// it, then renamed over it.
void ScriptedSave(const std::string& target, const std::string& from) {
  std::string text;
  const std::string temp = target + ".saving";
  FILE* file = ReadWholeFile(from, text) ? std::fopen(temp.c_str(), "wb") : nullptr;
  bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file) written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temp.c_str(), target.c_str()) != 0)
    std::fprintf(stderr, "korrix: cannot save %s over %s\n", from.c_str(), target.c_str());
}

bool SourceChanged(int32_t frame) {
  for (const KCommandLine::KScriptedSave& save : RunState.CommandLine.ScriptedSaves)
    if (save.Frame == frame) ScriptedSave(save.Target, save.From);
  RunLocal.RestartRequested = SourceFilesChanged();
  return RunLocal.RestartRequested;
}

// Text as an XML attribute value; control characters are left out.
std::string AttributeText(const std::string& text) {
  static const std::pair<char, const char*> kEntities[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'"', "&quot;"}};
  std::string escaped;
  for (char c : text) {
    const char* entity = nullptr;
    for (const auto& [ch, name] : kEntities)
      if (c == ch) entity = name;
    if (entity) escaped += entity;
    else if (static_cast<unsigned char>(c) >= 0x20) escaped += c;
  }
  return escaped;
}

// Shown in place of the game while the source does not build: the
// messages in the system font, characters at least 8 pixels wide.
std::string ErrorScreenSource(const std::vector<std::string>& messages) {
  const double width = PlatformState.ScreenWidth > 0 ? PlatformState.ScreenWidth : 800,
               height = PlatformState.ScreenHeight > 0 ? PlatformState.ScreenHeight : 600;
  const double scale = std::max(0.25, 160.0 / width);  // a character is scale / 20 of the width
  const double step = 0.15 * scale * width / height;    // a line and a half, upwards
  const size_t columns = static_cast<size_t>(19.4 / scale), rows = static_cast<size_t>(1.9 / step);
  std::vector<std::string> lines{"The project does not build; it starts again at the next good save."};
  for (const std::string& message : messages)
    for (size_t at = 0; at < message.size() && lines.size() < rows; at += columns) lines.push_back(message.substr(at, columns));
  std::string text = "<Application ClearColor=\"0.4 0.04 0.04 1\"><Content><Material Name=\"Ink\" Blend=\"1\"/>"
                     "</Content><OnRender><UseMaterial Material=\"Ink\"/>";
  for (size_t i = 0; i < lines.size(); i++)
    text += "<RenderText Align=\"Left\" X=\"-0.98\" Scale=\"" + std::to_string(scale) + "\" Y=\"" +
            std::to_string(0.95 - step * static_cast<double>(i)) + "\" Text=\"" + AttributeText(lines[i]) + "\"/>";
  return text + "</OnRender></Application>";
}

// The project built from the source as it is now, or the error screen.
TKApplication* Rebuild(KRunningSource& running) {
  std::string text, problem;
  TKApplication* app = nullptr;
  if (ReadWholeFile(RunState.CommandLine.Project, text, &problem)) {
    app = BuildSource(RunState.CommandLine.Project, text, running);
  } else {
    running.Messages = {RunState.CommandLine.Project + ": cannot read it: " + problem};
    running.Files = {RunState.CommandLine.Project};
    PrintLines(running.Messages);
  }
  WatchSourceFiles(running.Files);
  if (app) {
    std::fprintf(stderr, "korrix: %s built; the project starts again\n", RunState.CommandLine.Project.c_str());
    return app;
  }
  KRunningSource screen;
  app = BuildSource("error screen", ErrorScreenSource(running.Messages), screen);
  if (!app) FatalError("The error screen does not build");
  return app;
}

// Runs the project; whenever its files change, the project built again (or
// the error screen) takes its place in the same window. The places of a
// tree are kept until the tree is gone.
bool RunWatched(TKApplication* app, std::unique_ptr<KRunningSource>& running) {
  WatchSourceFiles(running->Files);
  RestartWanted = SourceChanged;
  if (!StartUp(app)) return false;
  app->Update();
  app->OnLoaded->ExecuteAll();
  for (;;) {
    RunLocal.RestartRequested = false;
    PumpMessages(FrameTick, app);
    if (!RunLocal.RestartRequested || app->Terminating || InterruptRequested()) return true;
    auto next = std::make_unique<KRunningSource>();
    RandomState = 0;  // where a fresh process starts it
    TKApplication* replacement = Rebuild(*next);
    app->ShutdownDone = 1;  // the window and sound stay
    delete app;
    running = std::move(next);
    CoreState.CurrentApplication = app = replacement;
    StartReplacement(app);
  }
}

}  // namespace

KSourceHooks SourceHooks = {};

static void PrintRenderStats() {
  const KRenderStats& s = GpuState.RenderStats;
  std::printf("korrix: %lld frames, draws per frame: %.1f on average, %d at most\n", static_cast<long long>(s.Frames),
              s.Frames ? static_cast<double>(s.Draws) / static_cast<double>(s.Frames) : 0.0, s.MostDraws);
}

int KorrixMain(int argc, const char* const* argv, const uint8_t* embedded, size_t embeddedSize) {
  std::string error;
  if (!ParseCommandLine(argc, argv, RunState.CommandLine, error)) {
    std::fprintf(stderr, "korrix: %s\nTry 'korrix --help'.\n", error.c_str());
    return 2;
  }
  if (RunState.CommandLine.Help) return std::printf("%s", UsageText().c_str()) < 0;
  if (RunState.CommandLine.Version) return std::printf("%s\n", kVersion) < 0;
  bool noDisplay = !RunState.CommandLine.Headless && !DisplayAvailable();
  if (noDisplay) ApplyNoDisplayFallback(RunState.CommandLine);
  if (!RunState.CommandLine.Input.empty() && !LoadInputScript(RunState.CommandLine.Input)) return 2;
  if (!RunState.CommandLine.RecordInput.empty() && !StartRecording(RunState.CommandLine.RecordInput)) return 2;
  SetHeadless(RunState.CommandLine.Headless);
  if (RunState.CommandLine.Profile) StartProfiling();
  ConnectInspector(RunState.CommandLine.Inspect);
  SetFatalErrorHandler(ReportFatal);
  MaskFloatingPointExceptions();
#if defined(__EMSCRIPTEN__)
  GpuState.GLES2 = true;  // WebGL offers only the ES 2 entry points
#else
  GpuState.GLES2 = RunState.CommandLine.GLES;
#endif
  LoadOpenGL();
  RegisterAllClasses();
  KProjectSource source = FindProject(embedded, embeddedSize);
  const bool fromSource = IsSource(source);
  if (RunState.CommandLine.Watch && !fromSource) {
    std::fprintf(stderr, "korrix: --watch needs a project source (a .kxp file) on the command line\n");
    return 2;
  }
  SetFileFolders(FileFoldersFor(RunState.CommandLine.DataDir, source.Path, ""));
  auto running = std::make_unique<KRunningSource>();
  CoreState.CurrentApplication =
      fromSource ? BuildSource(source.Path, source.Bytes, *running) : LoadProject(source.Bytes);
  if (!CoreState.CurrentApplication) return 1;
  if (!fromSource) PlaceFromMap(source, CoreState.CurrentApplication, running->Places);
  if (noDisplay) ReportNoDisplay();
  StartFrameCapture();
  InstallStopHandlers(RunState.CommandLine.TimeLimit);
  bool ran = RunState.CommandLine.Watch ? RunWatched(CoreState.CurrentApplication, running)
                                        : RunApplication(CoreState.CurrentApplication);
  if (!ran) return FinishStoppedRun(0);
  if (RunState.CommandLine.Stats) PrintRenderStats();
  if (RunState.CommandLine.Profile) std::printf("%s", ProfileTable(RunLocal.FramesRun).c_str());
  bool captured = FinishFrameCapture();
  delete CoreState.CurrentApplication;
  CoreState.CurrentApplication = nullptr;
  // The OpenGL library stays mapped until the process ends: what its driver
  // keeps for the process can then still be told apart from our own memory.
  return FinishStoppedRun(captured ? 0 : 1);
}

}  // namespace kx
