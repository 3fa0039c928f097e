// The command line: single-letter switches, long options, the project path.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/app_local.h"
#include "inspect/kinspect.h"
#include "platform/kplatform.h"

namespace kx {

KRunState RunState;
KRunLocal RunLocal;

// Assigns freshly initialised objects, so every field of both the shared and the module's own
// state returns to its member default.
void ResetRunState() {
  RunState = {};
  RunLocal = {};
}

namespace {

bool ParseFrames(const std::string& text, KCommandLine& line) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a base-10 count in 1..INT32_MAX: "12x" leaves end at 'x', an
  // out-of-range number sets errno or passes INT32_MAX, and "0" or an empty text give n below 1.
  if (text.empty() || *end || errno || n < 1 || n > INT32_MAX) return false;
  line.Frames = static_cast<int32_t>(n);
  return true;
}

bool ParsePositive(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  // end != text refuses empty or non-numeric text; "inf", "nan" and an overflow such as "1e400"
  // parse but fail isfinite.
  return end != text && *end == 0 && std::isfinite(value) && value > 0;
}

// Seconds as a decimal or a fraction ("0.02", "1/60").
bool ParseStep(const std::string& text, KCommandLine& line) {
  size_t slash = text.find('/');
  double a = 0, b = 0;
  if (slash == std::string::npos) {
    if (!ParsePositive(text.c_str(), a)) return false;
    line.FixedStep = a;
    return true;
  }
  // Both sides must be positive numbers; "1/2/3" fails because "2/3" does not parse whole.
  if (!ParsePositive(text.substr(0, slash).c_str(), a) || !ParsePositive(text.c_str() + slash + 1, b)) return false;
  line.FixedStep = a / b;
  // "1/60" gives about 0.01667; a quotient that underflows to 0, such as 1e-300/1e300, is refused
  // here.
  return line.FixedStep > 0 && std::isfinite(line.FixedStep);
}

// "N:TARGET:FROM", for tests of --watch: a save at a known frame.
bool AddScriptedSave(const std::string& text, KCommandLine& line) {
  // second stays npos when there is no first colon. With "120:a.kxp:b.kxp", first = 3 and second =
  // 9, giving frame 120, target "a.kxp" and source "b.kxp".
  size_t first = text.find(':'), second = first == std::string::npos ? first : text.find(':', first + 1);
  // A scratch KCommandLine takes the parsed frame so the real line's Frames is not overwritten.
  KCommandLine frame;
  // Refuses a missing second colon, an empty target ("5::b"), an empty source ("5:a:") and a bad
  // frame; the source may hold further colons, since only the first two split.
  if (second == std::string::npos || second == first + 1 || second + 1 == text.size() ||
      !ParseFrames(text.substr(0, first), frame))
    return false;
  line.ScriptedSaves.push_back({frame.Frames, text.substr(first + 1, second - first - 1), text.substr(second + 1)});
  return true;
}

bool SetText(std::string& field, const std::string& value) {
  // The value is stored even when empty; empty is then reported as bad, which fails the whole
  // parse.
  field = value;
  return !value.empty();
}

// Long options that take a value, with how the value is stored.
struct KValueOption {
  const char* Name;
  bool (*Store)(KCommandLine& line, const std::string& value);
};

const KValueOption kValueOptions[] = {
    {"--frames", [](KCommandLine& l, const std::string& v) { return ParseFrames(v, l); }},
    {"--fixed-step", [](KCommandLine& l, const std::string& v) { return ParseStep(v, l); }},
    {"--screenshot", [](KCommandLine& l, const std::string& v) { return SetText(l.Screenshot, v); }},
    {"--record", [](KCommandLine& l, const std::string& v) { return SetText(l.Record, v); }},
    {"--wav", [](KCommandLine& l, const std::string& v) { return SetText(l.Wav, v); }},
    {"--input", [](KCommandLine& l, const std::string& v) { return SetText(l.Input, v); }},
    {"--record-input", [](KCommandLine& l, const std::string& v) { return SetText(l.RecordInput, v); }},
    {"--data-dir", [](KCommandLine& l, const std::string& v) { return SetText(l.DataDir, v); }},
    {"--time-limit", [](KCommandLine& l, const std::string& v) { return ParsePositive(v.c_str(), l.TimeLimit); }},
    {"--save-at", [](KCommandLine& l, const std::string& v) { return AddScriptedSave(v, l); }},
};

struct KFlagOption {
  const char* Name;
  // A member pointer lets one loop set whichever bool the flag names.
  bool KCommandLine::*Field;
};

const KFlagOption kFlagOptions[] = {
    {"--help", &KCommandLine::Help},
    {"--version", &KCommandLine::Version},
    {"--headless", &KCommandLine::Headless},
    {"--gles", &KCommandLine::GLES},
    {"--watch", &KCommandLine::Watch},
    {"--stats", &KCommandLine::Stats},
    {"--profile", &KCommandLine::Profile},
    {"--inspect", &KCommandLine::Inspect},
};

// Handles argv[i] (and its value, advancing i); false with `error`.
bool ParseLongOption(int argc, const char* const* argv, int& i, KCommandLine& line, std::string& error) {
  std::string arg = argv[i];
  // name runs up to the first '=', so "--frames=10" gives name "--frames" with an inline value,
  // and "--frames" alone has none.
  std::string name = arg.substr(0, arg.find('='));
  bool inlineValue = name.size() < arg.size();
  for (const KFlagOption& flag : kFlagOptions) {
    if (name != flag.Name) continue;
    // A flag written with '=' is refused, even with nothing after the '='.
    if (inlineValue) error = "the option " + name + " takes no value";
    else line.*flag.Field = true;
    return !inlineValue;
  }
  for (const KValueOption& option : kValueOptions) {
    if (name != option.Name) continue;
    // A separate value must exist as the next argument; "--frames" as the last argument fails
    // here.
    if (!inlineValue && i + 1 >= argc) {
      error = "the option " + name + " needs a value";
      return false;
    }
    // The next argument is taken as the value whatever it looks like, so "--frames --headless"
    // tries "--headless" as a count and fails.
    std::string value = inlineValue ? arg.substr(name.size() + 1) : argv[++i];
    if (option.Store(line, value)) return true;
    error = "bad value \"" + value + "\" for " + name;
    return false;
  }
  error = "unknown option " + arg;
  return false;
}

}  // namespace

// A switch is a single "-" and a letter; only that letter counts, so
// "-fast" is the switch f.
bool ParseCommandLine(int argc, const char* const* argv, KCommandLine& line, std::string& error) {
  // The line is cleared first, so after a failure it holds only what was parsed before the bad
  // argument.
  line = KCommandLine{};
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // A bare "--" matches no table entry and is reported as an unknown option.
    if (std::strncmp(arg, "--", 2) == 0) {
      if (!ParseLongOption(argc, argv, i, line, error)) return false;
    } else if (arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1]))) {
      line.Switches += arg[1];
    } else if (arg[0] == '-' || arg[0] == 0) {
      error = std::string("unknown option \"") + arg + "\"";
      return false;
    } else if (!line.Project.empty()) {
      error = "more than one project given (" + line.Project + " and " + arg + ")";
      return false;
    } else {
      line.Project = arg;
    }
  }
  return true;
}

// Reads the command line stored in RunState, so it answers only after that has been assigned; a
// repeated letter counts the same as one.
bool SwitchPresent(char letter) { return RunState.CommandLine.Switches.find(letter) != std::string::npos; }

std::string UsageText() {
  // The fixed text is followed by the inspector's key list and the input script format, each taken
  // from its own function.
  return std::string(
             "Usage: korrix [switches] [options] [PROJECT]\n"
             "Runs a project: PROJECT (a block, or a source that is compiled first), else the\n"
             "block inside the executable, else one appended to it, else korrix.dat beside it.\n"
             "\n"
             "Switches (a '-' and a letter; only the letter counts):\n"
             "  -f                  full screen\n"
             "  -w                  windowed (wins over -f)\n"
             "  -s                  no sound\n"
             "\n"
             "Options:\n"
             "  --help              show this text and exit\n"
             "  --version           show the version and exit\n"
             "  --headless          run without a display (offscreen drawing, no sound device)\n"
             "  --gles              draw through OpenGL ES 2, as in the browser\n"
             "  --frames N          quit after N frames\n"
             "  --fixed-step S      every frame advances the clock by S seconds (0.02, 1/60),\n"
             "                      with no waiting between frames\n"
             "  --screenshot FILE   write the last frame as a PNG file\n"
             "  --record DIR        write every frame as DIR/frame-NNNNNN.png\n"
             "  --wav FILE          write the sound to a WAV file instead of the sound device\n"
             "  --input FILE        replay the input script FILE (format below)\n"
             "  --record-input FILE write the session's input and each frame's clock step to\n"
             "                      FILE as an input script; --input FILE replays it exactly\n"
             "  --data-dir DIR      keep the project's data files in DIR\n"
             "  --time-limit S      stop after S seconds of real time (status 124)\n"
             "  --watch             with a source PROJECT: build and restart it whenever it or\n"
             "                      a file it includes changes; errors show in the window\n"
             "  --stats             print the draw calls per frame at the end\n"
             "  --profile           print at the end, per phase of the frame (each list run,\n"
             "                      model updates, collisions, producers, render, synth),\n"
             "                      its calls and its total and worst time\n"
             "  --inspect           start with the inspector overlay open (keys below)\n"
             "\n") +
         InspectorKeysHelp() + "\n" + InputScriptHelp();
}

}  // namespace kx
