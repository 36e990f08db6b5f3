/*
 * Uses an X connection of its own, so the black, screen-sized window belongs to a separate client.
 * The display pointer doubles as the flag that there is something to tear down.
 */
#include "covering_window.h"

// Xlib's macros (None, Bool, Status) stay in this file.
#include <X11/Xlib.h>

struct CoveringWindow::State {
  Display* display = nullptr;
  ::Window window = 0;
};

CoveringWindow::CoveringWindow() : state_(std::make_unique<State>()) {
  state_->display = XOpenDisplay(nullptr);
  Display* d = state_->display;
  if (!d) return;
  const int screen = DefaultScreen(d);
  state_->window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                                       static_cast<unsigned>(DisplayHeight(d, screen)), 0, 0, BlackPixel(d, screen));
  XMapRaised(d, state_->window);
  // Xlib buffers requests; this waits until the server has processed the mapping.
  XSync(d, False);
}

CoveringWindow::~CoveringWindow() { Remove(); }

bool CoveringWindow::Made() const { return state_->display != nullptr; }

void CoveringWindow::Remove() {
  if (!state_->display) return;
  XDestroyWindow(state_->display, state_->window);
  XCloseDisplay(state_->display);
  // Makes a second call, such as the destructor's after Remove, do nothing.
  state_->display = nullptr;
}
