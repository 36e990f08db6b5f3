// The message, ban, quit and settings overlays, the game frame switch and the progress line.
#include "state/app_state.h"
#include "core/lang.h"
#include "rml/dom/element_document.h"
#include "views/game_clients_port.h"
#include "views/overlay_views.h"
#include "views/session_port.h"
#include "views/view_helpers.h"

namespace qlm {

// There is one message overlay, so a new message replaces the one still showing.
void ShowMessage(const AppState& app, const std::string& title, const std::string& body) {
  SetText(app, "kick-title", title);
  SetText(app, "kick-body", body);
  if (rml::Element* overlay = FindElement(app, "kick-ov")) overlay->SetClass("on", true);
}

void InstallMessageOverlay(AppState& app) {
  // The callback holds a reference to app, so app must outlive any call through it.
  app.messageOverlay = [&app](const std::string& title, const std::string& body) {
    ShowMessage(app, title, body);
  };
}

namespace {

void CloseAllClients() {
  if (GameClientsPort* port = GetGameClientsPort()) port->CloseAll();
}

// An empty reason shows as "-", and an end time of zero or below means the ban is permanent.
void FillBanDetails(const AppState& app, SessionPort& session) {
  const BanDetails ban = session.CopyBan();
  SetText(app, "ban-reason", ban.reason.empty() ? std::string("-") : ban.reason);
  SetText(app, "ban-until", ban.until <= 0 ? Translate(app, "ban.permanent") : FormatLocalTime(ban.until));
  SetText(app, "ban-hwid", session.Hwid());
}

}  // namespace

// A kick is an event that is taken once, while a ban is a state compared with shownBan, so its
// work is done only when it changes. Without a session both overlays stay as they are.
void UpdateKickAndBan(AppState& app) {
  SessionPort* session = GetSessionPort();
  if (!session) return;
  std::string reason;
  // TakeKick fills reason; if it stays empty, the translated standard text is shown instead.
  if (session->TakeKick(reason)) {
    CloseAllClients();
    ShowMessage(app, Translate(app, "kick.title"), reason.empty() ? Translate(app, "kick.body") : reason);
  }
  const bool banned = session->Banned();
  // Runs only on the step from not banned to banned. The details are filled in before the overlay
  // is switched on below, and clients are not closed again on each frame of the ban.
  if (banned && !app.shownBan) {
    CloseAllClients();
    FillBanDetails(app, *session);
  }
  if (banned != app.shownBan) {
    app.shownBan = banned;
    if (rml::Element* overlay = FindElement(app, "ban-ov")) overlay->SetClass("on", banned);
  }
}

void ShowQuitConfirmation(const AppState& app, bool show) {
  GameClientsPort* port = GetGameClientsPort();
  if (show) {
    // The question belongs to the launcher's own page, so a client view is left first.
    if (port && port->InClientView()) port->ShowLauncherView();
    const std::int64_t running = port ? static_cast<std::int64_t>(port->RunningCount()) : 0;
    SetText(app, "quit-body", ReplacePlaceholder(Translate(app, "quit.body"), "{n}", running));
  }
  if (rml::Element* overlay = FindElement(app, "quit-ov")) overlay->SetClass("on", show);
}

// Copies the record into the overlay and changes no setting, so it has to be called again after
// each change for the overlay to show it.
void RefreshSettingsOverlay(const AppState& app) {
  const LauncherSettings& settings = app.settings;
  // The labels are fixed texts of the launcher, not data, so they go in as they are.
  if (rml::Element* res = FindElement(app, "set-res"))
    res->SetInnerRML(ResolutionLabel(settings.resolutionIndex));
  const auto onOff = [&app](std::string_view id, bool on) {
    if (rml::Element* element = FindElement(app, id)) element->SetInnerRML(on ? "ON" : "OFF");
  };
  onOff("set-window", settings.windowMode);
  onOff("set-sound", settings.sound);
  onOff("set-music", settings.music);
  if (app.lang) {
    if (const auto entry = app.lang->FindLanguage(app.lang->CurrentCode()))
      SetText(app, "set-lang", entry->name);
  }
}

namespace {

void SetOverlay(const AppState& app, std::string_view id, bool on) {
  if (rml::Element* overlay = FindElement(app, id)) overlay->SetClass("on", on);
}

}  // namespace

// Resolution and switches change the settings record at once, but only the save button writes it
// out. Closing the overlay neither saves nor restores, so changed values stay in memory. An id not
// handled here returns false and leaves everything as it was.
bool HandleOverlayClick(AppState& app, std::string_view id) {
  LauncherSettings& settings = app.settings;
  if (id == "btn-quit-cancel") {
    ShowQuitConfirmation(app, false);
  } else if (id == "btn-kick-ok") {
    SetOverlay(app, "kick-ov", false);
  } else if (id == "btn-settings") {
    SetOverlay(app, "settings-ov", true);
    RefreshSettingsOverlay(app);
  } else if (id == "btn-set-close" || id == "settings-ov") {
    // The overlay's own id closes it just as the button does.
    SetOverlay(app, "settings-ov", false);
  } else if (id == "res-up") {
    // The index stays between 0 and kResolutionRows - 1; at either end the click is still taken
    // but changes nothing.
    if (settings.resolutionIndex < kResolutionRows - 1) {
      ++settings.resolutionIndex;
      RefreshSettingsOverlay(app);
    }
  } else if (id == "res-dn") {
    if (settings.resolutionIndex > 0) {
      --settings.resolutionIndex;
      RefreshSettingsOverlay(app);
    }
  } else if (id == "set-window" || id == "set-sound" || id == "set-music") {
    // A reference picks the field, so one flip serves all three switches.
    bool& flag = id == "set-window"  ? settings.windowMode
                 : id == "set-sound" ? settings.sound
                                     : settings.music;
    flag = !flag;
    RefreshSettingsOverlay(app);
  } else if (id == "btn-set-save") {
    settings.Save();
    settings.SaveGameValues();
    SetOverlay(app, "settings-ov", false);
  } else {
    return false;
  }
  return true;
}

void UpdateGameFrame(const AppState& app) {
  rml::ElementDocument* document = Document(app);
  if (!document) return;
  const GameClientsPort* port = GetGameClientsPort();
  const bool hosting = port && port->IsHosting();
  SetClassIfChanged(document, "hosting", hosting);
  // The port is read only when hosting is true, which already implies that it is not null.
  SetClassIfChanged(FindElement(app, "game-loader"), "on", hosting && !port->HostedWindowReady());
}

void UpdateProgressLine(AppState& app) {
  if (!Document(app)) return;
  // Progress is counted in tenths of a percent and cut to whole ones: 437 gives "43%" and 1000
  // gives "100%". The same string serves as the bar's width and as the label.
  const std::string percent = std::to_string(app.patchProgress.load() / 10) + "%";
  if (rml::Element* bar = FindElement(app, "patch-fill")) bar->SetProperty("width", percent);
  SetTextIfChanged(FindElement(app, "patch-pct"), percent);
  const std::string status = app.StatusText();
  // An empty status leaves the last line standing.
  if (!status.empty()) SetTextIfChanged(FindElement(app, "patch-label"), status);
}

void ShowBootVersion(const AppState& app) {
  SetText(app, "boot-ver", "v1.0.0");
}

}  // namespace qlm
