// The launcher's look at its window's messages: hosted game windows follow the launcher's
// moves and minimising, and a close while game clients run asks first.
#include "state/app_state.h"
#include "app/launcher/launcher_shell.h"
#include "game/game_client_manager.h"
#include "platform/launcher_window.h"
#include "views/overlay_views.h"

namespace qlm {

namespace {

constexpr std::uint32_t kSetCursor = 0x0020;
constexpr std::uint32_t kWindowPosChanged = 0x0047;
constexpr std::uint32_t kMoving = 0x0216;

// The rectangle a Win32 WM_MOVING carries: left, top, right, bottom.
struct MovingRect {
  std::int32_t left, top, right, bottom;
};

}  // namespace

// Returns true, with result set, only for the show request and a close that is held back; other
// messages may have side effects here but return false.
bool OnWindowMessage(LauncherShell& shell, NativeWindowHandle, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam, std::intptr_t& result) {
  AppState& app = shell.app;
  GameClientManager& clients = shell.clients;
  LauncherWindow* window = LauncherWindow::Current();

  // The id is known only at run time, so it cannot be a case label. Zero means none is set, and
  // must not match message 0.
  if (app.showMessage != 0 && message == app.showMessage) {
    if (window) window->RestoreAndRaise();
    result = 0;
    return true;
  }
  switch (message) {
    case window_message::kSize:
      if (wParam == window_message::kSizeMinimised) {
        app.minimised = true;
        // A restored size also arrives on ordinary resizes, so the flag set here lets only the one
        // after a minimise place the hosted window.
        clients.HideCurrent();
      } else if (wParam == window_message::kSizeRestored && app.minimised) {
        app.minimised = false;
        clients.PlaceHostedWindow(false);
      }
      return false;
    case window_message::kMove:
    case kWindowPosChanged:
      clients.PlaceHostedWindow(false);
      return false;
    case kMoving: {
      const auto* moving = reinterpret_cast<const MovingRect*>(lParam);
      if (!moving) return false;
      // Edges become position and size: 100, 50, 1400, 850 gives 100, 50, 1300, 800. The rectangle
      // is passed along because the window itself has not moved there yet.
      const ScreenRect rect{moving->left, moving->top, moving->right - moving->left, moving->bottom - moving->top};
      clients.PlaceHostedWindow(false, &rect);
      return false;
    }
    case kSetCursor:
    case window_message::kMouseMove:
      clients.UpdateCursor();
      return false;
    case window_message::kClose:
      if (!app.quitConfirmed && clients.RunningCount() > 0) {
        // The question is drawn in the launcher's own window, so a minimised one is brought back
        // first.
        if (app.minimised && window) window->RestoreAndRaise();
        ShowQuitConfirmation(app, true);
        result = 0;
        return true;
      }
      // LauncherMain calls Shutdown again after the window closes, so it must tolerate a repeated
      // call.
      clients.Shutdown();
      return false;
    default:
      return false;
  }
}

}  // namespace qlm
