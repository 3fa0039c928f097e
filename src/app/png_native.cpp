// PNG files through libpng.
#include <png.h>

#include "app/app_local.h"

namespace kx {

// Writes an 8-bit RGB buffer with rows of width * 3 bytes and no padding, using libpng's
// simplified API; true on success.
bool WritePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
              std::string& error) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) return true;
  // On failure the error is libpng's own message when it gave one, otherwise a generic text.
  error = image.message[0] ? image.message : "write failed";
  png_image_free(&image);
  return false;
}

}  // namespace kx
