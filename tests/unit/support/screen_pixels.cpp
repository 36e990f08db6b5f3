#include "unit/support/screen_pixels.h"

#if defined(_WIN32)

namespace qlm::test {
bool ScreenPixel(std::uintptr_t, int, int, std::uint8_t[3]) { return false; }
}  // namespace qlm::test

#else

// Xlib's macros (None, Bool, Status) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qlm::test {

namespace {
// A window that is not fully on the screen gives an error, which must not end the test.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool ScreenPixel(std::uintptr_t window, int x, int y, std::uint8_t rgb[3]) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const auto previous = XSetErrorHandler(IgnoreError);
  XImage* image = XGetImage(display, static_cast<::Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
  bool got = false;
  if (image) {
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // A true-colour visual: the masks say where each channel lies.
    const auto channel = [pixel](unsigned long mask) {
      if (!mask) return std::uint8_t{0};
      unsigned long value = pixel & mask;
      while (!(mask & 1)) {
        mask >>= 1;
        value >>= 1;
      }
      return static_cast<std::uint8_t>(value * 255 / mask);
    };
    rgb[0] = channel(image->red_mask);
    rgb[1] = channel(image->green_mask);
    rgb[2] = channel(image->blue_mask);
    got = true;
    XDestroyImage(image);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return got;
}

}  // namespace qlm::test

#endif
