// The overlay's panels: the frame graph and the counts, the variables,
// the selected model and the run's messages, laid out for the window.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "audio/kaudio.h"
#include "game/kgame.h"
#include "inspect/inspect_local.h"
#include "platform/kplatform.h"

namespace kx {

namespace {

constexpr KColor kPanel = {0.03f, 0.04f, 0.08f, 0.86f};
constexpr KColor kText = {0.92f, 0.95f, 1, 1};
constexpr KColor kTitle = {1, 0.82f, 0.3f, 1};
constexpr KColor kDim = {0.6f, 0.66f, 0.75f, 1};
constexpr KColor kWarning = {1, 0.6f, 0.45f, 1};
constexpr KColor kGraphGround = {0.1f, 0.12f, 0.2f, 1};
constexpr KColor kBudget = {1, 0.3f, 0.3f, 1};
// Indexed by frame part, in the same order as kPartNames below: scripts, models, collide, render,
// sound, other.
constexpr KColor kPartColors[kFramePartCount] = {
    {0.3f, 0.7f, 1, 1}, {0.4f, 1, 0.5f, 1}, {1, 0.85f, 0.2f, 1}, {0.85f, 0.4f, 1, 1}, {1, 0.55f, 0.2f, 1},
    {0.55f, 0.55f, 0.6f, 1},
};
constexpr const char* kPartNames[kFramePartCount] = {"scripts", "models", "collide", "render", "sound", "other"};

struct KRow {
  std::string Text;
  KColor Color = kText;
};

// Where a panel goes: its column and the space left there.
struct KArea {
  // Bottom is the lowest y a panel may reach; Y moves down as panels are placed.
  float X, Y, Width, Bottom;
};

// Text size 20 gives an 8-pixel pad.
float Pad(const KCanvas& canvas) { return canvas.TextSize * 0.4f; }
int32_t Columns(const KCanvas& canvas, float width) {
  // Characters that fit between the pads: width 400, pad 8 and char width 11.2 give 384 / 11.2, so
  // 34 columns.
  return static_cast<int32_t>((width - 2 * Pad(canvas)) / canvas.CharWidth);
}

// A titled panel of rows at the top of `area`, as many rows as fit; the
// area shrinks by what it took.
void DrawPanel(const KCanvas& canvas, KArea& area, const std::string& title, const std::vector<KRow>& rows) {
  const float pad = Pad(canvas), room = area.Bottom - area.Y - 2 * pad;
  // One line goes to the title, so rows that fit are the lines of room minus one; with fewer than
  // one the panel is not drawn and the area is left unchanged.
  const int32_t fit = static_cast<int32_t>(room / canvas.LineHeight) - 1;
  if (fit < 1) return;
  const int32_t shown = std::min(fit, static_cast<int32_t>(rows.size()));
  // Three shown rows with line height 21 and pad 8 give 4 * 21 + 16 = 100 pixels.
  const float height = static_cast<float>(shown + 1) * canvas.LineHeight + 2 * pad;
  FillRect(area.X, area.Y, area.Width, height, kPanel);
  const int32_t columns = Columns(canvas, area.Width);
  DrawText(canvas, area.X + pad, area.Y + pad, title, kTitle, columns);
  for (int32_t i = 0; i < shown; i++)
    DrawText(canvas, area.X + pad, area.Y + pad + static_cast<float>(i + 1) * canvas.LineHeight, rows[i].Text,
             rows[i].Color, columns);
  area.Y += height + pad;
}

// The samples, oldest first, as stacked bars; the top is twice the budget.
void DrawGraph(float x, float y, float w, float h, float budget) {
  FillRect(x, y, w, h, kGraphGround);
  // The graph's full height stands for twice the budget, so the red line at mid height is the
  // budget; at 60 fps a bar reaching the top took 33.3 ms.
  const float barWidth = w / kGraphFrames, scale = h / (2 * budget);
  for (int32_t k = 0; k < Inspector.SampleCount; k++) {
    // Oldest first: the start is NextSample minus SampleCount, and adding kGraphFrames keeps the
    // remainder non-negative. Bars are right-aligned, the newest touching the right edge.
    const int32_t at = (Inspector.NextSample - Inspector.SampleCount + k + kGraphFrames) % kGraphFrames;
    const KFrameSample& sample = Inspector.Samples[static_cast<size_t>(at)];
    float base = y + h;
    const float left = x + w - static_cast<float>(Inspector.SampleCount - k) * barWidth;
    for (int part = 0; part < kFramePartCount; part++) {
      // Each part is clipped to the height still free, so a stacked bar never passes the graph's
      // top.
      const float height = std::min(sample.Seconds[part] * scale, base - y);
      FillRect(left, base - height, std::max(barWidth, 1.0f), height, kPartColors[part]);
      base -= height;
    }
  }
  FillRect(x, y + h / 2 - 1, w, 2, kBudget);
}

// One row naming the graph's colours, each name in its own colour.
void DrawLegend(const KCanvas& canvas, float x, float y, int32_t columns) {
  int32_t used = 0;
  for (int part = 0; part < kFramePartCount; part++) {
    const std::string name = kPartNames[part];
    // Each name starts one space after the previous one, with fewer columns left; once none are
    // left DrawText draws nothing.
    DrawText(canvas, x + static_cast<float>(used) * canvas.CharWidth, y, name, kPartColors[part], columns - used);
    used += static_cast<int32_t>(name.size()) + 1;
  }
}

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  return text;
}

// The heap in use (the engine's and the OpenGL driver's) and the pages
// the process holds.
std::string MemoryText() {
  std::string text;
#if defined(__GLIBC__)
  // mallinfo2 exists only with glibc; uordblks counts the bytes in allocated blocks.
  text = "heap " + Megabytes(static_cast<double>(mallinfo2().uordblks));
#endif
  long pages = 0, resident = 0;
  // The second field of /proc/self/statm is resident pages, counted here as 4096 bytes each; where
  // the file cannot be opened or read the figure is left out.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) == 2)
      text += (text.empty() ? "" : "  ") + std::string("resident ") + Megabytes(static_cast<double>(resident) * 4096);
    std::fclose(statm);
  }
  return text.empty() ? "memory unknown" : text;
}

int32_t VoicesPlaying() {
  // Synth's voices are read only while SynthLock is held.
  std::lock_guard<std::mutex> guard(SynthLock);
  int32_t playing = 0;
  for (const SynthVoice& voice : Synth.Voices) playing += voice.Active ? 1 : 0;
  return playing;
}

std::string ModelCounts(const TKApplication* app) {
  if (!app->Models) return "models 0";
  int32_t total = 0;
  std::string each;
  for (int32_t c = 0; c < app->Models->Categories->Count; c++) {
    const int32_t n = app->Models->Categories->At<TKArrayList>(c)->Count;
    total += n;
    // Only non-empty categories appear in the breakdown, as "category:count".
    if (n > 0) each += "  " + std::to_string(c) + ":" + std::to_string(n);
  }
  return "models " + std::to_string(total) + (each.empty() ? "" : "  by category" + each);
}

std::vector<KRow> StatusRows(const TKApplication* app) {
  char line[96];
  std::snprintf(line, sizeof line, "time %.2f s  fps %.0f  draws %d  voices %d/%d", app->Time, app->FpsCounter,
                static_cast<int>(Inspector.GameDraws), static_cast<int>(VoicesPlaying()), SynthVoiceCount);
  return {{line}, {ModelCounts(app)}, {MemoryText()}, {"state " + ShownName(app->CurrentState)}};
}

void DrawFramePanel(const KCanvas& canvas, KArea& area, const TKApplication* app) {
  const float pad = Pad(canvas), graphHeight = 4 * canvas.LineHeight;
  const std::vector<KRow> rows = StatusRows(app);
  // The panel holds the title, the graph, the legend and the status rows (rows + 2 lines) with
  // three pads; if it does not fit whole it is not drawn and the area stays as it was.
  const float height = graphHeight + static_cast<float>(rows.size() + 2) * canvas.LineHeight + 3 * pad;
  if (area.Y + height > area.Bottom) return;
  FillRect(area.X, area.Y, area.Width, height, kPanel);
  const int32_t columns = Columns(canvas, area.Width);
  // The budget is one frame at the game's frame rate, 60 when unset, so 16.7 ms.
  const float budget = 1.0f / static_cast<float>(app->FrameRate > 0 ? app->FrameRate : 60);
  char title[80];
  std::snprintf(title, sizeof title, "INSPECTOR  %s  budget %.1f ms", Inspector.Paused ? "PAUSED" : "running",
                budget * 1000);
  float y = area.Y + pad;
  DrawText(canvas, area.X + pad, y, title, Inspector.Paused ? kWarning : kTitle, columns);
  y += canvas.LineHeight + pad / 2;
  DrawGraph(area.X + pad, y, area.Width - 2 * pad, graphHeight, budget);
  y += graphHeight + pad / 2;
  DrawLegend(canvas, area.X + pad, y, columns);
  // y advances before each row, so the first status row sits one line below the legend.
  for (const KRow& row : rows) DrawText(canvas, area.X + pad, y += canvas.LineHeight, row.Text, row.Color, columns);
  area.Y += height + pad;
}

std::vector<KRow> VariableRows() {
  std::vector<KRow> rows;
  for (TKComponent* variable : Inspector.Globals) rows.push_back({VariableLine(variable)});
  if (rows.empty()) rows.push_back({"(none)", kDim});
  return rows;
}

std::vector<KRow> ModelRows() {
  if (!Inspector.Selected) return {{"click a model, or F6 for a category and F7 / F8", kDim}};
  std::vector<KRow> rows;
  for (std::string& line : SelectedModelLines()) rows.push_back({std::move(line)});
  return rows;
}

void TakeMessages() {
  // Passes the number of messages already kept and stores the count RunMessages returns, which the
  // panel title shows.
  Inspector.MessagesSaid = RunMessages(Inspector.Messages.size(), Inspector.Messages);
}

// The latest messages, long ones over several rows, as many as fit.
void DrawMessagePanel(const KCanvas& canvas, KArea& area) {
  // At least 8 columns, so wrapping still moves forward in a very narrow area.
  const int32_t columns = std::max(8, Columns(canvas, area.Width));
  const int32_t fit = static_cast<int32_t>((area.Bottom - area.Y - 2 * Pad(canvas)) / canvas.LineHeight) - 1;
  std::vector<KRow> rows;
  // Walks from the newest message back, splitting each into chunks of the column width; inserting
  // at the front keeps the rows oldest first, and the walk stops once the rows fill the room.
  for (auto it = Inspector.Messages.rbegin(); it != Inspector.Messages.rend() && static_cast<int32_t>(rows.size()) < fit; ++it) {
    std::vector<KRow> wrapped;
    for (size_t at = 0; at < it->size(); at += static_cast<size_t>(columns)) wrapped.push_back({it->substr(at, columns), kWarning});
    rows.insert(rows.begin(), wrapped.begin(), wrapped.end());
  }
  // The last message taken can overflow the room; its oldest rows are cut so the newest stay
  // visible.
  if (static_cast<int32_t>(rows.size()) > fit && fit > 0) rows.erase(rows.begin(), rows.end() - fit);
  if (rows.empty()) rows.push_back({"(no warnings or stopped code)", kDim});
  DrawPanel(canvas, area, "MESSAGES " + std::to_string(Inspector.MessagesSaid), rows);
}

constexpr const char* kKeysRow = "F12 close  F9 pause/resume  F10 step  F11 step 10  F6 category  F7/F8 model  click: pick";

}  // namespace

void DrawOverlay(TKApplication* app) {
  FollowApplication(app);
  // exchange clears the request so one click picks once; FollowApplication runs first, so the pick
  // and the stale-selection check use the current application.
  if (std::exchange(Inspector.PickWanted, false)) PickModel(app);
  TakeMessages();
  const KCanvas canvas = WindowCanvas();
  const float pad = Pad(canvas), width = static_cast<float>(canvas.Width);
  const float bottom = static_cast<float>(canvas.Height) - canvas.LineHeight - 2 * pad;
  // Two columns only when the window fits two 40-character columns and three pads.
  const bool twoColumns = width >= 2 * (40 * canvas.CharWidth) + 3 * pad;
  const float columnWidth = twoColumns ? (width - 3 * pad) / 2 : width - 2 * pad;
  KArea left = {pad, pad, columnWidth, bottom};
  // In one column right is an unused copy; second then refers to left, so the messages go below
  // the variables.
  KArea right = twoColumns ? KArea{2 * pad + columnWidth, pad, columnWidth, bottom} : left;
  BeginOverlay(canvas);
  DrawFramePanel(canvas, left, app);
  KArea& second = twoColumns ? right : left;
  // In one column the model panel sits above the variables.
  if (!twoColumns && Inspector.Selected) DrawPanel(canvas, left, "MODEL", ModelRows());
  // One column keeps room for the messages below the variables.
  KArea variables = left;
  // In one column the variables may take at most 55% of the height left.
  if (!twoColumns) variables.Bottom = left.Y + (left.Bottom - left.Y) * 0.55f;
  DrawPanel(canvas, variables, "VARIABLES " + std::to_string(Inspector.Globals.size()), VariableRows());
  // Carries over how far the variables panel moved down.
  left.Y = variables.Y;
  if (twoColumns) DrawPanel(canvas, right, "MODEL", ModelRows());
  DrawMessagePanel(canvas, second);
  // A bar across the window's bottom holds the key row.
  FillRect(0, bottom + pad, width, canvas.LineHeight + pad, kPanel);
  DrawText(canvas, pad, bottom + pad * 1.5f, kKeysRow, kDim, Columns(canvas, width));
  // Over the panels: in a small window they cover most of the game.
  if (Inspector.Selected) DrawSelectedOutline(app);
  EndOverlay();
}

}  // namespace kx
