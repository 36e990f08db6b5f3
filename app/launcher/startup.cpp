// The launcher process from start to end: one launcher per session, the assets, settings
// and languages, the session with the service, the window until it closes, and the
// shutdown in its fixed order.
#include <cstdlib>
#include <mutex>

#include "app/app_state.h"
#include "app/background_video.h"
#include "app/launcher/clients_adapter.h"
#include "app/launcher/launcher_shell.h"
#include "app/launcher/test_probe.h"
#include "app/update_actions.h"
#include "core/assets.h"
#include "core/lang.h"
#include "game/game_client_manager.h"
#include "net/launcher_session.h"
#include "platform/fs.h"
#include "rml/assets_file_interface.h"
#include "update/premium_pack.h"
#include "views/game_clients_port.h"
#include "views/language_views.h"
#include "views/overlay_views.h"
#include "views/session_port.h"

namespace qlm {

namespace {

constexpr const char* kVersion = "1.0.0";

// The kind word the client watchdog puts before a cheat report.
constexpr std::string_view kCheatPrefix = "CHEAT ";

int HandOver() {
  LauncherInstance::SignalRunning();
  return 0;
}

SessionSettings SessionSettingsFor(const PremiumInfo& premium) {
  SessionSettings settings = MachineSessionSettings();
  if (premium.hasServiceHost) settings.host = premium.serviceHost;
  settings.ver = kVersion;
  // Tests run their own service on a free port; players always reach the fixed one.
  if (const char* port = std::getenv("QLM_TEST_SERVICE_PORT")) {
    settings.port = static_cast<std::uint16_t>(std::atoi(port));
  }
  return settings;
}

void JoinSubsystems(AppState& app, LauncherShell& shell) {
  GameClientManager& clients = shell.clients;
  shell.session->SetEventsProvider([&app, &clients] {
    std::vector<std::string> lines = clients.TakeEvents();
    for (const std::string& line : lines) {
      if (line.starts_with(kCheatPrefix)) {
        std::lock_guard<std::mutex> guard(app.alertLock);
        app.cheatAlert = line.substr(kCheatPrefix.size());
      }
    }
    return lines;
  });
  GameClientHooks hooks;
  hooks.setStatusText = [](const std::string& text) { SetStatusText(text); };
  hooks.playReady = [] { return PlayGate() == kPlayReady; };
  hooks.verifyClientFiles = [] { return VerifyClientFiles(); };
  hooks.config = [&app] { return app.config; };
  hooks.windowModeSetting = [&app] { return app.settings.windowMode; };
  hooks.moveLauncherWindow = [](std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    MoveLauncherWindow(x, y, width, height);
  };
  clients.SetHooks(std::move(hooks));
}

}  // namespace

int LauncherMain() {
  AppState& app = App();
  LauncherShell& shell = Shell();

  RemoveFile(ExecutablePath() + ".old");
  if (LauncherInstance::AnotherIsRunning()) return HandOver();
  if (!ProcessIsElevated()) {
    RelaunchElevated();
    return 0;
  }
  if (!shell.instance.Claim()) return HandOver();
  app.showMessage = LauncherInstance::ShowMessageId();

  shell.clients.ApplyCompatibilityLayer(ExecutablePath());
  shell.clients.ApplyCompatibilityLayer(LauncherPath("Main.exe"));

  Assets& assets = Assets::Instance();
  assets.LoadFromResource("ASSETS_PAK");
  app.settings.Load();
  static Lang lang;
  app.lang = &lang;
  lang.LoadFromAssets(assets, "assets/lang");
  KeepShippedLanguages(app);
  if (!app.settings.language.empty()) lang.SetCurrent(app.settings.language);

  app.premium = ReadPremiumInfo(LauncherPath("main.premium"));
  app.serverDisplayName = app.premium.serverName;
  const SessionSettings settings = SessionSettingsFor(app.premium);

  JoinSubsystems(app, shell);
  LauncherSessionPort sessionPort(*shell.session, settings.hwid);
  SetSessionPort(&sessionPort);
  GameClientsAdapter clientsPort(shell.clients);
  SetGameClientsPort(&clientsPort);
  InstallMessageOverlay(app);
  GameClientManager& clients = shell.clients;
  shell.session->Start(settings, [&clients] { return clients.ListAgentInstances(); });

  WindowDescription description;
  description.title = std::string("Quilmora Launcher ") + kVersion;
  description.width = 1300;
  description.height = 800;
  description.resizable = false;
  description.documentPath = "ui/launcher.rml";
  description.onDocumentLoaded = OnDocumentLoaded;
  description.onFrame = OnFrame;
  description.onBeforeRender = OnBeforeRender;
  description.frameWanted = OnFrameWanted;
  description.onWindowMessage = OnWindowMessage;
  description.frameTimerMs = 50;
  description.windowControls = &shell.windowControls;
  description.onFrameRendered = [](rml::Context&) { TestProbePresented(); };
  description.dragAreaTest = WindowControls::StartsDragAt;
  description.onWindowCreated = [&app](NativeWindowHandle window) {
    app.mainWindow = static_cast<WindowHandle>(window);
  };
  const int result = RunWindow(description);

  Video().Stop();
  clients.Shutdown();
  shell.session->Stop();
  SetGameClientsPort(nullptr);
  SetSessionPort(nullptr);
  app.document = nullptr;
  return result;
}

}  // namespace qlm
