// Inspect: an overlay that shows a running game from the inside, drawn by
// the engine over the game's picture, and the pause and single frame steps
// it controls. The frame loop drives it:
//
//   ConnectInspector(startOpen);          // once a run: takes its keys
//   if (InspectorHolds()) {               // paused, no step asked for
//     DrawHeldFrame(app);                 // the last game picture + overlay
//   } else {
//     InspectorFrameStarts();
//     ... update, draw the game ...
//     InspectorGameDrawn(app);            // keeps the picture, draws the overlay
//     InspectorFrameEnds();               // one sample of the frame graph
//   }
//
// F12 opens and closes it (the only key it takes while closed). Open, it
// takes F9 (pause, resume), F10 (one frame), F11 (ten frames), F6 (next
// category of models), F7 and F8 (previous and next model of it) and the
// left mouse button (picks the model under the cursor). While held the
// game runs nothing: no lists, no clock, no sound, so it sees no jump when
// it resumes. Closed, it draws nothing and changes nothing the game sees.
#pragma once

#include <cstdint>

namespace kx {

class TKApplication;

// Takes the inspector's keys from the input (before the game sees them)
// and opens the overlay when asked.
void ConnectInspector(bool open);
// Closes the overlay and forgets everything it kept (tests; a new run).
void ResetInspector();

bool InspectorOpen();
bool InspectorPaused();
// Whether this frame of the loop is held: paused with no step asked for.
// A step asked for is used up here, and the frame then runs.
bool InspectorHolds();

// Around one frame of the game, for the frame-time graph (nothing happens
// while the overlay has never been open).
void InspectorFrameStarts();
void InspectorFrameEnds();
// After the game's picture is drawn, before it is shown or captured: keeps
// a copy of it and draws the overlay over it, when open.
void InspectorGameDrawn(TKApplication* app);
// Instead of a game frame while held: the kept picture and the overlay.
void DrawHeldFrame(TKApplication* app);

// The keys, for --help and the documentation.
const char* InspectorKeysHelp();

}  // namespace kx
