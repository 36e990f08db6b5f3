// Top-level windows of other programs, as the game-client manager finds, hosts and places its
// clients' windows, and the few things it does to the launcher's own window through the same
// calls. An interface, so that the manager's rules can be run against a scripted desktop;
// SystemWindows() is the real one (Win32, or X11 on Linux).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qlm {

// A window of any program; 0 is none. Win32 handles and X11 ids both fit in 32 bits, which
// is also how a client's record names its window.
using WindowHandle = std::uint32_t;

// A rectangle in screen coordinates.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  std::int32_t Right() const { return x + width; }
  std::int32_t Bottom() const { return y + height; }
  bool Contains(std::int32_t px, std::int32_t py) const {
    return px >= x && px < Right() && py >= y && py < Bottom();
  }
  bool operator==(const ScreenRect&) const = default;
};

class OtherWindows {
 public:
  virtual ~OtherWindows() = default;

  virtual bool Exists(WindowHandle window) = 0;
  // The id of the process that owns the window, 0 when unknown.
  virtual std::uint32_t ProcessOf(WindowHandle window) = 0;
  // Every top-level window, front to back.
  virtual std::vector<WindowHandle> TopLevelWindows() = 0;
  virtual bool IsVisible(WindowHandle window) = 0;
  // The owner window (GW_OWNER; WM_TRANSIENT_FOR on X11), 0 when unowned.
  virtual WindowHandle Owner(WindowHandle window) = 0;
  // Whether the window has a caption (WS_CAPTION; a title in its decorations on X11).
  virtual bool HasCaption(WindowHandle window) = 0;
  // The client area's size; false when it cannot be read.
  virtual bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) = 0;
  // Hides the window without waiting for its thread (ShowWindowAsync SW_HIDE).
  virtual void HideAsync(WindowHandle window) = 0;

  // The outer rectangle (GetWindowRect); false when it cannot be read.
  virtual bool Rect(WindowHandle window, ScreenRect& rect) = 0;
  // Any frame left: one of the WS_OVERLAPPEDWINDOW style bits or of the framing extended
  // styles (application window, static edge, window and client edges, tool window, dialog
  // frame); on X11 any decoration.
  virtual bool HasFrame(WindowHandle window) = 0;
  // Clears those bits where they are set (on X11: no decorations through _MOTIF_WM_HINTS).
  virtual void RemoveFrame(WindowHandle window) = 0;
  // Lets a style change take effect without moving, sizing or activating (SWP_FRAMECHANGED).
  virtual void ApplyFrameChange(WindowHandle window) = 0;
  // Makes owner the window's owner (GWL_HWNDPARENT; WM_TRANSIENT_FOR on X11).
  virtual void SetOwner(WindowHandle window, WindowHandle owner) = 0;
  // Whether the window's thread answers within 60 ms (WM_NULL; _NET_WM_PING on X11).
  virtual bool Responds(WindowHandle window) = 0;
  // Moves and sizes the window without activating it or changing its z-order, and shows it
  // when asked, without waiting for its thread.
  virtual void PlaceAsync(WindowHandle window, const ScreenRect& rect, bool show) = 0;
  // Brings the window to the front with the keyboard focus.
  virtual void Activate(WindowHandle window) = 0;
  virtual bool IsMinimised(WindowHandle window) = 0;
  virtual void Minimise(WindowHandle window) = 0;
  virtual void Restore(WindowHandle window) = 0;
  // The work area of the monitor nearest to the window; false when it cannot be read.
  virtual bool WorkArea(WindowHandle window, ScreenRect& area) = 0;
  // The whole primary screen, origin 0, 0.
  virtual ScreenRect Screen() = 0;

  // The mouse pointer, in screen coordinates.
  virtual bool CursorPosition(std::int32_t& x, std::int32_t& y) = 0;
  // Whether the pointer shows and has a shape; false when that cannot be read.
  virtual bool CursorState(bool& showing, bool& hasShape) = 0;
  // ShowCursor: raises or lowers the display count and returns the new count.
  virtual int ShowCursor(bool show) = 0;
  // Gives the pointer the standard arrow.
  virtual void SetArrowCursor() = 0;

  // A pass is one look at the desktop (a tick, a placement): between BeginPass and the
  // matching EndPass a backend whose every question is a round trip (X11) may answer again
  // from what it already read; what it changes itself, and what Forget names, is read afresh.
  // Passes nest. Win32 answers from the system every time.
  virtual void BeginPass() {}
  virtual void EndPass() {}
  // Something else (the launcher's own window code) changed this window during a pass.
  virtual void Forget(WindowHandle) {}
};

// Keeps a pass open for a scope.
class WindowPass {
 public:
  explicit WindowPass(OtherWindows& windows) : windows_(windows) { windows_.BeginPass(); }
  ~WindowPass() { windows_.EndPass(); }
  WindowPass(const WindowPass&) = delete;
  WindowPass& operator=(const WindowPass&) = delete;

 private:
  OtherWindows& windows_;
};

// The system's windows: Win32, or the X server named by DISPLAY on Linux (without one, no
// window is ever found and every call does nothing).
std::unique_ptr<OtherWindows> SystemWindows();

}  // namespace qlm
