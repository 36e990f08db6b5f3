// The test variant's seams, read from the environment once at start:
//   QLM_TEST_SERVICE_PORT    the service's port (1 to 65535)
//   QLM_TEST_PROBE           the file that receives what the window shows; clicks are taken
//                            from the same name + ".commands"
//   QLM_SCREENSHOT           one PNG of the window, QLM_SCREENSHOT_AFTER_MS (a count of
//                            milliseconds, default 5000) after the start
//   QLM_NO_MESSAGE_BOX       "1": no error box, the text is only logged
//   QLM_LIBVLC               the libvlc to load
// A value that does not parse is refused: the variant says so on stderr and does not start.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/launcher/launcher_seams.h"

namespace qlm {

class EnvironmentSeams final : public LauncherSeams {
 public:
  using Lookup = std::function<std::optional<std::string>(const char* name)>;

  // Reads through lookup (the process environment by default); false with the reason in error
  // when a value is out of its range.
  bool Read(std::string& error, const Lookup& lookup = {});

  std::optional<std::uint16_t> ServicePort() const override { return port_; }
  std::string VideoLibrary() const override { return videoLibrary_; }
  bool QuietErrorBoxes() const override { return quiet_; }
  void Frame(rml::Context& context, rml::ElementDocument* document) override;
  void Rendered() override;
  bool WantsFrame() const override;

 private:
  std::optional<std::uint16_t> port_;
  std::string videoLibrary_;
  bool quiet_ = false;
};

}  // namespace qlm
