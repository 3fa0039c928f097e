// The drawing area's placement in the window, the resolution table and the
// flags the pump reads; the same on every platform.
#include <algorithm>
#include <cmath>

#include "platform/platform_local.h"

namespace kx {

// The first entry's -1 is no real size: a width of -1 asks CreateMainWindow for the desktop's
// size, and the web backend takes any negative width as the page's size.
const KResolution ResolutionTable[ResolutionCount] = {
    {-1, -1}, {640, 480}, {800, 600}, {1024, 768}, {1280, 800}, {1280, 1024},
};

KAreaPlacement FitDrawingArea(int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight) {
  KAreaPlacement area;
  area.WindowWidth = windowWidth;
  area.WindowHeight = windowHeight;
  // A zero or negative game size keeps the default scale and placement, with only the window size
  // filled in, so nothing is divided by zero.
  if (width <= 0 || height <= 0) return area;
  // The smaller ratio makes the area fit both ways. For example, 640x480 in a 1280x800 window
  // gives min(2, 1.667) = 1.667, so the area is 1067x800 at X = 106, Y = 0.
  area.Scale = std::min(static_cast<double>(windowWidth) / width, static_cast<double>(windowHeight) / height);
  // The clamp keeps a size that rounds up from spilling one pixel past the window.
  area.Width = std::min(static_cast<int32_t>(std::lround(width * area.Scale)), windowWidth);
  area.Height = std::min(static_cast<int32_t>(std::lround(height * area.Scale)), windowHeight);
  area.X = (windowWidth - area.Width) / 2;
  area.Y = (windowHeight - area.Height) / 2;
  return area;
}

const KAreaPlacement& DrawingArea() { return PlatformLocal.Placement; }

void WindowToArea(const KAreaPlacement& area, int32_t& x, int32_t& y) {
  // Flooring sends points left of or above the area to negative coordinates instead of rounding
  // them onto its edge.
  x = static_cast<int32_t>(std::floor((x - area.X) / area.Scale));
  y = static_cast<int32_t>(std::floor((y - area.Y) / area.Scale));
}

void AreaToWindow(const KAreaPlacement& area, int32_t& x, int32_t& y) {
  x = area.X + static_cast<int32_t>(std::lround(x * area.Scale));
  y = area.Y + static_cast<int32_t>(std::lround(y * area.Scale));
}

// Both edges are rounded, so neighbouring rectangles share their edges.
KPixelRect AreaRectInWindow(const KAreaPlacement& area, const KPixelRect& rect) {
  // This is the gap under the area. The rectangle's Y counts up from the area's bottom edge, and
  // the result counts from the window's bottom edge.
  const int32_t bottom = area.WindowHeight - area.Y - area.Height;
  auto at = [&](int32_t v) { return static_cast<int32_t>(std::lround(v * area.Scale)); };
  const int32_t x0 = area.X + at(rect.X), y0 = bottom + at(rect.Y);
  // At scale 1.5, a rectangle with X = 1 and Width = 1 starts at lround(1.5) = 2 and ends at
  // lround(3) = 3, so it is 1 pixel wide.
  return {x0, y0, area.X + at(rect.X + rect.Width) - x0, bottom + at(rect.Y + rect.Height) - y0};
}

// The pump checks this flag before its next tick.
void PostQuitMessage() { PlatformLocal.QuitPosted = true; }

void SetAltEnterToggles(bool toggles) { PlatformLocal.AltEnterToggles = toggles; }

}  // namespace kx
