// fuse: a runtime image with a project block appended. The runtime finds
// the block through the marker that ends the image.
#include "korrixc/korrixc.h"

using namespace kx;

std::string FuseGame(const std::string& runtimeImage, const std::string& block) {
  std::string game = runtimeImage + block;
  uint32_t marker = AppendedBlockMarker;
  game.append(reinterpret_cast<const char*>(&marker), sizeof marker);
  return game;
}
