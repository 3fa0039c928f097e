// korrix running project sources: trace lines, sources built in memory, and
// --watch restarting the project after scripted saves.
#include <charconv>
#include <fstream>
#include <sstream>

#include "authoring_test.h"
#include "e2e_support.h"
#include "process.h"

using namespace kx;

namespace {

// The lines of `output` that start with `prefix`, without it.
std::vector<std::string> LinesAfter(const std::string& output, const std::string& prefix) {
  // A line without the prefix is skipped, and a prefix with nothing after it gives an empty
  // string.
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  return lines;
}

// The file is overwritten, and the stream closes at the end of the statement, before any later run
// reads it.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Counts frames in a variable and traces it, with and without a label, from
// the application and from a spawned model (a clone of its template).
const char kTraced[] = R"(<KApplication CustomScreenWidth="64" CustomScreenHeight="48">
  <OnLoaded><DefineVariable Name="N" ValueType="1"/><SpawnModel Model="Ball"/></OnLoaded>
  <OnUpdate><KExpression><Expression>
N.IntValue += 1;
trace(N.IntValue);
if (N.IntValue == 2) trace("half", N.IntValue * 0.25);
</Expression></KExpression></OnUpdate>
  <Content>
    <Model Name="Ball"><OnUpdate><KExpression><Expression>trace('ball', 1.0 / 3);</Expression></KExpression></OnUpdate></Model>
  </Content>
</KApplication>
)";

}  // namespace

// Each frame runs the application's OnUpdate before the model's. The labelled trace fires only in
// frame 2, where 2 * 0.25 gives 0.5. Places are file:line:column of each trace call within
// kTraced.
TEST(RunSource, TraceWritesFramePlaceLabelAndValue) {
  TempFolder folder;
  Write(folder / "game.kxp", kTraced);
  RunResult run = RunKorrix({"--headless", "--frames", "2", "--fixed-step", "0.02", "game.kxp"}, folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(LinesAfter(run.Output, "korrix: trace: "), (std::vector<std::string>{
                                                           "frame 1, game.kxp:5:1: 1",
                                                           "frame 1, game.kxp:9:59: ball = 0.33333334",
                                                           "frame 2, game.kxp:5:1: 2",
                                                           "frame 2, game.kxp:6:22: half = 0.5",
                                                           "frame 2, game.kxp:9:59: ball = 0.33333334",
                                                       }))
      << run.Output;
}

// korrixc build writes the source places beside the block (game.dat.places):
// with them a built block's trace lines read as the source's. Without them,
// or with a map that does not fit the block (said once), the lines name the
// call's place in the tree.
TEST(RunSource, TraceInABuiltBlockNamesTheSourcePlaceFromItsMap) {
  // With the map, the built block gives exactly the source's trace lines. Each damaged map is then
  // tried in turn: empty, cut short by three characters, an extra line appended, and a header line
  // alone.
  TempFolder folder;
  Write(folder / "game.kxp", kTraced);
  ASSERT_EQ(RunProgram(KORRIX_BINARY_DIR "/korrixc", {"build", "game.kxp"}, folder.Path()).Status, 0);
  const std::vector<std::string> args = {"--headless", "--frames", "2", "--fixed-step", "0.02", "game.dat"};
  RunResult run = RunKorrix(args, folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(LinesAfter(run.Output, "korrix: trace: "), (std::vector<std::string>{
                                                           "frame 1, game.kxp:5:1: 1",
                                                           "frame 1, game.kxp:9:59: ball = 0.33333334",
                                                           "frame 2, game.kxp:5:1: 2",
                                                           "frame 2, game.kxp:6:22: half = 0.5",
                                                           "frame 2, game.kxp:9:59: ball = 0.33333334",
                                                       }))
      << run.Output;
  std::string map;
  ASSERT_TRUE(ReadWholeFile((folder / "game.dat.places").string(), map));
  const std::string damaged[] = {"", map.substr(0, map.size() - 3), map + "2\tx\n", "korrix-places 1 5 0\n"};
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    Write(folder / "game.dat.places", text);
    RunResult plain = RunKorrix({"--headless", "--frames", "1", "--fixed-step", "0.02", "game.dat"}, folder.Path());
    ASSERT_EQ(plain.Status, 0) << plain.Output;
    std::vector<std::string> lines = LinesAfter(plain.Output, "korrix: trace: frame 1, ");
    ASSERT_EQ(lines.size(), 2u) << plain.Output;
    // Without a usable map, a place is the class, its event list with index, and the expression
    // index; the frame and value are unchanged.
    EXPECT_TRUE(lines[0].starts_with("TKApplication.OnUpdate[0].Expression[") && lines[0].ends_with("]: 1")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("TModel.OnUpdate[0].Expression[") && lines[1].ends_with("]: 0.33333334")) << lines[1];
    // The warning about the map appears once per run, not once per trace line.
    EXPECT_EQ(LinesAfter(plain.Output, "korrix: warning: ignoring the place map").size(), 1u) << plain.Output;
  }
  // With no map at all, the tree places are used and nothing is warned about.
  fs::remove(folder / "game.dat.places");
  RunResult bare = RunKorrix({"--headless", "--frames", "1", "--fixed-step", "0.02", "game.dat"}, folder.Path());
  EXPECT_EQ(LinesAfter(bare.Output, "korrix: trace: frame 1, TKApplication.OnUpdate[0]").size(), 1u) << bare.Output;
  EXPECT_EQ(bare.Output.find("warning"), std::string::npos) << bare.Output;
}

// Making a model draws a random number; building the source in memory
// makes every model once more, which must not show in the game.
TEST(RunSource, ASourceAndItsBlockDrawTheSameRandomNumbers) {
  TempFolder folder;
  Write(folder / "game.kxp", R"(<KApplication>
  <Content><Model Name="A"/><Model Name="B"/></Content>
  <OnLoaded><KExpression><Expression>trace(randomUnit());</Expression></KExpression></OnLoaded>
</KApplication>
)");
  ASSERT_EQ(RunProgram(KORRIX_BINARY_DIR "/korrixc", {"build", "game.kxp"}, folder.Path()).Status, 0);
  // Runs one frame and returns the text after the last ": " of the single trace line, the drawn
  // number; it returns an empty string when there is none.
  auto traced = [&](const std::string& project) {
    RunResult run = RunKorrix({"--headless", "--frames", "1", "--fixed-step", "0.02", project}, folder.Path());
    EXPECT_EQ(run.Status, 0) << run.Output;
    std::vector<std::string> lines = LinesAfter(run.Output, "korrix: trace: ");
    EXPECT_EQ(lines.size(), 1u) << run.Output;
    return lines.empty() ? std::string() : lines[0].substr(lines[0].rfind(": ") + 2);
  };
  // Two models made, then the third number of the sequence from 0.
  uint32_t seed = 0;
  // Stepping the sequence three times from 0 gives the third number; the two model creations used
  // the first two.
  for (int i = 0; i < 3; i++) seed = seed * 134775813u + 1;
  // The buffer is zeroed and to_chars is given one byte less, so `third` is always a terminated
  // string.
  char third[32] = {};
  std::to_chars(third, third + sizeof third - 1, static_cast<float>(seed * 2.3283064365386963e-10));
  // The block and the source give the same number, so the extra models made by the in-memory build
  // do not advance the game's sequence.
  EXPECT_EQ(traced("game.dat"), third);
  EXPECT_EQ(traced("game.kxp"), third);
}

// A stopped script and a refused file name say where they were written
// when korrix runs the source, and stay as they were for a built block.
TEST(RunSource, RuntimeMessagesNameTheSourcePlace) {
  TempFolder folder;
  Write(folder / "game.kxp", R"(<KApplication>
  <OnLoaded>
    <DefineArray Name="A" Extent1="2"/>
    <File Name="F" FileName="../outside.dat"/>
    <FileAction File="F"/>
  </OnLoaded>
  <OnUpdate><KExpression><Expression>A[5] = 1;</Expression></KExpression></OnUpdate>
</KApplication>
)");
  ASSERT_EQ(RunProgram(KORRIX_BINARY_DIR "/korrixc", {"build", "game.kxp"}, folder.Path()).Status, 0);
  // The file name ../outside.dat is refused, which gives the first message; A[5] on a two-element
  // array stops the code, which gives the second.
  std::vector<std::string> args = {"--headless", "--frames", "1", "--data-dir", "data"};
  auto messages = [&](const std::string& project) {
    std::vector<std::string> all = args;
    all.push_back(project);
    RunResult run = RunKorrix(all, folder.Path());
    EXPECT_EQ(run.Status, 0) << run.Output;
    return LinesAfter(run.Output, "korrix: ");
  };
  // The block with its place map says the same as the source; alone, it
  // names no source place.
  std::vector<std::string> fromSource = messages("game.kxp"), fromMapped = messages("game.dat");
  fs::remove(folder / "game.dat.places");
  std::vector<std::string> fromBlock = messages("game.dat");
  ASSERT_EQ(fromSource.size(), 2u) << ::testing::PrintToString(fromSource);
  ASSERT_EQ(fromBlock.size(), 2u) << ::testing::PrintToString(fromBlock);
  EXPECT_EQ(fromMapped, fromSource);
  EXPECT_TRUE(fromSource[0].starts_with("warning: the data file name \"../outside.dat\" cannot be used")) << fromSource[0];
  EXPECT_TRUE(fromSource[0].ends_with(" (game.kxp:4:5)")) << fromSource[0];
  // Running the source only adds the place: " (game.kxp:4:5)" after the file warning, at the File
  // element, and ", game.kxp:7:43" after the stopped-code message.
  EXPECT_EQ(fromSource[0], fromBlock[0] + " (game.kxp:4:5)");
  EXPECT_TRUE(fromSource[1].starts_with("code stopped: array index outside its extents")) << fromSource[1];
  EXPECT_EQ(fromSource[1], fromBlock[1] + ", game.kxp:7:43");
}

TEST(RunSource, TextInQuotesIsOnlyATraceLabel) {
  // Each case is built on its own, so one case's error does not hide another's.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"x = \"a\";", "a text in quotes can only be the label of trace"},
      {"trace(\"a\");", "a text in quotes can only be the label of trace"},
      {"trace(1, \"a\");", "trace takes 1 argument, not 2"},
      {"sin(\"a\", 1.0);", "sin takes 1 argument, not 2"},
      {"trace(\"a, 1);", "text without its closing quote"},
  };
  for (const auto& [code, message] : cases) {
    std::string source = std::string("<KApplication><OnLoaded><DefineVariable Name=\"x\"/></OnLoaded><OnUpdate><KExpression><Expression>") +
                         code + "</Expression></KExpression></OnUpdate></KApplication>";
    EXPECT_NE(BuildError(source).find(message), std::string::npos) << code << "\n" << BuildError(source);
  }
}

// The same pictures as the block built by the build, and the compiler's
// messages with status 1 for a source with mistakes.
TEST(RunSource, KorrixRunsASourceAsItsBuiltBlock) {
  // The example is rendered for 20 frames from its source and from its built block, and the two
  // screenshots must match byte for byte.
  TempFolder folder;
  std::vector<std::string> common = {"--headless", "--frames", "20", "--fixed-step", "0.02", "--screenshot"};
  auto run = [&](const std::string& shot, const std::string& project) {
    std::vector<std::string> args = common;
    args.push_back((folder / shot).string());
    args.push_back(project);
    return RunKorrix(args, folder.Path());
  };
  RunResult source = run("source.png", KORRIX_SOURCE_DIR "/examples/shapes.kxp");
  ASSERT_EQ(source.Status, 0) << source.Output;
  RunResult block = run("block.png", KORRIX_BINARY_DIR "/examples/shapes.dat");
  ASSERT_EQ(block.Status, 0) << block.Output;
  EXPECT_FALSE(FileBytes(folder / "source.png").empty());
  EXPECT_TRUE(FileBytes(folder / "source.png") == FileBytes(folder / "block.png"));

  // Both mistakes are reported, so the build goes on after the first. Status 1 and the missing
  // screenshot show that no frame was run.
  Write(folder / "bad.kxp", "<KApplication>\n  <Content><Modle/></Content>\n  <Nonsense/>\n</KApplication>\n");
  RunResult bad = run("bad.png", "bad.kxp");
  EXPECT_EQ(bad.Status, 1) << bad.Output;
  EXPECT_EQ(LinesAfter(bad.Output, "bad.kxp:"),
            (std::vector<std::string>{"2:12: unknown element <Modle>: no component class has this name",
                                      "3:3: KApplication has no property <Nonsense>"}))
      << bad.Output;
  EXPECT_FALSE(fs::exists(folder / "bad.png"));
}

namespace {

// A version of the watched game: its clear colour, a trace of a counter
// that starts at 0 with the project, and the file it includes.
std::string WatchedGame(const char* color, const char* label) {
  // Only the colour and the label differ between versions. The include sits inside OnUpdate, so
  // each frame's part trace follows the game's trace.
  return std::string("<KApplication CustomScreenWidth=\"320\" CustomScreenHeight=\"240\" ClearColor=\"") + color +
         "\">\n  <OnLoaded><DefineVariable Name=\"N\" ValueType=\"1\"/></OnLoaded>\n"
         "  <OnUpdate><KExpression><Expression>N.IntValue += 1; trace(\"" + label +
         "\", N.IntValue);</Expression></KExpression>\n    <Include file=\"part.kxp\"/>\n  </OnUpdate>\n</KApplication>\n";
}

std::string Part(int value) {
  return "<KExpression><Expression>trace(\"part\", " + std::to_string(value) + ");</Expression></KExpression>\n";
}

// The colour of the picture's corner pixel.
std::vector<int> Corner(const fs::path& png) {
  Picture p;
  if (!ReadPicture(png, p)) return {};
  return {p.Pixel(0, 0)[0], p.Pixel(0, 0)[1], p.Pixel(0, 0)[2]};
}

}  // namespace

// Saves at known frames: the source (a restart with the state reset), the
// included file, a mistake (the error screen) and a repair (the game again).
TEST(RunSource, WatchRestartsOnEverySaveAndShowsErrorsUntilTheNextGoodOne) {
  // By the expected lines, a save at frame k first shows in frame k+1, and N starts again at 1.
  // Saving only the included file at frame 4 also restarts, as "two = 1" in frame 5 shows.
  TempFolder folder;
  Write(folder / "game.kxp", WatchedGame("0 0 1 1", "one"));
  Write(folder / "part.kxp", Part(1));
  Write(folder / "two.kxp", WatchedGame("0 1 0 1", "two"));
  Write(folder / "part2.kxp", Part(2));
  Write(folder / "broken.kxp", "<KApplication>\n  <Modle/>\n</KApplication>\n");
  Write(folder / "three.kxp", WatchedGame("1 1 1 1", "three"));
  RunResult run = RunKorrix({"--headless", "--watch", "--frames", "10", "--fixed-step", "0.02", "--record", "frames",
                             "--save-at", "2:game.kxp:two.kxp", "--save-at", "4:part.kxp:part2.kxp",
                             "--save-at", "6:game.kxp:broken.kxp", "--save-at", "8:game.kxp:three.kxp", "game.kxp"},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  // Frames 7 and 8 run the broken version, so they have no traces; "three" starts over at 1 in
  // frame 9.
  EXPECT_EQ(LinesAfter(run.Output, "korrix: trace: frame "), (std::vector<std::string>{
                                                                 "1, game.kxp:3:55: one = 1",
                                                                 "1, part.kxp:1:26: part = 1",
                                                                 "2, game.kxp:3:55: one = 2",
                                                                 "2, part.kxp:1:26: part = 1",
                                                                 "3, game.kxp:3:55: two = 1",
                                                                 "3, part.kxp:1:26: part = 1",
                                                                 "4, game.kxp:3:55: two = 2",
                                                                 "4, part.kxp:1:26: part = 1",
                                                                 "5, game.kxp:3:55: two = 1",
                                                                 "5, part.kxp:1:26: part = 2",
                                                                 "6, game.kxp:3:55: two = 2",
                                                                 "6, part.kxp:1:26: part = 2",
                                                                 "9, game.kxp:3:55: three = 1",
                                                                 "9, part.kxp:1:26: part = 2",
                                                                 "10, game.kxp:3:55: three = 2",
                                                                 "10, part.kxp:1:26: part = 2",
                                                             }))
      << run.Output;
  EXPECT_NE(run.Output.find("game.kxp:2:3: KApplication has no property <Modle>"), std::string::npos) << run.Output;
  // One corner per recorded frame, 1 to 10: blue, green, the error screen's background after the
  // broken save, then white.
  const std::vector<std::vector<int>> corners = {
      {0, 0, 255}, {0, 0, 255}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0},
      {0, 255, 0}, {102, 10, 10}, {102, 10, 10}, {255, 255, 255}, {255, 255, 255},
  };
  for (size_t i = 0; i < corners.size(); i++) {
    char name[32];
    // Recorded frames are numbered from 1 with six digits, for example frame-000001.png.
    std::snprintf(name, sizeof name, "frame-%06d.png", static_cast<int>(i + 1));
    EXPECT_EQ(Corner(folder / "frames" / name), corners[i]) << name;
  }
  // The error screen holds text: more than its background.
  Picture error;
  ASSERT_TRUE(ReadPicture(folder / "frames" / "frame-000007.png", error));
  bool lighter = false;
  // A pixel counts as text when its green byte is above 100; the error background's green is 10.
  for (size_t i = 0; i < error.Rgb.size(); i += 3) lighter = lighter || error.Rgb[i + 1] > 100;
  EXPECT_TRUE(lighter);
}

// A restart is a fresh start: the game's random numbers begin where they
// began the first time.
TEST(RunSource, WatchRestartsTheRandomNumbersToo) {
  // OnUpdate draws every frame, so the sequence moves on before the save. After the restart, the
  // OnLoaded draw must still repeat the first draw.
  TempFolder folder;
  const std::string game =
      "<KApplication>\n  <OnLoaded><KExpression><Expression>trace(\"r\", randomUnit());</Expression></KExpression>"
      "</OnLoaded>\n  <OnUpdate><KExpression><Expression>randomUnit();</Expression></KExpression></OnUpdate>\n"
      "</KApplication>\n";
  Write(folder / "game.kxp", game);
  Write(folder / "same.kxp", game);
  RunResult run = RunKorrix({"--headless", "--watch", "--frames", "4", "--fixed-step", "0.02", "--save-at",
                             "2:game.kxp:same.kxp", "game.kxp"},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  std::vector<std::string> draws = LinesAfter(run.Output, "korrix: trace: ");
  ASSERT_EQ(draws.size(), 2u) << run.Output;
  // The text from the first comma on is compared, which drops the frame number, since the two
  // draws come from different frames.
  EXPECT_EQ(draws[0].substr(draws[0].find(',')), draws[1].substr(draws[1].find(','))) << run.Output;
}

// A built block cannot be watched: korrix refuses it with status 2 before running.
TEST(RunSource, WatchNeedsASource) {
  TempFolder folder;
  RunResult run = RunKorrix({"--headless", "--watch", "--frames", "1", KORRIX_BINARY_DIR "/examples/shapes.dat"},
                            folder.Path());
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_NE(run.Output.find("--watch needs a project source"), std::string::npos) << run.Output;
}
