// korrixc: the authoring tool's command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kapp.h"
#include "korrixc/korrixc.h"
#include "korrixc/reference.h"

using namespace kx;

namespace {

// The usage text, printed in full by help and appended to most argument errors so the user sees
// every command's form beside the mistake.
const char kUsage[] =
    "usage: korrixc COMMAND ...\n"
    "\n"
    "commands:\n"
    "  build SRC.kxp... [-o OUT.dat] [--listing[=FILE]] [--werror] [--depfile FILE]\n"
    "                    compile project sources into project blocks (SRC.dat by\n"
    "                    default); --listing also writes the opcodes of every\n"
    "                    script (OUT.lst by default); --werror fails on warnings\n"
    "                    as on errors; --depfile writes a make rule naming every\n"
    "                    file the block was made from\n"
    "  dump BLOCK.dat [-o OUT.kxp]\n"
    "                    the source form of a project block (standard output by default)\n"
    "  fuse SRC.kxp|BLOCK.dat -o GAME [--runtime KORRIX]\n"
    "                    a one-file game: the runtime with the project appended\n"
    "  export SRC.kxp|BLOCK.dat -o GAME.html [--runtime DIR]\n"
    "                    a web page that plays the game, with everything inside\n"
    "                    it (it plays when opened from disk)\n"
    "  export SRC.kxp|BLOCK.dat --folder DIR [--runtime DIR]\n"
    "                    the page as files for a web server: DIR/index.html,\n"
    "                    korrix.js, korrix.wasm and the block\n"
    "  classes [NAME]    the classes sources can name; with NAME, that class's\n"
    "                    properties with kind, default, values and meaning\n"
    "  classes --markdown [-o FILE]\n"
    "                    the whole reference (docs/reference.md)\n"
    "  help              show this text\n"
    "\n"
    "docs/authoring.md describes the source format and the script language.\n";

// Fatal errors both from this tool and, through the handler set in main, from the library end
// here, with a "korrixc:" prefix on standard error and exit status 1.
[[noreturn]] void ToolFatal(const std::string& text) {
  std::fprintf(stderr, "korrixc: %s\n", text.c_str());
  std::exit(1);
}

// The options of every command in one record; each command reads only the fields its flags can
// set, and the others stay empty.
struct Arguments {
  std::vector<std::string> Inputs;
  std::string Output, Listing, Runtime, Depfile, Folder;
  bool WantListing = false;
  KxcBuildOptions Build;
  // Safe to call only after ParseArguments, which never returns with no inputs.
  const std::string& Input() const { return Inputs.front(); }
};

// Each flag is accepted only by the commands that use it; any other argument, including a flag
// whose value is missing (such as a trailing "-o"), ends the run with the usage text.
Arguments ParseArguments(const std::string& command, const std::vector<std::string>& args) {
  Arguments a;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "-o" && i + 1 < args.size()) {
      a.Output = args[++i];
    } else if (command == "build" && (arg == "--listing" || arg.starts_with("--listing="))) {
      a.WantListing = true;
      // "--listing=" is ten characters, so only text after the equals sign names the file; a bare
      // "--listing" or "--listing=" leaves Listing empty and the build picks OUT.lst.
      if (arg.size() > 10) a.Listing = arg.substr(10);
    } else if (command == "build" && arg == "--depfile" && i + 1 < args.size()) {
      a.Depfile = args[++i];
    } else if (command == "build" && arg == "--werror") {
      a.Build.WarningsAreErrors = true;
    } else if ((command == "fuse" || command == "export") && arg == "--runtime" && i + 1 < args.size()) {
      a.Runtime = args[++i];
    } else if (command == "export" && arg == "--folder" && i + 1 < args.size()) {
      a.Folder = args[++i];
    } else if ((a.Inputs.empty() || command == "build") && !arg.starts_with("-")) {
      a.Inputs.push_back(arg);
    } else {
      ToolFatal(command + ": unexpected argument \"" + arg + "\"\n\n" + kUsage);
    }
  }
  if (a.Inputs.empty()) ToolFatal(command + ": no input given\n\n" + kUsage);
  // With several sources one explicit name would be written once per source, so those options
  // require a single input; the default names, derived from each source, stay distinct.
  if (a.Inputs.size() > 1 && (!a.Output.empty() || !a.Listing.empty() || !a.Depfile.empty()))
    ToolFatal(command + ": -o, --listing=FILE and --depfile name the output of a single source");
  return a;
}

std::string ReadInput(const std::string& path) {
  std::string bytes, problem;
  if (!ReadWholeFile(path, bytes, &problem)) ToolFatal("cannot read " + path + ": " + problem);
  return bytes;
}

// Written to a temporary beside the target, then renamed, so that a failed
// run leaves no partial output.
void WriteOutput(const std::string& path, const std::string& bytes, bool executable = false) {
  if (path.empty()) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) ToolFatal("cannot write to standard output");
    return;
  }
  // The process id keeps two concurrent runs writing the same target from sharing one temporary
  // file.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) ToolFatal("cannot write " + path);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, so the file is always closed before the temporary is
  // removed.
  ok = std::fclose(f) == 0 && ok;
  // The mode is set on the temporary so the renamed file is executable the moment it appears.
  if (ok && executable) ok = chmod(temp.c_str(), 0755) == 0;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return;
  std::remove(temp.c_str());
  ToolFatal("cannot write " + path);
}

// Replaces the last extension of the file name, or appends one when it has none; a dot inside a
// folder name does not count, e.g. "a.v2/game" with ".dat" gives "a.v2/game.dat", and "game.kxp"
// gives "game.dat".
std::string WithExtension(const std::string& path, const std::string& extension) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
  return path.substr(0, dot) + extension;
}

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

// The project, its warnings printed; or its messages printed and nothing.
std::optional<KxcProject> BuildAndReport(const std::string& path, const std::string& text, const KxcBuildOptions& options) {
  try {
    // A KxcError carries every message for the source; reaching the next line means the source
    // built, possibly with warnings.
    KxcProject project = BuildProject(path, text, options);
    PrintLines(project.Warnings);
    // The runtime refuses larger blocks, so none is made.
    if (static_cast<int64_t>(project.Block.size()) > MaxFileBytes)
      ToolFatal(path + ": the block would take " + std::to_string(project.Block.size()) + " bytes, more than the " +
                std::to_string(MaxFileBytes >> 20) + " MiB korrix reads");
    // Compile failures return nothing so the caller can go on checking other sources; only the
    // size limit ends the run at once.
    return project;
  } catch (const KxcError& e) {
    PrintLines(e.Messages);
    return std::nullopt;
  }
}

// A path as make and ninja read it in a rule.
std::string DepfilePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '$') out += '$';
    else if (c == ' ' || c == '#') out += '\\';
    out += c;
  }
  return out;
}

// The rule "OUTPUT: every file read", so that a build system remakes the
// block when an included source or a binary file changes.
std::string DepfileText(const std::string& output, const KxcProject& project) {
  std::string text = DepfilePath(output) + ":";
  // Sources come first, then the binary files they pull in, one per continued line.
  for (const std::vector<std::string>* files : {&project.Sources, &project.DataFiles})
    for (const std::string& path : *files) text += " \\\n  " + DepfilePath(path);
  return text + "\n";
}

int Build(const std::vector<std::string>& args) {
  Arguments a = ParseArguments("build", args);
  // Every source is checked, and all its mistakes reported, before anything
  // is written.
  std::vector<std::pair<std::string, KxcProject>> built;
  bool failed = false;
  for (const std::string& input : a.Inputs) {
    std::optional<KxcProject> project = BuildAndReport(input, ReadInput(input), a.Build);
    // Each input gets its own output, "game.kxp" giving "game.dat", unless -o names the single
    // one.
    if (project) built.emplace_back(a.Output.empty() ? WithExtension(input, ".dat") : a.Output, std::move(*project));
    failed = failed || !project;
  }
  // One failing source means no source's output is written, so a build never leaves some blocks
  // updated and others stale.
  if (failed) return 1;
  for (auto& [output, project] : built) {
    if (a.WantListing) WriteOutput(a.Listing.empty() ? WithExtension(output, ".lst") : a.Listing, project.Listing);
    WriteOutput(output, project.Block);
    // The place map written beside the block is what dump later reads to restore names.
    WriteOutput(output + ".places", PlaceMapText(project));
    // Written after the block so the rule never names a block that was not written.
    if (!a.Depfile.empty()) WriteOutput(a.Depfile, DepfileText(output, project));
  }
  return 0;
}

int Classes(const std::vector<std::string>& args) {
  // --markdown may appear anywhere among the arguments; the rest are then checked without it.
  bool markdown = std::find(args.begin(), args.end(), "--markdown") != args.end();
  std::vector<std::string> rest;
  for (const std::string& arg : args)
    if (arg != "--markdown") rest.push_back(arg);
  if (markdown) {
    std::string output;
    // Without -o FILE the reference goes to standard output.
    if (rest.size() == 2 && rest[0] == "-o") output = rest[1];
    else if (!rest.empty()) ToolFatal("classes: --markdown takes only -o FILE\n\n" + std::string(kUsage));
    WriteOutput(output, kxc::ReferenceMarkdown());
    return 0;
  }
  if (rest.size() > 1 || (rest.size() == 1 && rest[0].starts_with("-")))
    ToolFatal("classes: give one class name at most\n\n" + std::string(kUsage));
  std::string text = rest.empty() ? kxc::ClassListText() : kxc::ClassText(rest[0]);
  // An empty text for a given name means no class has that name.
  if (text.empty()) ToolFatal("classes: no class is named \"" + rest[0] + "\" (korrixc classes lists them)");
  std::fputs(text.c_str(), stdout);
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  Arguments a = ParseArguments("dump", args);
  std::string bytes = ReadInput(a.Input()), placeMap;
  // The map that korrixc build wrote beside the block gives numbers their names.
  if (!ReadWholeFile(a.Input() + ".places", placeMap)) placeMap.clear();
  WriteOutput(a.Output, DumpProject(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), placeMap));
  return 0;
}

std::string ExecutableFolder() {
  char path[4096];
  // readlink does not terminate the path, so one byte is kept free for the terminator added below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // On failure the folder is empty, so the default runtime paths become relative to the working
  // directory.
  if (n <= 0) return "";
  path[n] = 0;
  std::string full = path;
  // Keeps the trailing slash, so callers append a file name directly.
  return full.substr(0, full.rfind('/') + 1);
}

// The block of the input, a source built or a block checked; false (with
// the messages printed) when the source does not build.
bool ProjectBlock(const Arguments& a, std::string& block) {
  std::string input = ReadInput(a.Input());
  block = input;
  // A source is built with the command's build options; anything else is taken as an already built
  // block.
  if (LooksLikeSource(input)) {
    std::optional<KxcProject> project = BuildAndReport(a.Input(), input, a.Build);
    if (!project) return false;
    block = project->Block;
  } else {
    // Checked now rather than when the game starts.
    delete ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
  }
  return true;
}

int Fuse(const std::vector<std::string>& args) {
  Arguments a = ParseArguments("fuse", args);
  if (a.Output.empty()) ToolFatal("fuse: no output given (-o GAME)");
  // By default the bare runtime is looked for next to this executable.
  if (a.Runtime.empty()) a.Runtime = ExecutableFolder() + "korrix_bare";
  std::string block;
  if (!ProjectBlock(a, block)) return 1;
  std::string runtime;
  if (!ReadWholeFile(a.Runtime, runtime) || runtime.empty())
    ToolFatal("fuse: cannot read the runtime " + a.Runtime + " (give it with --runtime)");
  // The fused game is written executable so it runs directly.
  WriteOutput(a.Output, FuseGame(runtime, block), true);
  return 0;
}
// The runtime for web pages: --runtime DIR, else the web folder beside
// korrixc (a build tree), else the one this korrixc was built with.
std::string WebRuntimeFolder(const std::string& given) {
  // A folder given with --runtime is used without checking; a missing file surfaces when Export
  // reads it.
  if (!given.empty()) return given + "/";
  for (const std::string& folder : {ExecutableFolder() + "web/", ExecutableFolder() + "../share/korrix/web/",
                                    std::string(KORRIX_WEB_RUNTIME_DIR) + "/"}) {
    struct stat st;
    // The first candidate holding korrix.wasm wins, so a build tree beside the tool takes
    // precedence over an installed copy.
    if (stat((folder + "korrix.wasm").c_str(), &st) == 0) return folder;
  }
  ToolFatal("export: the runtime for web pages is not built: install emscripten (the README's set-up does)\n"
            "and build again, or give its folder with --runtime DIR");
}

int Export(const std::vector<std::string>& args) {
  Arguments a = ParseArguments("export", args);
  // Equal emptiness means both or neither were given; exactly one of the two is required.
  if (a.Output.empty() == a.Folder.empty()) ToolFatal("export: give either -o GAME.html or --folder DIR");
  const std::string runtime = WebRuntimeFolder(a.Runtime);
  // A single page holds the runtime gzipped (the page unpacks it); a
  // hosted folder leaves compression to the server.
  const char* wasmName = a.Output.empty() ? "korrix.wasm" : "korrix.wasm.gz";
  std::string script, wasm;
  if (!ReadWholeFile(runtime + "korrix.js", script) || !ReadWholeFile(runtime + wasmName, wasm))
    ToolFatal("export: cannot read the runtime for web pages in " + runtime);
  std::string block;
  // The runtime files are read before the project is built, so a missing runtime is reported
  // before any build messages.
  if (!ProjectBlock(a, block)) return 1;
  const std::string name = WebGameName(a.Input());
  try {
    // The comma expression writes the page and then returns 0.
    if (!a.Output.empty()) return WriteOutput(a.Output, WebPage(KxcPageKind::Single, name, block, script, wasm)), 0;
    // An existing folder is accepted, so exporting again overwrites its files.
    if (mkdir(a.Folder.c_str(), 0755) != 0 && errno != EEXIST) ToolFatal("export: cannot make the folder " + a.Folder);
    WriteOutput(a.Folder + "/index.html", WebPage(KxcPageKind::Hosted, name, block, script, wasm));
    WriteOutput(a.Folder + "/korrix.js", script);
    WriteOutput(a.Folder + "/korrix.wasm", wasm);
    // The block file takes the game's name, as the hosted page is built with that same name.
    WriteOutput(a.Folder + "/" + name + ".dat", block);
  } catch (const std::runtime_error& e) {
    ToolFatal(std::string("export: ") + e.what());
  }
  return 0;
}


}  // namespace

int main(int argc, char** argv) {
  // Set first so that failures inside library calls made by any command end the run the same way
  // as this tool's own errors.
  SetFatalErrorHandler(ToolFatal);
  // Done before any command, since building, dumping and the class reference all use the
  // registered classes.
  RegisterAllClasses();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    // Running with no arguments is treated as misuse: usage goes to standard error with status 2,
    // while an explicit help request prints to standard output and succeeds.
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "build") return Build(args);
  if (command == "dump") return Dump(args);
  if (command == "fuse") return Fuse(args);
  if (command == "export") return Export(args);
  if (command == "classes") return Classes(args);
  std::fprintf(stderr, "korrixc: unknown command '%s'\n\n%s", command.c_str(), kUsage);
  // Status 2 marks a usage error, distinct from the status 1 that failed builds and fatal errors
  // return.
  return 2;
}
