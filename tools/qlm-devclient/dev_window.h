// The development client's main window: visible, unowned, captioned, of the client size asked
// for (or the whole screen), answering the window system's responsiveness probe while the
// client pumps it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace devclient {

struct WindowOptions {
  std::string caption;
  int width = 1024;
  int height = 768;
  bool fullScreen = false;
  // Put the caption back whenever somebody removes it, as some games do.
  bool restoreCaption = false;
};

class DevWindow {
 public:
  virtual ~DevWindow() = default;
  // The handle as the instance record names it.
  virtual std::uint32_t Handle() const = 0;
  // The client area's size as it stands.
  virtual void ClientSize(int& width, int& height) = 0;
  // Handles the window's events for up to waitMs; false once the window was closed.
  virtual bool Pump(int waitMs) = 0;
};

// Null when there is no window system to show it on.
std::unique_ptr<DevWindow> OpenWindow(const WindowOptions& options);

}  // namespace devclient
