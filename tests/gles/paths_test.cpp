// The examples, the showcase and a fixture of what they draw little of,
// each drawn headless through OpenGL 1.1 and through the OpenGL ES 2
// layer: the two pictures agree within the stated tolerance (at most 0.1%
// of the pixels differ by more than 4 levels in any channel; measured on
// Mesa's llvmpipe, every pixel is within 1 level but for a spark's pixel
// or so). Each case prints what it measured.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "e2e_support.h"
#include "ktest.h"

using namespace kx;

namespace {

constexpr int kLevels = 4;
constexpr double kShare = 0.001;

struct PathCase {
  const char* Name;
  const char* Project;  // under the source tree
  int Frames;
  const char* Input;  // replayed input script, or empty
  bool Figures = true;  // false: the picture is the clear colour alone
};

// Starts a game from the title and fires while flying up.
constexpr const char* kShowcaseRound =
    "30 key down Space\n32 key up Space\n40 key down Space\n45 key down Up\n100 key up Up\n"
    "100 key down Left\n220 key up Left\n";

const PathCase kCases[] = {
    {"bitmaps", "examples/bitmaps.kxp", 20, ""},
    {"library", "examples/library.kxp", 20, "", false},
    {"music", "examples/music.kxp", 20, "", false},
    {"shapes", "examples/shapes.kxp", 20, ""},
    {"spinning", "examples/spinning.kxp", 20, ""},
    {"states", "examples/states.kxp", 20, "", false},
    {"showcase_title", "examples/showcase/showcase.kxp", 40, ""},
    {"showcase_round", "examples/showcase/showcase.kxp", 240, kShowcaseRound},
    {"drawing", "examples/drawing.kxp", 20, ""},
    {"fixture", "tests/gles/drawing_paths.kxp", 3, ""},
};

// Test names and failures show the case by its name.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.Name; }

Picture Draw(const TempFolder& folder, const PathCase& c, bool gles) {
  const std::string shot = gles ? "es.png" : "gl.png";
  std::vector<std::string> args = {"--headless", "--fixed-step", "1/60", "--frames", std::to_string(c.Frames),
                                   "--screenshot", shot};
  if (gles) args.insert(args.begin(), "--gles");
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker's tracer can crash at exit over the threads of Mesa's
  // OpenGL ES driver; these runs compare pictures, not memory.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
  if (*c.Input) {
    std::ofstream(folder / "input.txt") << c.Input;
    args.insert(args.end(), {"--input", "input.txt"});
  }
  args.push_back(std::string(KORRIX_SOURCE_DIR) + "/" + c.Project);
  const RunResult run = RunKorrix(args, folder.Path());
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Output.find("warning"), std::string::npos) << run.Output;
  Picture picture;
  EXPECT_TRUE(ReadPicture(folder / shot, picture)) << shot;
  return picture;
}

int LargestDifference(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int k = 0; k < 3; k++) d = std::max(d, std::abs(a[k] - b[k]));
  return d;
}

struct DrawingPaths : ::testing::TestWithParam<PathCase> {};

}  // namespace

TEST_P(DrawingPaths, AgreeWithinTheTolerance) {
  const PathCase& c = GetParam();
  TempFolder folder;
  const Picture gl11 = Draw(folder, c, false);
  const Picture es2 = Draw(folder, c, true);
  ASSERT_EQ(gl11.Width, es2.Width);
  ASSERT_EQ(gl11.Height, es2.Height);
  ASSERT_GT(gl11.Width, 0);
  int differing = 0, colours = 0, largest = 0;
  for (int y = 0; y < gl11.Height; y++) {
    for (int x = 0; x < gl11.Width; x++) {
      const int difference = LargestDifference(gl11.Pixel(x, y), es2.Pixel(x, y));
      differing += difference > kLevels;
      largest = std::max(largest, difference);
      colours += LargestDifference(gl11.Pixel(x, y), gl11.Pixel(0, 0)) > kLevels;
    }
  }
  const int pixels = gl11.Width * gl11.Height;
  std::printf("%s: %d of %d pixels differ by more than %d levels; the largest difference is %d\n", c.Name,
              differing, pixels, kLevels, largest);
  EXPECT_EQ(colours > pixels / 100, c.Figures) << colours << " pixels differ from the corner's";
  EXPECT_LE(differing, static_cast<int>(pixels * kShare)) << differing << " of " << pixels << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Projects, DrawingPaths, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.Name); });
