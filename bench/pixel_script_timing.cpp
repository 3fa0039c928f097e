// The per-pixel script workload (pixel_script.h) timed without Google
// Benchmark, so that the same program runs natively and as WebAssembly
// under node (the web build makes pixel_script_timing.js).
// bench/web_figures.py runs both and prints the ratio. Prints the best of
// 20 passes in nanoseconds per pixel.
#include <chrono>
#include <cstdio>

#include "pixel_script.h"

using namespace kx::bench;

int main() {
  ScriptImage script;
  std::vector<float> image(3 * kPixels);
  double best = 1e30;
  for (int pass = 0; pass < 20; pass++) {
    const auto start = std::chrono::steady_clock::now();
    if (!script.RunImage(image)) {
      std::fprintf(stderr, "the formula did not run a row at a time\n");
      return 1;
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%.3f ns per pixel (r of the last pixel %.4f)\n", best / kPixels, image[3 * kPixels - 3]);
  return 0;
}
