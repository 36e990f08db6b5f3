// The launcher's own window: borderless, centred, sized in 96-dpi pixels and scaled to the
// display, with an OpenGL context that has an 8-bit stencil buffer. Windows uses Win32 and WGL;
// Linux uses SDL2. One window exists per process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "platform/other_windows.h"

namespace qlm {

// HWND on Windows; the X11 window id on Linux (what the game-window hosting code works with).
using NativeWindowHandle = std::uintptr_t;

// The messages a window-message hook sees. On Windows these are the raw messages of the
// window procedure; the Linux backend expresses its window events as the same few Win32
// messages with the same numbers and parameter packing, so one hook serves both.
namespace window_message {
constexpr std::uint32_t kMove = 0x0003;        // lParam: x | y << 16 (client origin)
constexpr std::uint32_t kSize = 0x0005;        // wParam: kSizeRestored/kSizeMinimised; lParam: w | h << 16
constexpr std::uint32_t kClose = 0x0010;       // handled by the hook: the close is cancelled
constexpr std::uint32_t kTimer = 0x0113;       // wParam: timer id
constexpr std::uint32_t kMouseMove = 0x0200;   // lParam: x | y << 16
constexpr std::uintptr_t kSizeRestored = 0;
constexpr std::uintptr_t kSizeMinimised = 1;
}  // namespace window_message

// The identifier of the window's frame timer (SetFrameTimer); its ticks reach the hook as kTimer.
constexpr std::uintptr_t kFrameTimerId = 19797;

struct WindowMessage {
  NativeWindowHandle window = 0;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Returns true when it handled the message; result is then what the window procedure returns.
using WindowMessageHook = std::function<bool(const WindowMessage& message, std::intptr_t& result)>;

// Key codes use the Windows virtual-key numbering on both targets: letters and digits are
// their upper-case ASCII codes.
namespace keys {
constexpr int kBackspace = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20;
constexpr int kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E;
constexpr int kShift = 0x10, kControl = 0x11, kAlt = 0x12;  // either side's
constexpr int kF1 = 0x70;  // kF1 + n - 1 for Fn, up to F12
}  // namespace keys
// Modifier bits, as the document engine numbers them.
namespace key_modifiers {
constexpr int kCtrl = 1, kShift = 2, kAlt = 4, kMeta = 8;
}

struct WindowInput {
  enum class Kind { MouseMove, MouseDown, MouseUp, MouseWheel, KeyDown, KeyUp, TextInput, Resized, DpiChanged };
  Kind kind = Kind::MouseMove;
  int x = 0, y = 0;   // mouse position in client pixels; Resized: the new client size
  int button = 0;     // 0 left, 1 right, 2 middle
  float wheel = 0;    // lines, positive scrolls down
  int key = 0;        // virtual-key numbering
  int modifiers = 0;  // key_modifiers bits
  std::string text;   // TextInput: UTF-8
  int dpi = 96;       // DpiChanged
};

struct LauncherWindowOptions {
  std::string title;
  int width = 0, height = 0;  // client size in 96-dpi pixels
  bool resizable = false;
  // Never shown, at 96 dpi: offscreen rendering of one frame.
  bool hidden = false;
};

// Cursors the engine asks for by name.
enum class MouseCursor { Unchanged, Arrow, Move, Pointer, Resize, Cross, Text, Unavailable };

inline MouseCursor MouseCursorForName(std::string_view name) {
  if (name.empty() || name == "arrow") return MouseCursor::Arrow;
  if (name == "move" || name.starts_with("rmlui-scroll")) return MouseCursor::Move;
  if (name == "pointer") return MouseCursor::Pointer;
  if (name == "resize") return MouseCursor::Resize;
  if (name == "cross") return MouseCursor::Cross;
  if (name == "text") return MouseCursor::Text;
  if (name == "unavailable") return MouseCursor::Unavailable;
  return MouseCursor::Unchanged;
}

// A length in 96-dpi pixels at the given dpi (integer division, as the window is sized).
constexpr int ScaleForDpi(int length, int dpi) { return length * dpi / 96; }

// The dpi a window is drawn at and its outer rectangle in screen coordinates.
struct WindowFit {
  int dpi = 96;
  ScreenRect window;
  bool operator==(const WindowFit&) const = default;
};

// Never drawn smaller than half size, however small the screen: below that the texts are
// unreadable, and a window running off a tiny screen is the lesser harm.
constexpr int kMinimumFitDpi = 48;

// Places a window of width x height 96-dpi pixels (plus a frame of frameWidth x frameHeight
// at any dpi) in a monitor's work area (the screen less the task bar and docks): at dpi when
// it fits there, else at the largest lower dpi, down to minimumDpi, at which it does, which
// keeps its shape. Centred in the work area; when it cannot fit even at minimumDpi, its top
// left corner stays on the work area so that its title strip can be reached. A work area of
// no size leaves the dpi as it is.
constexpr WindowFit FitWindowToWorkArea(int width, int height, int dpi, const ScreenRect& workArea,
                                        int frameWidth = 0, int frameHeight = 0,
                                        int minimumDpi = kMinimumFitDpi) {
  WindowFit fit;
  fit.dpi = dpi;
  if (workArea.width > 0 && workArea.height > 0) {
    while (fit.dpi > minimumDpi && (ScaleForDpi(width, fit.dpi) + frameWidth > workArea.width ||
                                    ScaleForDpi(height, fit.dpi) + frameHeight > workArea.height))
      --fit.dpi;
  }
  fit.window.width = ScaleForDpi(width, fit.dpi) + frameWidth;
  fit.window.height = ScaleForDpi(height, fit.dpi) + frameHeight;
  const int x = workArea.x + (workArea.width - fit.window.width) / 2;
  const int y = workArea.y + (workArea.height - fit.window.height) / 2;
  fit.window.x = x < workArea.x ? workArea.x : x;
  fit.window.y = y < workArea.y ? workArea.y : y;
  return fit;
}

class LauncherWindow {
 public:
  // Creates the window and makes its GL context current. On failure error holds the reason
  // ("Failed to create window", ...), and nothing is left behind.
  static std::unique_ptr<LauncherWindow> Create(const LauncherWindowOptions& options, std::string& error);
  // The window of this process, or null.
  static LauncherWindow* Current();
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Waits at most timeoutMs for the first event (0: only what is queued), then handles
  // everything queued, handing input to sink. Returns the running flag, false once a close
  // request got through, and resets it to true for the next call.
  bool ProcessEvents(int timeoutMs, const std::function<void(const WindowInput&)>& sink);
  // Makes the GL context current; PresentFrame shows what was drawn.
  void BeginFrame();
  void PresentFrame();
  // Shows only these parts of the back buffer (window coordinates, y down, right and bottom
  // exclusive) where the system can; elsewhere the whole frame.
  struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
  };
  void PresentFrame(const std::vector<Rect>& changed);
  // After BeginFrame: how many frames ago the picture now in the back buffer was shown (1: it
  // holds the last frame, as where frames are shown by copying parts of it); 0 when its
  // content is unknown and it must be drawn whole.
  int BackBufferAge();

  int ClientWidth() const;
  int ClientHeight() const;
  // Minimised or hidden: nothing drawn into the window would be seen.
  bool IsMinimised() const;
  // Whether a frame drawn now could be seen: not minimised, hidden, fully covered by other
  // windows, on another virtual desktop or (Windows) cloaked.
  bool IsShowing();
  // True once after the system asked for the window's content again (shown, uncovered,
  // restored, part of it exposed): the next frame must be drawn even if nothing changed.
  bool TakeExposed();
  int Dpi() const;
  bool PerMonitorDpi() const;
  NativeWindowHandle NativeHandle() const;

  // The hook sees messages before the window's own handling (see window_message).
  void SetMessageHook(WindowMessageHook hook);
  // Wakes the event wait every intervalMs (0 stops it).
  void SetFrameTimer(int intervalMs);
  // Windows: the icon resource of the executable; false when it has none. Linux: false.
  bool SetIconResource(int id);

  // Linux: where a press drags the window (SDL's hit test); Windows drags through BeginDrag.
  void SetDragAreaTest(std::function<bool(int x, int y)> test);
  // Windows: lets the system move the window while the left button stays down.
  void BeginDrag();

  void Move(int x, int y, int width, int height);
  void Minimise();
  // Restores the window when minimised and brings it to the front.
  void RestoreAndRaise();
  // Windows: lets a process of lower privilege send this registered message to the window.
  void AllowMessageFromOtherProcesses(std::uint32_t message);
  // Asks the window to close, through the message hook.
  void RequestClose();
  void SetCursor(MouseCursor shape);
  void SetClipboardText(const std::string& text);
  std::string GetClipboardText();
  void StartTextInput();
  void StopTextInput();

  // Test seam: reading back what was drawn (RGBA rows, top row first).
  bool ReadPixels(std::string& rgba);

  struct Impl;

 private:
  explicit LauncherWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The process's current folder; false when it cannot be changed.
bool SetWorkingFolder(const std::string& folder);
// A diagnostic line for the debugger (Windows) or stderr (Linux).
void WriteDebugMessage(const std::string& text);

// Shows an error box with the caption "Quilmora". Linux also writes the text to stderr.
void ShowErrorBox(const std::string& text);
// With quiet set, ShowErrorBox only writes the text (headless runs of the test variant).
void SetErrorBoxesQuiet(bool quiet);

}  // namespace qlm
