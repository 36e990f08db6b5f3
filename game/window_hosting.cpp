// Window hosting: the current windowed client's window, stripped of its frame and owned by the
// launcher, sits right of the clients rail while the launcher is fitted around it; a full-screen
// client cannot be hosted, so the launcher gets out of its way. Everything runs on the UI thread
// under the manager's lock.
#include <algorithm>

#include "game/game_client_manager.h"

namespace qlm {

namespace {

// How often UpdateCursor may raise the display count before it gives up on a stuck count.
constexpr int kMaxCursorShows = 32;

}  // namespace

void GameClientManager::Host() {
  UpdateCursor();
  for (auto& instance : instances_)
    if (view_ != 1 || instance.slot != currentSlot_) HideIfShown(instance);
  if (view_ != 1) return;
  ClientInstance* current = Find(currentSlot_);
  if (!current) {
    if (instances_.empty()) {
      ShowLauncherView();
      return;
    }
    current = &instances_.back();
    currentSlot_ = current->slot;
  }
  // A launcher without a window (tests, or a start-up that failed) has nothing to host in.
  if (!launcherWindow_) return;
  if (current->Windowed())
    HostWindowed(*current);
  else
    HostFullScreen(*current);
}

void GameClientManager::HostWindowed(ClientInstance& current) {
  RestoreIfMinimisedByManager();
  if (!current.window) {
    FitLauncher(nullptr);  // the loading panel shows meanwhile
    return;
  }
  if (windows_->IsMinimised(launcherWindow_)) {
    if (current.shown) windows_->HideAsync(current.window);
    current.shown = false;
    return;
  }
  // The client may have put its frame back or dropped its owner: style it again.
  if (current.hosted &&
      (windows_->HasFrame(current.window) || windows_->Owner(current.window) != launcherWindow_))
    current.hosted = false;
  if (!current.hosted) current.hosted = Restyle(current);
  if (!current.hosted) {
    FitLauncher(nullptr);
    return;
  }
  FitLauncher(&current);
  PlaceHostedWindow(false);
  if (current.bringToFront && windows_->IsVisible(current.window)) {
    current.bringToFront = false;
    windows_->Activate(current.window);
  }
}

bool GameClientManager::Restyle(ClientInstance& current) {
  const WindowHandle window = current.window;
  if (!windows_->HasFrame(window)) {
    if (windows_->Owner(window) != launcherWindow_) windows_->SetOwner(window, launcherWindow_);
    return true;
  }
  // Styles of another process's window are only touched while its thread answers; a hung
  // client is tried again on the next tick.
  if (!windows_->Responds(window)) return false;
  if (windows_->IsVisible(window)) windows_->HideAsync(window);
  current.shown = false;
  windows_->RemoveFrame(window);
  windows_->SetOwner(window, launcherWindow_);
  windows_->ApplyFrameChange(window);
  return true;
}

void GameClientManager::HostFullScreen(ClientInstance& current) {
  RestoreLauncherRect();
  if (current.bringToFront && current.window) {
    current.bringToFront = false;
    windows_->Activate(current.window);
  }
  if (!minimisedByManager_) {
    minimisedByManager_ = true;
    windows_->Minimise(launcherWindow_);
  }
}

void GameClientManager::RestoreIfMinimisedByManager() {
  if (!minimisedByManager_) return;
  minimisedByManager_ = false;
  if (launcherWindow_) windows_->Restore(launcherWindow_);
}

void GameClientManager::RestoreLauncherRect() {
  if (!Fitted()) return;
  fittedWidth_ = 0;
  fittedHeight_ = 0;
  if (rectSaved_) MoveLauncher(savedRect_);
}

void GameClientManager::MoveLauncher(const ScreenRect& rect) {
  if (hooks_.moveLauncherWindow) {
    hooks_.moveLauncherWindow(rect.x, rect.y, rect.width, rect.height);
    windows_->Forget(launcherWindow_);  // moved behind the seam's back
  } else if (launcherWindow_) {
    windows_->PlaceAsync(launcherWindow_, rect, false);
  }
}

void GameClientManager::FitLauncherToClient() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  WindowPass pass(*windows_);
  const ClientInstance* current = view_ == 1 ? Find(currentSlot_) : nullptr;
  if (current && current->window && current->Windowed() && current->hosted)
    FitLauncher(current);
  else
    FitLauncher(nullptr);
}

void GameClientManager::FitLauncher(const ClientInstance* client) {
  if (!launcherWindow_) return;
  if (client && client->width > 0 && client->height > 0) {
    clientWidth_ = client->width;
    clientHeight_ = client->height;
  } else if (!Fitted()) {
    return;  // nothing to fit to yet; a fitted launcher keeps the size it has
  }
  const std::int32_t width = clientWidth_ + kRailWidth;
  const std::int32_t height = std::max(clientHeight_, kMinLauncherHeight);
  if (width == fittedWidth_ && height == fittedHeight_) return;

  ScreenRect launcher;
  if (!windows_->Rect(launcherWindow_, launcher)) return;  // tried again on the next tick
  std::int32_t x = launcher.x, y = launcher.y;
  if (!Fitted()) {
    savedRect_ = launcher;
    rectSaved_ = true;
    x = (launcher.x + launcher.Right()) / 2 - width / 2;
    y = (launcher.y + launcher.Bottom()) / 2 - height / 2;
  }
  ScreenRect area;
  if (!windows_->WorkArea(launcherWindow_, area)) area = windows_->Screen();
  if (x + width > area.Right()) x = area.Right() - width;
  if (x < area.x) {
    x = area.x;
    // Too wide for the screen: the rail goes off its left edge first, so the game stays whole.
    if (area.width < width) x -= std::min(width - area.width, kRailWidth);
  }
  if (y + height > area.Bottom()) y = area.Bottom() - height;
  if (y < area.y) y = area.y;
  fittedWidth_ = width;
  fittedHeight_ = height;
  MoveLauncher({x, y, width, height});
}

void GameClientManager::PlaceHostedWindow(bool force, const ScreenRect* movingRect) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  WindowPass pass(*windows_);
  if (view_ != 1 || !launcherWindow_) return;
  ClientInstance* current = Find(currentSlot_);
  if (!current || !current->window || !current->Windowed() || !current->hosted) return;
  if (windows_->IsMinimised(launcherWindow_)) return;
  ScreenRect launcher;
  if (movingRect)
    launcher = *movingRect;
  else if (!windows_->Rect(launcherWindow_, launcher))
    return;
  const std::int32_t spare = (launcher.height - current->height) / 2;
  const ScreenRect target{launcher.x + kRailWidth, spare > 0 ? launcher.y + spare : launcher.y,
                          current->width, current->height};
  if (!current->shown) {
    windows_->PlaceAsync(current->window, target, true);
    current->shown = true;
    current->bringToFront = true;
    return;
  }
  ScreenRect now;
  if (force || !windows_->Rect(current->window, now) || !(now == target))
    windows_->PlaceAsync(current->window, target, false);
}

void GameClientManager::HideCurrent() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (view_ != 1) return;
  if (ClientInstance* current = Find(currentSlot_)) HideIfShown(*current);
}

bool GameClientManager::IsHosting() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (view_ != 1) return false;
  for (const auto& instance : instances_)
    if (instance.slot == currentSlot_) return instance.Windowed();
  return false;
}

bool GameClientManager::HostedWindowReady() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& instance : instances_) {
    if (instance.slot != currentSlot_) continue;
    if (!instance.window) return false;
    return !instance.Windowed() || (instance.shown && windows_->IsVisible(instance.window));
  }
  return false;
}

void GameClientManager::UpdateCursor() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  WindowPass pass(*windows_);
  bool wanted = false;
  if (!instances_.empty() && launcherWindow_ && !windows_->IsMinimised(launcherWindow_) &&
      windows_->IsVisible(launcherWindow_)) {
    std::int32_t px = 0, py = 0;
    ScreenRect launcher;
    if (windows_->CursorPosition(px, py) && windows_->Rect(launcherWindow_, launcher) &&
        launcher.Contains(px, py)) {
      wanted = true;
      const ClientInstance* current = view_ == 1 ? Find(currentSlot_) : nullptr;
      ScreenRect client;
      if (current && current->window && current->hosted && windows_->IsVisible(current->window) &&
          windows_->Rect(current->window, client) && client.Contains(px, py))
        wanted = false;  // over the game the game decides
    }
  }
  if (!wanted) {
    UndoCursor();
    return;
  }
  bool showing = false, hasShape = true;
  if (!windows_->CursorState(showing, hasShape) || !showing) {
    for (int i = 0; i < kMaxCursorShows; ++i) {
      ++cursorShows_;
      if (windows_->ShowCursor(true) >= 0) break;
    }
  }
  if (cursorShows_ == 0) {
    windows_->ShowCursor(true);
    ++cursorShows_;
  }
  if (!hasShape) windows_->SetArrowCursor();
}

void GameClientManager::UndoCursor() {
  for (; cursorShows_ > 0; --cursorShows_) windows_->ShowCursor(false);
}

void GameClientManager::FittedSize(std::int32_t& width, std::int32_t& height) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  width = fittedWidth_;
  height = fittedHeight_;
}

}  // namespace qlm
