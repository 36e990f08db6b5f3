// What the X server shows of a window, read back from the server (not from the GL driver), for
// the tests that check what reached the screen.
#pragma once

#include <cstdint>

namespace qlm::test {

// The red, green and blue of one pixel of the window (window coordinates, y down) as the
// server holds it; false without an X display or outside the window.
bool ScreenPixel(std::uintptr_t window, int x, int y, std::uint8_t rgb[3]);

}  // namespace qlm::test
