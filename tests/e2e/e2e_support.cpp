/*
 * Helpers shared by the end-to-end tests: they run the korrix executable, build and save
 * applications as blocks, decode PNG screenshots into packed RGB and map scene points to pixel
 * positions.
 */
#include "e2e_support.h"

#include <png.h>

#include <cmath>
#include <fstream>

using namespace kx;

RunResult RunKorrix(const std::vector<std::string>& args, const fs::path& folder, const std::string& environment) {
  return RunProgram(KORRIX_EXECUTABLE, args, folder, environment);
}

TKApplication* NewApplication(int32_t width, int32_t height) {
  TKApplication* app = CreateComponent<TKApplication>();
  app->CustomScreenWidth = width;
  app->CustomScreenHeight = height;
  return app;
}

void WriteBlock(TKApplication* app, const fs::path& path) {
  // The block is taken before the delete, so `app` must not be used by the caller after this call.
  std::string block = WriteProject(app);
  delete app;
  std::ofstream(path, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
}

bool ReadPicture(const fs::path& path, Picture& picture) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format is set after the header is read and before PNG_IMAGE_SIZE, so the buffer is sized
  // for three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  picture.Width = static_cast<int32_t>(image.width);
  picture.Height = static_cast<int32_t>(image.height);
  picture.Rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for packed rows, which is what Picture::Pixel indexes.
  bool ok = png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

Spot ScreenPoint(float x, float y) {
  // With the camera 10 away, halfHeight = tan(22.5°) * 10 ≈ 4.142 and halfWidth ≈ 5.523; e.g. (3,
  // 1) gives x = 400 + 3 / 5.523 * 400 ≈ 617 and y = 300 - 1 / 4.142 * 300 ≈ 227.
  const float halfHeight = std::tan(22.5f * 3.14159265f / 180) * 10, halfWidth = halfHeight * 4 / 3;
  return {static_cast<int>(400 + x / halfWidth * 400), static_cast<int>(300 - y / halfHeight * 300)};
}
