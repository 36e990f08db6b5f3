// The few places where the launcher's test variant watches or steers the launcher. The product
// passes this class as it is: every hook does nothing and changes nothing, and nothing here
// reads the environment. The test variant's implementation is built only into that variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qlm {

namespace rml {
class Context;
class ElementDocument;
}  // namespace rml

class LauncherSeams {
 public:
  virtual ~LauncherSeams() = default;

  // The service's port instead of the fixed one.
  virtual std::optional<std::uint16_t> ServicePort() const { return std::nullopt; }
  // The libvlc to load instead of the one beside the launcher; empty keeps that one.
  virtual std::string VideoLibrary() const { return {}; }
  // True to show no error box (headless runs); the text is still logged.
  virtual bool QuietErrorBoxes() const { return false; }
  // Per frame, after the launcher's own callback.
  virtual void Frame(rml::Context&, rml::ElementDocument*) {}
  // After each frame was rendered, while it can still be read back.
  virtual void Rendered() {}
  // True when the test variant needs a frame drawn although nothing changed (a screenshot due).
  virtual bool WantsFrame() const { return false; }
};

}  // namespace qlm
