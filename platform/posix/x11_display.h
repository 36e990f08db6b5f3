// Opening an X display, shared by the window backend and the development game client.
#pragma once

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qlm::posix {

// A busy X server may leave connections waiting in its accept queue until the connect gives
// up with EAGAIN (or drop them); that is worth more tries, unlike a display nobody serves.
inline Display* OpenDisplay(const char* name) {
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    if (Display* display = XOpenDisplay(name)) return display;
    const bool busy = errno == EAGAIN || errno == ECONNRESET;
    if (!busy || attempt == 50) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qlm::posix
