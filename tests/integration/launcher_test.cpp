// The launcher end to end: the real launcher executable in a game folder of its own, under
// the display the test command provides, against the real development service and update
// server on 127.0.0.1. What the launcher shows is read from the description it writes when
// QLM_TEST_PROBE names a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hex.h"
#include "covering_window.h"
#include "net/machine_identity.h"
#include "platform/launcher_window.h"
#include "platform/other_windows.h"
#include "qlm/profile.h"
#include "service_fixture.h"
#include "session_helpers.h"
#include "unit/support/child_process.h"

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

struct Shown {
  std::string classes, text;
  bool HasClass(const std::string& name) const {
    std::istringstream words(classes);
    for (std::string word; words >> word;) {
      if (word == name) return true;
    }
    return false;
  }
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A game folder with the launcher in it, an update folder served over HTTP, the service with
// a configuration pointing at that server, and the environment the launcher starts in.
class LauncherWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    char base[] = "/tmp/qlm-e2e-XXXXXX";  // short: the instance socket lives here
    ASSERT_NE(mkdtemp(base), nullptr);
    root_ = base;
    game_ = root_ / "game";
    updates_ = root_ / "updates";
    fs::create_directories(game_);
    fs::create_directories(updates_);
    fs::create_directories(root_ / "run");
    launcher_ = game_ / "quilmora-launcher";
    fs::copy_file(QLM_LAUNCHER_PROGRAM, launcher_);
    WriteAll(game_ / "readme.txt", "build 1\n");

    ASSERT_TRUE(updateServer_.Start(QLM_UPDATESERVER_PROGRAM, {updates_.string(), "--listen", "127.0.0.1:0"}));
    const int line =
        updateServer_.WaitForLine([](const std::string& l) { return ListeningPort(l) != 0; }, kPatience);
    ASSERT_GE(line, 0);
    baseUrl_ = "http://127.0.0.1:" +
               std::to_string(ListeningPort(updateServer_.Lines()[static_cast<std::size_t>(line)])) + "/";

    std::string config = ReadAll(std::string(QLM_SERVICE_SAMPLE_DIR) + "/config.json");
    const std::string sampleUrl = "http://127.0.0.1:8080/updates/";
    config.replace(config.find(sampleUrl), sampleUrl.size(), baseUrl_);
    // The development client stands in for the game.
    const std::string sampleGame = "\"Main.exe\"";
    config.replace(config.find(sampleGame), sampleGame.size(), "\"qlm-devclient\"");
    fs::copy_file(QLM_DEVCLIENT_PROGRAM, game_ / "qlm-devclient");
    WriteAll(root_ / "config.json", config);
    ASSERT_TRUE(service_.Start({"--config", (root_ / "config.json").string()}));

    setenv("QLM_TEST_SERVICE_PORT", std::to_string(service_.Port()).c_str(), 1);
    setenv("QLM_TEST_PROBE", (root_ / "probe.txt").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    setenv("QLM_NO_MESSAGE_BOX", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }

  void TearDown() override {
    launcher_process_.Terminate();
    second_.Terminate();
    // Not our child (the launcher starts its successor detached), so it is ended by id.
    if (restartedPid_ > 0) kill(restartedPid_, SIGKILL);
    for (const char* name : {"QLM_TEST_SERVICE_PORT", "QLM_TEST_PROBE", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
      unsetenv(name);
    }
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Zips files (relative to a stage folder) into an archive of the update folder and
  // publishes the signed archive list.
  void Publish(const std::map<std::string, std::string>& files, const std::string& archive) {
    const fs::path stage = root_ / ("stage-" + archive);
    std::string names;
    for (const auto& [name, bytes] : files) {
      WriteAll(stage / name, bytes);
      names += " " + Quote(name);
    }
    ASSERT_EQ(Shell("cd " + Quote(stage) + " && bsdtar -a -cf " + Quote(updates_ / (archive + ".zip")) + names), 0);
    ASSERT_EQ(Shell(std::string(QLM_PUBLISH_PROGRAM) + " list " + Quote(updates_) + " --base-url " + baseUrl_ +
                  " --sign " + QLM_SIGNING_KEY + " --release " + std::to_string(++release_) + " >/dev/null"),
              0);
  }

  void StartLauncher() { ASSERT_TRUE(launcher_process_.Start(launcher_.string(), {})); }

  // Asks the launcher for clicks, as the mouse would make them at the elements' centres.
  void Click(const std::string& command) {
    const fs::path commands = root_ / "probe.txt.commands";
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(commands); }));
    WriteAll(root_ / "commands.tmp", command + "\n");
    fs::rename(root_ / "commands.tmp", commands);
  }

  // A probe click taken before the keys that follow it are typed.
  void ClickNow(const std::string& command) {
    Click(command);
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(root_ / "probe.txt.commands"); }));
  }

  // The name of the window with the keyboard focus; empty when none has it.
  static std::string FocusedWindowName() {
    std::string name;
    if (FILE* pipe = ::popen("timeout 30 xdotool getwindowfocus getwindowname 2>/dev/null", "r")) {
      char line[512];
      if (std::fgets(line, sizeof line, pipe)) name = line;
      ::pclose(pipe);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  }

  // Keys typed into the launcher's window through the X server (xdotool's key names). They are
  // typed by an xdotool of their own, aimed at no window, so that every press and release goes
  // through the server's test keyboard. Aimed at the window (as after a search), xdotool sends
  // straight to it whatever comes while another window has the focus: the release of the Enter
  // that starts the game, once the game's window took the focus, which the server then never
  // sees, and the key stays held for every later test on the display.
  static bool TypeKeys(const std::string& names) {
    const std::string line =
        "timeout 30 xdotool search --sync --onlyvisible --name '^Quilmora Launcher' windowfocus --sync %1 "
        "sleep 0.1 >/dev/null 2>&1 && timeout 30 xdotool key --delay 150 " +
        names + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }

  // Esc closes the settings; Tab, Tab and Enter open the rankings through the navigation.
  void SettingsAndNavigationByKeys() {
    ClickNow("click btn-settings");
    ASSERT_TRUE(WaitShown([](auto& s) { return s["settings-ov"].HasClass("on"); }));
    ASSERT_TRUE(TypeKeys("Escape"));
    EXPECT_TRUE(WaitShown([](auto& s) { return !s["settings-ov"].HasClass("on"); })) << "Esc left the settings open";
    // The settings button took the focus with its click; a press on plain text lets it go, and
    // Tab starts again from the top.
    ClickNow("click tagline");
    ASSERT_TRUE(TypeKeys("Tab Tab Return"));  // Home, Rankings, and Enter on it
    EXPECT_TRUE(WaitShown([](auto& s) { return s["page-rankings"].HasClass("on"); }))
        << "Tab, Tab, Enter did not open the rankings";
  }

  // Out of sight, over a second and a half: the callback runs on and no frame is drawn. The
  // frames drawn by then.
  long CallbackRunsAndNothingIsDrawn();

  std::map<std::string, Shown> Probe() {
    std::map<std::string, Shown> shown;
    std::istringstream lines(ReadAll(root_ / "probe.txt"));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t a = line.find('\t');
      const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos) continue;
      shown[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    return shown;
  }

  // Waits until what the launcher shows satisfies the condition.
  bool WaitShown(const std::function<bool(std::map<std::string, Shown>&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    return WaitUntil([&] {
      auto shown = Probe();
      return condition(shown);
    }, timeout);
  }

  std::string Log() { return ReadAll(root_ / "state/quilmora/launcher.log"); }
  // Waits until the launcher's log holds the text (its writer thread runs behind the events).
  bool WaitLogged(const std::string& text) {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; });
  }
  // Real clicks alternating between the navigation's links (defined with the tests that use it).
  int LostNavigationClicks(int count);

  bool HomeReady(std::map<std::string, Shown>& s) {
    return s["boot"].HasClass("gone") && s["rail-srv"].text == "Online" && s["patch-pct"].text == "100%";
  }

  fs::path root_, game_, updates_, launcher_;
  std::string baseUrl_;
  int release_ = 0;
  pid_t restartedPid_ = -1;
  ChildProcess updateServer_;
  ServiceProcess service_;
  ChildProcess launcher_process_, second_;
};

TEST_F(LauncherWorld, ColdStartConnectsUpdatesAndShowsTheServicesHomePage) {
  Publish({{"readme.txt", "build 2\n"}, {"data/world.bin", std::string(300000, 'w')}}, "01-content");
  StartLauncher();
  // The boot screen comes first, then the update run, then the home page.
  EXPECT_TRUE(WaitShown([](auto& s) { return s.count("boot") && !s["boot"].HasClass("gone"); }));
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); })) << ReadAll(root_ / "probe.txt");
  EXPECT_EQ(ReadAll(game_ / "readme.txt"), "build 2\n");
  EXPECT_EQ(fs::file_size(game_ / "data/world.bin"), 300000u);
  auto shown = Probe();
  // The sample configuration has two servers, each with its own card.
  EXPECT_NE(shown["home-cards"].text.find("Isvethx50Online"), std::string::npos) << shown["home-cards"].text;
  EXPECT_NE(shown["tagline"].text.find("x50 world"), std::string::npos) << shown["tagline"].text;
  EXPECT_FALSE(shown["btn-play"].HasClass("off"));
  // The background video runs (libvlc is among the test machine's packages) and the
  // document knows it.
  EXPECT_TRUE(WaitShown([](auto& s) { return s["body"].HasClass("video"); })) << Probe()["body"].classes;
}

TEST_F(LauncherWorld, TheServiceTurnsPlayOffKicksAndBans) {
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); })) << ReadAll(root_ / "probe.txt");

  EXPECT_EQ(service_.Command("play off").rfind("ok", 0), 0u);
  EXPECT_TRUE(WaitShown([](auto& s) { return s["btn-play"].HasClass("off") && s["btn-play"].text == "Play disabled"; }))
      << ReadAll(root_ / "probe.txt");

  const std::string hwid = MachineHwid();
  EXPECT_EQ(service_.Command("kick " + hwid + " too many requests").rfind("ok", 0), 0u);
  EXPECT_TRUE(WaitShown([](auto& s) {
    return s["kick-ov"].HasClass("on") && s["kick-body"].text == "too many requests";
  })) << ReadAll(root_ / "probe.txt");

  EXPECT_EQ(service_.Command("ban " + hwid + " 0 cheating").rfind("ok", 0), 0u);
  EXPECT_TRUE(WaitShown([&](auto& s) {
    return s["ban-ov"].HasClass("on") && s["ban-hwid"].text == hwid && s["ban-reason"].text == "cheating";
  })) << ReadAll(root_ / "probe.txt");

  // The whole run is in the log, with the reasons but nothing secret.
  ASSERT_TRUE(WaitLogged(": cheating")) << Log();
  launcher_process_.Terminate();
  const std::string log = Log();
  for (const char* event : {"INFO launcher: version 1.0.0", "INFO start: opening the window", "INFO session: online",
                            "INFO update: run finished", "WARN session: kicked: too many requests",
                            "INFO session: offline", "WARN session: banned until "}) {
    EXPECT_NE(log.find(event), std::string::npos) << event << " is missing from:\n" << log;
  }
  EXPECT_EQ(log.find(profile::kAuthSecret), std::string::npos) << log;
  EXPECT_EQ(log.find(HexEncode(profile::kAuthSecret, sizeof profile::kAuthSecret - 1)), std::string::npos) << log;
  // Session keys, nonces and MACs are 32 bytes in hex: no such run may appear.
  int run = 0;
  for (char c : log) {
    run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    ASSERT_LT(run, 32) << "a key-like hex run in the log:\n" << log;
  }
}

TEST_F(LauncherWorld, ASecondStartHandsOverAndExits) {
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }));
  ASSERT_TRUE(second_.Start(launcher_.string(), {}));
  EXPECT_EQ(second_.Wait(std::chrono::milliseconds(10000)), 0);
  EXPECT_TRUE(launcher_process_.Running());
  EXPECT_EQ(kill(std::stoi(Probe()["pid"].classes), 0), 0) << "the first launcher ended";
}

// The frames the callback ran and the frames drawn, as the probe last wrote them.
std::pair<long, long> Frames(std::map<std::string, Shown>& shown) {
  long run = -1, drawn = -1;
  std::istringstream(shown["frames"].classes) >> run >> drawn;
  return {run, drawn};
}

long LauncherWorld::CallbackRunsAndNothingIsDrawn() {
  auto before = Probe();
  const long runBefore = Frames(before).first, drawnBefore = Frames(before).second;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto after = Probe();
  const long runAfter = Frames(after).first, drawnAfter = Frames(after).second;
  EXPECT_GT(runAfter, runBefore + 10) << "the callback stopped";
  EXPECT_EQ(drawnAfter, drawnBefore) << "frames were drawn while out of sight";
  return drawnAfter;
}

TEST_F(LauncherWorld, AMinimisedWindowKeepsItsCallbackButDrawsNothing) {
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); })) << ReadAll(root_ / "probe.txt");
  const std::uint32_t pid = static_cast<std::uint32_t>(std::stoul(Probe()["pid"].classes));
  std::unique_ptr<OtherWindows> windows = SystemWindows();
  ASSERT_TRUE(windows);
  WindowHandle window = 0;
  for (WindowHandle w : windows->TopLevelWindows()) {
    if (windows->ProcessOf(w) == pid && windows->IsVisible(w)) window = w;
  }
  ASSERT_NE(window, 0u) << "no window of the launcher";

  windows->Minimise(window);
  ASSERT_TRUE(WaitUntil([&] { return !windows->IsVisible(window); }));
  // A frame under way when the window went is over once the callback has run a few times more.
  auto hidden = Probe();
  const long runHidden = Frames(hidden).first;
  ASSERT_TRUE(WaitShown([&](auto& s) { return Frames(s).first > runHidden + 5; })) << Probe()["frames"].classes;
  auto before = Probe();
  const long runBefore = Frames(before).first, drawnBefore = Frames(before).second;
  // The home page animates, so a shown window would draw a frame for every run of the callback.
  ASSERT_TRUE(WaitShown([&](auto& s) { return Frames(s).first > runBefore + 10; })) << "the callback stopped";
  auto after = Probe();
  const long drawnAfter = Frames(after).second;
  EXPECT_EQ(drawnAfter, drawnBefore) << "frames were drawn while minimised";

  windows->Restore(window);
  EXPECT_TRUE(WaitShown([&](auto& s) { return Frames(s).second > drawnAfter + 10; }))
      << "drawing did not resume: " << Probe()["frames"].classes;
}

// Covered, the window draws nothing while its callback keeps going, and draws again once
// uncovered; hosting aside, the home page animates, so a visible window draws all the time.
TEST_F(LauncherWorld, ACoveredWindowKeepsItsCallbackButDrawsNothing) {
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); })) << ReadAll(root_ / "probe.txt");
  CoveringWindow cover;
  ASSERT_TRUE(cover.Made());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // frames under way end
  const long drawnAfter = CallbackRunsAndNothingIsDrawn();

  cover.Remove();
  EXPECT_TRUE(WaitShown([&](auto& s) { return Frames(s).second > drawnAfter + 10; }))
      << "drawing did not resume: " << Probe()["frames"].classes;
}

TEST_F(LauncherWorld, AFlagClickSwitchesEveryTextAndIsKeptForTheNextStart) {
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }));
  Click("click-attr lang-code=de");
  auto german = [](auto& s) { return s["btn-play"].text != "Play" && s["set-lang"].text == "Deutsch"; };
  ASSERT_TRUE(WaitShown(german)) << ReadAll(root_ / "probe.txt");
  const std::string playInGerman = Probe()["btn-play"].text;

  launcher_process_.Terminate();
  fs::remove(root_ / "probe.txt");
  ASSERT_TRUE(second_.Start(launcher_.string(), {}));
  EXPECT_TRUE(WaitShown([&](auto& s) { return s["boot"].HasClass("gone") && s["btn-play"].text == playInGerman; }))
      << ReadAll(root_ / "probe.txt");
}

TEST_F(LauncherWorld, ClosingWhileAClientRunsAsksFirst) {
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  setenv("QLM_DEVCLIENT_ARGS", "--windowed 1 --width 800 --height 500", 1);
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }));
  Click("click btn-play");
  ASSERT_TRUE(WaitShown([](auto& s) { return s["home-clients"].text.rfind("1 /", 0) == 0; }))
      << ReadAll(root_ / "probe.txt");
  EXPECT_TRUE(WaitLogged("INFO client: started ")) << Log();

  // A close request (here the one a session's end sends) is held while the client runs.
  kill(std::stoi(Probe()["pid"].classes), SIGTERM);
  ASSERT_TRUE(WaitShown([](auto& s) { return s["quit-ov"].HasClass("on") && s["quit-body"].text.find('1') != std::string::npos; }))
      << ReadAll(root_ / "probe.txt");
  EXPECT_TRUE(launcher_process_.Running());
  Click("click btn-quit-ok");
  EXPECT_EQ(launcher_process_.Wait(std::chrono::milliseconds(30000)), 0);
  unsetenv("QLM_DEVCLIENT_ARGS");
  // The log ends with the way the launcher ended.
  EXPECT_NE(Log().find("INFO launcher: closed, exit code 0"), std::string::npos) << Log();
}

// Where the document puts the navigation links, from the engine's own layout of the shipped
// document at the window's size: "home" and "rankings" to their centres.
std::map<std::string, std::pair<int, int>> NavCentres() {
  const std::string dump = std::string("cd '") + QLM_PAK_STAGE + "' && '" + QLM_RMLVIEW_PROGRAM +
                           "' --dump-layout ui/launcher.rml --size 1300x800" +
                           " --font assets/fonts/LatoLatin-Regular.ttf --font assets/fonts/LatoLatin-Bold.ttf" +
                           " --font assets/fonts/Cardo-Bold.ttf --font assets/fonts/DejaVuSans.ttf 2>/dev/null";
  std::map<std::string, std::pair<int, int>> centres;
  FILE* pipe = popen(dump.c_str(), "r");
  if (!pipe) return centres;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(text);
  bool inNav = false;
  std::vector<std::string> order = {"home", "rankings"};
  for (std::string line; std::getline(lines, line) && !order.empty();) {
    std::istringstream words(line);
    std::string box;
    float x, y, w, h;
    if (!(words >> box >> x >> y >> w >> h)) continue;
    if (box == "div.nav") inNav = true;
    if (inNav && (box == "a" || box.rfind("a.", 0) == 0)) {
      centres[order.front()] = {static_cast<int>(x + w / 2), static_cast<int>(y + h / 2)};
      order.erase(order.begin());
    }
  }
  return centres;
}

// Real clicks through the X server, as a player makes them (pointer moved first, press and
// release 120 ms apart), alternately on the navigation's two links while the views keep
// replacing texts; how many of them changed nothing.
int LauncherWorld::LostNavigationClicks(int count) {
  const auto centres = NavCentres();
  EXPECT_EQ(centres.size(), 2u) << "no navigation links in the layout dump";
  if (centres.size() != 2) return count;
  int lost = 0;
  for (int i = 0; i < count; ++i) {
    const std::string page = i % 2 == 0 ? "rankings" : "home";
    const auto [x, y] = centres.at(page);
    const std::string click = "timeout 30 xdotool search --sync --onlyvisible --name '^Quilmora Launcher' mousemove --window %1 " +
                              std::to_string(x + i % 3) + " " + std::to_string(y) +
                              " sleep 0.05 mousedown 1 sleep 0.12 mouseup 1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(click.c_str()), 0);
    if (!WaitShown([&](auto& s) { return s["page-" + page].HasClass("on"); }, std::chrono::milliseconds(3000))) {
      ++lost;
      // Put the page where the next click expects to start from.
      Click("click-attr page=" + page);
      EXPECT_TRUE(WaitShown([&](auto& s) { return s["page-" + page].HasClass("on"); }));
    }
  }
  return lost;
}

TEST_F(LauncherWorld, RealClicksOnTheNavigationAreNeverLost) {
  if (std::system("xdotool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }));
  EXPECT_EQ(LostNavigationClicks(40), 0) << "of 40 real clicks";
}

// Keys typed into the real window: Esc closes the settings, Tab and Enter reach a page through
// the navigation, Enter on the home page starts the game, Alt+F4 asks the quit question while
// it runs, and Esc answers it as Cancel.
TEST_F(LauncherWorld, KeysThroughTheRealWindow) {
  if (std::system("xdotool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  setenv("QLM_DEVCLIENT_ARGS", "--windowed 1 --width 800 --height 500", 1);
  StartLauncher();
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }));
  SettingsAndNavigationByKeys();
  if (HasFatalFailure()) return;

  // A press on plain text takes the focus away; Enter then means Play.
  Click("click-attr page=home");
  ASSERT_TRUE(WaitShown([](auto& s) { return s["page-home"].HasClass("on"); }));
  ClickNow("click tagline");
  ASSERT_TRUE(TypeKeys("Return"));
  ASSERT_TRUE(WaitShown([](auto& s) { return s["home-clients"].text.rfind("1 /", 0) == 0; }))
      << "Enter did not start the game: " << ReadAll(root_ / "probe.txt");
  // The game's window takes the focus once it is placed; the keys below come after that, into
  // the launcher's window given the focus back, as a player's click on it would.
  EXPECT_TRUE(WaitUntil([] { return FocusedWindowName() == "Quilmora Dev Client"; }))
      << "the game's window never took the focus: " << FocusedWindowName();

  ASSERT_TRUE(TypeKeys("alt+F4"));
  EXPECT_TRUE(WaitShown([](auto& s) { return s["quit-ov"].HasClass("on"); })) << "Alt+F4 did not ask";
  EXPECT_TRUE(launcher_process_.Running());
  ASSERT_TRUE(TypeKeys("Escape"));
  EXPECT_TRUE(WaitShown([](auto& s) { return !s["quit-ov"].HasClass("on"); })) << "Esc did not cancel the question";
  EXPECT_TRUE(launcher_process_.Running());
  unsetenv("QLM_DEVCLIENT_ARGS");
}

// An X server of the test's own, with a screen of the given size and dpi.
class SmallScreen {
 public:
  bool Start(const std::string& geometry, int dpi) {
    for (int n = 240; n < 300; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      const std::string display = ":" + std::to_string(n);
      if (!server_.Start("/usr/bin/Xvfb", {display, "-screen", "0", geometry, "-dpi", std::to_string(dpi),
                                           "-nolisten", "tcp"}))
        return false;
      if (WaitUntil([&] { return fs::exists(socket); }, std::chrono::milliseconds(10000))) {
        display_ = display;
        return true;
      }
      server_.Terminate();
    }
    return false;
  }
  const std::string& Display() const { return display_; }
  ~SmallScreen() { server_.Terminate(); }

 private:
  ChildProcess server_;
  std::string display_;
};

// The geometry of the launcher's top-level window as the X server has it; width 0 when none.
ScreenRect LauncherWindowOn(const std::string& display) {
  const std::string command = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null";
  ScreenRect rect;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      const char* name = std::strstr(line, "\"Quilmora Launcher");
      if (!name) continue;
      int w = 0, h = 0, x = 0, y = 0;
      const char* geometry = std::strstr(name, ")");
      if (geometry && std::sscanf(geometry + 1, " %dx%d+%d+%d", &w, &h, &x, &y) == 4 && w > 1)
        rect = {x, y, w, h};
    }
    ::pclose(pipe);
  }
  return rect;
}

TEST_F(LauncherWorld, TheWindowIsDrawnSmallerWhenItWouldNotFitTheScreen) {
  struct Case {
    const char* geometry;
    int dpi;
    ScreenRect screen;
    bool windows;  // the Windows build under wine (which has no per-monitor dpi: 96 only)
  };
  // A 1280 x 720 screen at 100 %, and a 1920 x 1080 laptop screen at 150 %.
  const Case cases[] = {{"1280x720x24", 96, {0, 0, 1280, 720}, false},
                        {"1920x1080x24", 144, {0, 0, 1920, 1080}, false},
                        {"1280x720x24", 96, {0, 0, 1280, 720}, true}};
  const char* windowsLauncher = std::getenv("QLM_TEST_WINDOWS_LAUNCHER");
  if (windowsLauncher && *windowsLauncher) fs::copy_file(windowsLauncher, game_ / "QuilmoraLauncher.exe");
  const std::string before = std::getenv("DISPLAY");
  for (const Case& c : cases) {
    if (c.windows && !fs::exists(game_ / "QuilmoraLauncher.exe")) continue;
    SmallScreen screen;
    ASSERT_TRUE(screen.Start(c.geometry, c.dpi)) << "no free display for Xvfb";
    setenv("DISPLAY", screen.Display().c_str(), 1);
    // Xvfb's RandR output has no physical size, so SDL would find no dpi there; its core
    // screen has the size -dpi gave it.
    setenv("SDL_VIDEO_X11_XRANDR", "0", 1);
    ChildProcess launcher;
    const bool started = c.windows
                             ? launcher.Start("/usr/bin/wine", {(game_ / "QuilmoraLauncher.exe").string()})
                             : launcher.Start(launcher_.string(), {});
    setenv("DISPLAY", before.c_str(), 1);
    unsetenv("SDL_VIDEO_X11_XRANDR");
    ASSERT_TRUE(started);
    ScreenRect window;
    EXPECT_TRUE(WaitUntil([&] { return (window = LauncherWindowOn(screen.Display())).width > 0; },
                          std::chrono::milliseconds(90000)))
        << "no launcher window on " << c.geometry;
    const WindowFit fit = FitWindowToWorkArea(1300, 800, c.dpi, c.screen);
    EXPECT_LT(fit.dpi, c.dpi) << c.geometry;
    EXPECT_EQ(window, fit.window) << c.geometry << ": " << window.width << "x" << window.height << "+"
                                  << window.x << "+" << window.y;
    // Every edge on the screen: the ribbon, the flags, minimise and close can be reached.
    EXPECT_GE(window.x, 0);
    EXPECT_GE(window.y, 0);
    EXPECT_LE(window.Right(), c.screen.width);
    EXPECT_LE(window.Bottom(), c.screen.height);
    launcher.Terminate();
  }
}

// The Windows build under wine, when the test command names it: the same cold start.
TEST_F(LauncherWorld, TheWindowsLauncherUnderWineReachesTheHomePage) {
  const char* exe = std::getenv("QLM_TEST_WINDOWS_LAUNCHER");
  if (!exe || !*exe) GTEST_SKIP() << "QLM_TEST_WINDOWS_LAUNCHER names no Windows launcher";
  fs::copy_file(exe, game_ / "QuilmoraLauncher.exe");
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  ASSERT_TRUE(launcher_process_.Start("/usr/bin/wine", {(game_ / "QuilmoraLauncher.exe").string()}));
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }, std::chrono::milliseconds(90000)))
      << ReadAll(root_ / "probe.txt");
  EXPECT_EQ(ReadAll(game_ / "readme.txt"), "build 2\n");
  EXPECT_NE(Probe()["home-cards"].text.find("Isvethx50Online"), std::string::npos);
  // The shown window draws (its paint region is not taken for a covered one), and goes on
  // drawing while the home page animates.
  auto shown = Probe();
  const long drawn = Frames(shown).second;
  EXPECT_GT(drawn, 0);
  EXPECT_TRUE(WaitShown([&](auto& s) { return Frames(s).second > drawn + 10; })) << Probe()["frames"].classes;
  // The window's own close button ends it, and wine's process with it.
  Click("click btn-close");
  EXPECT_EQ(launcher_process_.Wait(std::chrono::milliseconds(30000)), 0);
}

// The same real clicks and keys on the Windows launcher under wine.
TEST_F(LauncherWorld, TheWindowsLauncherUnderWineTakesRealClicksAndKeys) {
  const char* exe = std::getenv("QLM_TEST_WINDOWS_LAUNCHER");
  if (!exe || !*exe) GTEST_SKIP() << "QLM_TEST_WINDOWS_LAUNCHER names no Windows launcher";
  if (std::system("xdotool version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  fs::copy_file(exe, game_ / "QuilmoraLauncher.exe");
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  ASSERT_TRUE(launcher_process_.Start("/usr/bin/wine", {(game_ / "QuilmoraLauncher.exe").string()}));
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }, std::chrono::milliseconds(90000)))
      << ReadAll(root_ / "probe.txt");
  EXPECT_EQ(LostNavigationClicks(30), 0) << "of 30 real clicks";

  ClickNow("click-attr page=home");
  ASSERT_TRUE(WaitShown([](auto& s) { return s["page-home"].HasClass("on"); }));
  SettingsAndNavigationByKeys();
  if (HasFatalFailure()) return;
  // With no game running, Alt+F4 closes the launcher (the question is only asked while one runs).
  ASSERT_TRUE(TypeKeys("alt+F4"));
  EXPECT_EQ(launcher_process_.Wait(std::chrono::milliseconds(30000)), 0);
}

// The Windows launcher under wine with another Windows program's window over all of it (the
// development client, full screen): it draws nothing while its callback keeps going, and draws
// again once that window is gone. The home page animates, so a shown window draws all the time.
TEST_F(LauncherWorld, TheWindowsLauncherUnderWineDrawsNothingWhileAnotherProgramCoversIt) {
  const char* exe = std::getenv("QLM_TEST_WINDOWS_LAUNCHER");
  const char* client = std::getenv("QLM_TEST_WINDOWS_DEVCLIENT");
  if (!exe || !*exe || !client || !*client)
    GTEST_SKIP() << "QLM_TEST_WINDOWS_LAUNCHER and QLM_TEST_WINDOWS_DEVCLIENT name no Windows programs";
  fs::copy_file(exe, game_ / "QuilmoraLauncher.exe");
  Publish({{"readme.txt", "build 2\n"}}, "01-readme");
  ASSERT_TRUE(launcher_process_.Start("/usr/bin/wine", {(game_ / "QuilmoraLauncher.exe").string()}));
  ASSERT_TRUE(WaitShown([this](auto& s) { return HomeReady(s); }, std::chrono::milliseconds(90000)))
      << ReadAll(root_ / "probe.txt");
  auto shown = Probe();
  const long drawnShown = Frames(shown).second;
  ASSERT_TRUE(WaitShown([&](auto& s) { return Frames(s).second > drawnShown + 10; })) << "not drawing";

  // No record: the launcher has no reason to take the client for one of its own.
  ChildProcess cover;
  ASSERT_TRUE(cover.Start("/usr/bin/wine", {client, "--fullscreen", "--record-version", "0", "Updater"}));
  // Wine maps a window's X window once the window shows (xwininfo says "IsViewable" then).
  const std::string viewable = "DISPLAY=" + std::string(std::getenv("DISPLAY")) +
                               " xwininfo -name 'Quilmora Dev Client' 2>/dev/null | grep -q IsViewable";
  ASSERT_TRUE(WaitUntil([&] { return Shell(viewable) == 0; }, std::chrono::milliseconds(60000)))
      << "no window of the development client";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // frames under way end
  const long drawnAfter = CallbackRunsAndNothingIsDrawn();

  cover.Terminate();
  EXPECT_TRUE(WaitShown([&](auto& s) { return Frames(s).second > drawnAfter + 10; }))
      << "drawing did not resume: " << Probe()["frames"].classes;
  Click("click btn-close");
  EXPECT_EQ(launcher_process_.Wait(std::chrono::milliseconds(30000)), 0);
}

TEST_F(LauncherWorld, ANewLauncherInAnArchiveRestartsTheLauncher) {
  // The same program with other bytes at its end: a different file that still runs.
  const std::string replacement = ReadAll(launcher_) + std::string(64, '\x5a');
  Publish({{"quilmora-launcher", replacement}}, "01-launcher");
  chmod((root_ / "stage-01-launcher/quilmora-launcher").c_str(), 0755);
  StartLauncher();
  const int firstPid = launcher_process_.Wait(std::chrono::milliseconds(60000));
  EXPECT_EQ(firstPid, 0) << "the replaced launcher closes itself";
  // The new launcher runs from the same place, removes the old copy and comes up.
  ASSERT_TRUE(WaitShown([&](auto& s) {
    return s.count("pid") && HomeReady(s) && !fs::exists(game_ / "quilmora-launcher.old");
  })) << ReadAll(root_ / "probe.txt");
  restartedPid_ = std::stoi(Probe()["pid"].classes);
  EXPECT_EQ(ReadAll(launcher_), replacement);
  // The restarted launcher answers a close request like the first one did.
  ASSERT_EQ(kill(restartedPid_, SIGTERM), 0);
  EXPECT_TRUE(WaitUntil([this] {
    std::string state;
    std::ifstream(("/proc/" + std::to_string(restartedPid_) + "/stat").c_str()) >> state >> state >> state;
    return state.empty() || state == "Z";
  }, std::chrono::milliseconds(15000))) << "the restarted launcher ignored its close request";
}

}  // namespace
}  // namespace qlm::test
