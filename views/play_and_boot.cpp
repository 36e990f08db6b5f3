// The Play button and the boot screen: both follow the session, the update state and the
// running clients every frame.
#include "state/app_state.h"
#include "rml/dom/element_document.h"
#include "views/game_clients_port.h"
#include "views/overlay_views.h"
#include "views/session_port.h"
#include "views/update_port.h"
#include "views/view_helpers.h"

namespace qlm {

namespace {

constexpr std::int64_t kConnectingMs = 8000;
constexpr std::int64_t kMinimumBootMs = 1400;
constexpr std::int64_t kFadeMs = 501;
constexpr std::int64_t kOfflineReturnMs = 5000;

struct SessionFlags {
  bool online = false;
  bool banned = false;
  bool playAllowed = true;
};

SessionFlags ReadSession() {
  SessionFlags flags;
  if (const SessionPort* session = GetSessionPort()) {
    flags.online = session->Online();
    flags.banned = session->Banned();
    flags.playAllowed = session->PlayAllowed();
  }
  return flags;
}

std::size_t RunningClients() {
  const GameClientsPort* port = GetGameClientsPort();
  return port ? port->RunningCount() : 0;
}

struct PlayFace {
  const char* key;
  const char* cls;  // empty for the plain face
};

PlayFace FaceFor(std::size_t running, std::int32_t gate) {
  if (running > 0) return {"play.resume", "resume"};
  switch (gate) {
    case kPlayNotConnected:
      return {"play.connecting", "off"};
    case kPlayBlocked:
      return {"play.banned", "off"};
    case kPlayDisabled:
      return {"play.disabled", "off"};
    case kPlayUpdating:
      return {"play.updating", "off"};
    case kPlayUpdateFailed:
      return {"play.retry", "retry"};
    default:
      return {"play", ""};
  }
}

// The status line under the bar follows the face; while updating the update run writes it.
void FollowStatusLine(AppState& app, const PlayFace& face) {
  const std::string_view key = face.key;
  if (std::string_view(face.cls) == "resume" || key == "play") {
    if (UpdateDone(app)) app.SetStatusText(Translate(app, "patch.up_to_date"));
  } else if (key == "play.connecting") {
    app.SetStatusText(Translate(app, "boot.connecting"));
  } else if (key == "play.disabled") {
    app.SetStatusText(Translate(app, "play.disabled"));
  } else if (key == "play.banned") {
    app.SetStatusText(Translate(app, "ban.title"));
  }
}

}  // namespace

bool UpdateRequired(const AppState& app) {
  return app.config.autoUpdate && !app.config.updatesBaseUrl.empty();
}

bool UpdateDone(const AppState& app) {
  return !UpdateRequired(app) || app.updateState.load() == UpdateStatus::kFinished;
}

std::int32_t PlayGate(const AppState& app) {
  const SessionFlags session = ReadSession();
  const std::int32_t state = app.updateState.load();
  if (session.banned) return kPlayBlocked;
  if (!session.online) return kPlayNotConnected;
  if (!session.playAllowed) return kPlayDisabled;
  if (state == UpdateStatus::kRunning) return kPlayUpdating;
  if (UpdateRequired(app) && state == UpdateStatus::kFailed) return kPlayUpdateFailed;
  if (UpdateRequired(app) && state != UpdateStatus::kFinished) return kPlayUpdating;
  return kPlayReady;
}

void UpdatePlayButton(AppState& app) {
  rml::Element* button = FindElement(app, "btn-play");
  if (!button) return;
  const PlayFace face = FaceFor(RunningClients(), PlayGate(app));
  std::string signature = std::string(face.key) + face.cls;
  if (signature == app.playSignature) return;
  app.playSignature = std::move(signature);
  FollowStatusLine(app, face);
  for (const char* cls : {"resume", "off", "retry"}) button->SetClass(cls, std::string_view(face.cls) == cls);
  button->SetInnerRML(EscapeRml(Translate(app, face.key)));
}

namespace {

// Brings the boot screen back after the link has been gone for a while with nothing running.
void WatchForOutage(AppState& app, rml::Element* boot, const SessionFlags& session, std::int64_t now) {
  if (session.online || session.banned || RunningClients() > 0) {
    app.disconnectedSince = 0;
    return;
  }
  if (app.disconnectedSince == 0) app.disconnectedSince = now;
  if (now - app.disconnectedSince < kOfflineReturnMs) return;
  boot->SetClass("gone", false);
  boot->SetClass("done", false);
  // Back in its retrying form at once (just past the connecting time, so this very frame
  // already shows the retry line): the player has already waited.
  app.bootStartedAt = now - kConnectingMs - 1;
  app.bootPhase = 0;
  app.disconnectedSince = 0;
  GameClientsPort* port = GetGameClientsPort();
  if (port && port->InClientView()) port->ShowLauncherView();
}

void ShowBootProgress(AppState& app, rml::Element* boot, const SessionFlags& session, std::int64_t now) {
  const std::int64_t elapsed = now - app.bootStartedAt;
  const std::int32_t state = app.updateState.load();
  std::string status;
  bool hasStatus = true;
  bool offline = false;
  bool finished = false;
  std::int64_t fill = 0;
  if (session.banned) {
    hasStatus = false;
    fill = 8;
    finished = true;
  } else if (session.online && state == UpdateStatus::kRunning) {
    status = Translate(app, "boot.checking");
    fill = static_cast<std::int64_t>(app.patchProgress.load()) * 70 / 1000 + 30;
  } else if (session.online) {
    status = Translate(app, state == UpdateStatus::kFailed ? "boot.update_failed" : "boot.ready");
    fill = 100;
    finished = true;
  } else if (elapsed <= kConnectingMs) {
    status = Translate(app, "boot.connecting");
    fill = 8 + elapsed * 22 / kConnectingMs;
  } else {
    offline = true;
    status = ReplacePlaceholder(Translate(app, "boot.retrying"), "{s}", (elapsed - kConnectingMs) / 1000 + 8);
    fill = 30;
  }
  SetClassIfChanged(boot, "offline", offline);
  if (hasStatus) SetTextIfChanged(FindElement(app, "boot-status"), status);
  // A long download would otherwise hide its progress behind the screen: the bottom bar's
  // progress line (archive and percent) shows under the bar while the update runs.
  if (rml::Element* detail = FindElement(app, "boot-detail")) {
    std::string line;
    if (session.online && state == UpdateStatus::kRunning) {
      // Before the update has said what it works on, a bare percent would mean nothing.
      line = app.StatusText();
      if (!line.empty()) line += "  " + std::to_string(app.patchProgress.load() / 10) + "%";
    }
    SetTextIfChanged(detail, line);
  }
  if (rml::Element* bar = FindElement(app, "boot-fill"))
    bar->SetProperty("width", std::to_string(fill) + "%");
  if (finished && elapsed >= kMinimumBootMs) {
    boot->SetClass("done", true);
    app.bootPhase = 1;
    app.bootFinishedAt = now;
  }
}

}  // namespace

void UpdateBootScreen(AppState& app) {
  const SessionFlags session = ReadSession();
  // The boot-time update starts here, whether or not the document shows the screen.
  if (session.online && UpdateRequired(app) && app.updateState.load() == UpdateStatus::kIdle) {
    if (UpdatePort* updates = GetUpdatePort()) updates->StartUpdate();
  }
  rml::Element* boot = FindElement(app, "boot");
  if (!boot) return;
  const std::int64_t now = TickCount64(app);
  if (app.bootPhase != 0) WatchForOutage(app, boot, session, now);
  if (app.bootPhase == 2) return;
  if (app.bootStartedAt == 0) app.bootStartedAt = now;
  if (app.bootPhase == 0) {
    ShowBootProgress(app, boot, session, now);
    return;
  }
  if (now - app.bootFinishedAt >= kFadeMs) {
    boot->SetClass("gone", true);
    app.bootPhase = 2;
  }
}

}  // namespace qlm
