#include "platform/other_windows.h"

namespace qlm {

namespace {

// Until the X11 backend joins with window hosting, clients are tracked by their records and
// exits only; no window is ever found.
class NoWindows final : public OtherWindows {
 public:
  bool Exists(WindowHandle) override { return false; }
  std::uint32_t ProcessOf(WindowHandle) override { return 0; }
  std::vector<WindowHandle> TopLevelWindows() override { return {}; }
  bool IsVisible(WindowHandle) override { return false; }
  WindowHandle Owner(WindowHandle) override { return 0; }
  bool HasCaption(WindowHandle) override { return false; }
  bool ClientSize(WindowHandle, std::int32_t&, std::int32_t&) override { return false; }
  void HideAsync(WindowHandle) override {}
};

}  // namespace

std::unique_ptr<OtherWindows> SystemWindows() {
  return std::make_unique<NoWindows>();
}

}  // namespace qlm
