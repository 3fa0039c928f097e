// The authoring tool's dump, run as a program on blocks written here.
#include <fstream>
#include <memory>

#include "app/kapp.h"
#include "files/kfiles.h"
#include "process.h"
#include "script/kscript.h"
#include "test_classes.h"

using namespace kx;

namespace {

// Writes the block into a fresh scratch folder and runs the dump from there. The folder is removed
// on return, after RunProgram has collected the output.
RunResult RunDump(const std::string& block) {
  TempFolder folder;
  std::ofstream(folder / "block.dat", std::ios::binary) << block;
  return RunProgram(KORRIX_BINARY_DIR "/korrixc", {"dump", "block.dat"}, folder.Path());
}

}  // namespace

TEST(DumpTool, PrintsTheTreeAndRejectsADamagedBlock) {
  // The application is made through its class name and held by unique_ptr, so it is destroyed when
  // the test ends.
  std::unique_ptr<TKComponent> app(CreateComponent(FindClassInfoByName("TKApplication")->ClassId, nullptr));
  TKProperty* content = GetProperties(app.get())->FindByName("Content");
  // A group in the Content list gives the dump a nested entry to print.
  CreateComponent<TLogicalGroup>(PropertyField<TKComponentList*>(app.get(), content));
  std::string block = WriteProject(app.get());

  RunResult good = RunDump(block);
  EXPECT_EQ(good.Status, 0) << good.Output;
  EXPECT_NE(good.Output.find("KApplication"), std::string::npos) << good.Output;
  EXPECT_NE(good.Output.find("<Content>"), std::string::npos) << good.Output;
  EXPECT_NE(good.Output.find("LogicalGroup"), std::string::npos) << good.Output;

  // The first byte of the main stream is the root's class id. 200 names no class, so the dump must
  // fail and report that id.
  block[0] = static_cast<char>(200);
  RunResult bad = RunDump(block);
  EXPECT_NE(bad.Status, 0);
  EXPECT_NE(bad.Output.find("unknown class id 200"), std::string::npos) << bad.Output;
}

// A block may name a property the target's class does not have. The source
// form has nothing for that: the dump says so and writes an empty
// reference, which builds again and behaves the same.
TEST(DumpTool, AReferenceToAMissingPropertyIsDumpedAsEmpty) {
  std::unique_ptr<TKApplication> app(CreateComponent<TKApplication>());
  // The variable's Value is referenced twice, once from a file move and once from inside an
  // expression, so that both kinds of holder are exercised.
  auto* variable = CreateComponent<TDefineVariable>(app->OnLoaded);
  const KPropertyRef value{variable, GetProperties(variable)->FindByName("Value"), 0};
  CreateComponent<TFileMoveData>(app->OnLoaded)->Property = value;
  auto* code = CreateComponent<TKExpression>(app->OnLoaded);
  CreateComponent<TExpPropValue4>(code->Expression)->Source = value;
  CreateComponent<TExpReturn>(code->Expression);
  TempFolder folder;
  // The written block goes through WithUnknownPropertyIds. The expected message then shows that
  // its references name a property the DefineVariable lacks.
  std::ofstream(folder / "block.dat", std::ios::binary) << WithUnknownPropertyIds(WriteProject(app.get()));

  RunResult dump = RunProgram(KORRIX_BINARY_DIR "/korrixc", {"dump", "block.dat", "-o", "block.kxp"}, folder.Path());
  EXPECT_EQ(dump.Status, 0) << dump.Output;
  EXPECT_NE(dump.Output.find("names a property that #1 (a DefineVariable) does not have; it is dumped as an empty reference"),
            std::string::npos)
      << dump.Output;
  // Builds the dumped source again. On failure, the source itself is printed next to the output.
  RunResult build = RunProgram(KORRIX_BINARY_DIR "/korrixc", {"build", "block.kxp", "-o", "again.dat"}, folder.Path());
  ASSERT_EQ(build.Status, 0) << build.Output << FileBytes(folder / "block.kxp");
  auto again = ReadBlock(FileBytes(folder / "again.dat"));
  TKComponentList* loaded = static_cast<TKApplication*>(again.get())->OnLoaded;
  // OnLoaded holds the variable at 0, the file move at 1 and the expression at 2; after the
  // rebuild, both references must be empty.
  EXPECT_FALSE(loaded->At<TFileMoveData>(1)->Property.IsSet());
  EXPECT_FALSE(loaded->At<TKExpression>(2)->Expression->At<TExpPropValue4>(0)->Source.IsSet());
}
