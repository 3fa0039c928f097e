// The selected model: picking it, stepping through the live models, its
// properties and its collision shape in the game's view.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/kgame.h"
#include "gpu/kgpu.h"
#include "inspect/inspect_local.h"
#include "platform/kplatform.h"
#include "render/krender.h"
#include "script/kscript.h"

namespace kx {

namespace {

constexpr float kPi = 3.14159265f;

// Gives zero when there is no application or no model registry, so every loop bounded by it runs
// no times and NextCategory then selects nothing.
int32_t CategoryCount(const TKApplication* app) {
  return app && app->Models ? app->Models->Categories->Count : 0;
}

// Does no bounds or null check; every caller keeps c below CategoryCount(app).
TKArrayList* Category(const TKApplication* app, int32_t c) { return app->Models->Categories->At<TKArrayList>(c); }

// Pointers are compared, never followed: a model that left the registry
// may already be destroyed.
bool StillListed(const TKApplication* app, const TModel* model, int32_t& category) {
  // Searches the categories in order and reports the category where the model is actually found,
  // which FollowApplication then stores as the selection's category.
  for (int32_t c = 0; c < CategoryCount(app); c++) {
    TKArrayList* list = Category(app, c);
    for (int32_t i = 0; i < list->Count; i++)
      if (list->Items[i] == model) {
        category = c;
        return true;
      }
  }
  return false;
}

// A null model with category -1 means nothing is selected; the -1 makes NextCategory start at
// category 0, since (-1 + 1 + n) % n is 0.
void Select(TModel* model, int32_t category) {
  Inspector.Selected = model;
  Inspector.SelectedCategory = category;
}

// Walks the component tree and keeps variable and array definitions, but stops at a model, so
// nothing defined inside any model becomes a global; a model's own definitions are listed by
// SelectedModelLines.
void CollectVariables(TKComponent* c, std::vector<TKComponent*>& out) {
  if (ComponentAs<TModel>(c)) return;
  if (ComponentAs<TDefineVariable>(c) || ComponentAs<TDefineArray>(c)) out.push_back(c);
  ForEachChild(c, [&out](TKComponent* child) { CollectVariables(child, out); });
}

// Turns a point about X, Y and Z by the camera's rotation in turns, the
// rotations applied in the order the camera's matrix applies them.
Vector3 TurnForCamera(Vector3 v, const Vector3& turns) {
  // Turns become radians, so 0.25 turns is pi/2; with turns.z at 0.25 the first step carries (1,
  // 0, 0) to (0, 1, 0), then Y and X follow.
  const float z = turns.z * 2 * kPi, y = turns.y * 2 * kPi, x = turns.x * 2 * kPi;
  v = {v.x * std::cos(z) - v.y * std::sin(z), v.x * std::sin(z) + v.y * std::cos(z), v.z};
  v = {v.x * std::cos(y) + v.z * std::sin(y), v.y, -v.x * std::sin(y) + v.z * std::cos(y)};
  return {v.x, v.y * std::cos(x) - v.z * std::sin(x), v.y * std::sin(x) + v.z * std::cos(x)};
}

// Where a world point appears, in drawing-area pixels (y down); false
// behind the camera.
bool ScreenPoint(const TKApplication* app, const Vector3& p, float& x, float& y) {
  const Vector3 e = TurnForCamera({p.x - app->CameraPosition.x, p.y - app->CameraPosition.y,
                                   p.z - app->CameraPosition.z}, app->CameraRotation);
  // The eye looks down negative z; a point at or behind the eye has no screen position, and this
  // test also keeps -e.z away from zero below.
  if (e.z >= 0) return false;
  // f is the cotangent of half the vertical field of view (FOV 90 gives f = 1); an unset aspect
  // ratio counts as 1.
  const float f = 1 / std::tan(app->FOV * kPi / 360), ratio = app->ActualViewportRatio > 0 ? app->ActualViewportRatio : 1;
  // Perspective divide to the range -1 to 1 across the view, with x narrowed by the aspect ratio.
  const float nx = f / ratio * e.x / -e.z, ny = f * e.y / -e.z;
  x = static_cast<float>(app->ViewportX) + (nx + 1) / 2 * static_cast<float>(app->ViewportWidth);
  // The viewport's y counts up from the window's bottom, so it is flipped: ny = 1 gives
  // ScreenHeight - ViewportY - ViewportHeight, the viewport's top edge in y-down pixels.
  y = static_cast<float>(PlatformState.ScreenHeight - app->ViewportY) - (ny + 1) / 2 * static_cast<float>(app->ViewportHeight);
  return true;
}

void Vertex(float x, float y, float z) { gl.Vertex3f(x, y, z); }

// A closed outline as separate segments: the OpenGL ES 2 layer draws no
// line loops.
void Loop(const std::vector<Vector3>& points) {
  gl.Begin(GL_LINES);
  for (size_t i = 0; i < points.size(); i++) {
    const Vector3& a = points[i];
    // The last point pairs with the first, closing the outline.
    const Vector3& b = points[(i + 1) % points.size()];
    Vertex(a.x, a.y, a.z);
    Vertex(b.x, b.y, b.z);
  }
  gl.End();
}

void Ring(float cx, float cy, float cz, float r, int plane) {
  constexpr int kSegments = 48;
  std::vector<Vector3> points;
  for (int i = 0; i < kSegments; i++) {
    // Plane 0 draws the circle in XY, plane 1 in XZ, any other value in YZ.
    const float a = static_cast<float>(i) * 2 * kPi / kSegments, u = r * std::cos(a), v = r * std::sin(a);
    if (plane == 0) points.push_back({cx + u, cy + v, cz});
    else if (plane == 1) points.push_back({cx + u, cy, cz + v});
    else points.push_back({cx, cy + u, cz + v});
  }
  Loop(points);
}

void Quad(const float (&corners)[4][2], float z) {
  std::vector<Vector3> points;
  for (const auto& corner : corners) points.push_back({corner[0], corner[1], z});
  Loop(points);
}

void BoxEdges(const float* s) {
  // The terms are the low x, y, z at s[0..2] and the high at s[3..5]: two faces at the low and
  // high z, then the four edges joining their corners.
  for (float z : {s[2], s[5]}) Quad({{s[0], s[1]}, {s[3], s[1]}, {s[3], s[4]}, {s[0], s[4]}}, z);
  gl.Begin(GL_LINES);
  for (float x : {s[0], s[3]})
    for (float y : {s[1], s[4]}) {
      Vertex(x, y, s[2]);
      Vertex(x, y, s[5]);
    }
  gl.End();
}

// The shape from its world terms (the collision cache's layout); flat
// shapes lie at the height of their centre.
void DrawShape(uint8_t shape, const float* s, float z) {
  // Shape 0 is a rectangle from corners (s[0], s[1]) and (s[2], s[3]); 1 is three rings of radius
  // s[3] round (s[0], s[1], s[2]); 3 is a turned rectangle about centre (s[0], s[1]) with axes
  // s[2..3] and s[4..5] scaled by their half lengths s[6] and s[7]; 4 is a ring of radius s[2];
  // other values draw nothing.
  if (shape == 0) Quad({{s[0], s[1]}, {s[2], s[1]}, {s[2], s[3]}, {s[0], s[3]}}, z);
  else if (shape == 1) for (int plane = 0; plane < 3; plane++) Ring(s[0], s[1], s[2], s[3], plane);
  else if (shape == 2) BoxEdges(s);
  else if (shape == 3) {
    const float ax = s[2] * s[6], ay = s[3] * s[6], bx = s[4] * s[7], by = s[5] * s[7];
    Quad({{s[0] - ax - bx, s[1] - ay - by}, {s[0] + ax - bx, s[1] + ay - by}, {s[0] + ax + bx, s[1] + ay + by},
          {s[0] - ax + bx, s[1] - ay + by}}, z);
  } else if (shape == 4) Ring(s[0], s[1], z, s[2], 0);
}

std::string Format(const char* format, auto... values) {
  char text[160];
  // snprintf cuts the text at 159 characters.
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string VectorText(const Vector3& v) { return Format("%.3f %.3f %.3f", v.x, v.y, v.z); }

std::string CellText(uint32_t cell, bool integer) {
  // Integer cells print as signed; otherwise the 32 bits are reinterpreted as a float through
  // memcpy.
  if (integer) return std::to_string(static_cast<int32_t>(cell));
  float f;
  std::memcpy(&f, &cell, sizeof f);
  return Format("%g", f);
}

std::string ArrayLine(const TDefineArray* array) {
  // Dimensions 0 shows one extent, 1 shows two, 2 or more shows three.
  std::string extents = "[" + std::to_string(array->Extent1) + "]";
  if (array->Dimensions >= 1) extents += "[" + std::to_string(array->Extent2) + "]";
  if (array->Dimensions >= 2) extents += "[" + std::to_string(array->Extent3) + "]";
  std::string line = ShownName(array) + extents + " =";
  if (!array->Data) return line + " (not used yet)";
  constexpr int32_t kShownCells = 12;
  // At most the first twelve cells, with a trailing "..." when the array has more.
  for (int32_t i = 0; i < std::min(array->CellCount, kShownCells); i++)
    line += " " + CellText(array->Data[i], array->ValueType == 1);
  return array->CellCount > kShownCells ? line + " ..." : line;
}

}  // namespace

std::string ShownName(const TKComponent* c) {
  // A label wins, then the source place, then the component path; a null component reads "none".
  if (!c) return "none";
  if (c->Place && !c->Place->Label.empty()) return c->Place->Label;
  if (c->Place) return c->Place->Where;
  return ComponentPath(c);
}

std::string VariableLine(TKComponent* variable) {
  if (auto* array = ComponentAs<TDefineArray>(variable)) return ArrayLine(array);
  // Anything not an array is taken to be a TDefineVariable; callers pass only those two kinds.
  // ValueType 1 prints the integer value.
  auto* v = static_cast<TDefineVariable*>(variable);
  return ShownName(v) + " = " + (v->ValueType == 1 ? std::to_string(v->IntValue) : Format("%g", v->Value));
}

void FollowApplication(TKApplication* app) {
  // A different application drops the selection, whose models belong to the old one, and collects
  // its globals afresh.
  if (app != Inspector.App) {
    Inspector.App = app;
    Inspector.Globals.clear();
    Select(nullptr, -1);
    if (app) CollectVariables(app, Inspector.Globals);
  }
  int32_t category = -1;
  // Checked on every overlay frame before anything reads through the pointer: a model no longer in
  // the registry is deselected.
  if (Inspector.Selected && !StillListed(app, Inspector.Selected, category)) Select(nullptr, -1);
  else if (Inspector.Selected) Inspector.SelectedCategory = category;
}

void PickModel(TKApplication* app) {
  // The pick radius is 24 pixels or 5% of the viewport height, whichever is larger (a 1080-pixel
  // viewport gives 54); only models strictly nearer than it count, the nearest wins and a tie
  // keeps the earlier one.
  const float reach = std::max(24.0f, static_cast<float>(app->ViewportHeight) * 0.05f);
  float best = reach * reach;
  TModel* picked = nullptr;
  int32_t pickedCategory = -1;
  for (int32_t c = 0; c < CategoryCount(app); c++) {
    TKArrayList* list = Category(app, c);
    for (int32_t i = 0; i < list->Count; i++) {
      TModel* m = list->At<TModel>(i);
      float x, y;
      if (!ScreenPoint(app, m->Position, x, y)) continue;
      // The mouse position is compared directly with ScreenPoint's y-down pixel coordinates.
      const float dx = x - static_cast<float>(PlatformState.MouseX), dy = y - static_cast<float>(PlatformState.MouseY);
      if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, picked = m, pickedCategory = c;
    }
  }
  Select(picked, pickedCategory);
}

void NextCategory(TKApplication* app) {
  const int32_t n = CategoryCount(app);
  for (int32_t k = 1; k <= n; k++) {
    // Tries the categories after the current one, wrapping round; the last try (k = n) is the
    // current category itself. With n = 5 and category 3 selected, the order is 4, 0, 1, 2, 3.
    const int32_t c = (Inspector.SelectedCategory + k + n) % n;
    if (Category(app, c)->Count > 0) return Select(Category(app, c)->At<TModel>(0), c);
  }
}

void StepModel(TKApplication* app, int32_t direction) {
  // The selection may be of an application replaced since the last frame.
  if (!Inspector.Selected || Inspector.SelectedCategory >= CategoryCount(app)) return NextCategory(app);
  TKArrayList* list = Category(app, Inspector.SelectedCategory);
  const int32_t at = list->IndexOf(Inspector.Selected);
  // A selected model missing from its category's list also falls back to the next category.
  if (at < 0 || list->Count == 0) return NextCategory(app);
  // Adding Count before the remainder makes a step back from index 0 land on the last model.
  Select(list->At<TModel>((at + direction + list->Count) % list->Count), Inspector.SelectedCategory);
}

void DrawSelectedOutline(TKApplication* app) {
  float shape[8];
  TModel* m = Inspector.Selected;
  // A model with no collision shape gets no outline.
  if (!WorldCollisionShape(*m, shape)) return;
  const KPixelRect view = AreaRectInWindow(DrawingArea(), {app->ViewportX, app->ViewportY, app->ViewportWidth,
                                                          app->ViewportHeight});
  // The viewport and line width are restored by PopAttrib, and the projection by PopMatrix,
  // because SetCamera replaces it; the matrix mode ends at modelview for the rest of the overlay.
  gl.PushAttrib(GL_VIEWPORT_BIT | GL_LINE_BIT);
  gl.Viewport(view.X, view.Y, view.Width, view.Height);
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  SetCamera(app);
  gl.LineWidth(2);
  gl.Color4f(0.2f, 1, 0.9f, 1);
  DrawShape(m->CollisionShape, shape, m->Position.z + m->CollisionOffset.z);
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PopAttrib();
}

std::vector<std::string> SelectedModelLines() {
  const TModel* m = Inspector.Selected;
  std::vector<std::string> lines = {
      ShownName(m),
      Format("category %d   state ", m->Category) + ShownName(m->State),
      "position " + VectorText(m->Position),
      "velocity " + VectorText(m->Velocity),
      "rotation " + VectorText(m->Rotation),
      "scale    " + VectorText(m->Scale),
      "shape " + CollisionShapeName(m->CollisionShape) +
          Format(" size %g %g %g %g", m->CollisionSize.x1, m->CollisionSize.y1, m->CollisionSize.x2,
                 m->CollisionSize.y2),
  };
  // Only the model's direct definitions that are variables or arrays are listed, one line each.
  for (int32_t i = 0; i < m->Definitions->Count; i++) {
    TKComponent* c = m->Definitions->GetComponent(i);
    if (ComponentAs<TDefineVariable>(c) || ComponentAs<TDefineArray>(c)) lines.push_back(VariableLine(c));
  }
  return lines;
}

}  // namespace kx
