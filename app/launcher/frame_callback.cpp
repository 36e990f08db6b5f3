// The document-loaded hook and the per-frame callback: every view runs from here, on the UI
// thread, from state the workers publish.
#include <utility>
#include <thread>

#include "state/app_state.h"
#include "app/background_video.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "app/launcher/launcher_shell.h"
#include "core/assets.h"
#include "game/game_client_manager.h"
#include "net/launcher_session.h"
#include "platform/launcher_window.h"
#include "rml/api/core.h"
#include "views/clients_rail.h"
#include "views/discord_widget.h"
#include "views/home_view.h"
#include "views/language_views.h"
#include "views/overlay_views.h"
#include "views/rankings_view.h"
#include "views/view_helpers.h"

namespace qlm {

void OnDocumentLoaded(LauncherShell& shell, rml::ElementDocument& document) {
  AppState& app = shell.app;
  app.document = &document;
  shell.clients.Attach(app.mainWindow);
  if (app.showMessage != 0 && LauncherWindow::Current()) {
    LauncherWindow::Current()->AllowMessageFromOtherProcesses(app.showMessage);
  }
  ApplyTranslations(app, &document);
  BuildLanguageSelector(app);
  BuildHero(app);
  RefreshSettingsOverlay(app);
  document.AddEventListener("click", &shell.events);
  ShowBootVersion(app);
}

namespace {

void RestartIfReplaced(AppState& app, LauncherShell& shell) {
  if (!app.restartRequested.exchange(false)) return;
  // A running client keeps the launcher; the request is not kept for later.
  if (shell.clients.RunningCount() != 0) return;
  shell.instance.Release();
  if (!StartLauncherCopy()) return;
  app.quitConfirmed = true;
  if (LauncherWindow* window = LauncherWindow::Current()) window->RequestClose();
}

void FirstFrame(LauncherShell& shell) {
  AppState& app = shell.app;
  if (app.firstFrameDone) return;
  app.firstFrameDone = true;
  Video().Start(BackgroundVideo::ExtractBackgroundVideo(Assets::Instance()), 1280, 720);
  shell.discordWorker = std::thread([&shell] {
    DiscordWidgetWorker(shell.app, shell.discordStop);
    shell.discordEnded = true;
  });
}

void ApplyNewConfiguration(AppState& app, LauncherSession& session) {
  if (!session.ConfigReceived()) return;
  const std::int32_t version = session.ConfigVersion();
  if (version == app.seenConfigVersion) return;
  app.seenConfigVersion = version;
  LauncherConfig copy = session.CopyConfig();
  app.config = std::move(copy);
  app.configApplied = true;
  BuildHero(app);
  AdoptServerLanguages(app);
  BuildClassDots(app);
  BuildRankings(app);
  ClearClientsRailSignature(app);
}

void TakeAlerts(AppState& app, LauncherShell& shell) {
  shell.clients.Tick();
  const std::string startError = shell.clients.TakeStartError();
  if (!startError.empty()) {
    app.SetStatusText(startError);
    ShowMessage(app, "Game did not start", startError);
  }
  std::string alert;
  {
    std::lock_guard<std::mutex> guard(app.alertLock);
    alert.swap(app.cheatAlert);
  }
  if (!alert.empty()) ShowMessage(app, Translate(app, "cheat.title"), Translate(app, "cheat.body"));
}

// A window out of sight for longer than a glance away stops its video altogether (see
// SetResting): a paused player still repaints its picture a dozen times a second, most of
// what a hidden launcher would cost, and holds its decoder's pictures.
void RestVideoWhileLongUnseen(LauncherShell& shell, bool unseen) {
  constexpr std::int64_t kRestAfterMs = 3000;
  if (!unseen) {
    shell.unseenSince = 0;
    Video().SetResting(false);
    return;
  }
  const std::int64_t now = TickCount64(shell.app);
  if (shell.unseenSince == 0) shell.unseenSince = now;
  if (now - shell.unseenSince >= kRestAfterMs) Video().SetResting(true);
}

}  // namespace

void OnFrame(LauncherShell& shell) {
  AppState& app = shell.app;
  LauncherSession& session = *shell.session;

  RestartIfReplaced(app, shell);
  FirstFrame(shell);
  // Linux: a second start asked for the window through the instance socket.
  if (shell.instance.TakeShowRequest()) {
    if (LauncherWindow* window = LauncherWindow::Current()) window->RestoreAndRaise();
  }
  // The video stops while nothing of it shows: behind a hosted client, and while the window
  // cannot be seen (minimised, covered, on another desktop); it goes on where it stopped,
  // unless it was out of sight long enough to be stopped altogether.
  const bool hosting = shell.clients.IsHosting();
  LauncherWindow* window = LauncherWindow::Current();
  const bool unseen = window && !window->IsShowing();
  const bool paused = hosting || unseen;
  if (static_cast<std::int32_t>(paused) != app.shownHosting) {
    app.shownHosting = paused;
    Video().SetPaused(paused);
  }
  RestVideoWhileLongUnseen(shell, unseen);
  if (app.document) SetClassIfChanged(app.document, "video", Video().HasPicture());

  ApplyNewConfiguration(app, session);
  ApplyLanguageReplies(app);
  if (session.RanksVersion() != app.seenRanksVersion) {
    app.seenRanksVersion = session.RanksVersion();
    BuildRankings(app);
    BuildTopPlayers(app);
  }
  if (!app.ranksAsked && session.Online()) {
    app.ranksAsked = true;
    session.RequestRanks();
  }
  TakeAlerts(app, shell);
  if (!app.document) return;

  UpdateGameFrame(app);
  UpdateProgressLine(app);
  const bool online = session.Online();
  BuildHomeCards(app, online);
  BuildDiscordCard(app);
  UpdateServerLine(app, online);
  UpdateClientsCount(app);
  UpdateClassRotation(app);
  UpdatePing(app);
  UpdateRailServerLine(app, online);
  UpdatePlayButton(app);
  UpdateBootScreen(app);
  UpdateKickAndBan(app);
  BuildClientsRail(app);
}

bool OnFrameWanted(LauncherShell& shell) {
  // The video draws behind the document; a new picture of it is a new frame. Hosting pauses it.
  return !shell.clients.IsHosting() && Video().Frames().Peek().newFrame;
}

bool OnTakeUnder(LauncherShell& shell) {
  // Hosting a client, the rail is drawn over nothing.
  const bool shown = LauncherWindow::Current() && !shell.clients.IsHosting();
  const bool newPicture = shown && Video().TakePicture();
  const bool drawn = shown && Video().HasPicture();
  return newPicture || std::exchange(shell.videoDrawn, drawn) != drawn;
}

void OnBeforeRender(LauncherShell& shell) {
  LauncherWindow* window = LauncherWindow::Current();
  if (!window || !shell.videoDrawn) return;
  Video().Draw(0, 0, window->ClientWidth(), window->ClientHeight());
  // The video's quad fills the window, outside the document's renderer, as far as the frame
  // is confined.
  if (auto* renderer = dynamic_cast<RenderInterface_GL2*>(rml::GetRenderInterface())) {
    renderer->AddPixelsFilled(renderer->ConfinedArea(window->ClientWidth(), window->ClientHeight()));
  }
}

}  // namespace qlm
