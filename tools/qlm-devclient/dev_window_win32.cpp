/*
 * Opens a plain Win32 window and handles its messages in slices on the caller's thread. OpenWindow
 * constructs the object, which registers the class and creates the window; without a handle the
 * caller gets null. WindowProc and Pump share the window's user data: the destroy message stores 1
 * there, and Pump then reports the window closed. Windows ties messages to the thread that created
 * the window, so creation, Pump and destruction belong on one thread.
 */
#include <windows.h>

#include <string>

#include "tools/qlm-devclient/dev_window.h"

namespace devclient {

namespace {

constexpr const wchar_t* kClassName = L"QlmDevClientWindow";

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  // The first call just measures. With an explicit byte count the length excludes a terminator:
  // the two UTF-8 bytes of "é" give one wide character.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 1);  // tells Pump the window has gone
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class Win32DevWindow final : public DevWindow {
 public:
  explicit Win32DevWindow(const WindowOptions& options) : options_(options) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);

    DWORD style = WS_OVERLAPPEDWINDOW;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = options.width, height = options.height;
    if (options.fullScreen) {
      style = WS_POPUP;
      x = 0;
      y = 0;
      width = GetSystemMetrics(SM_CXSCREEN);
      height = GetSystemMetrics(SM_CYSCREEN);
    } else {
      // CreateWindowExW takes outer sizes, borders and caption included. The frame grows outwards
      // from 0,0, so left and top turn negative and the differences give the outer size.
      RECT frame{0, 0, options.width, options.height};
      AdjustWindowRectEx(&frame, style, FALSE, 0);
      width = frame.right - frame.left;
      height = frame.bottom - frame.top;
    }
    window_ = CreateWindowExW(0, kClassName, Wide(options.caption).c_str(), style, x, y, width, height,
                              nullptr, nullptr, instance, nullptr);
    if (window_) ShowWindow(window_, SW_SHOWNORMAL);
  }
  ~Win32DevWindow() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
  }
  Win32DevWindow(const Win32DevWindow&) = delete;
  Win32DevWindow& operator=(const Win32DevWindow&) = delete;

  bool Valid() const { return window_ != nullptr; }

  std::uint32_t Handle() const override {
    // Window handles have 32 significant bits even in 64-bit processes, so the cut loses nothing.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window_));
  }

  void ClientSize(int& width, int& height) override {
    RECT rect{};
    // Once the window has gone, the caller's width and height stay as they were.
    if (!IsWindow(window_) || !GetClientRect(window_, &rect)) return;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }

  bool Pump(int waitMs) override {
    // Sent messages, the launcher's WM_NULL probe among them, are answered while we wait here.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(waitMs > 0 ? waitMs : 0), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!IsWindow(window_) || GetWindowLongPtrW(window_, GWLP_USERDATA) == 1) return false;
    if (options_.restoreCaption) {
      const DWORD style = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE));
      // WS_CAPTION consists of two bits, so the whole mask is compared; a bare border sets one of
      // them and still counts as no caption.
      if ((style & WS_CAPTION) != WS_CAPTION) {
        SetWindowLongW(window_, GWL_STYLE, static_cast<LONG>(style | WS_OVERLAPPEDWINDOW));
        // Windows caches the frame, and SWP_FRAMECHANGED makes it apply the new style; the other
        // flags leave position, size, stacking and activation alone.
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    return true;
  }

 private:
  WindowOptions options_;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<DevWindow> OpenWindow(const WindowOptions& options) {
  auto window = std::make_unique<Win32DevWindow>(options);
  if (!window->Valid()) return nullptr;
  return window;
}

}  // namespace devclient
