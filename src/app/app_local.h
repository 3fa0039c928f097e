// Application internals: the module's own state, screenshots and recorded
// frames, restarts and stopping.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kapp.h"
#include "platform/kplatform.h"

namespace kx {

// What tells a file's versions apart. A save that replaces the file makes
// a new inode even within the timestamp's resolution.
struct KFileStamp {
  bool Exists = false;
  int64_t Inode = 0, Size = 0, ModifiedNs = 0;
  bool operator==(const KFileStamp&) const = default;
};

// A frame as the driver gives it back: RGBA, bottom row first.
struct KFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgba;
};

// The run's state that only this module reads (RunState has the rest).
struct KRunLocal {
  // The frame loop
  bool SoundStarted = false;
  // Frames shown (what --frames and input scripts count) and frames the
  // game ran: they differ while the inspector holds the game.
  int32_t FramesRun = 0;
  int32_t GameFrames = 0;
  // The clock time the game did not see, held by the inspector, and the
  // clock reading at the latest frame.
  float HeldSeconds = 0;
  float LastTickSeconds = 0;
  float LastAudioTime = 0;
  // --watch: the files the running project was built from, as they were
  std::vector<std::pair<std::string, KFileStamp>> WatchedFiles;
  bool RestartRequested = false;
  // The signal that is stopping the run, 0 until one arrives (written by
  // the signal handler).
  volatile sig_atomic_t StopSignal = 0;
  // The latest frame read back. A screenshot is written from the last one
  // only, so frames are converted when written, not as they are read.
  KFrame LastFrame;
  int32_t RecordedFrames = 0;
};
extern KRunLocal RunLocal;

// The viewport in window pixels, counted from the bottom: the same as the
// viewport unless a full screen scales the drawing area.
KPixelRect ViewportInWindow(const TKApplication* app);

// Starts keeping frames for --screenshot and --record (as the command line
// asks); a frame is read after it is drawn and before the buffers swap.
void StartFrameCapture();
// Writes the screenshot of the last frame, if one was asked for; false
// (with the reason on standard error) when it cannot be written.
bool FinishFrameCapture();
// Writes `rgb` (rows top to bottom, three bytes a pixel) as a PNG file;
// false with `error` when the file cannot be written.
bool WritePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
              std::string& error);

// Asked after every frame (with the number of frames run) when set; true
// ends the frame loop so that the project can be restarted.
extern bool (*RestartWanted)(int32_t frame);
// Sets up a project for the window that is already open (render state,
// viewport, frame rate, cursor), then updates its Content and runs OnLoaded.
void StartReplacement(TKApplication* app);

// Exit status of a run stopped by --time-limit.
constexpr int kTimeLimitStatus = 124;
// SIGINT and SIGTERM (and, with a time limit above 0 seconds, the limit's
// alarm) interrupt the scripts and end the frame loop; a second one ends the
// program at once. Installed when the run starts (over SDL's own handlers):
// reading the project is bounded and needs no interrupting.
void InstallStopHandlers(double timeLimit);
// After the shutdown of a run: closes the input recording (a recording
// not written whole turns status 0 into 1), says why it stopped and ends by the same
// signal, or returns the time limit's status; `status` when nothing stopped it.
int FinishStoppedRun(int status);

}  // namespace kx
