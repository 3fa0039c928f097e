// Sources that include sources: the components land where the include is,
// names reach across files, and messages name the file they are about.
#include <fstream>

#include "authoring_test.h"
#include "process.h"

using namespace kx;

namespace {

// Files of a project in a scratch folder; Build reads the first one.
class Project {
 public:
  // The first file given becomes the one Build reads; the others are only reached through its
  // includes. Parent folders are created so that names such as "parts/enemies.kxp" can be written.
  Project(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (auto& [name, text] : files) {
      fs::create_directories((folder_ / name).parent_path());
      // The stream is a temporary, so it is closed and the text is on disk by the end of this
      // statement, before any Build.
      std::ofstream(folder_ / name) << text;
      if (first_.empty()) first_ = name;
    }
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // The first file's full path goes along with its bytes. Messages name files by that path, and
  // the test below expects "boss.kxp", included from parts/enemies.kxp, to resolve to
  // parts/boss.kxp.
  KxcProject Build() const { return BuildProject(Path(first_), FileBytes(Path(first_))); }
  // This expects the build to fail. It returns every message the KxcError carries; if the build
  // succeeds, it records a test failure and returns an empty list.
  std::vector<std::string> Errors() const {
    try {
      Build();
    } catch (const KxcError& e) {
      return e.Messages;
    }
    ADD_FAILURE() << "the project built";
    return {};
  }

 private:
  TempFolder folder_;
  std::string first_;
};

// The Include sits between the variable definition and the expression, so the included components
// must land in that exact spot.
const char kGame[] = R"(<KApplication>
  <OnLoaded>
    <DefineVariable Name="Score"/>
    <Include file="parts/enemies.kxp"/>
    <KExpression><Expression>Score = EnemySpeed * 2;</Expression></KExpression>
  </OnLoaded>
</KApplication>
)";

// This file holds a nested include. "boss.kxp" is written relative to this file, which sits in
// parts/.
const char kEnemies[] = R"(<Components>
  <DefineConstant Name="EnemySpeed" Value="3"/>
  <Include file="boss.kxp"/>
</Components>
)";

// There is no <Components> wrapper here: a file may consist of one bare component.
const char kBoss[] = "<KExpression><Expression>Score = Score + 1;</Expression></KExpression>\n";

}  // namespace

TEST(Include, IncludedComponentsGoWhereTheIncludeIs) {
  Project project({{"game.kxp", kGame}, {"parts/enemies.kxp", kEnemies}, {"parts/boss.kxp", kBoss}});
  KxcProject built = project.Build();
  EXPECT_TRUE(built.Warnings.empty()) << ::testing::PrintToString(built.Warnings);
  // Sources lists every file read, in the order it was reached: the root file, then the include,
  // then the nested include.
  EXPECT_EQ(built.Sources,
            (std::vector<std::string>{project.Path("game.kxp"), project.Path("parts/enemies.kxp"), project.Path("parts/boss.kxp")}));
  // The same components written in one source give the same block.
  std::string inline_ = R"(<KApplication><OnLoaded>
    <DefineVariable Name="Score"/><DefineConstant Name="EnemySpeed" Value="3"/>
    <KExpression><Expression>Score = Score + 1;</Expression></KExpression>
    <KExpression><Expression>Score = EnemySpeed * 2;</Expression></KExpression>
  </OnLoaded></KApplication>)";
  // The expected order is Score, EnemySpeed, the boss expression, then the game's own expression.
  // This shows that each include expands depth first, in place.
  EXPECT_TRUE(BuildProject("one.kxp", inline_).Block == built.Block);
}

TEST(Include, MessagesNameTheirFileInReadingOrder) {
  // This game.kxp holds four faults: an unknown attribute on the root, then the include, then a
  // bad Model position. a.kxp has a misspelt element and uses Score, which no file defines.
  Project project({{"game.kxp", "<KApplication Nope=\"1\">\n  <OnLoaded>\n    <Include file=\"a.kxp\"/>\n"
                                "    <Model Position=\"x\"/>\n  </OnLoaded>\n</KApplication>\n"},
                   {"a.kxp", "<Components>\n  <Modle/>\n  <KExpression><Expression>\n    Score = 1;\n"
                             "  </Expression></KExpression>\n</Components>\n"}});
  std::vector<std::string> messages = project.Errors();
  ASSERT_EQ(messages.size(), 4u) << ::testing::PrintToString(messages);
  // rfind(prefix, 0) == 0 is a starts-with test, so text after the place and the first words is
  // not checked.
  EXPECT_EQ(messages[0].rfind(project.Path("game.kxp") + ":1:15: KApplication has no property \"Nope\"", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1].rfind(project.Path("a.kxp") + ":2:3: unknown element <Modle>", 0), 0u) << messages[1];
  EXPECT_EQ(messages[2], project.Path("a.kxp") + ":4:5: unknown name \"Score\" (line 2, column 5 of the code)");
  EXPECT_EQ(messages[3].rfind(project.Path("game.kxp") + ":4:22: Model.Position", 0), 0u) << messages[3];
}

TEST(Include, NamesAreOneSetAcrossFiles) {
  // Score is given in both files. The places point at the Name value: 16 characters of
  // "<DefineVariable " plus 6 of `Name="` put it at column 23.
  Project clash({{"game.kxp", "<KApplication><OnLoaded>\n<DefineVariable Name=\"Score\"/><Include file=\"a.kxp\"/></OnLoaded></KApplication>"},
                 {"a.kxp", "<DefineVariable Name=\"Score\"/>"}});
  EXPECT_EQ(clash.Errors(),
            std::vector<std::string>{clash.Path("a.kxp") + ":1:23: the name \"Score\" is already given at " + clash.Path("game.kxp") + ":2:23"});
  // "./a.kxp" names the same file as "a.kxp", so the second include is refused. The message keeps
  // the path as written, and the place is the Include element's first column.
  Project twice({{"game.kxp", "<KApplication><OnLoaded>\n<Include file=\"a.kxp\"/>\n<Include file=\"./a.kxp\"/></OnLoaded></KApplication>"},
                 {"a.kxp", "<DefineVariable/>"}});
  EXPECT_EQ(twice.Errors(), std::vector<std::string>{twice.Path("game.kxp") + ":3:1: " + twice.Path("./a.kxp") +
                                                     " is already included at " + twice.Path("game.kxp") + ":2:1; a file is included once"});
}

TEST(Include, CyclesAndMissingFilesNameTheChain) {
  // A three-file loop. The error is reported at the include that closes it, in b.kxp at 2:3, and
  // the chain is spelled out from the root.
  Project cycle({{"game.kxp", "<KApplication><OnLoaded><Include file=\"a.kxp\"/></OnLoaded></KApplication>"},
                 {"a.kxp", "<Components><Include file=\"b.kxp\"/></Components>"},
                 {"b.kxp", "<Components>\n  <Include file=\"game.kxp\"/></Components>"}});
  EXPECT_EQ(cycle.Errors(), std::vector<std::string>{cycle.Path("b.kxp") + ":2:3: including " + cycle.Path("game.kxp") +
                                                     " here makes a cycle: " + cycle.Path("game.kxp") + " includes " + cycle.Path("a.kxp") +
                                                     ", which includes " + cycle.Path("b.kxp") + ", which includes " + cycle.Path("game.kxp")});
  // A file that includes itself is the shortest cycle, a chain of one step.
  Project self({{"game.kxp", "<KApplication><OnLoaded><Include file=\"game.kxp\"/></OnLoaded></KApplication>"}});
  EXPECT_NE(self.Errors().at(0).find("makes a cycle: " + self.Path("game.kxp") + " includes " + self.Path("game.kxp")), std::string::npos);
  // Names the missing file may have given are not reported as unknown.
  Project missing({{"game.kxp", "<KApplication><OnLoaded><Include file=\"a.kxp\"/><SpawnModel Model=\"Ship\"/></OnLoaded></KApplication>"},
                   {"a.kxp", "<Components>\n  <Include file=\"gone.kxp\"/></Components>"}});
  EXPECT_EQ(missing.Errors(), std::vector<std::string>{missing.Path("a.kxp") + ":2:3: cannot read the included file " + missing.Path("gone.kxp") +
                                                       " (" + missing.Path("game.kxp") + " includes " + missing.Path("a.kxp") +
                                                       ", which includes " + missing.Path("gone.kxp") + ")"});
}

TEST(Include, TheIncludeElementIsChecked) {
  // Each case expects exactly one error, containing the given text.
  const std::pair<const char*, const char*> cases[] = {
      {"<Include/>", "an <Include> names its file"},
      {"<Include file=\"a.kxp\" size=\"1\"/>", "unknown attribute \"size\" on the element <Include>"},
      {"<Include file=\"a.kxp\"><Model/></Include>", "an <Include> holds nothing"},
      {"<Include file=\"empty.kxp\"/>", "not well-formed XML"},
  };
  for (auto& [include, message] : cases) {
    SCOPED_TRACE(include);
    // A fresh project is made per case, so each has a.kxp to include and an empty file to test XML
    // parsing.
    Project project({{"game.kxp", std::string("<KApplication><OnLoaded>") + include + "</OnLoaded></KApplication>"},
                     {"a.kxp", "<Model/>"}, {"empty.kxp", ""}});
    std::vector<std::string> errors = project.Errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find(message), std::string::npos) << errors[0];
  }
  // Include is only allowed inside a list property; directly under the root it reads as an unknown
  // property.
  Project outsideList({{"game.kxp", "<KApplication><Include file=\"a.kxp\"/></KApplication>"}, {"a.kxp", "<Model/>"}});
  EXPECT_NE(outsideList.Errors().at(0).find("has no property <Include> (components go inside a list property"), std::string::npos);
}
