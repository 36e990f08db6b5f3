/*
 * Queries and changes windows, including those of other processes, through Win32 calls. Handles
 * cross the interface as integers, which AsWindow turns back into HWNDs. The class keeps no state,
 * so each answer is what the system reports at that moment. Taking off a frame needs two calls in
 * order: RemoveFrame clears the style bits, then ApplyFrameChange makes the window recompute its
 * frame. Hiding, placing and the frame change are requested asynchronously, so a query straight
 * after may still see the old state.
 */
#include "platform/other_windows.h"

#include <windows.h>

namespace qlm {

namespace {

// Caption, system menu, sizing frame, minimise and maximise boxes.
constexpr DWORD kFrameStyles = WS_OVERLAPPEDWINDOW;
constexpr DWORD kFrameExStyles =
    WS_EX_APPWINDOW | WS_EX_STATICEDGE | WS_EX_OVERLAPPEDWINDOW | WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME;

HWND AsWindow(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowHandle AsHandle(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

// EnumWindows passes the address of TopLevelWindows' local vector through as an LPARAM. Returning
// FALSE here would stop the enumeration at the first window.
BOOL CALLBACK Collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<WindowHandle>*>(list)->push_back(AsHandle(window));
  return TRUE;
}

DWORD Style(HWND window) {
  return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
}

DWORD ExStyle(HWND window) {
  return static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
}

class Win32Windows final : public OtherWindows {
 public:
  bool Exists(WindowHandle window) override { return window && IsWindow(AsWindow(window)); }
  std::uint32_t ProcessOf(WindowHandle window) override {
    DWORD pid = 0;
    // The call returns a thread id, which is zero on failure, so a null or vanished window yields
    // process id 0.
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
    // WS_CAPTION is two bits, WS_BORDER (0x00800000) and WS_DLGFRAME (0x00400000). Testing for
    // nonzero would take a window with just a thin border for one with a title bar.
    return (Style(AsWindow(window)) & WS_CAPTION) == WS_CAPTION;
  }
  bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) override {
    RECT rect{};
    if (!GetClientRect(AsWindow(window), &rect)) return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
  }
  void HideAsync(WindowHandle window) override { ShowWindowAsync(AsWindow(window), SW_HIDE); }

  bool Rect(WindowHandle window, ScreenRect& out) override {
    RECT rect{};
    if (!window || !GetWindowRect(AsWindow(window), &rect)) return false;
    out = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    return true;
  }
  bool HasFrame(WindowHandle window) override {
    const HWND hwnd = AsWindow(window);
    // One bit from either mask is enough, so a window without a caption still counts as framed if
    // it has, say, a client edge.
    return (Style(hwnd) & kFrameStyles) != 0 || (ExStyle(hwnd) & kFrameExStyles) != 0;
  }
  void RemoveFrame(WindowHandle window) override {
    const HWND hwnd = AsWindow(window);
    const DWORD style = Style(hwnd), exStyle = ExStyle(hwnd);
    if (style & kFrameStyles) SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style & ~kFrameStyles));
    if (exStyle & kFrameExStyles)
      SetWindowLongW(hwnd, GWL_EXSTYLE, static_cast<LONG>(exStyle & ~kFrameExStyles));
  }
  void ApplyFrameChange(WindowHandle window) override {
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    // SWP_FRAMECHANGED is what puts cached style changes into effect.
    SetWindowPos(
        AsWindow(window), nullptr, 0, 0, 0, 0,
        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
  }
  void SetOwner(WindowHandle window, WindowHandle owner) override {
    // Despite its name, GWLP_HWNDPARENT sets the owner of a top-level window, not its parent.
    SetWindowLongPtrW(AsWindow(window), GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner));
  }
  bool Responds(WindowHandle window) override {
    DWORD_PTR result = 0;
    // WM_NULL asks nothing of the window; a nonzero result means its thread handled the message
    // within 60 ms. A thread already considered hung fails without using up that time.
    return SendMessageTimeoutW(AsWindow(window), WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 60, &result) !=
           0;
  }
  void PlaceAsync(WindowHandle window, const ScreenRect& rect, bool show) override {
    UINT flags = SWP_NOACTIVATE | SWP_NOZORDER | SWP_ASYNCWINDOWPOS;
    if (show) flags |= SWP_SHOWWINDOW;
    SetWindowPos(AsWindow(window), nullptr, rect.x, rect.y, rect.width, rect.height, flags);
  }
  void Activate(WindowHandle window) override { SetForegroundWindow(AsWindow(window)); }
  bool IsMinimised(WindowHandle window) override { return window && IsIconic(AsWindow(window)); }
  void Minimise(WindowHandle window) override { ShowWindow(AsWindow(window), SW_MINIMIZE); }
  void Restore(WindowHandle window) override { ShowWindow(AsWindow(window), SW_RESTORE); }
  bool WorkArea(WindowHandle window, ScreenRect& area) override {
    // The nearest monitor is taken even when the window lies outside every screen.
    const HMONITOR monitor = MonitorFromWindow(AsWindow(window), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    const RECT& work = info.rcWork;
    area = {work.left, work.top, work.right - work.left, work.bottom - work.top};
    return true;
  }
  ScreenRect Screen() override {
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }

  bool CursorPosition(std::int32_t& x, std::int32_t& y) override {
    POINT point{};
    if (!GetCursorPos(&point)) return false;
    x = point.x;
    y = point.y;
    return true;
  }
  bool CursorState(bool& showing, bool& hasShape) override {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info)) return false;
    showing = (info.flags & CURSOR_SHOWING) != 0;
    hasShape = info.hCursor != nullptr;
    return true;
  }
  // The system keeps a display counter: this returns its new value, and the cursor shows while it
  // is 0 or more. From 0, two hides give -2 and need two shows. The leading :: avoids calling this
  // method again.
  int ShowCursor(bool show) override { return ::ShowCursor(show ? TRUE : FALSE); }
  void SetArrowCursor() override { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }
};

}  // namespace

std::unique_ptr<OtherWindows> SystemWindows() {
  return std::make_unique<Win32Windows>();
}

}  // namespace qlm
