// The Options dialog: full-screen check box, resolution list, OK and Cancel.
//
// A small window of its own, drawn with SDL's software renderer and a
// built-in 5 x 7 font, laid out on the dialog-unit grid of the original
// template (two pixels per unit). Choices are written to the caller's
// variables as they are made, so a cancelled dialog still leaves them.
// The list holds the resolution table, then the other sizes the display
// reports; the window grows to hold the opened list.
#include <algorithm>
#include <cstdio>

#include "platform/sdl_local.h"

namespace kx {

namespace {

// Layout rectangles are in dialog units and become window pixels by this factor (PixelRect), so a
// control at unit (10, 35) sits at pixel (20, 70).
constexpr int kPixelsPerUnit = 2;
constexpr int kDialogWidth = 200 * kPixelsPerUnit;
constexpr int kDialogHeight = 114 * kPixelsPerUnit;
// Each glyph dot is a 2 x 2 pixel square; five dots plus one of spacing make a 12-pixel cell, and
// seven rows make text 14 pixels high.
constexpr int kGlyphScale = 2;
constexpr int kCellWidth = 6 * kGlyphScale;
constexpr int kTextHeight = 7 * kGlyphScale;
// Each opened-list row is 20 pixels high, and the rows are stacked directly below the closed box.
constexpr int kEntryHeight = 10 * kPixelsPerUnit;  // the opened list fits the dialog

// Glyphs of the characters the dialog shows, seven rows of five pixels.
struct KGlyph {
  char Character;
  const char* Rows[7];
};

// A character with no row here still takes up a cell but draws nothing, because DrawText finds no
// glyph for it.
constexpr KGlyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'k', {"#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # "}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#   #", "#### ", "#    "}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #   ", " #   ", "###  ", " #   ", " #   ", " #  #", "  ## "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
};

// A control of the template: id, text, rectangle in dialog units.
struct KControl {
  int Id;
  const char* Text;
  int X, Y, Width, Height;
};

// kOk and kCancel double as KDialogState::Result values, so a click or key stores the id itself.
enum KControlId { kOk = 1, kCancel = 2, kResolutionLabel = 4, kResolutionList = 100, kFullscreenBox = 101 };

// Rectangles are in dialog units; the list's rectangle is the closed box only, and its entries are
// placed by EntryRect.
constexpr KControl kControls[] = {
    {kFullscreenBox, "Fullscreen", 10, 10, 80, 10},
    {kResolutionLabel, "Resolution", 10, 25, 39, 8},
    {kResolutionList, "", 10, 35, 138, 12},
    {kOk, "&OK", 90, 95, 50, 14},
    {kCancel, "&Cancel", 144, 95, 50, 14},
};

SDL_Rect PixelRect(const KControl& c) {
  return {c.X * kPixelsPerUnit, c.Y * kPixelsPerUnit, c.Width * kPixelsPerUnit, c.Height * kPixelsPerUnit};
}

// An id not found in kControls yields the first control instead of failing.
const KControl& FindControl(int id) {
  for (const KControl& c : kControls)
    if (c.Id == id) return c;
  return kControls[0];
}

bool Inside(const SDL_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// The opened list hangs below the closed box, one row per entry.
SDL_Rect EntryRect(int index) {
  // With the box at pixel y 70 and height 24, entry 0 starts at y 94 and entry 3 at y 154.
  SDL_Rect box = PixelRect(FindControl(kResolutionList));
  return {box.x, box.y + box.h + index * kEntryHeight, box.w, kEntryHeight};
}

// Holds references to the caller's choices and to the sizes, so every selection lands in the
// caller's variables at once; it must not outlive RunOptionsDialog's locals.
struct KDialogState {
  uint8_t& ScreenMode;
  uint8_t& Fullscreen;
  KResolution& DisplaySize;
  const std::vector<KResolution>& Sizes;
  int Selected = -1;  // the list entry shown, -1 for none
  bool ListOpen = false;
  int Result = 0;  // 1 OK, 2 Cancel or closed
};

// A table entry is the ScreenMode; a size beyond the table is the display
// size, which then overrides the table.
void Select(KDialogState& state, int index) {
  state.Selected = index;
  if (index < ResolutionCount) {
    state.ScreenMode = static_cast<uint8_t>(index);
    state.DisplaySize = {0, 0};
  } else {
    // Only DisplaySize changes here; ScreenMode keeps its earlier table index.
    state.DisplaySize = state.Sizes[index];
  }
}

// A ScreenMode outside the table, with no display size, selects no entry.
int InitialSelection(const KDialogState& state) {
  // A display size matching an entry beyond the table takes precedence over ScreenMode; a cleared
  // 0 x 0 size matches none, since those entries all have positive sizes.
  for (size_t i = ResolutionCount; i < state.Sizes.size(); i++)
    if (state.Sizes[i].Width == state.DisplaySize.Width && state.Sizes[i].Height == state.DisplaySize.Height)
      return static_cast<int>(i);
  return state.ScreenMode < ResolutionCount ? state.ScreenMode : -1;
}

void DrawGlyph(SDL_Renderer* r, const KGlyph& g, int x, int y) {
  for (int row = 0; row < 7; row++)
    for (int col = 0; col < 5; col++)
      if (g.Rows[row][col] == '#') {
        SDL_Rect dot = {x + col * kGlyphScale, y + row * kGlyphScale, kGlyphScale, kGlyphScale};
        SDL_RenderFillRect(r, &dot);
      }
}

// Draws `text` with its top-left at (x, y); '&' underlines the next letter.
void DrawText(SDL_Renderer* r, const char* text, int x, int y) {
  bool underline = false;
  // '&' draws nothing and takes no cell; the character after it is underlined one pixel below the
  // glyph, at y + 15.
  for (; *text; text++) {
    if (*text == '&') {
      underline = true;
      continue;
    }
    for (const KGlyph& g : kGlyphs)
      if (g.Character == *text) DrawGlyph(r, g, x, y);
    if (underline) {
      SDL_Rect line = {x, y + kTextHeight + 1, 5 * kGlyphScale, 1};
      SDL_RenderFillRect(r, &line);
      underline = false;
    }
    x += kCellWidth;
  }
}

int TextWidth(const char* text) {
  int n = 0;
  // Counts cells the way DrawText advances, so "&OK" measures 2 cells, 24 pixels.
  for (; *text; text++) n += *text != '&';
  return n * kCellWidth;
}

void DrawFrame(SDL_Renderer* r, const SDL_Rect& rect, bool filled) {
  // Light grey fill for buttons and the selected list row, white for boxes; the black outline
  // colour is left set, and the glyphs and tick marks drawn next rely on it.
  SDL_SetRenderDrawColor(r, filled ? 225 : 255, filled ? 225 : 255, filled ? 225 : 255, 255);
  SDL_RenderFillRect(r, &rect);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderDrawRect(r, &rect);
}

void DrawCheckBox(SDL_Renderer* r, const KDialogState& state) {
  SDL_Rect area = PixelRect(FindControl(kFullscreenBox));
  // A 14-pixel box centred vertically in the 20-pixel control, which puts it 3 pixels below the
  // control's top.
  SDL_Rect box = {area.x, area.y + (area.h - 14) / 2, 14, 14};
  DrawFrame(r, box, false);
  if (state.Fullscreen) {
    // The two strokes of the tick, drawn in the black that DrawFrame left set.
    SDL_RenderDrawLine(r, box.x + 3, box.y + 7, box.x + 6, box.y + 10);
    SDL_RenderDrawLine(r, box.x + 6, box.y + 10, box.x + 11, box.y + 3);
  }
  DrawText(r, FindControl(kFullscreenBox).Text, box.x + 20, area.y + (area.h - kTextHeight) / 2);
}

void DrawResolutionList(SDL_Renderer* r, const KDialogState& state, const std::vector<std::string>& entries) {
  SDL_Rect box = PixelRect(FindControl(kResolutionList));
  DrawFrame(r, box, false);
  const int selected = state.Selected;
  // The closed box shows the selected entry's text, or nothing when the selection is -1.
  if (selected >= 0) DrawText(r, entries[selected].c_str(), box.x + 4, box.y + (box.h - kTextHeight) / 2);
  // Five shrinking horizontal lines form the down-pointing arrow at the box's right end.
  for (int i = 0; i < 5; i++) SDL_RenderDrawLine(r, box.x + box.w - 16 + i, box.y + 9 + i, box.x + box.w - 8 - i, box.y + 9 + i);
  if (!state.ListOpen) return;
  // The opened list draws every entry with no scrolling; RunOptionsDialog sizes the window so that
  // the last row fits.
  for (size_t i = 0; i < entries.size(); i++) {
    SDL_Rect row = EntryRect(static_cast<int>(i));
    DrawFrame(r, row, static_cast<int>(i) == selected);
    DrawText(r, entries[i].c_str(), row.x + 4, row.y + (row.h - kTextHeight) / 2);
  }
}

void DrawDialog(SDL_Renderer* r, const KDialogState& state, const std::vector<std::string>& entries) {
  // Everything is redrawn from scratch each time, so the state alone decides what shows.
  SDL_SetRenderDrawColor(r, 240, 240, 240, 255);
  SDL_RenderClear(r);
  DrawCheckBox(r, state);
  const KControl& label = FindControl(kResolutionLabel);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  DrawText(r, label.Text, label.X * kPixelsPerUnit, label.Y * kPixelsPerUnit);
  for (int id : {kOk, kCancel}) {
    SDL_Rect button = PixelRect(FindControl(id));
    DrawFrame(r, button, true);
    // Centres the text: in a 100-pixel button, "&OK" (24 pixels) starts 38 pixels in.
    DrawText(r, FindControl(id).Text, button.x + (button.w - TextWidth(FindControl(id).Text)) / 2,
             button.y + (button.h - kTextHeight) / 2);
  }
  DrawResolutionList(r, state, entries);
  SDL_RenderPresent(r);
}

// Any non-zero value counts as true; the box then shows the new value.
void FlipFullscreen(KDialogState& state) { state.Fullscreen = state.Fullscreen ? 0 : 1; }

void Click(KDialogState& state, int x, int y, int entryCount) {
  // While the list is open any click closes it; a click outside every row closes it without
  // changing the selection, and controls beneath the list get no click.
  if (state.ListOpen) {
    for (int i = 0; i < entryCount; i++)
      if (Inside(EntryRect(i), x, y)) Select(state, i);
    state.ListOpen = false;
    return;
  }
  // Only one control reacts, checked in this order; clicks on the label or on empty space do
  // nothing.
  if (Inside(PixelRect(FindControl(kResolutionList)), x, y)) state.ListOpen = true;
  else if (Inside(PixelRect(FindControl(kFullscreenBox)), x, y)) FlipFullscreen(state);
  else if (Inside(PixelRect(FindControl(kOk)), x, y)) state.Result = kOk;
  else if (Inside(PixelRect(FindControl(kCancel)), x, y)) state.Result = kCancel;
}

void Key(KDialogState& state, SDL_Keycode key, int entryCount) {
  // Up stops at the first entry and does nothing with no selection; Down from no selection picks
  // entry 0 and stops at the last.
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) state.Result = kOk;
  else if (key == SDLK_ESCAPE) state.Result = kCancel;
  else if (key == SDLK_SPACE) FlipFullscreen(state);
  else if (key == SDLK_UP && state.Selected > 0) Select(state, state.Selected - 1);
  else if (key == SDLK_DOWN && state.Selected + 1 < entryCount) Select(state, state.Selected + 1);
}

void HandleDialogEvent(KDialogState& state, const SDL_Event& event, int entryCount) {
  // Closing the window or quitting counts as Cancel; apart from that, only left-button presses and
  // key presses have any effect.
  if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
    state.Result = kCancel;
  else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
    Click(state, event.button.x, event.button.y, entryCount);
  else if (event.type == SDL_KEYDOWN)
    Key(state, event.key.keysym.sym, entryCount);
}

KOptionsResult DialogUnavailable() {
  // Reports SDL's last error; the caller's choices stay untouched because nothing has been
  // selected yet.
  std::fprintf(stderr, "korrix: cannot show the Options dialog (%s); starting with the stored settings\n",
               SDL_GetError());
  return KOptionsResult::Unavailable;
}

}  // namespace

// Exposes the layout in window pixels, from the same rectangles that the drawing and the hit tests
// use.
SDL_Rect OptionsControlRect(int controlId) { return PixelRect(FindControl(controlId)); }

SDL_Rect OptionsEntryRect(int index) { return EntryRect(index); }

std::vector<KResolution> DisplayModeSizes() {
  std::vector<KResolution> sizes;
  SDL_DisplayMode mode;
  // Only display 0's modes are read; sizes beyond int16_t's range are dropped so the casts below
  // cannot wrap.
  for (int i = 0; i < SDL_GetNumDisplayModes(0); i++)
    if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w <= 32767 && mode.h <= 32767)
      sizes.push_back({static_cast<int16_t>(mode.w), static_cast<int16_t>(mode.h)});
  return sizes;
}

KOptionsResult RunOptionsDialog(uint8_t& screenMode, uint8_t& fullscreen, KResolution& displaySize,
                                const std::vector<KResolution>* displayModes) {
  // Video must be started before display modes can be queried or a window created.
  if (!StartVideo()) return DialogUnavailable();
  const std::vector<KResolution> sizes = OptionsDialogSizes(displayModes ? *displayModes : DisplayModeSizes());
  const int count = static_cast<int>(sizes.size());
  // The window grows to hold the opened list: with 6 entries the last row ends at y 214, under the
  // 228-pixel default; with 10 it ends at 294, giving a 298-pixel window.
  const SDL_Rect lastEntry = EntryRect(count - 1);
  const SDL_Rect desktop = DesktopRect();
  SDL_Window* window = SDL_CreateWindow("Options", desktop.x + desktop.w / 2 - 104, desktop.y + desktop.h / 2 - 60,
                                        kDialogWidth, std::max(kDialogHeight, lastEntry.y + lastEntry.h + 4), 0);
  // Uses a software renderer; if either creation fails, anything already created is destroyed and
  // the dialog is reported unavailable.
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    if (window) SDL_DestroyWindow(window);
    return DialogUnavailable();
  }
  const std::vector<std::string> entries = OptionsDialogEntries(sizes);
  KDialogState state{screenMode, fullscreen, displaySize, sizes};
  // Starts on the caller's stored setting, which may select no entry.
  state.Selected = InitialSelection(state);
  // Redraws before each wait, so the first frame appears before any event and each handled event
  // shows at once.
  while (state.Result == 0) {
    DrawDialog(renderer, state, entries);
    SDL_Event event;
    if (SDL_WaitEvent(&event)) HandleDialogEvent(state, event, count);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  // Closing the window counts as Cancelled, but selections made before that remain in the caller's
  // variables.
  return state.Result == kOk ? KOptionsResult::Accepted : KOptionsResult::Cancelled;
}

}  // namespace kx
