// Inspector internals: its state, the overlay's drawing in window pixels,
// the panels and the model view.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/kcore.h"
#include "inspect/kinspect.h"

namespace kx {

class TModel;
class TFont;

// The parts of a frame the graph shows, stacked from the bottom.
enum KFramePart : uint8_t { kScripts, kModels, kCollisions, kRender, kSound, kOther, kFramePartCount };

struct KFrameSample {
  float Seconds[kFramePartCount] = {};
};

// About four seconds at 60 frames a second.
constexpr int32_t kGraphFrames = 240;

struct KInspector {
  bool Connected = false;
  bool Open = false;
  bool Paused = false;
  int32_t StepsLeft = 0;
  // The frame graph: the latest samples in a ring, and the phase totals
  // and clock when the frame being timed began.
  bool Timing = false;
  std::array<KFrameSample, kGraphFrames> Samples{};
  int32_t SampleCount = 0;
  int32_t NextSample = 0;
  std::array<int64_t, static_cast<size_t>(KProfilePhase::Count)> PhaseNsAtStart{};
  int64_t FrameStartNs = 0;
  int32_t GameDraws = 0;  // draw calls of the game's latest picture
  // A copy of the game's latest picture, drawn while the frame is held.
  uint32_t Picture = 0;
  int32_t PictureWidth = 0;
  int32_t PictureHeight = 0;
  // What belongs to the running application: the selected model (checked
  // against the registry every frame, since removed models are destroyed)
  // and its variables.
  const TKApplication* App = nullptr;
  TModel* Selected = nullptr;
  int32_t SelectedCategory = -1;
  bool PickWanted = false;
  std::vector<TKComponent*> Globals;
  // The run's messages seen so far.
  std::vector<std::string> Messages;
  size_t MessagesSaid = 0;
  // Keys and the left button whose press the inspector took, so that it
  // takes their release as well (and only theirs).
  std::array<bool, 256> KeyTaken{};
  bool ButtonTaken = false;
  TFont* Font = nullptr;
};
extern KInspector Inspector;

// ---------------------------------------------------------------------------
// Drawing in window pixels (x right, y down)

struct KColor {
  float R, G, B, A;
};

// The window and the text size chosen for it.
struct KCanvas {
  int32_t Width = 0;
  int32_t Height = 0;
  float TextSize = 0;   // glyph cell height in pixels
  float CharWidth = 0;  // advance from one character to the next
  float LineHeight = 0;
};

// The canvas for the window as it is now.
KCanvas WindowCanvas();
// Saves the OpenGL state the overlay touches and sets up pixel drawing;
// EndOverlay puts it back.
void BeginOverlay(const KCanvas& canvas);
void EndOverlay();
void FillRect(float x, float y, float w, float h, const KColor& color);
void DrawLine(float x0, float y0, float x1, float y1, const KColor& color);
// One line of text with its top-left corner at (x, y), cut at `columns`
// characters.
void DrawText(const KCanvas& canvas, float x, float y, std::string_view text, const KColor& color, int32_t columns);
// The kept game picture over the whole window.
void DrawPicture();
// Copies the window's picture into the kept texture.
void KeepPicture();
// Releases the font and the texture.
void FreeOverlayResources();

// ---------------------------------------------------------------------------
// Panels and models

// The whole overlay over the current picture.
void DrawOverlay(TKApplication* app);
// Drops the selection when its model has left the registry, and the
// application's variables when the application changed.
void FollowApplication(TKApplication* app);
// Picks the live model whose centre lies nearest the mouse, within reach.
void PickModel(TKApplication* app);
// Steps to the next category that has live models, or to the previous or
// next model of the selected one's category.
void NextCategory(TKApplication* app);
void StepModel(TKApplication* app, int32_t direction);
// The selected model's collision shape as an outline in the game's view.
void DrawSelectedOutline(TKApplication* app);
// Lines describing the selected model.
std::vector<std::string> SelectedModelLines();
// "name = value" for a variable or an array (its first cells).
std::string VariableLine(TKComponent* variable);
// The name of a component as the source gave it, else where it was written.
std::string ShownName(const TKComponent* c);

}  // namespace kx
