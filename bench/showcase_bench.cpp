// Starting the showcase game: reading its block and generating all of its
// content (the bitmaps of its content list, then its meshes, as the first
// frame would). The reference is a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bench_copy.h"
#include "bench_window.h"
#include "mesh/kmesh.h"

using namespace kx;

namespace {

const std::string& Block() {
  static const std::string block = [] {
    std::ifstream in(KORRIX_BINARY_DIR "/examples/showcase.dat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return block;
}

void BM_ShowcaseStart(benchmark::State& state) {
  EnsureWindow();
  const std::string& block = Block();
  if (block.empty()) {
    state.SkipWithError("build the examples target first");
    return;
  }
  for (auto _ : state) {
    auto* app = ComponentAs<TKApplication>(
        ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size())));
    CoreState.CurrentApplication = app;
    app->Update();
    for (int32_t i = 0; i < app->Content->Count; i++)
      if (auto* mesh = dynamic_cast<TMesh*>(static_cast<TKComponent*>(app->Content->GetItem(i)))) mesh->Regenerate();
    state.PauseTiming();
    delete app;
    CoreState.CurrentApplication = nullptr;
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(block.size());
}
BENCHMARK(BM_ShowcaseStart)->Unit(benchmark::kMillisecond);

void BM_ShowcaseStart_reference(benchmark::State& state) { CopyBytesReference(state, Block()); }
BENCHMARK(BM_ShowcaseStart_reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
