// The authoring tool's dump, run as a program on blocks written here.
#include <fstream>
#include <memory>

#include "process.h"
#include "test_classes.h"

namespace {

RunResult RunDump(const std::string& block) {
  TempFolder folder;
  std::ofstream(folder / "block.dat", std::ios::binary) << block;
  return RunProgram(KORRIX_BINARY_DIR "/korrixc", {"dump", "block.dat"}, folder.Path());
}

}  // namespace

TEST(DumpTool, PrintsTheTreeAndRejectsADamagedBlock) {
  std::unique_ptr<TKComponent> app(CreateComponent(FindClassInfoByName("TKApplication")->ClassId, nullptr));
  TKProperty* content = GetProperties(app.get())->FindByName("Content");
  CreateComponent<TLogicalGroup>(PropertyField<TKComponentList*>(app.get(), content));
  std::string block = WriteProject(app.get());

  RunResult good = RunDump(block);
  EXPECT_EQ(good.Status, 0) << good.Output;
  EXPECT_NE(good.Output.find("KApplication"), std::string::npos) << good.Output;
  EXPECT_NE(good.Output.find("<Content>"), std::string::npos) << good.Output;
  EXPECT_NE(good.Output.find("LogicalGroup"), std::string::npos) << good.Output;

  block[0] = static_cast<char>(200);
  RunResult bad = RunDump(block);
  EXPECT_NE(bad.Status, 0);
  EXPECT_NE(bad.Output.find("unknown class id 200"), std::string::npos) << bad.Output;
}
