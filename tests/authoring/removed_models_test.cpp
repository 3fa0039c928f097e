// Models removed while what they started goes on: a sound played in the
// frame the model goes, and what the model started while it lived.
#include <fstream>

#include "authoring_test.h"
#include "e2e_support.h"
#include "process.h"
#include "wav_samples.h"

using namespace kx;

namespace {

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

// A breaking crate: the clone plays its own sound and is removed in the
// same frame, so it is destroyed before the frame's notes start.
TEST(RemovedModels, ASoundPlayedInTheFrameItsModelGoesIsHeard) {
  TempFolder folder;
  Write(folder / "game.kxp", R"(<KApplication>
  <Content>
    <Model Name="Crate">
      <Definitions><Sound Name="Crack" Length="0.2"/></Definitions>
      <OnUpdate><PlaySound Sound="Crack" NoteNr="69"/><RemoveModel/></OnUpdate>
    </Model>
  </Content>
  <OnLoaded><SpawnModel Model="Crate"/></OnLoaded>
</KApplication>
)");
  RunResult run =
      RunKorrix({"--headless", "--frames", "10", "--fixed-step", "0.02", "--wav", "out.wav", "game.kxp"}, folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  std::vector<int16_t> left = WavLeftSamples(FileBytes(folder / "out.wav"));
  ASSERT_EQ(left.size(), WavFrame(0.2));
  EXPECT_GT(Loudest(left, 0, 0.2), 1000);
}
