// The korrixc program itself: files in, files out, exit status, messages.
#include <dirent.h>

#include <algorithm>
#include <fstream>

#include "authoring_test.h"
#include "process.h"

using namespace kx;

namespace {

// Runs the built korrixc in the current directory; the result carries its exit status and printed
// output.
RunResult Korrixc(const std::vector<std::string>& args) {
  return RunProgram(KORRIX_BINARY_DIR "/korrixc", args, fs::current_path());
}

// Skips names starting with a dot, such as "." and "..", and sorts the rest, so tests can compare
// whole folder listings; an unopenable folder gives an empty list.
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

// Uses the named number Rate for FixedFrameRate, so the dump can show whether the names the source
// gave are kept.
const char kGame[] = R"(<KApplication Caption="cli" FixedFrameRate="Rate">
  <Numbers Rate="50"/>
  <OnLoaded><DefineVariable Name="x"/></OnLoaded>
  <OnUpdate><KExpression><Expression>x = x + App.DeltaTime;</Expression></KExpression></OnUpdate>
</KApplication>)";

}  // namespace

TEST(Cli, BuildDumpAndBuildAgainGiveTheSameFile) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "game.kxp") << kGame;
  // With "-o" and "--listing" the block, its place map and the listing game.lst are all written
  // beside the source.
  RunResult build = Korrixc({"build", dir + "game.kxp", "-o", dir + "game.dat", "--listing"});
  ASSERT_EQ(build.Status, 0) << build.Output;
  EXPECT_NE(FileBytes(dir + "game.lst").find("addr x.Value"), std::string::npos) << FileBytes(dir + "game.lst");
  // korrix reads the place map beside the block, numbers' names and all.
  RunResult run = RunProgram(KORRIX_EXECUTABLE, {"--headless", "--frames", "1", "--fixed-step", "0.02", dir + "game.dat"},
                             fs::current_path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Output.find("place map"), std::string::npos) << run.Output;
  // dump finds the map too, and writes the names the source gave.
  RunResult dump = Korrixc({"dump", dir + "game.dat", "-o", dir + "again.kxp"});
  ASSERT_EQ(dump.Status, 0) << dump.Output;
  EXPECT_NE(FileBytes(dir + "again.kxp").find("FixedFrameRate=\"Rate\""), std::string::npos) << FileBytes(dir + "again.kxp");
  // Without "-o" the block is named after the source with ".dat".
  RunResult rebuild = Korrixc({"build", dir + "again.kxp"});  // output beside it, again.dat
  ASSERT_EQ(rebuild.Status, 0) << rebuild.Output;
  EXPECT_FALSE(FileBytes(dir + "game.dat").empty());
  EXPECT_TRUE(FileBytes(dir + "game.dat") == FileBytes(dir + "again.dat"));
  // Only the first build wrote a listing; each build wrote a block and its place map.
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"again.dat", "again.dat.places", "again.kxp", "game.dat", "game.dat.places", "game.kxp", "game.lst"}));
}

TEST(Cli, ABadSourceFailsWithItsPlaceAndLeavesNoOutput) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "bad.kxp") << "<KApplication>\n  <Content><Modle/></Content>\n</KApplication>\n";
  RunResult run = Korrixc({"build", dir + "bad.kxp", "-o", dir + "bad.dat", "--listing"});
  EXPECT_NE(run.Status, 0);
  // Column 12 is the "<" of "<Modle/>": two spaces plus "<Content>" fill eleven columns.
  EXPECT_NE(run.Output.find("bad.kxp:2:12: unknown element <Modle>"), std::string::npos) << run.Output;
  // A failed build writes no block, no place map and no listing.
  EXPECT_EQ(Files(dir), std::vector<std::string>{"bad.kxp"});

  RunResult missing = Korrixc({"build", dir + "nothing.kxp"});
  EXPECT_NE(missing.Status, 0);
  EXPECT_NE(missing.Output.find("cannot read"), std::string::npos) << missing.Output;
  // A source file is not a block, so dump must fail and write no out.kxp.
  RunResult damaged = Korrixc({"dump", dir + "bad.kxp", "-o", dir + "out.kxp"});
  EXPECT_NE(damaged.Status, 0);
  EXPECT_EQ(Files(dir), std::vector<std::string>{"bad.kxp"});
  RunResult usage = Korrixc({"frobnicate"});
  EXPECT_NE(usage.Status, 0);
  EXPECT_NE(usage.Output.find("usage: korrixc"), std::string::npos);
}

TEST(Cli, SeveralSourcesAreBuiltBesideThemselvesOrNotAtAll) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "one.kxp") << kGame;
  std::ofstream(dir + "two.kxp") << "<KApplication Caption=\"two\"/>";
  std::ofstream(dir + "three.kxp") << "<KApplication Caption=\"3\" Nonsense=\"1\"/>";
  // three.kxp fails, so nothing is written, not even for one.kxp and two.kxp. Column 27:
  // "<KApplication " and "Caption=\"3\" " fill 26 columns.
  RunResult bad = Korrixc({"build", dir + "one.kxp", dir + "three.kxp", dir + "two.kxp"});
  EXPECT_NE(bad.Status, 0);
  EXPECT_NE(bad.Output.find("three.kxp:1:27: KApplication has no property \"Nonsense\""), std::string::npos) << bad.Output;
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"one.kxp", "three.kxp", "two.kxp"}));
  RunResult good = Korrixc({"build", dir + "one.kxp", dir + "two.kxp"});
  ASSERT_EQ(good.Status, 0) << good.Output;
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"one.dat", "one.dat.places", "one.kxp", "three.kxp", "two.dat", "two.dat.places", "two.kxp"}));
  // "-o" with more than one source is refused.
  EXPECT_NE(Korrixc({"build", dir + "one.kxp", dir + "two.kxp", "-o", dir + "x.dat"}).Status, 0);
}

TEST(Cli, EveryMistakeIsPrintedAndWarningsFailOnlyWithWerror) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  std::ofstream(dir + "bad.kxp") << "<KApplication Nope=\"1\">\n  <Content><Modle/></Content>\n</KApplication>\n";
  RunResult bad = Korrixc({"build", dir + "bad.kxp"});
  EXPECT_EQ(bad.Status, 1);
  // Both mistakes are printed in source order, not only the first; "Nope" starts at column 15,
  // after the fourteen columns of "<KApplication ".
  EXPECT_EQ(bad.Output, dir + "bad.kxp:1:15: KApplication has no property \"Nope\"\n" + dir + "bad.kxp:2:12: unknown element <Modle>: no component class has this name\n");

  std::ofstream(dir + "odd.kxp") << "<KApplication Fullscreen=\"7\"/>\n";
  // The column points at the value "7", after the 26 columns of "<KApplication Fullscreen=\"".
  std::string warning = dir + "odd.kxp:1:27: warning: KApplication.Fullscreen: 7 is outside 0..1 (false or true): it is taken as true\n";
  // With "--werror" the same warning fails with status 1 and writes no files; without it the build
  // succeeds and prints it unchanged.
  RunResult strict = Korrixc({"build", dir + "odd.kxp", "--werror"});
  EXPECT_EQ(strict.Status, 1);
  EXPECT_EQ(strict.Output, warning);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"bad.kxp", "odd.kxp"}));
  RunResult lenient = Korrixc({"build", dir + "odd.kxp"});
  EXPECT_EQ(lenient.Status, 0);
  EXPECT_EQ(lenient.Output, warning);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"bad.kxp", "odd.dat", "odd.dat.places", "odd.kxp"}));
}

// The rule a build system reads to remake a block when any file it was made
// from changes: included sources (in a folder whose name needs escaping) and
// binary files, each once.
TEST(Cli, TheDepfileNamesEveryFileTheBlockWasMadeFrom) {
  TempFolder folder;
  std::string dir = folder.Path().string() + "/";
  fs::create_directory(dir + "my parts");
  std::ofstream(dir + "game.kxp") << R"(<KApplication><Content>
    <Include file="my parts/enemies.kxp"/>
    <Mesh><Producers><MeshImport MeshData="rock.bin"/></Producers></Mesh>
  </Content></KApplication>)";
  std::ofstream(dir + "my parts/enemies.kxp") << R"(<Components><Include file="boss.kxp"/>
    <Mesh><Producers><MeshImport MeshData="../rock.bin"/></Producers></Mesh></Components>)";
  std::ofstream(dir + "my parts/boss.kxp") << "<Model Name=\"Boss\"/>";
  std::ofstream(dir + "rock.bin") << "";
  RunResult build = Korrixc({"build", dir + "game.kxp", "-o", dir + "game.dat", "--depfile", dir + "game.d"});
  ASSERT_EQ(build.Status, 0) << build.Output;
  std::string parts = dir + "my\\ parts/";
  // The target comes first, then each source in inclusion order. rock.bin is reached as "rock.bin"
  // and as "../rock.bin" but is listed once, under its canonical path.
  EXPECT_EQ(FileBytes(dir + "game.d"), dir + "game.dat: \\\n  " + dir + "game.kxp \\\n  " + parts + "enemies.kxp \\\n  " +
                                           parts + "boss.kxp \\\n  " + fs::canonical(dir + "rock.bin").string() + "\n");

  // A source that does not build leaves no rule either.
  std::ofstream(dir + "my parts/boss.kxp") << "<Modle/>";
  // The old rule is removed first, so its absence afterwards shows that the failed build wrote
  // none.
  fs::remove(dir + "game.d");
  EXPECT_EQ(Korrixc({"build", dir + "game.kxp", "-o", dir + "game.dat", "--depfile", dir + "game.d"}).Status, 1);
  EXPECT_FALSE(fs::exists(dir + "game.d"));
}
