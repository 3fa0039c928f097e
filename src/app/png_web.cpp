// PNG files through stb_image_write (libpng has no build for the web).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "app/app_local.h"

namespace kx {

bool WritePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
              std::string& error) {
  if (stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) return true;
  error = "write failed";
  return false;
}

}  // namespace kx
