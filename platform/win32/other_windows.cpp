#include "platform/other_windows.h"

#include <windows.h>

namespace qlm {

namespace {

HWND AsWindow(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle AsHandle(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

BOOL CALLBACK Collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<WindowHandle>*>(list)->push_back(AsHandle(window));
  return TRUE;
}

class Win32Windows final : public OtherWindows {
 public:
  bool Exists(WindowHandle window) override { return window && IsWindow(AsWindow(window)); }
  std::uint32_t ProcessOf(WindowHandle window) override {
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(AsWindow(window), &pid)) return 0;
    return pid;
  }
  std::vector<WindowHandle> TopLevelWindows() override {
    std::vector<WindowHandle> list;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&list));
    return list;
  }
  bool IsVisible(WindowHandle window) override { return window && IsWindowVisible(AsWindow(window)); }
  WindowHandle Owner(WindowHandle window) override { return AsHandle(GetWindow(AsWindow(window), GW_OWNER)); }
  bool HasCaption(WindowHandle window) override {
    return (static_cast<DWORD>(GetWindowLongW(AsWindow(window), GWL_STYLE)) & WS_CAPTION) == WS_CAPTION;
  }
  bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) override {
    RECT rect{};
    if (!GetClientRect(AsWindow(window), &rect)) return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
  }
  void HideAsync(WindowHandle window) override { ShowWindowAsync(AsWindow(window), SW_HIDE); }
};

}  // namespace

std::unique_ptr<OtherWindows> SystemWindows() {
  return std::make_unique<Win32Windows>();
}

}  // namespace qlm
