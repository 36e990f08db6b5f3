/*
 * Shows the client's window over an X connection of its own and answers the window manager from
 * Pump. OpenWindow connects to the display named by DISPLAY and hands the connection to the window
 * object, which closes it at the end. The constructor sets the properties before it maps the
 * window, so a window manager finds them when the window appears. Drain handles the queued events
 * and sets closed_ once the window is destroyed; from then on the other methods leave the window
 * alone.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tools/qlm-devclient/dev_window.h"

namespace devclient {

namespace {

// A loaded X server can leave a connection in its accept queue until the connect gives up
// with EAGAIN, or drop it: those are worth another try, a display that nobody serves is not.
Display* OpenDisplay(const char* name) {
  // Gives up at the 51st failed try, after 50 pauses of 20 ms, so a busy server gets at least a
  // second.
  for (int tries = 1;; ++tries) {
    // Cleared so that an EAGAIN left by an earlier call cannot cause a retry.
    errno = 0;
    Display* display = XOpenDisplay(name);
    if (display) return display;
    if ((errno != EAGAIN && errno != ECONNRESET) || tries > 50) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class X11DevWindow final : public DevWindow {
 public:
  X11DevWindow(Display* display, const WindowOptions& options) : display_(display), options_(options) {
    const int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    int width = options.width, height = options.height;
    if (options.fullScreen) {
      width = DisplayWidth(display_, screen);
      height = DisplayHeight(display_, screen);
    }
    // X rejects a window of zero width or height, so smaller values become 1.
    window_ = XCreateSimpleWindow(display_, root_, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                                  static_cast<unsigned>(height > 0 ? height : 1), 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    XStoreName(display_, window_, options.caption.c_str());
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    motifHints_ = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    Atom wanted[] = {delete_, ping_};
    // A window manager sends a close request to a window that lists WM_DELETE_WINDOW; without it,
    // closing usually cuts the whole connection.
    XSetWMProtocols(display_, window_, wanted, 2);
    // The pid names the window's process for whoever looks for it; the host name makes it valid.
    const long pid = static_cast<long>(getpid());
    // Xlib reads items of format 32 as longs, also where a long has 64 bits, which is why the pid
    // is held in one.
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // The last byte is kept out of gethostname's reach, because a name that is cut short may come
    // without a terminator.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
      XTextProperty machine{};
      char* list[] = {host};
      if (XStringListToTextProperty(list, 1, &machine)) {
        XSetWMClientMachine(display_, window_, &machine);
        XFree(machine.value);
      }
    }
    if (options.fullScreen) {
      Atom state = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&state), 1);
    }
    // This mask brings DestroyNotify; client messages arrive without being selected.
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    // Waits until the server has processed the requests, so the window exists there before its
    // handle is passed on.
    XSync(display_, False);
  }
  ~X11DevWindow() override {
    // Destroying a window twice raises BadWindow, and Xlib's default error handler ends the
    // process.
    if (!closed_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  X11DevWindow(const X11DevWindow&) = delete;
  X11DevWindow& operator=(const X11DevWindow&) = delete;

  std::uint32_t Handle() const override { return static_cast<std::uint32_t>(window_); }

  void ClientSize(int& width, int& height) override {
    XWindowAttributes attributes;
    if (closed_ || !XGetWindowAttributes(display_, window_, &attributes)) return;
    width = attributes.width;
    height = attributes.height;
  }

  bool Pump(int waitMs) override {
    // Events that Xlib has already read into its queue no longer make the socket readable, so poll
    // could sleep for the full waitMs with work pending.
    Drain();
    if (!closed_ && waitMs > 0) {
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, waitMs);
      Drain();
    }
    if (!closed_ && options_.restoreCaption) PutCaptionBack();
    return !closed_;
  }

 private:
  void Drain() {
    while (!closed_ && XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == DestroyNotify && event.xdestroywindow.window == window_) {
        closed_ = true;
      } else if (event.type == ClientMessage && event.xclient.message_type == protocols_) {
        const Atom what = static_cast<Atom>(event.xclient.data.l[0]);
        if (what == delete_) {
          XDestroyWindow(display_, window_);
          // Once closed_ is set, the loop stops and the DestroyNotify of this window is not
          // needed.
          XSync(display_, False);
          closed_ = true;
        } else if (what == ping_) {
          // The answer goes back to the root window, unchanged but for the window field.
          event.xclient.window = root_;
          // The two masks route the answer to the window manager, which selects them on the root
          // window.
          XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
          XFlush(display_);
        }
      }
    }
  }

  void PutCaptionBack() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, motifHints_, 0, 5, False, motifHints_, &type, &format, &count,
                           &after, &data) != Success)
      return;
    const long* hints = reinterpret_cast<const long*>(data);
    // The third item holds the decorations and counts if the first has the bit of value 2: {2, 0,
    // 0} is a removed caption, {0, 0, 0} is not. This is worked out before XFree, as hints points
    // into data.
    const bool stripped = data && format == 32 && count >= 3 && (hints[0] & 2) && hints[2] == 0;
    if (data) XFree(data);
    if (!stripped) return;
    XDeleteProperty(display_, window_, motifHints_);  // no hints: full decorations
    XFlush(display_);
  }

  Display* display_;
  WindowOptions options_;
  Window root_ = 0;
  Window window_ = 0;
  Atom protocols_ = 0, delete_ = 0, ping_ = 0, motifHints_ = 0;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<DevWindow> OpenWindow(const WindowOptions& options) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* display = OpenDisplay(name);
  if (!display) return nullptr;
  return std::make_unique<X11DevWindow>(display, options);
}

}  // namespace devclient
