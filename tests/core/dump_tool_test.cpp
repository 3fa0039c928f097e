// The authoring tool's dump, run as a program on blocks written here.
#include <cstdio>
#include <fstream>
#include <memory>

#include "test_classes.h"

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun RunDump(const std::string& block) {
  std::string path = ::testing::TempDir() + "korrix_dump_test.dat";
  std::ofstream(path, std::ios::binary) << block;
  std::string command = std::string(KORRIX_BINARY_DIR) + "/korrixc dump " + path + " 2>&1";
  ToolRun run{0, ""};
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  run.status = pclose(pipe);
  std::remove(path.c_str());
  return run;
}

}  // namespace

TEST(DumpTool, PrintsTheTreeAndRejectsADamagedBlock) {
  std::unique_ptr<TKComponent> app(CreateComponent(FindClassInfoByName("TKApplication")->ClassId, nullptr));
  TKProperty* content = GetProperties(app.get())->FindByName("Content");
  CreateComponent<TLogicalGroup>(PropertyField<TKComponentList*>(app.get(), content));
  std::string block = WriteProject(app.get());

  ToolRun good = RunDump(block);
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("KApplication"), std::string::npos) << good.output;
  EXPECT_NE(good.output.find("<Content>"), std::string::npos) << good.output;
  EXPECT_NE(good.output.find("LogicalGroup"), std::string::npos) << good.output;

  block[0] = static_cast<char>(200);
  ToolRun bad = RunDump(block);
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("unknown class id 200"), std::string::npos) << bad.output;
}
