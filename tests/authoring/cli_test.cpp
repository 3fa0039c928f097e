// The korrixc program itself: files in, files out, exit status, messages.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "authoring_test.h"
#include "e2e_support.h"

namespace {

struct ToolRun {
  int Status;
  std::string Output;  // standard output and standard error
};

ToolRun Korrixc(const std::string& arguments) {
  std::string command = std::string(KORRIX_BINARY_DIR) + "/korrixc " + arguments + " 2>&1";
  ToolRun run{0, ""};
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  run.Status = pclose(pipe);
  return run;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char kGame[] = R"(<KApplication Caption="cli">
  <OnLoaded><DefineVariable Name="x"/></OnLoaded>
  <OnUpdate><KExpression><Expression>x = x + App.DeltaTime;</Expression></KExpression></OnUpdate>
</KApplication>)";

}  // namespace

TEST(Cli, BuildDumpAndBuildAgainGiveTheSameFile) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "game.kxp") << kGame;
  ToolRun build = Korrixc("build " + dir + "game.kxp -o " + dir + "game.dat --listing");
  ASSERT_EQ(build.Status, 0) << build.Output;
  EXPECT_NE(Read(dir + "game.lst").find("addr x.Value"), std::string::npos) << Read(dir + "game.lst");
  ToolRun dump = Korrixc("dump " + dir + "game.dat -o " + dir + "again.kxp");
  ASSERT_EQ(dump.Status, 0) << dump.Output;
  ToolRun rebuild = Korrixc("build " + dir + "again.kxp");  // output beside it, again.dat
  ASSERT_EQ(rebuild.Status, 0) << rebuild.Output;
  EXPECT_FALSE(Read(dir + "game.dat").empty());
  EXPECT_TRUE(Read(dir + "game.dat") == Read(dir + "again.dat"));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"again.dat", "again.kxp", "game.dat", "game.kxp", "game.lst"}));
}

TEST(Cli, ABadSourceFailsWithItsPlaceAndLeavesNoOutput) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "bad.kxp") << "<KApplication>\n  <Content><Modle/></Content>\n</KApplication>\n";
  ToolRun run = Korrixc("build " + dir + "bad.kxp -o " + dir + "bad.dat --listing");
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Output.find("bad.kxp:2:12: unknown element <Modle>"), std::string::npos) << run.Output;
  EXPECT_EQ(Files(dir), std::vector<std::string>{"bad.kxp"});

  ToolRun missing = Korrixc("build " + dir + "nothing.kxp");
  EXPECT_NE(missing.Status, 0);
  EXPECT_NE(missing.Output.find("cannot read"), std::string::npos) << missing.Output;
  ToolRun damaged = Korrixc("dump " + dir + "bad.kxp -o " + dir + "out.kxp");
  EXPECT_NE(damaged.Status, 0);
  EXPECT_EQ(Files(dir), std::vector<std::string>{"bad.kxp"});
  ToolRun usage = Korrixc("frobnicate");
  EXPECT_NE(usage.Status, 0);
  EXPECT_NE(usage.Output.find("usage: korrixc"), std::string::npos);
}

TEST(Cli, SeveralSourcesAreBuiltBesideThemselvesOrNotAtAll) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "one.kxp") << kGame;
  std::ofstream(dir + "two.kxp") << "<KApplication Caption=\"two\"/>";
  std::ofstream(dir + "three.kxp") << "<KApplication Caption=\"3\" Nonsense=\"1\"/>";
  ToolRun bad = Korrixc("build " + dir + "one.kxp " + dir + "three.kxp " + dir + "two.kxp");
  EXPECT_NE(bad.Status, 0);
  EXPECT_NE(bad.Output.find("three.kxp:1:27: KApplication has no property \"Nonsense\""), std::string::npos) << bad.Output;
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"one.kxp", "three.kxp", "two.kxp"}));
  ToolRun good = Korrixc("build " + dir + "one.kxp " + dir + "two.kxp");
  ASSERT_EQ(good.Status, 0) << good.Output;
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"one.dat", "one.kxp", "three.kxp", "two.dat", "two.kxp"}));
  EXPECT_NE(Korrixc("build " + dir + "one.kxp " + dir + "two.kxp -o " + dir + "x.dat").Status, 0);
}
