// Keys, mouse buttons, the message pump, replayed input and joysticks.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/kapp.h"
#include "ktest.h"
#include "platform/kplatform.h"
#include "process.h"

using namespace kx;

namespace {

// Prepares a headless session for the event tests. It loads the GL library, fills the key map
// before any event is pumped, and then clears whatever an earlier test left behind.
void StartEvents() {
  SetHeadless(true);
  ASSERT_TRUE(LoadGLLibrary());
  FillKeyMap();
  // Drops events still queued from an earlier test, so the first pump here sees only the events
  // this test pushes.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // Every slot of the key table is zeroed, because an earlier test may have ended with keys or
  // buttons still down.
  std::memset(PlatformState.KeyState, 0, sizeof PlatformState.KeyState);
}

// Builds a zero-filled event so that fields such as repeat stay 0, then sets only the type and
// keycode. It queues the event for the next PumpMessages call rather than applying it.
void PushKey(SDL_Keycode key, bool down) {
  SDL_Event event = {};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

// Same as PushKey but for a mouse button. The button's slot in the key table changes only when the
// pump drains the event.
void PushButton(uint8_t button, bool down) {
  SDL_Event event = {};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = button;
  SDL_PushEvent(&event);
}

// File-scope counter, because the callback passed to PumpMessages captures nothing and so cannot
// hold its own count.
int ticks;
// Runs the pump for one tick at most; returns the ticks that ran.
int PumpOnce(TKApplication* app) {
  ticks = 0;
  // The callback counts the tick and returns false once one tick has run, so the pump stops after
  // at most one tick. If the pump ends before calling it, for example on a quit, ticks stays 0.
  PumpMessages([](TKApplication*) { return ++ticks < 1; }, app);
  return ticks;
}

}  // namespace

// Sets one slot of the key table at a time and asks IsKeyDown about every character from 1 to 255.
// Only the characters listed for that slot may read as down. For example, slot 38 (Up in the
// keycode table below) answers to '^' and '&'.
TEST(Keys, CharactersNameKeysThroughTheKeyMap) {
  FillKeyMap();
  std::memset(PlatformState.KeyState, 0, sizeof PlatformState.KeyState);
  struct Case {
    int Slot;
    const char* Down;  // characters that read as down
  } cases[] = {
      {'A', "aA"}, {'7', "7"}, {' ', " "}, {38, "^&"}, {40, "_("}, {37, "<%"}, {39, ">'"},
      {123, "{"},  // left mouse button, shared with F12
      {125, "}"},  {13, "\r"},
  };
  for (const Case& c : cases) {
    // The slot is set alone and cleared again after the scan, so no case sees another case's key.
    PlatformState.KeyState[c.Slot] = 1;
    for (int ch = 1; ch < 256; ch++) {
      // The scan starts at 1 because strchr would find the terminating '\0' for character 0 and
      // wrongly expect it down.
      bool expected = std::strchr(c.Down, ch) != nullptr;
      EXPECT_EQ(IsKeyDown(static_cast<char>(ch)) != 0, expected) << "slot " << c.Slot << " char " << ch;
    }
    PlatformState.KeyState[c.Slot] = 0;
  }
}

// Each keycode and its name must give the same virtual key. The mixed spellings "Z", "ESCAPE",
// "up" and "f12" show that names match whatever their case. Return and the keypad Enter both give
// 13.
TEST(Keys, KeycodesAndNamesGiveVirtualKeys) {
  struct Case {
    SDL_Keycode Keycode;
    const char* Name;
    int32_t VirtualKey;
  } cases[] = {
      {SDLK_a, "a", 65},          {SDLK_z, "Z", 90},           {SDLK_0, "0", 48},
      {SDLK_9, "9", 57},          {SDLK_SPACE, "space", 32},   {SDLK_RETURN, "Enter", 13},
      {SDLK_ESCAPE, "ESCAPE", 27}, {SDLK_LEFT, "Left", 37},    {SDLK_UP, "up", 38},
      {SDLK_RIGHT, "Right", 39},  {SDLK_DOWN, "Down", 40},     {SDLK_F1, "F1", 112},
      {SDLK_F12, "f12", 123},     {SDLK_LSHIFT, "Shift", 16},  {SDLK_RCTRL, "RCtrl", 17},
      {SDLK_LALT, "Alt", 18},     {SDLK_TAB, "Tab", 9},        {SDLK_BACKSPACE, "Backspace", 8},
      {SDLK_KP_5, "Num5", 101},   {SDLK_KP_ENTER, "Return", 13}, {SDLK_MINUS, "-", 189},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyForKeycode(c.Keycode), c.VirtualKey) << c.Name;
    EXPECT_EQ(VirtualKeyByName(c.Name), c.VirtualKey) << c.Name;
  }
  // A keycode without a mapping gives 0 rather than failing.
  EXPECT_EQ(VirtualKeyForKeycode(SDLK_VOLUMEUP), 0);
  // Rejected names all give 0: an empty name, an unknown word, function keys outside F1 to F24's
  // shown range, a number above 255, and hexadecimal.
  for (const char* name : {"", "Nope", "F0", "F25", "256", "0x20"}) EXPECT_EQ(VirtualKeyByName(name), 0) << name;
  // A plain decimal number within range is taken as the virtual key itself.
  EXPECT_EQ(VirtualKeyByName("123"), 123);
}

// All three events are queued before one pump. They must be in the key table when the single tick
// runs: A, F12 (read through '{', slot 123) and the right button (read through '}').
TEST(Pump, EventsAreDrainedIntoTheKeyTableBeforeTheTick) {
  StartEvents();
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  PushKey(SDLK_a, true);
  PushKey(SDLK_F12, true);
  PushButton(SDL_BUTTON_RIGHT, true);
  EXPECT_EQ(PumpOnce(app), 1);
  EXPECT_TRUE(IsKeyDown('a'));
  EXPECT_TRUE(IsKeyDown('{'));
  EXPECT_TRUE(IsKeyDown('}'));

  PushKey(SDLK_a, false);
  PushButton(SDL_BUTTON_RIGHT, false);
  // The left button shares slot 123 with F12, which is still held from the first pump, so only the
  // slot itself is checked below.
  PushButton(SDL_BUTTON_LEFT, true);
  EXPECT_EQ(PumpOnce(app), 1);
  EXPECT_FALSE(IsKeyDown('A'));
  EXPECT_FALSE(IsKeyDown('}'));
  // The slot stays set, since both F12 and the left button that map to it are down.
  EXPECT_TRUE(PlatformState.KeyState[123]);
  delete app;
}

// The Escape press only marks slot 27. With EscapeToQuit at its default, it is the release that
// ends the pump, before the tick callback is called.
TEST(Pump, EscapeQuitsOnReleaseOnlyWhenTheProjectAllowsIt) {
  StartEvents();
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  PushKey(SDLK_ESCAPE, true);
  EXPECT_EQ(PumpOnce(app), 1);
  EXPECT_TRUE(PlatformState.KeyState[27]);
  PushKey(SDLK_ESCAPE, false);
  EXPECT_EQ(PumpOnce(app), 0);  // the quit arrives before any frame runs
  EXPECT_FALSE(PlatformState.KeyState[27]);

  // With quitting on Escape turned off, a press and release in the same pump leave the tick to run
  // normally.
  app->EscapeToQuit = 0;
  PushKey(SDLK_ESCAPE, true);
  PushKey(SDLK_ESCAPE, false);
  EXPECT_EQ(PumpOnce(app), 1);
  delete app;
}

// The script's lines are out of frame order. Each frame's events must be applied before that
// frame's tick: the mouse move (frame 1) before tick 1, the left button (slot 123) before tick 2,
// and Space before tick 3.
TEST(Pump, ReplayedEventsArriveBeforeTheirFrame) {
  StartEvents();
  std::string error;
  std::vector<KInputEvent> events;
  ASSERT_TRUE(ParseInputScript("2 button down left\n1 mouse 10 20\n3 key down Space\n", events, error)) << error;
  SetInputReplay(events);
  // Static because the tick callback is captureless and must still collect one snapshot per tick.
  static std::vector<std::string> seen;
  seen.clear();
  PumpMessages(
      [](TKApplication*) {
        seen.push_back(std::to_string(PlatformState.MouseX) + "," + std::to_string(PlatformState.MouseY) + " " +
                       std::to_string(PlatformState.KeyState[123]) + std::to_string(IsKeyDown(' ')));
        return seen.size() < 3;
      },
      nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"10,20 00", "10,20 10", "10,20 11"}));
  // Ends the replay so that later tests pump live SDL events again.
  SetInputReplay({});
}

// Comment lines, blank lines and a trailing "# ..." are skipped. A key may be given by its number
// (13). The events come back ordered by frame: frame 0 first, though it is written second.
TEST(InputScript, ReadsEventsAndNamesTheBadLine) {
  std::vector<KInputEvent> events;
  std::string error;
  ASSERT_TRUE(ParseInputScript("# start\n\n5 key up 13  # enter\n0 mouse -3 700\n2 button up right\n", events, error));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Frame, 0);
  EXPECT_EQ(events[0].Kind, KInputKind::MouseMove);
  EXPECT_EQ(events[0].X, -3);
  EXPECT_EQ(events[0].Y, 700);
  EXPECT_EQ(events[1].Kind, KInputKind::ButtonUp);
  EXPECT_EQ(events[1].Code, 125);
  EXPECT_EQ(events[2].Frame, 5);
  EXPECT_EQ(events[2].Code, 13);

  for (const char* bad : {"x key down A", "-1 key down A", "3 key press A", "3 key down", "3 key down A B",
                          "3 mouse 1", "3 mouse a b", "3 button down middle", "3 jump", "3 focus away",
                          "3 pads 17", "3 pads -1", "3 pad 16 pov -1", "3 pad 0 button 32 down",
                          "3 pad 0 button 1 press", "3 pad 0 axis 6 0", "3 pad 0 axis 0 nan", "3 pad 0 axis 0 3",
                          "3 pad 0 pov -2", "3 pad 0 trigger 1", "3 step -0.1", "3 step inf", "3 step 0.1s",
                          "3 step 4000"}) {
    events.clear();
    error.clear();
    EXPECT_FALSE(ParseInputScript(std::string("1 key down A\n") + bad + "\n", events, error)) << bad;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }

  // A line of any length is cut short in the message, and bytes that would
  // upset a terminal are not written.
  const std::string huge = "1 key down " + std::string(10 << 20, 'x');
  // The line holds 11 characters of "1 key down " plus 10 << 20 = 10485760 x's, or 10485771 in
  // all. The message must quote only its start and give that length, staying under 200 characters.
  ASSERT_FALSE(ParseInputScript(huge + "\n", events, error));
  EXPECT_LT(error.size(), 200u) << error.substr(0, 300);
  EXPECT_NE(error.find("\"1 key down xxx"), std::string::npos) << error;
  EXPECT_NE(error.find("(10485771 characters)"), std::string::npos) << error;
  // The line carries an ESC byte. The error message must leave that byte out.
  ASSERT_FALSE(ParseInputScript("1 key \x1b[2J\n", events, error));
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
}

// Focus names match whatever their case ("GAINED"). For pad lines, Code holds the pad or the
// count, X holds the button or axis index, and Value holds the axis value or step.
TEST(InputScript, ReadsControllersFocusAndSteps) {
  std::vector<KInputEvent> events;
  std::string error;
  ASSERT_TRUE(ParseInputScript("1 focus lost\n1 focus GAINED\n2 pads 2\n2 pad 1 button 31 down\n"
                               "2 pad 0 axis 5 -0.25\n3 pad 1 pov 90\n3 step 0.016666666666666666\n",
                               events, error))
      << error;
  ASSERT_EQ(events.size(), 7u);
  const KInputKind kinds[] = {KInputKind::FocusLost, KInputKind::FocusGained, KInputKind::PadCount,
                              KInputKind::PadButtonDown, KInputKind::PadAxis, KInputKind::PadPov, KInputKind::Step};
  for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(events[i].Kind, kinds[i]) << i;
  EXPECT_EQ(events[2].Code, 2);
  EXPECT_EQ(events[3].Code, 1);
  EXPECT_EQ(events[3].X, 31);
  EXPECT_EQ(events[4].X, 5);
  EXPECT_EQ(events[4].Value, -0.25);
  // Exact equality: the step must keep its full double precision, since replays use it to set the
  // clock.
  EXPECT_EQ(events[6].Value, 0.016666666666666666);
}

// Replayed controllers answer the queries as plugged-in ones do, and the
// count lets go of the controllers beyond it.
TEST(InputScript, ReplayedControllersAnswerTheQueries) {
  // Events are applied directly, without a pump or app. A button event for pad 1 alone raises
  // JoystickCount to 2, that is, the highest pad index plus one.
  PlatformState.JoystickCount = 0;
  for (const KInputEvent& e : std::vector<KInputEvent>{{1, KInputKind::PadButtonDown, 1, 3, 0},
                                                      {1, KInputKind::PadAxis, 1, 2, 0, 0.5},
                                                      {1, KInputKind::PadPov, 0, 0, 0, 270}})
    ApplyInputEvent(e, nullptr);
  EXPECT_EQ(PlatformState.JoystickCount, 2);
  EXPECT_TRUE(GetJoystickButton(1, 3));
  // Button 3 sets bit 3 of the mask: 1 << 3 = 8.
  EXPECT_EQ(GetJoystickButtons(1), 8u);
  EXPECT_EQ(GetJoystickAxis(1, 2), 0.5f);
  EXPECT_EQ(GetJoystickPov(0), 270.0f);
  ApplyInputEvent({1, KInputKind::PadButtonUp, 1, 3, 0}, nullptr);
  EXPECT_EQ(GetJoystickButtons(1), 0u);
  // Lowering the count to 1 lets go of pad 1, whose axis then reads 0 as an absent pad's does.
  ApplyInputEvent({1, KInputKind::PadCount, 1, 0, 0}, nullptr);
  EXPECT_EQ(PlatformState.JoystickCount, 1);
  EXPECT_EQ(GetJoystickAxis(1, 2), 0.0f);
  ApplyInputEvent({1, KInputKind::PadCount, 0, 0, 0}, nullptr);
  EXPECT_EQ(PlatformState.JoystickCount, 0);
}

// A recording of real events, clock readings and controller changes
// replays to the same input and exactly the same clock readings, however
// awkward the floats.
TEST(InputRecording, ReplaysToTheSameInputAndClock) {
  // Recording starts before the state is reset. The reset replaces the whole platform state, so
  // the key map is filled again afterwards, as StartEvents did.
  StartEvents();
  TempFolder folder;
  const std::string path = (folder / "session.txt").string();
  std::string error;
  ASSERT_TRUE(StartInputRecording(path, error)) << error;
  SetInputReplay({});
  PlatformState = KPlatformState{};
  FillKeyMap();
  // Frame times chosen to test the round trip. They include a tiny value, a repeated value, and
  // large values whose low float bits must survive the text file unchanged.
  static const float kTimes[] = {1e-7f, 0.1f, 0.30000001f, 0.30000001f, 1000.3f, 1000.31f};
  static std::vector<std::string> live;
  live.clear();
  // One string per tick. It holds A and slot 123, the mouse, pad 0's button mask and pad 0's axis
  // 1, so live and replayed ticks can be compared exactly.
  static auto snapshot = [] {
    return std::to_string(IsKeyDown('A')) + std::to_string(IsKeyDown('{')) + " " +
           std::to_string(PlatformState.MouseX) + "," + std::to_string(PlatformState.MouseY) + " " +
           std::to_string(GetJoystickButtons(0)) + " " + std::to_string(GetJoystickAxis(0, 1));
  };
  // Queued before the first pump, so it is recorded at frame 1 ("1 key down A").
  PushKey(SDLK_a, true);
  // A key repeat, static so the captureless callback can push it. It must be left out of the
  // recording: no "repeat" text, and only two key lines in total.
  static SDL_Event repeat = {};
  repeat.type = SDL_KEYDOWN;
  repeat.key.keysym.sym = SDLK_a;
  repeat.key.repeat = 1;
  PumpMessages(
      [](TKApplication*) {
        // The number of snapshots taken so far is this tick's index. Ticks count from 1 in the
        // file, so index k is frame k + 1.
        const size_t frame = live.size();
        RecordFrameTime(kTimes[frame]);
        live.push_back(snapshot());
        // Events pushed during the first tick are drained before the second tick, so they are
        // recorded at frame 2 ("2 mouse 31 7").
        if (frame == 0) {
          SDL_PushEvent(&repeat);
          PushButton(SDL_BUTTON_LEFT, true);
          SDL_Event motion = {};
          motion.type = SDL_MOUSEMOTION;
          motion.motion.x = 31;
          motion.motion.y = 7;
          SDL_PushEvent(&motion);
        }
        // The controller is written straight into the state, as if plugged in, with buttons 0 and
        // 2 down (mask 5) and axis 1 at -0.3. It is seen at frame 4, the tick after this one.
        if (frame == 2) {
          PlatformState.JoystickCount = 1;
          PlatformState.Joysticks[0].NumAxes = 2;
          PlatformState.Joysticks[0].Buttons = 5;
          PlatformState.Joysticks[0].AxisValue[1] = -0.3f;
        }
        // The release is pushed during tick index 3, so it is recorded at frame 5.
        if (frame == 3) PushKey(SDLK_a, false);
        return live.size() < std::size(kTimes);
      },
      nullptr);
  // Ends the recording so the whole file can be read back.
  ASSERT_TRUE(FinishInputRecording());
  PlatformState = KPlatformState{};
  FillKeyMap();

  const std::string text = FileBytes(path);
  EXPECT_EQ(text.find("repeat"), std::string::npos);
  EXPECT_NE(text.find("1 key down A\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2 mouse 31 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("4 pad 0 button 2 down\n"), std::string::npos) << text;
  // The heading, two key lines, a button, a move, four controller lines, six steps.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << text;
  std::vector<KInputEvent> events;
  ASSERT_TRUE(ParseInputScript(text, events, error)) << error;
  SetInputReplay(events);
  // The six step lines hold one clock reading per frame, frames 1 to 6.
  EXPECT_EQ(LastReplayedStepFrame(), 6);
  static std::vector<std::string> replayed;
  static std::vector<float> clock;
  replayed.clear();
  clock.clear();
  // Replays with no live input. Each tick must see the same snapshot as the live run, and
  // ElapsedSeconds must equal kTimes exactly.
  PumpMessages(
      [](TKApplication*) {
        replayed.push_back(snapshot());
        clock.push_back(ElapsedSeconds());
        return replayed.size() < std::size(kTimes);
      },
      nullptr);
  EXPECT_EQ(replayed, live);
  EXPECT_EQ(clock, std::vector<float>(std::begin(kTimes), std::end(kTimes)));
  // Stops the replay, returns to the real clock and resets the state, so later tests start from
  // defaults.
  SetInputReplay({});
  SetManualClock(false);
  PlatformState = KPlatformState{};
}

// The failure must be reported by StartInputRecording itself, with a message. Nothing is left
// recording, and finishing with no recording still reports success.
TEST(InputRecording, AFileThatCannotBeWrittenIsSaidAtTheStart) {
  std::string error;
  EXPECT_FALSE(StartInputRecording("/nonexistent-folder/session.txt", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(InputRecordingActive());
  EXPECT_TRUE(FinishInputRecording());
}

// Mouse moves carry two unsigned 16-bit halves.
TEST(Mouse, MovesAreKeptAsUnsignedHalves) {
  // X = -1 reads as 65535, and Y = 70000 wraps to 70000 - 65536 = 4464.
  ApplyInputEvent({1, KInputKind::MouseMove, 0, -1, 70000}, nullptr);
  EXPECT_EQ(PlatformState.MouseX, 65535);
  EXPECT_EQ(PlatformState.MouseY, 70000 - 65536);
}

// ---------------------------------------------------------------------------
// PlatformState.Joysticks

TEST(Joystick, ScalingOfRawValues) {
  // Axis 0 maps raw 0 to -1 with AxisMin 0 and AxisScale 2/65535. The expected -0.00047 equals
  // 32752 * 2/65535 - 1 = -31/65535, so 32767 and 32752 must give the same value.
  JoystickState state;
  state.AxisMin[0] = 0;
  state.AxisScale[0] = 2.0f / 65535;
  EXPECT_NEAR(JoystickAxisValue(state, 0, 32767), -0.00047f, 0.00001f);
  EXPECT_EQ(JoystickAxisValue(state, 0, 32767), JoystickAxisValue(state, 0, 32752));
  EXPECT_FLOAT_EQ(JoystickAxisValue(state, 0, 0), -1.0f);
  // Axis 1 has no range set in a default JoystickState and reads as -1.
  EXPECT_FLOAT_EQ(JoystickAxisValue(state, 1, 40000), -1.0f);  // no range: -1
  // 0xFFFF and 0x1FFFF read as centred (-1). Other values are hundredths of a degree: 9000 gives
  // 90.
  EXPECT_EQ(JoystickPovValue(0xFFFF), -1.0f);
  EXPECT_EQ(JoystickPovValue(0x1FFFF), -1.0f);
  EXPECT_FLOAT_EQ(JoystickPovValue(9000), 90.0f);
  EXPECT_FLOAT_EQ(JoystickPovValue(31500), 315.0f);
}

// A virtual flight stick with 3 axes, 34 buttons and 1 hat. InitJoysticks must find it before any
// value is set, and PollJoysticks copies the set values into the state.
TEST(Joystick, VirtualDeviceIsEnumeratedAndPolled) {
  StartEvents();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 34, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  InitJoysticks();
  ASSERT_EQ(PlatformState.JoystickCount, 1);
  EXPECT_EQ(PlatformState.Joysticks[0].NumAxes, 3);
  SDL_Joystick* device = SDL_JoystickOpen(index);
  SDL_JoystickSetVirtualAxis(device, 0, -1);
  SDL_JoystickSetVirtualAxis(device, 1, 32767);
  SDL_JoystickSetVirtualAxis(device, 2, -32768);
  SDL_JoystickSetVirtualButton(device, 1, 1);
  SDL_JoystickSetVirtualButton(device, 33, 1);  // beyond the mask
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_RIGHT);
  // Raw -1 must read as the same -0.00047 as in the scaling case, with the full maximum near 1 and
  // the full minimum at -1.
  PollJoysticks();

  EXPECT_NEAR(GetJoystickAxis(0, 0), -0.00047f, 0.00001f);
  EXPECT_NEAR(GetJoystickAxis(0, 1), 1.0f, 0.001f);
  EXPECT_FLOAT_EQ(GetJoystickAxis(0, 2), -1.0f);
  EXPECT_EQ(GetJoystickAxis(0, 3), 0.0f);  // beyond the device's axes
  // The mask holds only bit 1: button 33 sets no bit of its own.
  EXPECT_EQ(PlatformState.Joysticks[0].Buttons, 2u);
  EXPECT_TRUE(GetJoystickButton(0, 1));
  EXPECT_TRUE(GetJoystickButton(0, 33));  // 33 mod 32
  EXPECT_FALSE(GetJoystickButton(0, 0));
  EXPECT_FLOAT_EQ(GetJoystickPov(0), 90.0f);
  SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_CENTERED);
  PollJoysticks();
  EXPECT_EQ(GetJoystickPov(0), -1.0f);

  // Pad -1, pad 1 (only one is plugged in) and pad 16 all read as absent: axis 0, no button, POV
  // -1.
  for (int32_t j : {-1, 1, 16}) {
    EXPECT_EQ(GetJoystickAxis(j, 0), 0.0f);
    EXPECT_FALSE(GetJoystickButton(j, 1));
    EXPECT_EQ(GetJoystickPov(j), -1.0f);
  }
  EXPECT_EQ(GetJoystickAxis(0, -1), 0.0f);

  // Once the device is detached, enumerating again leaves no pads, and pad 0 reads as absent.
  SDL_JoystickClose(device);
  SDL_JoystickDetachVirtual(index);
  InitJoysticks();
  EXPECT_EQ(PlatformState.JoystickCount, 0);
  EXPECT_EQ(GetJoystickPov(0), -1.0f);
}

// SDL's controller axes run LEFTX, LEFTY, RIGHTX, RIGHTY, TRIGGERLEFT, TRIGGERRIGHT, so index 2 is
// the right stick's X and 4 and 5 are the triggers.
TEST(Joystick, GameControllersShareOneLayout) {
  StartEvents();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  // Without a mapping the device is no game controller, and the layout cannot be checked.
  if (!SDL_IsGameController(index)) GTEST_SKIP() << "SDL gives this virtual device no controller mapping";
  InitJoysticks();
  ASSERT_EQ(PlatformState.JoystickCount, 1);
  EXPECT_EQ(PlatformState.Joysticks[0].NumAxes, 6);
  SDL_Joystick* device = SDL_JoystickOpen(index);
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  SDL_JoystickSetVirtualAxis(device, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  SDL_JoystickSetVirtualButton(device, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  PollJoysticks();
  EXPECT_NEAR(GetJoystickAxis(0, 2), 1.0f, 0.001f);
  EXPECT_NEAR(GetJoystickAxis(0, 4), 1.0f, 0.001f);
  // The right trigger rests at raw 0 and reads -1, while the left trigger at raw maximum reads
  // near 1.
  EXPECT_FLOAT_EQ(GetJoystickAxis(0, 5), -1.0f);  // a trigger at rest
  EXPECT_TRUE(GetJoystickButton(0, SDL_CONTROLLER_BUTTON_B));
  // D-pad down and left held together read as 225 degrees.
  EXPECT_FLOAT_EQ(GetJoystickPov(0), 225.0f);
  SDL_JoystickClose(device);
  SDL_JoystickDetachVirtual(index);
  InitJoysticks();
}

// Pads plugged in and out while running: each takes the first free slot,
// keeps it while plugged in, and a pulled one reads as absent.
TEST(Joystick, DevicesComeAndGoWhileRunning) {
  // Devices are attached after InitJoysticks, so only the pump's handling of device events can
  // find them.
  StartEvents();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
  InitJoysticks();
  ASSERT_EQ(PlatformState.JoystickCount, 0);
  // Returns the instance ID, because device indices shift as devices come and go.
  auto attach = [](int buttons) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, buttons, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    return SDL_JoystickGetDeviceInstanceID(index);
  };
  // Looks up the current index of the given instance before detaching it.
  auto detach = [](SDL_JoystickID instance) {
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
  };
  const SDL_JoystickID first = attach(3);
  const SDL_JoystickID second = attach(5);
  PumpOnce(nullptr);
  ASSERT_EQ(PlatformState.JoystickCount, 2);
  EXPECT_EQ(PlatformState.Joysticks[0].NumAxes, 2);

  // The second pad keeps slot 1, so the count stays 2 and slot 0 reads as absent.
  detach(first);
  PumpOnce(nullptr);
  EXPECT_EQ(PlatformState.JoystickCount, 2) << "the second pad keeps its slot";
  EXPECT_EQ(PlatformState.Joysticks[0].NumAxes, 0);
  EXPECT_EQ(GetJoystickAxis(0, 0), 0.0f);
  EXPECT_EQ(GetJoystickPov(0), -1.0f);

  const SDL_JoystickID third = attach(3);
  PumpOnce(nullptr);
  EXPECT_EQ(PlatformState.JoystickCount, 2) << "a new pad fills the free slot";
  EXPECT_EQ(PlatformState.Joysticks[0].NumAxes, 2);
  detach(second);
  detach(third);
  PumpOnce(nullptr);
  EXPECT_EQ(PlatformState.JoystickCount, 0);
}

// Writes a one-line mapping file, with a comment line first, and loads it. SDL must then return
// the mapping by its GUID.
TEST(Joystick, MappingsComeFromAFile) {
  StartEvents();
  const char* kGuid = "03000000aaaa0000bbbb000000000000";
  const std::string path = ::testing::TempDir() + "gamecontrollerdb.txt";
  {
    std::ofstream db(path);
    db << "# a pad of our own\n" << kGuid << ",Test pad,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux,\n";
  }
  LoadControllerMappings(path);
  LoadControllerMappings(path + ".missing");  // adds nothing, says nothing
  char* mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(kGuid));
  ASSERT_NE(mapping, nullptr);
  EXPECT_NE(std::string(mapping).find("Test pad"), std::string::npos) << mapping;
  // SDL allocates the returned mapping string, so it is freed with SDL_free.
  SDL_free(mapping);
}

// A press and release that both arrive between two frames are seen down by
// the next frame and up by the one after; replayed input stays as written.
TEST(Pump, TapsShorterThanAFrameAreSeenByOneFrame) {
  // Press and release arrive in one pump. The first tick must see both A and slot 123 down, and
  // the second tick both up.
  StartEvents();
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  static std::vector<std::string> seen;
  auto record = [](TKApplication*) {
    seen.push_back(std::to_string(IsKeyDown('A')) + std::to_string(IsKeyDown('{')));
    return seen.size() < 2;
  };
  seen.clear();
  PushKey(SDLK_a, true);
  PushKey(SDLK_a, false);
  PushButton(SDL_BUTTON_LEFT, true);
  PushButton(SDL_BUTTON_LEFT, false);
  // Runs until two snapshots are taken, since record returns false once seen holds two.
  PumpMessages(record, app);
  EXPECT_EQ(seen, (std::vector<std::string>{"11", "00"}));

  // A tap whose press a frame has already seen is let go of at once.
  seen.clear();
  PushKey(SDLK_a, true);
  EXPECT_EQ(PumpOnce(app), 1);
  PushKey(SDLK_a, false);
  EXPECT_EQ(PumpOnce(app), 1);
  EXPECT_FALSE(IsKeyDown('A'));

  // Replayed events are applied as written. Down and up in the same frame leave both keys up for
  // every tick.
  std::vector<KInputEvent> events;
  std::string error;
  ASSERT_TRUE(ParseInputScript("1 key down A\n1 key up A\n1 button down left\n1 button up left\n", events, error));
  SetInputReplay(events);
  seen.clear();
  PumpMessages(record, app);
  EXPECT_EQ(seen, (std::vector<std::string>{"00", "00"}));
  SetInputReplay({});
  delete app;
}

// The focus comes and goes with the window's events and replayed lines.
TEST(Pump, TheFocusIsKeptForTheGameToRead) {
  // Window focus events set WindowFocused, and the tick still runs each time.
  StartEvents();
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  for (auto [event, focused] : {std::pair{SDL_WINDOWEVENT_FOCUS_LOST, 0}, {SDL_WINDOWEVENT_FOCUS_GAINED, 1}}) {
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = static_cast<uint8_t>(event);
    SDL_PushEvent(&focus);
    EXPECT_EQ(PumpOnce(app), 1);
    EXPECT_EQ(PlatformState.WindowFocused, focused);
  }
  std::vector<KInputEvent> events;
  std::string error;
  ASSERT_TRUE(ParseInputScript("1 key down Right\n2 focus lost\n3 focus gained\n", events, error)) << error;
  ASSERT_EQ(events.size(), 3u);
  // The events are applied directly. Losing the focus must also release Right (read through '>').
  ApplyInputEvent(events[0], app);
  ApplyInputEvent(events[1], app);
  EXPECT_EQ(PlatformState.WindowFocused, 0);
  EXPECT_FALSE(IsKeyDown('>')) << "losing the focus lets go of the keys";
  ApplyInputEvent(events[2], app);
  EXPECT_EQ(PlatformState.WindowFocused, 1);
  // Only "lost" and "gained" are accepted after "focus".
  EXPECT_FALSE(ParseInputScript("1 focus away\n", events, error));
  delete app;
}

// Releases never arrive for keys held while the window loses the focus.
TEST(Pump, LosingTheFocusLetsGoOfHeldKeysWithoutQuitting) {
  // Right, Escape and the left button are all held before the focus is lost.
  StartEvents();
  TKApplication* app = CreateComponent<TKApplication>();
  app->EscapeToQuit = 1;
  PushKey(SDLK_RIGHT, true);
  PushKey(SDLK_ESCAPE, true);
  PushButton(SDL_BUTTON_LEFT, true);
  EXPECT_EQ(PumpOnce(app), 1);
  EXPECT_TRUE(IsKeyDown('>'));
  EXPECT_TRUE(IsKeyDown('{'));
  // SDL sends releases of the keys it knows held, then the focus loss.
  PushKey(SDLK_ESCAPE, false);
  SDL_Event focus = {};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focus);
  // Even with EscapeToQuit set, an Escape release that comes with the focus loss must not end the
  // pump.
  EXPECT_EQ(PumpOnce(app), 1) << "Escape let go of by the focus loss does not quit";
  EXPECT_FALSE(IsKeyDown('>'));
  EXPECT_FALSE(IsKeyDown('{'));
  EXPECT_FALSE(PlatformState.KeyState[27]);
  delete app;
}

// A replay moves no system cursor: its positions stand in for the cursor's
// even in a window.
TEST(Mouse, ReplayedPositionsStandInForTheCursor) {
  // A real window is made so that GetMousePos has a cursor to read. The replayed position must
  // still be the one reported.
  StartEvents();
  SetHeadless(false);
  int32_t w = 64, h = 48;
  CreateMainWindow(w, h, false, "replay");
  SetInputReplay({{1, KInputKind::MouseMove, 0, 17, 23}});
  // Returns false on the first tick, after frame 1's mouse move has been applied.
  PumpMessages([](TKApplication*) { return false; }, nullptr);
  int32_t x = 0, y = 0;
  GetMousePos(x, y);
  EXPECT_EQ(x, 17);
  EXPECT_EQ(y, 23);
  SetInputReplay({});
  // Closes the window and returns to headless mode for the tests that follow.
  CloseMainWindow();
  SetHeadless(true);
}
