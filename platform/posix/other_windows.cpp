#include "platform/other_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/posix/x11_display.h"

namespace qlm {

namespace {

using posix::OpenDisplay;

// Errors on our own connections (a client window that vanished between two calls) are
// expected and only remembered by serial; others go to whoever handled them before, so an
// SDL or toolkit handler in the same process keeps working.
std::mutex gErrorMutex;
std::vector<std::pair<Display*, unsigned long>> gOwnDisplays;  // display, serial of last error
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;

int OnXError(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> guard(gErrorMutex);
    for (auto& own : gOwnDisplays) {
      if (own.first != display) continue;
      own.second = event->serial;
      return 0;
    }
  }
  return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

void RegisterDisplay(Display* display) {
  std::lock_guard<std::mutex> guard(gErrorMutex);
  gOwnDisplays.emplace_back(display, 0);
  if (!gHandlerInstalled) {
    gPreviousHandler = XSetErrorHandler(OnXError);
    gHandlerInstalled = true;
  }
}

void UnregisterDisplay(Display* display) {
  std::lock_guard<std::mutex> guard(gErrorMutex);
  std::erase_if(gOwnDisplays, [display](const auto& own) { return own.first == display; });
}

unsigned long LastErrorSerial(Display* display) {
  std::lock_guard<std::mutex> guard(gErrorMutex);
  for (const auto& own : gOwnDisplays)
    if (own.first == display) return own.second;
  return 0;
}

// Motif window manager hints: five longs, the decorations in the third.
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmDecorAll = 1L << 0;
constexpr long kMwmDecorTitle = 1L << 3;
constexpr long kIconicState = 3;
constexpr int kProbeMs = 60;

class X11Windows final : public OtherWindows {
 public:
  X11Windows() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return;
    display_ = OpenDisplay(name);
    if (!display_) return;
    RegisterDisplay(display_);
    root_ = DefaultRootWindow(display_);
    const char* names[] = {"_NET_WM_PID",
                           "_MOTIF_WM_HINTS",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WORKAREA",
                           "_NET_CURRENT_DESKTOP",
                           "_NET_CLIENT_LIST_STACKING",
                           "_NET_CLIENT_LIST",
                           "WM_STATE",
                           "WM_PROTOCOLS",
                           "_NET_WM_PING",
                           "_NET_SUPPORTING_WM_CHECK"};
    Atom atoms[std::size(names)];
    XInternAtoms(display_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    wmPid_ = atoms[0];
    motifHints_ = atoms[1];
    activeWindow_ = atoms[2];
    workArea_ = atoms[3];
    currentDesktop_ = atoms[4];
    clientListStacking_ = atoms[5];
    clientList_ = atoms[6];
    wmState_ = atoms[7];
    wmProtocols_ = atoms[8];
    wmPing_ = atoms[9];
    wmCheck_ = atoms[10];
  }
  ~X11Windows() override {
    if (!display_) return;
    UnregisterDisplay(display_);
    XCloseDisplay(display_);
  }
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  bool Exists(WindowHandle window) override {
    XWindowAttributes attributes;
    return Attributes(window, attributes);
  }
  // Looking for a client's window asks this of every top-level window on every tick, one
  // round trip each. A window keeps its process for life, so an answer is reused for a second;
  // that also bounds how long an id the server handed out again could be misread.
  std::uint32_t ProcessOf(WindowHandle window) override {
    if (!display_ || !window) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - pidsTakenAt_ > std::chrono::seconds(1)) {
      pids_.clear();
      pidsTakenAt_ = now;
    }
    if (auto it = pids_.find(window); it != pids_.end()) return it->second;
    std::vector<long> values;
    const std::uint32_t pid = Cardinals(window, wmPid_, XA_CARDINAL, values) && !values.empty()
                                  ? static_cast<std::uint32_t>(values[0])
                                  : 0;
    if (pid) pids_[window] = pid;  // a window may get its pid later, so none is not kept
    return pid;
  }
  std::vector<WindowHandle> TopLevelWindows() override {
    std::vector<WindowHandle> list;
    if (!display_) return list;
    // A window manager's stacking list names the client windows (not its frames); without one
    // the root's children are the clients. Both come bottom to top.
    std::vector<long> clients;
    if (Cardinals(root_, clientListStacking_, XA_WINDOW, clients) ||
        Cardinals(root_, clientList_, XA_WINDOW, clients)) {
      for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        list.push_back(static_cast<WindowHandle>(*it));
      return list;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) && children) {
      for (unsigned int i = count; i > 0; --i) list.push_back(static_cast<WindowHandle>(children[i - 1]));
      XFree(children);
    }
    return list;
  }
  bool IsVisible(WindowHandle window) override {
    XWindowAttributes attributes;
    return Attributes(window, attributes) && attributes.map_state == IsViewable;
  }
  WindowHandle Owner(WindowHandle window) override {
    if (!display_ || !window) return 0;
    Window owner = 0;
    const unsigned long first = NextRequest(display_);
    if (!XGetTransientForHint(display_, window, &owner) || Failed(first)) return 0;
    return static_cast<WindowHandle>(owner);
  }
  bool HasCaption(WindowHandle window) override {
    long decorations = 0;
    if (!Decorations(window, decorations)) return Exists(window);
    const bool title = (decorations & kMwmDecorTitle) != 0;
    return (decorations & kMwmDecorAll) ? !title : title;  // "all" lists what is taken away
  }
  bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) override {
    XWindowAttributes attributes;
    if (!Attributes(window, attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
  }
  void HideAsync(WindowHandle window) override {
    if (!display_ || !window) return;
    Forget(window);
    XWithdrawWindow(display_, window, DefaultScreen(display_));
    XFlush(display_);
  }

  bool Rect(WindowHandle window, ScreenRect& rect) override {
    XWindowAttributes attributes;
    if (!Attributes(window, attributes)) return false;
    int x = attributes.x, y = attributes.y;  // relative to the parent: the root, without a manager
    if (WindowManagerRuns()) {
      // Reparented into a frame: the position is the frame's business, ask for the screen's.
      Seen scratch;
      Seen& seen = passDepth_ > 0 ? pass_[window] : scratch;
      if (!seen.screenKnown) {
        Window child = 0;
        const unsigned long first = NextRequest(display_);
        if (!XTranslateCoordinates(display_, window, root_, 0, 0, &seen.screenX, &seen.screenY, &child) ||
            Failed(first))
          return false;
        seen.screenKnown = true;
      }
      x = seen.screenX - attributes.border_width;
      y = seen.screenY - attributes.border_width;
    }
    rect = {x, y, attributes.width, attributes.height};
    return true;
  }
  bool HasFrame(WindowHandle window) override {
    long decorations = 0;
    if (!Decorations(window, decorations)) return Exists(window);  // no hints: fully decorated
    return decorations != 0;
  }
  void RemoveFrame(WindowHandle window) override {
    if (!display_ || !window) return;
    Forget(window);
    long hints[5] = {0, 0, 0, 0, 0};
    std::vector<long> old;
    if (Cardinals(window, motifHints_, motifHints_, old) && old.size() >= 5)
      std::copy_n(old.begin(), 5, hints);
    hints[0] |= kMwmHintsDecorations;
    hints[2] = 0;
    XChangeProperty(display_, window, motifHints_, motifHints_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    XFlush(display_);
  }
  void ApplyFrameChange(WindowHandle) override {
    // A window manager redraws the frame when the hints property changes; nothing to ask.
    if (display_) XFlush(display_);
  }
  void SetOwner(WindowHandle window, WindowHandle owner) override {
    if (!display_ || !window) return;
    Forget(window);
    if (owner)
      XSetTransientForHint(display_, window, owner);
    else
      XDeleteProperty(display_, window, XA_WM_TRANSIENT_FOR);
    XFlush(display_);
  }
  bool Responds(WindowHandle window) override {
    if (!display_ || !window) return false;
    if (!SupportsPing(window)) {
      // A client that takes no ping can only be known to exist: one round trip to the server.
      return Exists(window);
    }
    return Ping(window);
  }
  void PlaceAsync(WindowHandle window, const ScreenRect& rect, bool show) override {
    if (!display_ || !window || rect.width <= 0 || rect.height <= 0) return;
    Forget(window);
    XMoveResizeWindow(display_, window, rect.x, rect.y, static_cast<unsigned>(rect.width),
                      static_cast<unsigned>(rect.height));
    if (show) XMapWindow(display_, window);
    XFlush(display_);
  }
  void Activate(WindowHandle window) override {
    if (!display_ || !window) return;
    if (WindowManagerRuns()) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = activeWindow_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // a request on the user's behalf, as a pager makes it
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else if (IsVisible(window)) {
      XRaiseWindow(display_, window);
      XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    }
    XFlush(display_);
  }
  bool IsMinimised(WindowHandle window) override {
    if (WindowManagerRuns()) {
      std::vector<long> state;
      return Cardinals(window, wmState_, wmState_, state) && !state.empty() && state[0] == kIconicState;
    }
    // Without a window manager nobody keeps WM_STATE: remember what was minimised here.
    return minimised_.count(window) != 0 && !IsVisible(window);
  }
  void Minimise(WindowHandle window) override {
    if (!display_ || !window) return;
    Forget(window);
    XIconifyWindow(display_, window, DefaultScreen(display_));
    if (!WindowManagerRuns()) XUnmapWindow(display_, window);
    minimised_.insert(window);
    XFlush(display_);
  }
  void Restore(WindowHandle window) override {
    if (!display_ || !window) return;
    Forget(window);
    minimised_.erase(window);
    XMapRaised(display_, window);
    XFlush(display_);
    if (WindowManagerRuns()) Activate(window);
  }
  bool WorkArea(WindowHandle, ScreenRect& area) override {
    std::vector<long> values, desktop;
    if (!Cardinals(root_, workArea_, XA_CARDINAL, values)) return false;
    std::size_t index = 0;
    if (Cardinals(root_, currentDesktop_, XA_CARDINAL, desktop) && !desktop.empty() && desktop[0] >= 0)
      index = static_cast<std::size_t>(desktop[0]);
    if (values.size() < 4 * (index + 1)) index = 0;
    if (values.size() < 4) return false;
    const long* at = values.data() + 4 * index;
    area = {static_cast<std::int32_t>(at[0]), static_cast<std::int32_t>(at[1]),
            static_cast<std::int32_t>(at[2]), static_cast<std::int32_t>(at[3])};
    return area.width > 0 && area.height > 0;
  }
  ScreenRect Screen() override {
    if (!display_) return {};
    const int screen = DefaultScreen(display_);
    return {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
  }

  bool CursorPosition(std::int32_t& x, std::int32_t& y) override {
    if (!display_) return false;
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &mask))
      return false;
    x = rootX;
    y = rootY;
    return true;
  }
  // X keeps no desktop-wide display count: a program can only blank the pointer over its own
  // windows, so over the launcher it always shows with a shape, and there is nothing to count.
  bool CursorState(bool& showing, bool& hasShape) override {
    if (!display_) return false;
    showing = true;
    hasShape = true;
    return true;
  }
  int ShowCursor(bool) override { return 0; }
  void SetArrowCursor() override {}

  void BeginPass() override {
    if (passDepth_++ == 0) pass_.clear();
  }
  void EndPass() override {
    if (passDepth_ > 0 && --passDepth_ == 0) pass_.clear();
  }
  void Forget(WindowHandle window) override { pass_.erase(window); }

 private:
  bool Failed(unsigned long firstSerial) {
    const unsigned long last = LastErrorSerial(display_);
    return last != 0 && last >= firstSerial;
  }

  bool Attributes(WindowHandle window, XWindowAttributes& attributes) {
    if (!display_ || !window) return false;
    if (passDepth_ > 0) {
      Seen& seen = pass_[window];
      if (!seen.attributesKnown) {
        const unsigned long first = NextRequest(display_);
        seen.exists = XGetWindowAttributes(display_, window, &seen.attributes) != 0 && !Failed(first);
        seen.attributesKnown = true;
      }
      attributes = seen.attributes;
      return seen.exists;
    }
    const unsigned long first = NextRequest(display_);
    return XGetWindowAttributes(display_, window, &attributes) != 0 && !Failed(first);
  }

  // A 32-bit property as longs (Xlib's own representation of format 32).
  bool Cardinals(WindowHandle window, Atom property, Atom type, std::vector<long>& out) {
    out.clear();
    if (!display_ || !window) return false;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const unsigned long first = NextRequest(display_);
    const int status = XGetWindowProperty(display_, window, property, 0, 4096, False, type, &actualType,
                                          &format, &count, &after, &data);
    const bool ok = status == Success && !Failed(first) && data && format == 32 && actualType == type;
    if (ok) {
      const long* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return ok;
  }

  bool Decorations(WindowHandle window, long& decorations) {
    std::vector<long> hints;
    if (!Cardinals(window, motifHints_, motifHints_, hints) || hints.size() < 3) return false;
    if (!(hints[0] & kMwmHintsDecorations)) return false;
    decorations = hints[2];
    return true;
  }

  // Asked often (every placement and minimise check), answered from a look at most a
  // second old: a window manager starting or ending is rare.
  bool WindowManagerRuns() {
    const auto now = std::chrono::steady_clock::now();
    if (wmCheckedAt_ && now - *wmCheckedAt_ < std::chrono::seconds(1)) return wmRuns_;
    std::vector<long> check;
    wmRuns_ = Cardinals(root_, wmCheck_, XA_WINDOW, check) && !check.empty() &&
              Exists(static_cast<WindowHandle>(check[0]));
    wmCheckedAt_ = now;
    return wmRuns_;
  }

  bool SupportsPing(WindowHandle window) {
    Atom* protocols = nullptr;
    int count = 0;
    const unsigned long first = NextRequest(display_);
    if (!XGetWMProtocols(display_, window, &protocols, &count) || Failed(first)) return false;
    const bool found = std::find(protocols, protocols + count, wmPing_) != protocols + count;
    XFree(protocols);
    return found;
  }

  // The client answers by sending the message back to the root window, where selecting
  // substructure notification lets us see it.
  bool Ping(WindowHandle window) {
    const long stamp = static_cast<long>(++pingStamp_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wmProtocols_;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(wmPing_);
    ping.xclient.data.l[1] = stamp;
    ping.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &ping);
    XFlush(display_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeMs);
    bool answered = false;
    while (!answered) {
      while (!answered && XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        answered = event.type == ClientMessage && event.xclient.message_type == wmProtocols_ &&
                   static_cast<Atom>(event.xclient.data.l[0]) == wmPing_ &&
                   event.xclient.data.l[1] == stamp &&
                   static_cast<WindowHandle>(event.xclient.data.l[2]) == window;
      }
      if (answered) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(left.count()));
    }
    XSelectInput(display_, root_, NoEventMask);
    XSync(display_, True);  // drops what the root sent meanwhile
    return answered;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  Atom wmPid_ = 0, motifHints_ = 0, activeWindow_ = 0, workArea_ = 0, currentDesktop_ = 0;
  Atom clientListStacking_ = 0, clientList_ = 0, wmState_ = 0, wmProtocols_ = 0, wmPing_ = 0, wmCheck_ = 0;
  std::set<WindowHandle> minimised_;
  // What this pass has read of each window.
  struct Seen {
    bool attributesKnown = false;
    bool exists = false;
    XWindowAttributes attributes{};
    bool screenKnown = false;
    int screenX = 0, screenY = 0;
  };
  std::map<WindowHandle, Seen> pass_;
  int passDepth_ = 0;
  std::map<WindowHandle, std::uint32_t> pids_;
  std::chrono::steady_clock::time_point pidsTakenAt_{};
  std::optional<std::chrono::steady_clock::time_point> wmCheckedAt_;
  bool wmRuns_ = false;
  unsigned long pingStamp_ = 0;
};

}  // namespace

std::unique_ptr<OtherWindows> SystemWindows() {
  return std::make_unique<X11Windows>();
}

}  // namespace qlm
