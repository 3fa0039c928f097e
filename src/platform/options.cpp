// The Options dialog's list of sizes and its texts.
#include <algorithm>
#include <string>

#include "platform/platform_local.h"

namespace kx {

// Keeps the resolution table in its order and appends each display size with positive width and
// height that neither the table nor an earlier display size already holds.
std::vector<KResolution> OptionsDialogSizes(const std::vector<KResolution>& displayModes) {
  std::vector<KResolution> sizes(ResolutionTable, ResolutionTable + ResolutionCount);
  std::vector<KResolution> others;
  auto listed = [](const std::vector<KResolution>& list, KResolution size) {
    return std::any_of(list.begin(), list.end(),
                       [&](KResolution s) { return s.Width == size.Width && s.Height == size.Height; });
  };
  for (KResolution size : displayModes)
    if (size.Width > 0 && size.Height > 0 && !listed(sizes, size) && !listed(others, size)) others.push_back(size);
  // Widest first, taller first on a tie: 1920x1080, 2560x1440, 1920x1200 come out as 2560x1440,
  // 1920x1200, 1920x1080.
  std::sort(others.begin(), others.end(), [](KResolution a, KResolution b) {
    return a.Width != b.Width ? a.Width > b.Width : a.Height > b.Height;
  });
  sizes.insert(sizes.end(), others.begin(), others.end());
  return sizes;
}

std::vector<std::string> OptionsDialogEntries(const std::vector<KResolution>& sizes) {
  // Entry 0 is this text whatever sizes[0] holds, so texts and sizes share indices.
  std::vector<std::string> entries = {"Use Desktop resolution"};
  for (size_t i = 1; i < sizes.size(); i++)
    entries.push_back(std::to_string(sizes[i].Width) + "x" + std::to_string(sizes[i].Height));
  return entries;
}

}  // namespace kx
