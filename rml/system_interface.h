// What the engine asks of the platform besides files and rendering: a clock, the mouse
// cursor, the clipboard.
#pragma once

#include <string>

namespace qlm::rml {

class SystemInterface {
 public:
  virtual ~SystemInterface() = default;
  // Seconds on a monotonic clock.
  virtual double GetElapsedTime() = 0;
  // "arrow", "move", "pointer", "resize", "cross", "text", "unavailable", or an engine name
  // such as "rmlui-scroll-..."; unknown names leave the cursor as it is.
  virtual void SetMouseCursor(const std::string& /*name*/) {}
  virtual void SetClipboardText(const std::string& /*text*/) {}
  virtual void GetClipboardText(std::string& text) { text.clear(); }
};

}  // namespace qlm::rml
