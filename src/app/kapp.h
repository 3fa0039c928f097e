// App: the program on top of every module. A project's root is a
// TKApplication (declared in core/kcore.h with its states and clock); this
// module runs it:
//
//   TKApplication* app = ComponentAs<TKApplication>(ReadProjectFile(path));
//   CoreState.CurrentApplication = app;
//   RunApplication(app);
//
// Running: KorrixMain is the whole program (command line, project sources,
// RunApplication, exit status). RunApplication opens the window (StartUp),
// updates Content, runs OnLoaded and pumps frames; each FrameTick advances
// the Clock, maps the mouse, runs UpdateStep and renders. Game and audio
// plug in through AppHooks. CommandLine holds the options of the run: with
// FixedStep the clock is manual (frame n at n steps, no pacing), Frames ends
// the run after that many frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/kcore.h"

namespace kx {

// ---------------------------------------------------------------------------
// Running

// Start-up, the Content update, OnLoaded and the main loop. False when the
// Options dialog was cancelled (no window was opened); a dialog that cannot
// be shown starts the game with its stored settings.
bool RunApplication(TKApplication* app);
// Command-line switches, Options dialog, window, render state, viewport,
// frame rate and sound output; false when the Options dialog was cancelled.
bool StartUp(TKApplication* app);
// A run in the window already open, for a program that runs one project
// after another in one context: StartInOpenWindow does what StartUp does
// but open the window (the project's size and full screen are not
// applied); EndInOpenWindow stops its sound and leaves the window open when
// the project is destroyed.
void StartInOpenWindow(TKApplication* app);
void EndInOpenWindow(TKApplication* app);
// "f" sets Fullscreen, then "w" clears it.
void ApplyCommandLineSwitches(TKApplication* app);
// FrameRate from FrameRateStyle, kept within 10..200 (else 60).
void ChooseFrameRate(TKApplication* app);
// Counts frames from the start again (a fixed-step clock back at 0).
void StartFrameClock();
// Sound output for the run, unless switched off: the WAV file of the
// command line, else the audio device, or, headless, silent output whose
// synthesiser still advances with the clock. StopSound ends it.
void StartSound();
void StopSound();
// One frame; false when the project asked to quit or the frame limit is met.
bool FrameTick(TKApplication* app);
void UpdateStep(TKApplication* app);
// MousePosition from the cursor over the viewport of the previous frame.
void UpdateMouse(TKApplication* app);
// Viewport and ActualViewportRatio from the window size and ViewportRatio;
// sets the OpenGL viewport.
void UpdateViewport(TKApplication* app);
// Viewport, camera, clear, light, models, the application's and the current
// state's OnRender, buffer swap.
void RenderFrame(TKApplication* app);
// Called after the frame is drawn and before the buffers are swapped
// (screenshots read the back buffer there).
extern void (*FrameCaptureHook)(TKApplication* app);
// Closes the window and stops sound output, once.
void Shutdown(TKApplication* app);

// What the command line asks for.
struct KCommandLine {
  std::string Switches;  // letters of the single-letter switches, in order
  bool Help = false;
  bool Version = false;
  bool Headless = false;
  bool GLES = false;      // draw through the OpenGL ES 2 layer
  bool Stats = false;     // print the draws per frame at the end
  bool Profile = false;   // print the time of each phase of the frame at the end
  bool Inspect = false;   // start with the inspector overlay open
  int32_t Frames = 0;     // quit after this many frames; 0: no limit
  double FixedStep = 0;   // seconds per frame on a manual clock; 0: real time
  std::string Screenshot; // PNG of the last frame
  std::string Record;     // folder receiving a PNG of every frame
  std::string Wav;        // sound written to this file instead of the device
  std::string Input;      // input script to replay
  std::string RecordInput;  // input script the live session is written to
  std::string DataDir;
  std::string Project;
  double TimeLimit = 0;   // seconds of real time before the run is stopped; 0: none
  bool Watch = false;     // restart the project whenever its source files change
  // Tests of --watch: at frame Frame, Target is saved over with the
  // contents of From (hidden option --save-at N:TARGET:FROM).
  struct KScriptedSave {
    int32_t Frame;
    std::string Target, From;
  };
  std::vector<KScriptedSave> ScriptedSaves;
};

// Reads argv[1..]; false with `error` for an unknown option, a missing or
// bad value, or a second project path.
bool ParseCommandLine(int argc, const char* const* argv, KCommandLine& line, std::string& error);
// The usage text of --help.
std::string UsageText();
// The run's state that others read (app_local.h has the rest).
struct KRunState {
  KCommandLine CommandLine;  // of the current run
};
extern KRunState RunState;
// Puts the run's state back to its start values; it stops and closes
// nothing.
void ResetRunState();
// A single-letter switch is present (case-sensitive).
bool SwitchPresent(char letter);

// Project sources. korrix links the authoring library and fills these in
// before KorrixMain; without them a source is taken for a block.
struct KSourceBuild {
  std::string Block;                  // the project block, when it built
  std::vector<std::string> Messages;  // errors, or warnings, as korrixc prints them
  std::vector<std::string> Files;     // every file read: the source, then its includes
  // Gives the components of the tree read from Block their source places.
  std::function<void(TKComponent* root, KSourcePlaces& places)> Place;
};
struct KSourceHooks {
  bool (*IsSource)(const std::string& bytes);
  // False when the source does not build; Messages say why.
  bool (*Build)(const std::string& path, const std::string& text, KSourceBuild& out);
};
extern KSourceHooks SourceHooks;

// The program: command line, project, run. Returns the exit status.
// `embedded` is the block linked into the executable (a few bytes of
// placeholder when there is none).
int KorrixMain(int argc, const char* const* argv, const uint8_t* embedded, size_t embeddedSize);

// Registers every component class of the program (all modules) and sets
// the application's hooks that this module provides.
void RegisterAllClasses();

}  // namespace kx
