// Top-level windows of other programs, as the game-client manager finds and handles its
// clients' windows. An interface, so that the manager's rules can be run against a scripted
// desktop; SystemWindows() is the real one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qlm {

// A window of any program; 0 is none. Win32 handles and X11 ids both fit in 32 bits, which
// is also how a client's record names its window.
using WindowHandle = std::uint32_t;

class OtherWindows {
 public:
  virtual ~OtherWindows() = default;

  virtual bool Exists(WindowHandle window) = 0;
  // The id of the process that owns the window, 0 when unknown.
  virtual std::uint32_t ProcessOf(WindowHandle window) = 0;
  // Every top-level window, front to back.
  virtual std::vector<WindowHandle> TopLevelWindows() = 0;
  virtual bool IsVisible(WindowHandle window) = 0;
  // The owner window (GW_OWNER), 0 when unowned.
  virtual WindowHandle Owner(WindowHandle window) = 0;
  // Whether the window has a caption (WS_CAPTION).
  virtual bool HasCaption(WindowHandle window) = 0;
  // The client area's size; false when it cannot be read.
  virtual bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) = 0;
  // Hides the window without waiting for its thread (ShowWindowAsync SW_HIDE).
  virtual void HideAsync(WindowHandle window) = 0;
};

// The system's windows (Win32). Off Windows there is no window system behind it yet: it
// finds no windows.
std::unique_ptr<OtherWindows> SystemWindows();

}  // namespace qlm
