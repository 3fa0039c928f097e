// Screenshots and recorded frames as PNG files.
#include <cstdio>
#include <filesystem>

#include "app/app_local.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

namespace kx {

namespace {

// The viewport of the back buffer, as large as it is shown; the buffer is
// reused from frame to frame.
bool ReadViewport(const TKApplication* app, KFrame& frame) {
  // Reads the rectangle the viewport occupies in the window, so under a scaled full screen the
  // frame has the shown size rather than the drawing size.
  const KPixelRect shown = ViewportInWindow(app);
  int32_t w = shown.Width, h = shown.Height;
  // An empty or oversized rectangle reads nothing and leaves the frame untouched, so LastFrame
  // keeps the previous picture; the 16384 cap keeps the buffer at most 16384 × 16384 × 4 bytes, 1
  // GiB.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  frame.Width = w;
  frame.Height = h;
  frame.Rgba.resize(static_cast<size_t>(w) * h * 4);
  // Rows of w × 4 bytes are always multiples of 4, so this alignment adds no row padding and the
  // buffer sized above matches what ReadPixels writes.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(shown.X, shown.Y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.Rgba.data());
  return true;
}

// Top row first, without alpha (the clear alpha is always 0, which would
// make every picture transparent).
std::vector<uint8_t> TopDownRgb(const KFrame& frame) {
  const int32_t w = frame.Width, h = frame.Height;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; y++) {
    // OpenGL gives the bottom row first, so output row y takes source row h - 1 - y: with h = 240,
    // row 0 takes the buffer's row 239.
    const uint8_t* source = &frame.Rgba[static_cast<size_t>(h - 1 - y) * w * 4];
    uint8_t* target = &rgb[static_cast<size_t>(y) * w * 3];
    for (int32_t x = 0; x < w; x++) {
      target[3 * x] = source[4 * x];
      target[3 * x + 1] = source[4 * x + 1];
      target[3 * x + 2] = source[4 * x + 2];
    }
  }
  return rgb;
}

bool WriteFrame(const std::string& path, const KFrame& frame, std::string& error) {
  return WritePng(path, frame.Width, frame.Height, TopDownRgb(frame), error);
}

void WriteOrFail(const std::string& path, const KFrame& frame) {
  std::string error;
  if (!WriteFrame(path, frame, error)) FatalError("Cannot write " + path + ": " + error);
}

void RecordFrame(const KFrame& frame) {
  char name[32];
  // The counter is raised before formatting, so the first file is frame-000001.png; %06d grows
  // past six digits rather than cutting them, and 32 bytes hold any int.
  std::snprintf(name, sizeof name, "frame-%06d.png", static_cast<int>(++RunLocal.RecordedFrames));
  WriteOrFail((std::filesystem::path(RunState.CommandLine.Record) / name).string(), frame);
}

void CaptureFrame(TKApplication* app) {
  // A frame that cannot be read records nothing, and the screenshot then uses the last frame that
  // could be.
  if (!ReadViewport(app, RunLocal.LastFrame)) return;
  if (!RunState.CommandLine.Record.empty()) RecordFrame(RunLocal.LastFrame);
}

}  // namespace

void StartFrameCapture() {
  // With neither option the hook stays unset, so no frame is ever read back.
  if (RunState.CommandLine.Screenshot.empty() && RunState.CommandLine.Record.empty()) return;
  if (!RunState.CommandLine.Record.empty()) {
    std::error_code error;
    // The folder is made before the first frame so a bad path fails at start; a folder that
    // already exists is not an error.
    std::filesystem::create_directories(RunState.CommandLine.Record, error);
    if (error) FatalError("Cannot create the folder " + RunState.CommandLine.Record + ": " + error.message());
  }
  FrameCaptureHook = CaptureFrame;
}

bool FinishFrameCapture() {
  // The hook is cleared first, so no later frame is captured even when the screenshot fails.
  FrameCaptureHook = nullptr;
  if (RunState.CommandLine.Screenshot.empty()) return true;
  // Empty pixels mean no ReadViewport call succeeded during the run.
  if (RunLocal.LastFrame.Rgba.empty()) {
    std::fprintf(stderr, "korrix: no frame was drawn, so there is no screenshot\n");
    return false;
  }
  std::string error;
  if (!WriteFrame(RunState.CommandLine.Screenshot, RunLocal.LastFrame, error)) {
    std::fprintf(stderr, "korrix: cannot write %s: %s\n", RunState.CommandLine.Screenshot.c_str(), error.c_str());
    return false;
  }
  // The absolute path is only for the message; if it cannot be formed, the message shows an empty
  // path instead of failing.
  std::error_code ignored;
  std::printf("korrix: screenshot written to %s\n",
              std::filesystem::absolute(RunState.CommandLine.Screenshot, ignored).string().c_str());
  return true;
}

}  // namespace kx
