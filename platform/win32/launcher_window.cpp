#include "platform/launcher_window.h"

#include <windows.h>
#include <imm.h>
#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gl_read_back.h"
#include "platform/text.h"

namespace qlm {

struct LauncherWindow::Impl {
  HINSTANCE instance = nullptr;
  std::wstring className;
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  HGLRC gl = nullptr;
  int width = 0, height = 0;
  int dpi = 96;
  int baseWidth = 0, baseHeight = 0;  // the client size asked for, in 96-dpi pixels
  DWORD style = 0;
  bool running = true;
  WindowMessageHook hook;
  WNDPROC previousProc = nullptr;  // set while the hook's procedure is installed
  bool frameTimer = false;
  bool mouseTracked = false;
  char16_t pendingHighSurrogate = 0;
  // Input is handed over while ProcessEvents runs; what arrives outside it waits here.
  const std::function<void(const WindowInput&)>* sink = nullptr;
  std::vector<WindowInput> queued;
  bool exposed = false;  // the system asked for the content again (WM_PAINT)
  // Whether other windows hide the whole client area, as last found, and when; a hint that
  // the answer may have changed (a move, activation, a paint) asks again at once.
  bool covered = false;
  bool coverStale = true;
  std::chrono::steady_clock::time_point coverCheckedAt{};
};

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

struct DpiEntryPoints {
  GetDpiForWindowFn getDpiForWindow = nullptr;
  SetProcessDpiAwarenessContextFn setAwareness = nullptr;
  AdjustWindowRectExForDpiFn adjustForDpi = nullptr;
  bool perMonitor = false;
  bool resolved = false;
};

DpiEntryPoints g_dpi;
LauncherWindow* g_current = nullptr;
LauncherWindow::Impl* g_impl = nullptr;

ScreenRect FromRect(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The part of a monitor that windows may cover: the screen less the task bar.
ScreenRect WorkAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) return FromRect(info.rcWork);
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return FromRect(work);
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Old systems lack these; the process then stays at 96 dpi.
void ResolveDpiEntryPoints() {
  if (g_dpi.resolved) return;
  g_dpi.resolved = true;
  HMODULE user32 = GetModuleHandleW(L"User32.dll");
  if (!user32) user32 = LoadLibraryW(L"User32.dll");
  if (!user32) return;
  g_dpi.getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")));
  g_dpi.setAwareness = reinterpret_cast<SetProcessDpiAwarenessContextFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  g_dpi.adjustForDpi = reinterpret_cast<AdjustWindowRectExForDpiFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
  // -4: per-monitor aware, version 2.
  g_dpi.perMonitor = g_dpi.getDpiForWindow && g_dpi.setAwareness && g_dpi.adjustForDpi &&
                     g_dpi.setAwareness(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
}

int Modifiers() {
  int out = 0;
  if (GetKeyState(VK_CONTROL) < 0) out |= key_modifiers::kCtrl;
  if (GetKeyState(VK_SHIFT) < 0) out |= key_modifiers::kShift;
  if (GetKeyState(VK_MENU) < 0) out |= key_modifiers::kAlt;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) out |= key_modifiers::kMeta;
  return out;
}

void Deliver(LauncherWindow::Impl& impl, const WindowInput& input) {
  if (impl.sink) {
    (*impl.sink)(input);
  } else {
    impl.queued.push_back(input);
  }
}

void DeliverText(LauncherWindow::Impl& impl, std::u16string_view text) {
  if (text.empty()) return;
  WindowInput input;
  input.kind = WindowInput::Kind::TextInput;
  input.text = Utf16ToUtf8(text);
  Deliver(impl, input);
}

void DeliverMouse(LauncherWindow::Impl& impl, WindowInput::Kind kind, LPARAM lp, int button) {
  WindowInput input;
  input.kind = kind;
  input.x = static_cast<short>(LOWORD(lp));
  input.y = static_cast<short>(HIWORD(lp));
  input.button = button;
  Deliver(impl, input);
}

// Mouse, keys, characters and IME results; false when the message is none of these.
bool TranslateInput(LauncherWindow::Impl& impl, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!impl.mouseTracked) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        impl.mouseTracked = TrackMouseEvent(&track) != FALSE;
      }
      DeliverMouse(impl, WindowInput::Kind::MouseMove, lp, 0);
      return true;
    case WM_MOUSELEAVE: {
      impl.mouseTracked = false;
      WindowInput input;
      input.kind = WindowInput::Kind::MouseMove;
      input.x = input.y = -1;
      Deliver(impl, input);
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetCapture(hwnd);
      DeliverMouse(impl, WindowInput::Kind::MouseDown, lp, msg == WM_LBUTTONDOWN ? 0 : msg == WM_RBUTTONDOWN ? 1 : 2);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      ReleaseCapture();
      DeliverMouse(impl, WindowInput::Kind::MouseUp, lp, msg == WM_LBUTTONUP ? 0 : msg == WM_RBUTTONUP ? 1 : 2);
      return true;
    case WM_MOUSEWHEEL: {
      WindowInput input;
      input.kind = WindowInput::Kind::MouseWheel;
      input.wheel = -static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA;
      Deliver(impl, input);
      return true;
    }
    case WM_KEYUP: {
      WindowInput input;
      input.kind = WindowInput::Kind::KeyUp;
      input.key = static_cast<int>(wp);
      input.modifiers = Modifiers();
      Deliver(impl, input);
      return true;
    }
    case WM_CHAR: {
      const auto unit = static_cast<char16_t>(wp);
      if (unit >= 0xD800 && unit < 0xDC00) {
        impl.pendingHighSurrogate = unit;
        return true;
      }
      // Control characters are keys, not text.
      if (unit < 0x20 || unit == 0x7F) return true;
      if (unit >= 0xDC00 && unit < 0xE000 && impl.pendingHighSurrogate) {
        const char16_t pair[2] = {impl.pendingHighSurrogate, unit};
        impl.pendingHighSurrogate = 0;
        DeliverText(impl, std::u16string_view(pair, 2));
        return true;
      }
      impl.pendingHighSurrogate = 0;
      DeliverText(impl, std::u16string_view(&unit, 1));
      return true;
    }
    case WM_IME_COMPOSITION: {
      if (!(lp & GCS_RESULTSTR)) return false;
      HIMC context = ImmGetContext(hwnd);
      if (!context) return false;
      const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
      std::u16string text(bytes > 0 ? static_cast<std::size_t>(bytes) / 2 : 0, u'\0');
      if (bytes > 0) ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(), static_cast<DWORD>(bytes));
      ImmReleaseContext(hwnd, context);
      DeliverText(impl, text);
      return true;  // the composed text is not sent again as WM_CHAR
    }
    default:
      return false;
  }
}

// Messages after which other windows may cover the window differently. Nothing is sent when
// another program's window moves over ours, so the look is also repeated on a timer.
void NoteCoverHint(LauncherWindow::Impl& impl, UINT msg) {
  switch (msg) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_WINDOWPOSCHANGED:
    case WM_SHOWWINDOW:
    case WM_PAINT:
    case WM_DISPLAYCHANGE:
      impl.coverStale = true;
      break;
    default:
      break;
  }
}

LRESULT CALLBACK BackendProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LauncherWindow::Impl* impl = g_impl;
  if (!impl || impl->hwnd != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
  NoteCoverHint(*impl, msg);
  switch (msg) {
    case WM_SIZE: {
      impl->width = LOWORD(lp);
      impl->height = HIWORD(lp);
      if (wp == SIZE_MINIMIZED) break;
      WindowInput input;
      input.kind = WindowInput::Kind::Resized;
      input.x = impl->width;
      input.y = impl->height;
      Deliver(*impl, input);
      return 0;
    }
    case WM_PAINT: {
      // The next frame draws the whole window; nothing is painted here.
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      impl->exposed = true;
      return 0;
    }
    case WM_CLOSE:
      // The frame loop ends and the window is destroyed by its owner.
      impl->running = false;
      return 0;
    case WM_KEYDOWN: {
      WindowInput input;
      input.kind = WindowInput::Kind::KeyDown;
      input.key = static_cast<int>(wp);
      input.modifiers = Modifiers();
      Deliver(*impl, input);
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      ScreenRect place = FromRect(*suggested);
      int dpi = LOWORD(wp);
      if (g_dpi.perMonitor && impl->baseWidth > 0) {
        // On the new monitor too the window must fit; when the suggestion does, it stays.
        const ScreenRect work = WorkAreaOf(MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST));
        RECT frame{0, 0, 0, 0};
        g_dpi.adjustForDpi(&frame, impl->style, FALSE, WS_EX_APPWINDOW, static_cast<UINT>(dpi));
        const WindowFit fit = FitWindowToWorkArea(impl->baseWidth, impl->baseHeight, dpi, work,
                                                  frame.right - frame.left, frame.bottom - frame.top);
        if (fit.dpi != dpi) {
          place = fit.window;
          dpi = fit.dpi;
        }
      }
      SetWindowPos(hwnd, nullptr, place.x, place.y, place.width, place.height, SWP_NOACTIVATE | SWP_NOZORDER);
      if (g_dpi.perMonitor) {
        impl->dpi = dpi;
        WindowInput input;
        input.kind = WindowInput::Kind::DpiChanged;
        input.dpi = impl->dpi;
        Deliver(*impl, input);
      }
      return 0;
    }
    default:
      break;
  }
  if (TranslateInput(*impl, hwnd, msg, wp, lp)) return 0;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The hook's procedure: the launcher sees each message before the backend does.
LRESULT CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LauncherWindow::Impl* impl = g_impl;
  if (!impl || !impl->previousProc) return DefWindowProcW(hwnd, msg, wp, lp);
  if (impl->hwnd == hwnd) NoteCoverHint(*impl, msg);  // also when the hook keeps the message
  if (impl->hook) {
    const WindowMessageHook hook = impl->hook;  // a hook that replaces itself keeps running
    std::intptr_t result = 0;
    if (hook(WindowMessage{reinterpret_cast<NativeWindowHandle>(hwnd), msg, static_cast<std::uintptr_t>(wp),
                           static_cast<std::intptr_t>(lp)},
             result)) {
      return static_cast<LRESULT>(result);
    }
  }
  return CallWindowProcW(impl->previousProc, hwnd, msg, wp, lp);
}

// Undoes a partly made window; each step checks what exists.
void Release(LauncherWindow::Impl& impl) {
  if (impl.gl) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(impl.gl);
    impl.gl = nullptr;
  }
  if (impl.dc) {
    ReleaseDC(impl.hwnd, impl.dc);
    impl.dc = nullptr;
  }
  if (impl.hwnd) {
    DestroyWindow(impl.hwnd);
    impl.hwnd = nullptr;
  }
  UnregisterClassW(impl.className.c_str(), impl.instance);
}

bool MakeContext(LauncherWindow::Impl& impl, std::string& error) {
  impl.dc = GetDC(impl.hwnd);
  if (!impl.dc) {
    error = "Failed to get device context";
    return false;
  }
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cRedBits = pfd.cGreenBits = pfd.cBlueBits = pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(impl.dc, &pfd);
  if (format == 0) {
    error = "Failed to choose 32-bit pixel format";
    return false;
  }
  if (!SetPixelFormat(impl.dc, format, &pfd)) {
    error = "Failed to set pixel format";
    return false;
  }
  impl.gl = wglCreateContext(impl.dc);
  if (!impl.gl) {
    error = "Failed to create OpenGL rendering context";
    return false;
  }
  if (!wglMakeCurrent(impl.dc, impl.gl)) {
    error = "Failed to make rendering context current";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<LauncherWindow> LauncherWindow::Create(const LauncherWindowOptions& options, std::string& error) {
  if (g_current) {
    error = "Failed to create window";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->instance = GetModuleHandleW(nullptr);
  const std::u16string title16 = Utf8ToUtf16(options.title);
  impl->className.assign(title16.begin(), title16.end());
  if (impl->className.empty()) impl->className = L"QuilmoraWindow";
  ResolveDpiEntryPoints();

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = BackendProc;
  wc.hInstance = impl->instance;
  wc.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = impl->className.c_str();
  if (!RegisterClassExW(&wc)) {
    error = "Failed to register window class";
    return nullptr;
  }
  g_impl = impl.get();
  impl->hwnd = CreateWindowExW(WS_EX_APPWINDOW, impl->className.c_str(), impl->className.c_str(),
                               WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, nullptr, nullptr,
                               impl->instance, nullptr);
  if (!impl->hwnd) {
    error = "Failed to create window";
    Release(*impl);
    g_impl = nullptr;
    return nullptr;
  }
  UINT dpi = 96;
  if (g_dpi.perMonitor && !options.hidden) {
    const UINT windowDpi = g_dpi.getDpiForWindow(impl->hwnd);
    if (windowDpi != 0) dpi = windowDpi;
  }
  const DWORD style = WS_POPUP | WS_MINIMIZEBOX | (options.resizable ? WS_THICKFRAME : 0);
  RECT frame{0, 0, 0, 0};
  if (g_dpi.perMonitor) {
    g_dpi.adjustForDpi(&frame, style, FALSE, WS_EX_APPWINDOW, dpi);
  } else {
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_APPWINDOW);
  }
  // A window scaled past its monitor's work area (150 % on a 1920 x 1080 laptop, or 100 % on
  // a 1366 x 768 one) would put its controls off-screen: it is drawn smaller instead. Hidden
  // windows keep their exact size for offscreen frames.
  const ScreenRect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const ScreenRect work =
      options.hidden ? screen : WorkAreaOf(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  const WindowFit fit = FitWindowToWorkArea(options.width, options.height, static_cast<int>(dpi), work,
                                            frame.right - frame.left, frame.bottom - frame.top,
                                            options.hidden ? static_cast<int>(dpi) : kMinimumFitDpi);
  impl->dpi = fit.dpi;
  impl->baseWidth = options.width;
  impl->baseHeight = options.height;
  impl->style = style;
  const int clientWidth = ScaleForDpi(options.width, impl->dpi);
  const int clientHeight = ScaleForDpi(options.height, impl->dpi);
  SetWindowLongW(impl->hwnd, GWL_EXSTYLE, WS_EX_APPWINDOW);
  SetWindowLongW(impl->hwnd, GWL_STYLE, static_cast<LONG>(style));
  SetWindowPos(impl->hwnd, nullptr, fit.window.x, fit.window.y, fit.window.width, fit.window.height,
               SWP_NOACTIVATE);
  impl->width = clientWidth;
  impl->height = clientHeight;
  if (!MakeContext(*impl, error)) {
    Release(*impl);
    g_impl = nullptr;
    return nullptr;
  }
  if (!options.hidden) {
    ShowWindow(impl->hwnd, SW_SHOW);
    SetForegroundWindow(impl->hwnd);
    SetFocus(impl->hwnd);
  }
  RECT client;
  if (GetClientRect(impl->hwnd, &client)) {
    impl->width = client.right - client.left;
    impl->height = client.bottom - client.top;
  }
  std::unique_ptr<LauncherWindow> window(new LauncherWindow(std::move(impl)));
  g_current = window.get();
  return window;
}

LauncherWindow::LauncherWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LauncherWindow* LauncherWindow::Current() { return g_current; }

LauncherWindow::~LauncherWindow() {
  SetFrameTimer(0);
  SetMessageHook(nullptr);
  ImmAssociateContextEx(impl_->hwnd, nullptr, IACE_DEFAULT);
  Release(*impl_);
  g_impl = nullptr;
  g_current = nullptr;
}

bool LauncherWindow::ProcessEvents(int timeoutMs, const std::function<void(const WindowInput&)>& sink) {
  Impl& impl = *impl_;
  impl.sink = &sink;
  for (const WindowInput& input : std::exchange(impl.queued, {})) sink(input);
  MSG msg;
  bool quit = false;
  bool take = false;
  if (timeoutMs > 0) {
    // A thread timer bounds the wait; its own tick is not a message to dispatch.
    const UINT_PTR waitTimer = SetTimer(nullptr, 0, static_cast<UINT>(timeoutMs), nullptr);
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    KillTimer(nullptr, waitTimer);
    if (got == 0) {
      quit = true;
    } else if (got > 0 && !(msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == waitTimer)) {
      take = true;
    }
  }
  if (!quit && !take) take = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  while (!quit && take) {
    if (msg.message == WM_QUIT) {
      quit = true;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    take = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  }
  impl.sink = nullptr;
  const bool running = impl.running && !quit;
  impl.running = true;
  return running;
}

void LauncherWindow::BeginFrame() { wglMakeCurrent(impl_->dc, impl_->gl); }
void LauncherWindow::PresentFrame() { SwapBuffers(impl_->dc); }

// An exchanged back buffer holds no known picture; the window is composed whole each frame.
void LauncherWindow::PresentFrame(const std::vector<Rect>&) { PresentFrame(); }
int LauncherWindow::BackBufferAge() { return 0; }

bool LauncherWindow::IsMinimised() const {
  return IsIconic(impl_->hwnd) || !IsWindowVisible(impl_->hwnd);
}

namespace {

using DwmGetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);

// Looked up by name: systems without dwmapi have none of its attributes.
bool DwmAttribute(HWND hwnd, DWORD attribute, void* value, DWORD size) {
  static const DwmGetWindowAttributeFn get = [] {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    return dwm ? reinterpret_cast<DwmGetWindowAttributeFn>(
                     reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmGetWindowAttribute")))
               : nullptr;
  }();
  return get && SUCCEEDED(get(hwnd, attribute, value, size));
}

// On another virtual desktop, or hidden by the shell: the window is cloaked (Windows 8 and
// later; older systems and those without dwmapi never say so). Suspended store apps stay
// high in the z-order while cloaked.
bool IsCloaked(HWND hwnd) {
  constexpr DWORD kCloaked = 14;  // DWMWA_CLOAKED
  DWORD cloaked = 0;
  return DwmAttribute(hwnd, kCloaked, &cloaked, sizeof cloaked) && cloaked != 0;
}

// Whether a window hides what lies under it. One that only might (translucent, shaped by its
// own alpha, a tool tip, a notification, a palette) does not count: taking a window for covered
// when it is not leaves a player looking at a frozen picture, the other mistake only costs
// frames.
bool IsOpaqueCover(HWND other) {
  if (!IsWindowVisible(other) || IsIconic(other) || IsCloaked(other)) return false;
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(other, GWL_EXSTYLE));
  if (exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) return false;
  wchar_t name[32];
  return !(GetClassNameW(other, name, 32) > 0 && lstrcmpiW(name, L"tooltips_class32") == 0);
}

// The part of the screen a window hides: its visible frame (on Windows 10 and later the
// window rectangle also holds an invisible resize border), cut to its window region when it
// has one. False when it hides nothing.
bool CoverOf(HWND other, HRGN cover, HRGN scratch) {
  RECT window;
  if (!GetWindowRect(other, &window)) return false;
  constexpr DWORD kExtendedFrameBounds = 9;  // DWMWA_EXTENDED_FRAME_BOUNDS
  RECT frame;
  if (!DwmAttribute(other, kExtendedFrameBounds, &frame, sizeof frame) || !IntersectRect(&frame, &frame, &window))
    frame = window;
  if (IsRectEmpty(&frame)) return false;
  SetRectRgn(cover, frame.left, frame.top, frame.right, frame.bottom);
  if (GetWindowRgn(other, scratch) != ERROR) {
    OffsetRgn(scratch, window.left, window.top);
    if (CombineRgn(cover, cover, scratch, RGN_AND) == NULLREGION) return false;
  }
  return true;
}

// Whether the windows above ours in the z-order together hide all of its client area.
bool IsCoveredByOthers(HWND hwnd) {
  RECT client;
  if (!GetClientRect(hwnd, &client) || IsRectEmpty(&client)) return false;
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  HRGN left = CreateRectRgnIndirect(&client);
  HRGN cover = CreateRectRgn(0, 0, 0, 0);
  HRGN scratch = CreateRectRgn(0, 0, 0, 0);
  bool covered = false;
  if (left && cover && scratch) {
    // Bounded: the order may change under the walk, and a walk that meets a window twice
    // must still end.
    int steps = 4096;
    for (HWND other = GetWindow(hwnd, GW_HWNDPREV); other && steps-- > 0; other = GetWindow(other, GW_HWNDPREV)) {
      if (!IsOpaqueCover(other) || !CoverOf(other, cover, scratch)) continue;
      const int rest = CombineRgn(left, left, cover, RGN_DIFF);
      if (rest == ERROR) break;
      if (rest == NULLREGION) {
        covered = true;
        break;
      }
    }
  }
  for (HRGN region : {left, cover, scratch}) {
    if (region) DeleteObject(region);
  }
  return covered;
}

// Other programs' windows move without telling ours; their cover is looked for no more often
// than this, and again at once after a hint.
constexpr std::chrono::milliseconds kCoverCheckInterval{250};

}  // namespace

bool LauncherWindow::IsShowing() {
  Impl& impl = *impl_;
  HWND hwnd = impl.hwnd;
  if (IsIconic(hwnd) || !IsWindowVisible(hwnd) || IsCloaked(hwnd)) return false;
  // Without desktop composition a window covered by others has nothing left to paint. With
  // it, and under wine, the paint region stays whole: the windows above are looked at.
  RECT box;
  if (GetClipBox(impl.dc, &box) == NULLREGION) return false;
  const auto now = std::chrono::steady_clock::now();
  if (impl.coverStale || now - impl.coverCheckedAt >= kCoverCheckInterval) {
    impl.covered = IsCoveredByOthers(hwnd);
    impl.coverStale = false;
    impl.coverCheckedAt = now;
  }
  return !impl.covered;
}

bool LauncherWindow::TakeExposed() { return std::exchange(impl_->exposed, false); }

int LauncherWindow::ClientWidth() const {
  RECT client;
  return GetClientRect(impl_->hwnd, &client) ? client.right - client.left : impl_->width;
}

int LauncherWindow::ClientHeight() const {
  RECT client;
  return GetClientRect(impl_->hwnd, &client) ? client.bottom - client.top : impl_->height;
}

int LauncherWindow::Dpi() const { return impl_->dpi; }
bool LauncherWindow::PerMonitorDpi() const { return g_dpi.perMonitor; }
NativeWindowHandle LauncherWindow::NativeHandle() const { return reinterpret_cast<NativeWindowHandle>(impl_->hwnd); }

void LauncherWindow::SetMessageHook(WindowMessageHook hook) {
  impl_->hook = std::move(hook);
  if (impl_->hook && !impl_->previousProc) {
    impl_->previousProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(impl_->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HookProc)));
  } else if (!impl_->hook && impl_->previousProc) {
    SetWindowLongPtrW(impl_->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(impl_->previousProc));
    impl_->previousProc = nullptr;
  }
}

void LauncherWindow::SetFrameTimer(int intervalMs) {
  if (impl_->frameTimer) KillTimer(impl_->hwnd, kFrameTimerId);
  impl_->frameTimer = intervalMs > 0 && SetTimer(impl_->hwnd, kFrameTimerId, static_cast<UINT>(intervalMs), nullptr);
}

bool LauncherWindow::SetIconResource(int id) {
  HICON icon = LoadIconW(impl_->instance, MAKEINTRESOURCEW(id));
  if (!icon) return false;
  SendMessageW(impl_->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(impl_->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  return true;
}

void LauncherWindow::SetDragAreaTest(std::function<bool(int, int)>) {}

void LauncherWindow::BeginDrag() {
  ReleaseCapture();
  SendMessageW(impl_->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void LauncherWindow::Move(int x, int y, int width, int height) {
  MoveWindow(impl_->hwnd, x, y, width, height, TRUE);
  impl_->width = ClientWidth();
  impl_->height = ClientHeight();
}

void LauncherWindow::Minimise() { ShowWindow(impl_->hwnd, SW_MINIMIZE); }

void LauncherWindow::RestoreAndRaise() {
  if (IsIconic(impl_->hwnd)) ShowWindow(impl_->hwnd, SW_RESTORE);
  SetForegroundWindow(impl_->hwnd);
}

void LauncherWindow::AllowMessageFromOtherProcesses(std::uint32_t message) {
  // Looked up by name: the call exists from Windows 7 on.
  using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  HMODULE user32 = GetModuleHandleW(L"User32.dll");
  auto filter = user32 ? reinterpret_cast<FilterFn>(
                             reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                       : nullptr;
  if (filter) filter(impl_->hwnd, message, 1 /* MSGFLT_ALLOW */, nullptr);
}
void LauncherWindow::RequestClose() { PostMessageW(impl_->hwnd, WM_CLOSE, 0, 0); }

void LauncherWindow::SetCursor(MouseCursor shape) {
  LPCWSTR id;
  switch (shape) {
    case MouseCursor::Arrow: id = IDC_ARROW; break;
    case MouseCursor::Move: id = IDC_SIZEALL; break;
    case MouseCursor::Pointer: id = IDC_HAND; break;
    case MouseCursor::Resize: id = IDC_SIZENWSE; break;
    case MouseCursor::Cross: id = IDC_CROSS; break;
    case MouseCursor::Text: id = IDC_IBEAM; break;
    case MouseCursor::Unavailable: id = IDC_NO; break;
    default: return;
  }
  HCURSOR cursor = LoadCursorW(nullptr, id);
  ::SetCursor(cursor);
  SetClassLongPtrW(impl_->hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
}

void LauncherWindow::SetClipboardText(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  if (!OpenClipboard(impl_->hwnd)) return;
  EmptyClipboard();
  const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, wide.c_str(), bytes);
      GlobalUnlock(memory);
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

std::string LauncherWindow::GetClipboardText() {
  std::string out;
  if (!OpenClipboard(impl_->hwnd)) return out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const char16_t*>(GlobalLock(data))) {
      out = Utf16ToUtf8(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

void LauncherWindow::StartTextInput() { ImmAssociateContextEx(impl_->hwnd, nullptr, IACE_DEFAULT); }
void LauncherWindow::StopTextInput() { ImmAssociateContextEx(impl_->hwnd, nullptr, 0); }

bool LauncherWindow::ReadPixels(std::string& rgba) { return ReadBackBuffer(impl_->width, impl_->height, rgba); }

bool SetWorkingFolder(const std::string& folder) {
  const std::u16string wide = Utf8ToUtf16(folder);
  return SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(wide.c_str())) != FALSE;
}

void WriteDebugMessage(const std::string& text) { OutputDebugStringA(text.c_str()); }

namespace {
std::atomic<bool> errorBoxesQuiet{false};
}  // namespace

void SetErrorBoxesQuiet(bool quiet) { errorBoxesQuiet.store(quiet); }

void ShowErrorBox(const std::string& text) {
  std::fprintf(stderr, "Quilmora: %s\n", text.c_str());
  OutputDebugStringA(text.c_str());
  if (errorBoxesQuiet.load()) return;
  MessageBoxA(nullptr, text.c_str(), "Quilmora", MB_ICONERROR);
}

}  // namespace qlm
