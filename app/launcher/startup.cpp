// The launcher process from start to end: one launcher per session, the assets, settings
// and languages, the session with the service, the window until it closes, and the
// shutdown in its fixed order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "state/app_state.h"
#include "app/background_video.h"
#include "app/launcher/clients_adapter.h"
#include "app/launcher/launcher_seams.h"
#include "app/launcher/launcher_shell.h"
#include "app/launcher/update_adapter.h"
#include "app/update_actions.h"
#include "core/assets.h"
#include "core/lang.h"
#include "core/log.h"
#include "game/game_client_manager.h"
#include "net/launcher_session.h"
#include "platform/fs.h"
#include "platform/heap_policy.h"
#include "platform/launcher_window.h"
#include "platform/user_files.h"
#include "rml/assets_file_interface.h"
#include "rml/log.h"
#include "update/premium_pack.h"
#include "views/game_clients_port.h"
#include "views/language_views.h"
#include "views/launcher_keys.h"
#include "views/overlay_views.h"
#include "views/session_port.h"
#include "views/update_port.h"

namespace qlm {

namespace {

constexpr const char* kVersion = "1.0.0";

// The kind word the client watchdog puts before a cheat report.
constexpr std::string_view kCheatPrefix = "CHEAT ";

int HandOver() {
  LauncherInstance::SignalRunning();
  return 0;
}

SessionSettings SessionSettingsFor(const PremiumInfo& premium, const LauncherSeams& seams) {
  SessionSettings settings = MachineSessionSettings();
  if (premium.hasServiceHost) settings.host = premium.serviceHost;
  settings.ver = kVersion;
  // The test variant runs its own service on a free port; players always reach the fixed one.
  if (const std::optional<std::uint16_t> port = seams.ServicePort()) settings.port = *port;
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
  hooks.setStatusText = [&app](const std::string& text) { app.SetStatusText(text); };
  hooks.playReady = [&app] { return PlayGate(app) == kPlayReady; };
  hooks.verifyClientFiles = [&app] { return VerifyClientFiles(app); };
  hooks.config = [&app] { return app.config; };
  hooks.moveLauncherWindow = [](std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    MoveLauncherWindow(x, y, width, height);
  };
  clients.SetHooks(std::move(hooks));
}

}  // namespace

LauncherOptions LauncherOptionsFrom(std::string_view commandLine) {
  LauncherOptions options;
  std::size_t start = 0;
  while (start < commandLine.size()) {
    const std::size_t space = commandLine.find_first_of(" \t", start);
    const std::size_t end = space == std::string_view::npos ? commandLine.size() : space;
    if (commandLine.substr(start, end - start) == "--log-stderr") options.logToStderr = true;
    start = end + 1;
  }
  return options;
}

namespace {

void OpenLog(const LauncherOptions& options) {
  LogFile& log = LauncherLog();
  log.MirrorToStderr(options.logToStderr);
  const std::string folder = UserStateFolder();
  if (folder.empty() || !log.Open(folder + PathSeparator() + "launcher.log")) {
    // Still mirrored when asked: the log is a help, never a reason not to start.
    if (options.logToStderr) std::fputs("launcher: no log file can be opened\n", stderr);
  }
  // The engine's own diagnostics (window, textures, images, fonts) become log lines.
  rml::SetLogSink([](rml::LogLevel level, std::string_view message) {
    const std::string line = "engine: " + std::string(message);
    if (level == rml::LogLevel::Error) LogError(line);
    else if (level == rml::LogLevel::Warning) LogWarning(line);
    else if (level == rml::LogLevel::Info) LogInfo(line);
  });
  // An exception nobody caught ends the process: what led to it is written first.
  std::set_terminate([] {
    LogError("launcher: ended by an unhandled exception");
    LauncherLog().Flush();
    std::abort();
  });
}

int Finish(int code, const char* how) {
  LogInfo(std::string("launcher: ") + how + ", exit code " + std::to_string(code));
  LauncherLog().Close();
  return code;
}

}  // namespace

int LauncherMain(LauncherSeams& seams, const LauncherOptions& options) {
  ReturnLargeBlocksWhenFreed();
  LauncherShell& shell = Shell();
  AppState& app = shell.app;
  OpenLog(options);
  LogInfo(std::string("launcher: version ") + kVersion + " starting from " + ExecutablePath());
  SetErrorBoxesQuiet(seams.QuietErrorBoxes());
  BackgroundVideo::OverrideLibraryPath(seams.VideoLibrary());

  RemoveFile(ExecutablePath() + ".old");
  if (LauncherInstance::AnotherIsRunning()) return Finish(HandOver(), "another launcher runs; handed over");
  if (!ProcessIsElevated()) {
    RelaunchElevated();
    return Finish(0, "started the elevated copy");
  }
  if (!shell.instance.Claim()) return Finish(HandOver(), "another launcher claimed the session; handed over");
  app.showMessage = LauncherInstance::ShowMessageId();

  shell.clients.ApplyCompatibilityLayer(ExecutablePath());
  shell.clients.ApplyCompatibilityLayer(LauncherPath("Main.exe"));

  Assets& assets = Assets::Instance();
  LogInfo(assets.LoadFromResource("ASSETS_PAK") ? "start: assets loaded" : "start: the asset pak cannot be read");
  app.settings.Load();
  static Lang lang;
  app.lang = &lang;
  LogInfo(lang.LoadFromAssets(assets, "assets/lang") ? "start: languages loaded" : "start: no languages in the assets");
  KeepShippedLanguages(app);
  if (!app.settings.language.empty()) lang.SetCurrent(app.settings.language);

  app.premium = ReadPremiumInfo(LauncherPath("main.premium"));
  app.serverDisplayName = app.premium.serverName;
  const SessionSettings settings = SessionSettingsFor(app.premium, seams);
  // Where the premium pack names the service, its name stays out of the log.
  LogInfo(app.premium.hasServiceHost ? "start: the premium pack names the service"
                                     : "start: service " + settings.host + ":" + std::to_string(settings.port));

  JoinSubsystems(app, shell);
  LauncherSessionPort sessionPort(*shell.session, settings.hwid);
  SetSessionPort(&sessionPort);
  GameClientsAdapter clientsPort(shell.clients);
  SetGameClientsPort(&clientsPort);
  UpdateActionsAdapter updatesPort(app);
  SetUpdatePort(&updatesPort);
  InstallMessageOverlay(app);
  GameClientManager& clients = shell.clients;
  shell.session->Start(settings, [&clients] { return clients.ListAgentInstances(); });

  WindowDescription description;
  description.title = std::string("Quilmora Launcher ") + kVersion;
  description.width = 1300;
  description.height = 800;
  description.resizable = false;
  description.documentPath = "ui/launcher.rml";
  description.onDocumentLoaded = [&shell](rml::Context&, rml::ElementDocument& document) {
    OnDocumentLoaded(shell, document);
  };
  description.onFrame = [&seams, &shell](rml::Context& context) {
    OnFrame(shell);
    seams.Frame(context, shell.app.document);
  };
  description.takeUnder = [&shell](rml::Context&) { return OnTakeUnder(shell); };
  description.onBeforeRender = [&shell](rml::Context&) { OnBeforeRender(shell); };
  description.frameWanted = [&seams, &shell] { return OnFrameWanted(shell) || seams.WantsFrame(); };
  description.onWindowMessage = [&shell](NativeWindowHandle window, std::uint32_t message,
                                         std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    return OnWindowMessage(shell, window, message, wParam, lParam, result);
  };
  description.onKeyDown = [&app](rml::Context& context, int key, int modifiers) {
    return HandleLauncherKey(app, context, key, modifiers);
  };
  description.frameTimerMs = 50;
  description.windowControls = &shell.windowControls;
  description.onFrameRendered = [&seams](rml::Context&) { seams.Rendered(); };
  description.dragAreaTest = WindowControls::StartsDragAt;
  description.onWindowCreated = [&app](NativeWindowHandle window) {
    app.mainWindow = static_cast<WindowHandle>(window);
  };
  LogInfo("start: opening the window");
  const int result = RunWindow(description);
  if (result != 0) LogError("launcher: the window could not be run (code " + std::to_string(result) + ")");

  Video().Stop();
  clients.Shutdown();
  shell.session->Stop();
  // A run that ended is waited for to its thread's end, before main returns: the exit handlers
  // (the libraries' own cleanup among them) must not run under it. One still downloading holds
  // the close only a moment; what it fetched so far is continued by the next run.
  if (!app.updateRunner.WaitAtMost(app, std::chrono::seconds(2))) {
    LogInfo("launcher: closing while the update run goes on; the next start continues it");
  }
  // The Discord worker likewise: it stops between fetches; one stuck in a fetch is left.
  shell.discordStop = true;
  for (int i = 0; i < 200 && shell.discordWorker.joinable() && !shell.discordEnded.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (shell.discordWorker.joinable()) {
    if (shell.discordEnded.load()) {
      shell.discordWorker.join();
    } else {
      shell.discordWorker.detach();
    }
  }
  SetUpdatePort(nullptr);
  SetGameClientsPort(nullptr);
  SetSessionPort(nullptr);
  app.document = nullptr;
  rml::SetLogSink({});
  return Finish(result, "closed");
}

}  // namespace qlm
