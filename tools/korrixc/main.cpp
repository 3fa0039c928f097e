// korrixc: the authoring tool.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/kapp.h"
#include "korrixc/korrixc.h"

namespace {

const char kUsage[] =
    "usage: korrixc COMMAND ...\n"
    "\n"
    "commands:\n"
    "  dump BLOCK.dat [-o OUT.kxp]   print the component tree of a project block\n"
    "  help                          show this text\n";

[[noreturn]] void ToolFatal(const std::string& text) {
  std::fprintf(stderr, "korrixc: %s\n", text.c_str());
  std::exit(1);
}

bool WriteOutput(const std::string& path, const std::string& text) {
  if (path.empty()) return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

int Dump(const std::vector<std::string>& args) {
  std::string input, output;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-o" && i + 1 < args.size())
      output = args[++i];
    else if (input.empty())
      input = args[i];
    else
      ToolFatal("dump: unexpected argument " + args[i]);
  }
  if (input.empty()) ToolFatal("dump: no project block given\n" + std::string(kUsage));
  std::string bytes;
  if (!ReadWholeFile(input, bytes)) ToolFatal("cannot read " + input);
  if (bytes.size() > INT32_MAX) ToolFatal(input + " is too large");
  std::string text = DumpProject(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  if (!WriteOutput(output, text)) ToolFatal("cannot write " + output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetFatalErrorHandler(ToolFatal);
  RegisterAllClasses();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "dump") return Dump(args);
  std::fprintf(stderr, "korrixc: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
