// The message, ban, quit and settings overlays, the game frame switch and the progress line.
#include "state/app_state.h"
#include "core/lang.h"
#include "rml/dom/element_document.h"
#include "views/game_clients_port.h"
#include "views/overlay_views.h"
#include "views/session_port.h"
#include "views/view_helpers.h"

namespace qlm {

void ShowMessage(const std::string& title, const std::string& body) {
  SetText("kick-title", title);
  SetText("kick-body", body);
  if (rml::Element* overlay = FindElement("kick-ov")) overlay->SetClass("on", true);
}

void InstallMessageOverlay(AppState& app) {
  app.messageOverlay = &ShowMessage;
}

namespace {

void CloseAllClients() {
  if (GameClientsPort* port = GetGameClientsPort()) port->CloseAll();
}

void FillBanDetails(SessionPort& session) {
  const BanDetails ban = session.CopyBan();
  SetText("ban-reason", ban.reason.empty() ? std::string("-") : ban.reason);
  SetText("ban-until", ban.until <= 0 ? Translate("ban.permanent") : FormatLocalTime(ban.until));
  SetText("ban-hwid", session.Hwid());
}

}  // namespace

void UpdateKickAndBan() {
  AppState& app = App();
  SessionPort* session = GetSessionPort();
  if (!session) return;
  std::string reason;
  if (session->TakeKick(reason)) {
    CloseAllClients();
    ShowMessage(Translate("kick.title"), reason.empty() ? Translate("kick.body") : reason);
  }
  const bool banned = session->Banned();
  if (banned && !app.shownBan) {
    CloseAllClients();
    FillBanDetails(*session);
  }
  if (banned != app.shownBan) {
    app.shownBan = banned;
    if (rml::Element* overlay = FindElement("ban-ov")) overlay->SetClass("on", banned);
  }
}

void ShowQuitConfirmation(bool show) {
  GameClientsPort* port = GetGameClientsPort();
  if (show) {
    if (port && port->InClientView()) port->ShowLauncherView();
    const std::int64_t running = port ? static_cast<std::int64_t>(port->RunningCount()) : 0;
    SetText("quit-body", ReplacePlaceholder(Translate("quit.body"), "{n}", running));
  }
  if (rml::Element* overlay = FindElement("quit-ov")) overlay->SetClass("on", show);
}

void RefreshSettingsOverlay() {
  const AppState& app = App();
  const LauncherSettings& settings = app.settings;
  // The labels are fixed texts of the launcher, not data, so they go in as they are.
  if (rml::Element* res = FindElement("set-res")) res->SetInnerRML(ResolutionLabel(settings.resolutionIndex));
  const auto onOff = [](std::string_view id, bool on) {
    if (rml::Element* element = FindElement(id)) element->SetInnerRML(on ? "ON" : "OFF");
  };
  onOff("set-window", settings.windowMode);
  onOff("set-sound", settings.sound);
  onOff("set-music", settings.music);
  if (app.lang) {
    if (const auto entry = app.lang->FindLanguage(app.lang->CurrentCode())) SetText("set-lang", entry->name);
  }
}

namespace {

void SetOverlay(std::string_view id, bool on) {
  if (rml::Element* overlay = FindElement(id)) overlay->SetClass("on", on);
}

}  // namespace

bool HandleOverlayClick(std::string_view id) {
  LauncherSettings& settings = App().settings;
  if (id == "btn-quit-cancel") {
    ShowQuitConfirmation(false);
  } else if (id == "btn-kick-ok") {
    SetOverlay("kick-ov", false);
  } else if (id == "btn-settings") {
    SetOverlay("settings-ov", true);
    RefreshSettingsOverlay();
  } else if (id == "btn-set-close" || id == "settings-ov") {
    SetOverlay("settings-ov", false);
  } else if (id == "res-up") {
    if (settings.resolutionIndex < kResolutionRows - 1) {
      ++settings.resolutionIndex;
      RefreshSettingsOverlay();
    }
  } else if (id == "res-dn") {
    if (settings.resolutionIndex > 0) {
      --settings.resolutionIndex;
      RefreshSettingsOverlay();
    }
  } else if (id == "set-window" || id == "set-sound" || id == "set-music") {
    bool& flag = id == "set-window"  ? settings.windowMode
                 : id == "set-sound" ? settings.sound
                                     : settings.music;
    flag = !flag;
    RefreshSettingsOverlay();
  } else if (id == "btn-set-save") {
    settings.Save();
    settings.SaveGameValues();
    SetOverlay("settings-ov", false);
  } else {
    return false;
  }
  return true;
}

void UpdateGameFrame() {
  rml::ElementDocument* document = Document();
  if (!document) return;
  const GameClientsPort* port = GetGameClientsPort();
  const bool hosting = port && port->IsHosting();
  SetClassIfChanged(document, "hosting", hosting);
  SetClassIfChanged(FindElement("game-loader"), "on", hosting && !port->HostedWindowReady());
}

void UpdateProgressLine() {
  AppState& app = App();
  if (!Document()) return;
  const std::string percent = std::to_string(app.patchProgress.load() / 10) + "%";
  if (rml::Element* bar = FindElement("patch-fill")) bar->SetProperty("width", percent);
  SetTextIfChanged(FindElement("patch-pct"), percent);
  const std::string status = app.StatusText();
  if (!status.empty()) SetTextIfChanged(FindElement("patch-label"), status);
}

void ShowBootVersion() {
  SetText("boot-ver", "v1.0.0");
}

}  // namespace qlm
