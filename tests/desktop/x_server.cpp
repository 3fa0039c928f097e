/*
 * Runs a private Xvfb server for the desktop tests and inspects it. The constructor forks Xvfb and
 * learns its display number through a pipe. Screenshot rebuilds the visible screen as 8-bit RGB by
 * pasting the root window and then each viewable child window, while Xdotool runs xdotool against
 * the same display. FocusWindowOfOwn takes the focus with a window of its own and keeps its
 * connection open until the destructor, which closes it and then terminates and reaps Xvfb.
 * FindBlob, the colour tests and WaitUntil let tests find coloured squares and poll for them.
 */
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's Status macro would rename RunResult's member.
#undef Status
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "process.h"

using namespace kx;

namespace {

// Reads the display number Xvfb writes once it accepts clients.
std::string ReadDisplayNumber(int fd, double seconds) {
  // Reads one byte at a time up to the newline and returns the digits without it; polling in 100
  // ms slices lets the deadline be checked while Xvfb is silent.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    // End of file, which comes once every write end is closed, or a read error ends the wait at
    // once.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return number;
    number += c;
  }
  return "";
}

// Scales a channel field to 0 to 255: both values shift right until the mask's lowest bit is 1.
// For a 16-bit mask 0xF800 with pixel 0xF800, the mask becomes 0x1F and the field 31, giving 31 *
// 255 / 31 = 255. A zero mask returns 0 because the shift loop would never end.
int ChannelValue(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    pixel >>= 1;
  }
  return static_cast<int>((pixel & mask) * 255 / mask);
}

}  // namespace

XServer::XServer(int width, int height) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    problem_ = "no pipe";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(pipeFds[1]);
  pid_ = fork();
  // In the child, Xvfb gets the pipe's write end through -displayfd; if exec fails, _exit(127)
  // leaves without running the parent's destructors or atexit handlers.
  if (pid_ == 0) {
    close(pipeFds[0]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end so that, if Xvfb dies, the read sees end of file instead of
  // waiting the full 20 seconds.
  close(pipeFds[1]);
  // A negative pid_ means fork failed, so nothing is read.
  const std::string number = pid_ > 0 ? ReadDisplayNumber(pipeFds[0], 20) : "";
  close(pipeFds[0]);
  if (number.empty()) {
    problem_ = "Xvfb cannot start here (is the xvfb package installed?)";
    return;
  }
  display_ = ":" + number;
}

// The focus connection is closed before the server is stopped; only a positive pid_ is signalled
// and then reaped with waitpid.
XServer::~XServer() {
  if (connection_) XCloseDisplay(static_cast<::Display*>(connection_));
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

namespace {

// Copies the image of `window` into `picture` at the window's place.
void PasteWindow(::Display* x, Window window, int left, int top, int width, int height, Picture& picture) {
  // Reads the window's pixels in its own coordinates; an unreadable window, such as one that
  // vanished, leaves the picture unchanged.
  XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return;
  for (int y = 0; y < height; y++)
    for (int xx = 0; xx < width; xx++) {
      // Skips pixels that fall outside the picture, such as those of a window placed partly off
      // screen.
      const int px = left + xx, py = top + y;
      if (px < 0 || py < 0 || px >= picture.Width || py >= picture.Height) continue;
      const unsigned long pixel = XGetPixel(image, xx, y);
      // Three bytes per pixel, row after row; the size_t cast keeps the offset from overflowing
      // int.
      uint8_t* rgb = &picture.Rgb[(static_cast<size_t>(py) * picture.Width + px) * 3];
      rgb[0] = static_cast<uint8_t>(ChannelValue(pixel, image->red_mask));
      rgb[1] = static_cast<uint8_t>(ChannelValue(pixel, image->green_mask));
      rgb[2] = static_cast<uint8_t>(ChannelValue(pixel, image->blue_mask));
    }
  XDestroyImage(image);
}

}  // namespace

// Xvfb keeps the OpenGL windows' pixels apart from the root window's
// (their visual is not the root's), so the screen is put together as a
// display shows it: the root, then each mapped window, bottom to top.
Picture XServer::Screenshot() const {
  // If the display cannot be opened, an empty picture is returned.
  Picture picture;
  ::Display* x = XOpenDisplay(display_.c_str());
  if (!x) return picture;
  // A window that goes away while it is read is simply left out.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(x);
  XWindowAttributes attributes;
  XGetWindowAttributes(x, root, &attributes);
  picture.Width = attributes.width;
  picture.Height = attributes.height;
  picture.Rgb.assign(static_cast<size_t>(picture.Width) * picture.Height * 3, 0);
  PasteWindow(x, root, 0, 0, picture.Width, picture.Height, picture);
  Window rootBack, parent, *children = nullptr;
  unsigned int count = 0;
  // XQueryTree lists children from bottom to top, so later pastes cover lower windows; InputOnly
  // windows have no pixels and unmapped ones are not shown.
  if (XQueryTree(x, root, &rootBack, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes child;
      if (XGetWindowAttributes(x, children[i], &child) && child.map_state == IsViewable && child.c_class == InputOutput)
        PasteWindow(x, children[i], child.x, child.y, child.width, child.height, picture);
    }
    XFree(children);
  }
  XCloseDisplay(x);
  return picture;
}

std::string XServer::Xdotool(const std::vector<std::string>& args) const {
  // A nonzero exit status gives an empty string, so callers such as a search that finds nothing
  // see failure as empty output.
  RunResult run = RunProgram("xdotool", args, fs::temp_directory_path(), "DISPLAY=" + display_);
  if (run.Status != 0) return "";
  std::string out = run.Output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void XServer::FocusWindowOfOwn() {
  ::Display* x = XOpenDisplay(display_.c_str());
  if (!x) return;
  // Closing this connection would destroy the window and move the focus back, so it is kept until
  // the destructor.
  connection_ = x;
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, 0, 0);
  XMapRaised(x, window);
  // The sync makes sure the window is mapped before the focus is set, since focusing an unviewable
  // window is an X error.
  XSync(x, False);
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
}

// Scans the whole picture: Top is the first matching row, Bottom the last, and the centre is the
// mean of all matching pixels, so two separate patches of one colour are averaged. With no match,
// the centres keep Blob's defaults.
Blob FindBlob(const Picture& picture, const std::function<bool(const uint8_t* rgb)>& match) {
  Blob blob;
  double sumX = 0, sumY = 0;
  for (int y = 0; y < picture.Height; y++)
    for (int x = 0; x < picture.Width; x++) {
      if (!match(picture.Pixel(x, y))) continue;
      if (blob.Count == 0) blob.Top = y;
      blob.Bottom = y;
      blob.Count++;
      sumX += x;
      sumY += y;
    }
  if (blob.Count) {
    blob.CentreX = sumX / blob.Count;
    blob.CentreY = sumY / blob.Count;
  }
  return blob;
}

bool IsRed(const uint8_t* rgb) { return rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60; }
bool IsGreen(const uint8_t* rgb) { return rgb[1] > 200 && rgb[0] < 60 && rgb[2] < 60; }
bool IsBlue(const uint8_t* rgb) { return rgb[2] > 200 && rgb[0] < 60 && rgb[1] < 60; }
bool IsBlack(const uint8_t* rgb) { return rgb[0] < 10 && rgb[1] < 10 && rgb[2] < 10; }

// The condition is tested before any sleep, then every 50 ms; false comes only when the condition
// still fails after the deadline. With 0 seconds, one failing test usually returns false.
bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
