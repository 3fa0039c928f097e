// The inspector's keys, the pause and frame steps, and the frame graph's
// samples.
#include <algorithm>
#include <iterator>
#include <utility>

#include "gpu/kgpu.h"
#include "inspect/inspect_local.h"
#include "platform/kplatform.h"

namespace kx {

KInspector Inspector;

namespace {

constexpr int32_t kToggleKey = 123;  // F12
constexpr int32_t kLongStep = 10;

void SetOpen(bool open) {
  Inspector.Open = open;
  // The graph needs the phase times; once on, timing stays on for the run
  // (a profile asked for on the command line is left as it is).
  if (open && !Inspector.Timing) {
    if (!ProfilingOn()) StartProfiling();
    Inspector.Timing = true;
  }
}

void Pause() { Inspector.Paused = true; }
void Resume() {
  Inspector.Paused = false;
  Inspector.StepsLeft = 0;
}
void StepFrames(int32_t frames) {
  Pause();
  Inspector.StepsLeft += frames;
}
TKApplication* RunningApp() { return CoreState.CurrentApplication; }

// What each key does while the overlay is open.
struct KInspectorKey {
  int32_t VirtualKey;
  void (*Act)();
};
const KInspectorKey kKeys[] = {
    {kToggleKey, [] { SetOpen(!Inspector.Open); }},
    {120, [] { Inspector.Paused ? Resume() : Pause(); }},  // F9
    {121, [] { StepFrames(1); }},                         // F10
    {122, [] { StepFrames(kLongStep); }},                 // F11
    {117, [] { NextCategory(RunningApp()); }},            // F6
    {118, [] { StepModel(RunningApp(), -1); }},           // F7
    {119, [] { StepModel(RunningApp(), 1); }},            // F8
};

const KInspectorKey* KeyAction(int32_t virtualKey) {
  for (const KInspectorKey& key : kKeys)
    if (key.VirtualKey == virtualKey && (Inspector.Open || virtualKey == kToggleKey)) return &key;
  return nullptr;
}

bool TakeKey(int32_t virtualKey, bool down) {
  bool& taken = Inspector.KeyTaken[static_cast<size_t>(virtualKey & 255)];
  if (!down) return std::exchange(taken, false);
  const KInspectorKey* key = KeyAction(virtualKey);
  if (!key) return false;
  // A held key repeats its press; only the first one acts.
  if (!taken) key->Act();
  taken = true;
  return true;
}

bool TakeButton(int32_t slot, bool down) {
  if (slot != LeftMouseButtonSlot) return false;
  if (!down) return std::exchange(Inspector.ButtonTaken, false);
  if (!Inspector.Open) return false;
  Inspector.ButtonTaken = true;
  Inspector.PickWanted = true;
  return true;
}

// Which part of the graph each timed phase adds to; render includes the
// OnRender lists and producers run inside the lists that refresh them.
constexpr KFramePart kPhasePart[] = {kScripts, kScripts, kScripts, kModels, kCollisions,
                                     kOther,   kRender,  kOther,   kOther,  kSound};
static_assert(std::size(kPhasePart) == static_cast<size_t>(KProfilePhase::Count));

int64_t PhaseNs(size_t phase) { return ProfileNanoseconds(static_cast<KProfilePhase>(phase)); }

}  // namespace

void ConnectInspector(bool open) {
  InputTap.Key = TakeKey;
  InputTap.Button = TakeButton;
  Inspector.Connected = true;
  if (open) SetOpen(true);
}

void ResetInspector() {
  FreeOverlayResources();
  if (Inspector.Connected) InputTap = KInputTap{};
  Inspector = KInspector{};
}

bool InspectorOpen() { return Inspector.Open; }
bool InspectorPaused() { return Inspector.Paused; }

bool InspectorHolds() {
  if (!Inspector.Paused) return false;
  if (Inspector.StepsLeft == 0) return true;
  Inspector.StepsLeft--;
  return false;
}

void InspectorFrameStarts() {
  if (!Inspector.Timing) return;
  Inspector.FrameStartNs = MonotonicNanoseconds();
  for (size_t i = 0; i < Inspector.PhaseNsAtStart.size(); i++) Inspector.PhaseNsAtStart[i] = PhaseNs(i);
}

void InspectorFrameEnds() {
  if (!Inspector.Timing) return;
  KFrameSample sample;
  float timed = 0;
  for (size_t i = 0; i < Inspector.PhaseNsAtStart.size(); i++) {
    const float seconds = static_cast<float>(PhaseNs(i) - Inspector.PhaseNsAtStart[i]) * 1e-9f;
    sample.Seconds[kPhasePart[i]] += seconds;
    if (kPhasePart[i] != kOther) timed += seconds;
  }
  // The rest of the frame's own time: other phases, the mouse, the clock.
  const float whole = static_cast<float>(MonotonicNanoseconds() - Inspector.FrameStartNs) * 1e-9f;
  sample.Seconds[kOther] = std::max(0.0f, whole - timed);
  Inspector.Samples[static_cast<size_t>(Inspector.NextSample)] = sample;
  Inspector.NextSample = (Inspector.NextSample + 1) % kGraphFrames;
  Inspector.SampleCount = std::min(Inspector.SampleCount + 1, kGraphFrames);
}

void InspectorGameDrawn(TKApplication* app) {
  if (!Inspector.Open) return;
  Inspector.GameDraws = GpuState.RenderStats.FrameDraws;
  KeepPicture();
  DrawOverlay(app);
}

void DrawHeldFrame(TKApplication* app) {
  const KCanvas canvas = WindowCanvas();
  BeginOverlay(canvas);
  DrawPicture();
  EndOverlay();
  if (Inspector.Open) DrawOverlay(app);
}

const char* InspectorKeysHelp() {
  return "Inspector (an overlay over the game; its keys do not reach the game):\n"
         "  F12                 open or close it (--inspect starts with it open)\n"
         "  F9                  pause or resume the game (time stands still while paused)\n"
         "  F10, F11            run one frame, or ten, then pause\n"
         "  F6                  select a model of the next category that has live ones\n"
         "  F7, F8              select the previous or next model of that category\n"
         "  left mouse button   select the model under the cursor\n";
}

}  // namespace kx
