// The example projects as the build compiles them: their dumps build back
// to the same bytes, they run headless in the runtime, and one of them
// fused into a game runs on its own.
#include <algorithm>
#include <fstream>

#include "authoring_test.h"
#include "e2e_support.h"

using namespace kx;

namespace {

const std::string kBlocks = KORRIX_BINARY_DIR "/examples/";
const std::string kSources = KORRIX_SOURCE_DIR "/examples/";

struct Rgb {
  uint8_t R, G, B;
};

Rgb CentreOf(const fs::path& png) {
  Picture picture;
  if (!ReadPicture(png, picture)) {
    ADD_FAILURE() << "cannot read " << png;
    return {};
  }
  const uint8_t* p = picture.Pixel(picture.Width / 2, picture.Height / 2);
  return {p[0], p[1], p[2]};
}

void ExpectRgb(Rgb got, Rgb want) {
  EXPECT_EQ(got.R, want.R);
  EXPECT_EQ(got.G, want.G);
  EXPECT_EQ(got.B, want.B);
}

// The centre of the last frame of a headless run of `block`.
Rgb RunAndLook(const std::string& program, const std::vector<std::string>& extra, const TempFolder& folder) {
  std::vector<std::string> args = {"--headless", "--fixed-step", "0.1", "--screenshot", "out.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  RunResult run = RunProgram(program, args, folder.Path());
  EXPECT_EQ(run.Status, 0) << run.Output;
  return CentreOf(folder / "out.png");
}

}  // namespace

TEST(Examples, DumpsOfTheCompiledExamplesBuildBackToTheSameBytes) {
  // The showcase game, in a folder of its own, is the one of full size.
  for (std::string name : {"spinning", "states", "library", "chase", "music", "showcase/showcase"}) {
    SCOPED_TRACE(name);
    std::string block = FileBytes(kBlocks + fs::path(name).filename().string() + ".dat");
    ASSERT_FALSE(block.empty());
    EXPECT_TRUE(DumpAndRebuild(block) == block);
    std::ifstream source(kSources + name + ".kxp");
    std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(BuildProject(kSources + name + ".kxp", text).Block == block);
  }
}

// The checks behind the warnings say nothing about sources that work as meant.
TEST(Examples, TheExamplesBuildWithoutWarnings) {
  for (const char* name : {"spinning", "states", "library", "chase", "shapes", "bitmaps", "drawing", "music", "showcase/showcase"}) {
    SCOPED_TRACE(name);
    std::string path = kSources + name + ".kxp";
    KxcProject project = BuildProject(path, FileBytes(path));
    EXPECT_TRUE(project.Warnings.empty()) << ::testing::PrintToString(project.Warnings);
  }
}

namespace {

// The box of the spinning example as one frame shows it.
struct BoxView {
  int Pixels = 0;                 // pixels that are not background
  int Darkest = 255, Brightest = 0;  // of the box pixels, by red
  double GreenPerRed = 0;         // the script moves the material's green
  std::vector<bool> Covered;
};

BoxView LookAtBox(const fs::path& png) {
  Picture picture;
  BoxView view;
  if (!ReadPicture(png, picture)) {
    ADD_FAILURE() << "cannot read " << png;
    return view;
  }
  double red = 0, green = 0;
  for (int32_t y = 0; y < picture.Height; y++)
    for (int32_t x = 0; x < picture.Width; x++) {
      const uint8_t* p = picture.Pixel(x, y);
      bool box = p[0] > 40;  // the background is (13, 13, 26)
      view.Covered.push_back(box);
      if (!box) continue;
      view.Pixels++;
      view.Darkest = std::min<int>(view.Darkest, p[0]);
      view.Brightest = std::max<int>(view.Brightest, p[0]);
      red += p[0];
      green += p[1];
    }
  view.GreenPerRed = red > 0 ? green / red : 0;
  return view;
}

}  // namespace

TEST(Examples, TheSpinningBoxIsLitTurnsAndChangesColour) {
  TempFolder folder;
  BoxView views[2];
  for (int i = 0; i < 2; i++) {
    RunResult run = RunProgram(KORRIX_EXECUTABLE,
                               {"--headless", "--fixed-step", "0.1", "--frames", i == 0 ? "10" : "20", "--screenshot", "out.png",
                                kBlocks + "spinning.dat"},
                               folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    views[i] = LookAtBox(folder / "out.png");
    SCOPED_TRACE(i);
    EXPECT_GT(views[i].Pixels, 800 * 600 / 10);          // the box is drawn, in the middle
    EXPECT_GT(views[i].Brightest - views[i].Darkest, 60);  // its faces are lit differently
  }
  int moved = 0;
  for (size_t k = 0; k < views[0].Covered.size() && k < views[1].Covered.size(); k++) moved += views[0].Covered[k] != views[1].Covered[k];
  EXPECT_GT(moved, 5000);  // it turned between the two frames
  EXPECT_GT(views[0].GreenPerRed, views[1].GreenPerRed + 0.1);  // 0.5 + 0.4 sin(3 t) at t = 1 and 2
}

// The drawing example's shader colours the sky red by its place across the
// picture, from the vertex shader's output, so a window of another size and
// shape shows the same; its texture, made on the producer stack (blue minus
// a bitmap blue on its left half), is blue on its right half only. The ship,
// spawned after the sky, covers it.
TEST(Examples, TheDrawingShaderKnowsItsPlaceOnThePictureInAnyWindow) {
  TempFolder folder;
  std::string source = FileBytes(kSources + "drawing.kxp");
  const std::string app = "<KApplication ";
  source.replace(source.find(app), app.size(), app + "CustomScreenWidth=\"400\" CustomScreenHeight=\"500\" ");
  std::ofstream(folder / "narrow.kxp") << source;
  for (const std::string& project : {kBlocks + "drawing.dat", (folder / "narrow.kxp").string()}) {
    SCOPED_TRACE(project);
    RunResult run = RunProgram(KORRIX_EXECUTABLE,
                               {"--headless", "--fixed-step", "0.1", "--frames", "2", "--screenshot", "out.png", project},
                               folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(folder / "out.png", picture));
    auto at = [&](double across) { return picture.Pixel(static_cast<int32_t>(picture.Width * across), picture.Height / 2); };
    EXPECT_NEAR(at(0.3)[0], 0.3 * 255, 4);
    EXPECT_NEAR(at(0.7)[0], 0.7 * 255, 4);
    EXPECT_LT(at(0.3)[2], 10);
    EXPECT_GT(at(0.7)[2], 245);
    const uint8_t* ship = at(0.5);
    EXPECT_EQ(ship[0] + ship[1] + ship[2], 3 * 255);
  }
}

TEST(Examples, TheLibraryShowsWhatItsRecursiveFunctionsComputed) {
  TempFolder folder;
  // fib(12) = 144, 5! = 120, 4 * gcd(84, 36) = 48
  ExpectRgb(RunAndLook(KORRIX_EXECUTABLE, {"--frames", "3", kBlocks + "library.dat"}, folder), {144, 120, 48});
}

TEST(Examples, TheStateMachineFollowsTheKeys) {
  TempFolder folder;
  std::ofstream(folder / "keys.txt") << "3 key down Space\n4 key up Space\n"
                                        "8 key down P\n9 key up P\n"
                                        "12 key down R\n13 key up R\n"
                                        "50 key down Enter\n51 key up Enter\n";
  const Rgb title{51, 51, 153}, playing{51, 153, 51}, paused{204, 204, 51}, over{204, 51, 51};
  // Play lasts three seconds: about half a second before the pause, the
  // rest from frame 12, so the game is over from about frame 38.
  const std::pair<int, Rgb> cases[] = {{2, title}, {5, playing}, {10, paused}, {14, playing}, {45, over}, {53, title}};
  for (auto& [frames, colour] : cases) {
    SCOPED_TRACE("frames " + std::to_string(frames));
    ExpectRgb(RunAndLook(KORRIX_EXECUTABLE, {"--frames", std::to_string(frames), "--input", "keys.txt", kBlocks + "states.dat"}, folder),
              colour);
  }
}

// The chase's white marker follows mouseWorld: drawn where the mouse is,
// through the camera the renderer uses.
TEST(Examples, TheChaseMarkerSitsUnderTheMouse) {
  TempFolder folder;
  for (auto [x, y] : {std::pair{400, 150}, std::pair{150, 480}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    std::ofstream(folder / "mouse.txt") << "0 mouse " << x << " " << y << "\n";
    RunResult run = RunProgram(KORRIX_EXECUTABLE, {"--headless", "--fixed-step", "1/60", "--frames", "10", "--input", "mouse.txt",
                                                   "--screenshot", "out.png", kBlocks + "chase.dat"},
                               folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(folder / "out.png", picture));
    // The screenshot's rows run top down, as the mouse's do.
    const uint8_t* under = picture.Pixel(x, y);
    const uint8_t* beside = picture.Pixel(x + 20, y);
    EXPECT_EQ(under[0] + under[1] + under[2], 3 * 255);
    EXPECT_LT(beside[0] + beside[1] + beside[2], 3 * 64);
  }
}

TEST(Examples, AFusedGameRunsOnItsOwn) {
  TempFolder folder;
  std::string korrixc = KORRIX_BINARY_DIR "/korrixc";
  for (const std::string& input : {kSources + "library.kxp", kBlocks + "library.dat"}) {
    SCOPED_TRACE(input);
    RunResult fuse = RunProgram(korrixc, {"fuse", input, "-o", "game", "--runtime", KORRIX_BARE_EXECUTABLE}, folder.Path());
    ASSERT_EQ(fuse.Status, 0) << fuse.Output;
    ExpectRgb(RunAndLook((folder / "game").string(), {"--frames", "3"}, folder), {144, 120, 48});
  }
  // Without --runtime, the runtime beside korrixc is used.
  RunResult fuse = RunProgram(korrixc, {"fuse", kSources + "states.kxp", "-o", "states"}, folder.Path());
  ASSERT_EQ(fuse.Status, 0) << fuse.Output;
  ExpectRgb(RunAndLook((folder / "states").string(), {"--frames", "2"}, folder), {51, 51, 153});
}
