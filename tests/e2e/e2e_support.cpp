#include "e2e_support.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "korrix-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& folder,
                     const std::string& environment) {
  std::string command = "cd " + Quoted(folder.string()) + " && " + environment + " " + Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " 2>&1";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
  return result;
}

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
  std::string block = WriteProject(app);
  delete app;
  std::ofstream(path, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
}

bool ReadPicture(const fs::path& path, Picture& picture) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.Width = static_cast<int32_t>(image.width);
  picture.Height = static_cast<int32_t>(image.height);
  picture.Rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
