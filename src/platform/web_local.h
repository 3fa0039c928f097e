// What the browser backend's files share beyond platform_local.h: the
// functions of the page's JavaScript (platform_web.js) they call.
#pragma once

#include "platform/platform_local.h"

namespace kx {

// One event taken from the page's queue.
enum class KPageEventKind : int32_t { None, KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, FocusLost, FocusGained };

struct KWebLocal {
  int32_t PadCount = 0;  // gamepads seen at the last poll
};
extern KWebLocal WebLocal;

// Applies every key, mouse and focus event the page has queued.
void DrainPageEvents(TKApplication* app);
// Gives the page's sound output what it needs to stay ahead.
void FeedAudioDevice();

extern "C" {
void korrix_web_show_error(const char* text);
void korrix_web_page_size(int32_t* width, int32_t* height);
void korrix_web_open_canvas(const char* caption, int32_t width, int32_t height, int32_t fullscreen);
void korrix_web_cursor_visible(int32_t visible);
void korrix_web_toggle_fullscreen();
// Waits for the next animation frame (or, with 0, only lets the page run).
void korrix_web_next_frame(int32_t display);
// The next queued event: its kind, with the DOM key code in `code` (up to
// `codeSize` bytes) or the drawing-area position in x and y.
int32_t korrix_web_next_event(char* code, int32_t codeSize, int32_t* x, int32_t* y);
// Gamepad `pad`'s axes (6, -1..1; triggers 0..1), buttons in the standard
// layout and whether it is there.
int32_t korrix_web_read_pad(int32_t pad, float* axes, uint32_t* buttons);
int32_t korrix_web_pad_count();
// Frames the sound output can take now (0 while it has not started).
int32_t korrix_web_audio_room();
void korrix_web_audio_open();
void korrix_web_audio_write(const int16_t* samples, int32_t frames);
void korrix_web_audio_close();
}

}  // namespace kx
