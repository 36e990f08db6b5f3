// The launcher end to end: the real launcher executable in a game folder of its own, under
// the display the test command provides, against the real development service and update
// server on 127.0.0.1. What the launcher shows is read from the description it writes when
// QLM_TEST_PROBE names a file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "covering_window.h"
#include "net/machine_identity.h"
#include "platform/other_windows.h"
#include "service_fixture.h"
#include "session_helpers.h"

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
    const int line = updateServer_.WaitForLine(
        [](const std::string& l) { return l.rfind("listening 127.0.0.1:", 0) == 0; }, kPatience);
    ASSERT_GE(line, 0);
    const std::string listening = updateServer_.Lines()[static_cast<std::size_t>(line)];
    baseUrl_ = "http://127.0.0.1:" + listening.substr(listening.rfind(':') + 1) + "/";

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
    setenv("QLM_NO_MESSAGE_BOX", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  }

  void TearDown() override {
    launcher_process_.Terminate();
    second_.Terminate();
    // Not our child (the launcher starts its successor detached), so it is ended by id.
    if (restartedPid_ > 0) kill(restartedPid_, SIGKILL);
    for (const char* name : {"QLM_TEST_SERVICE_PORT", "QLM_TEST_PROBE", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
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
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // frames under way end
  auto before = Probe();
  const long runBefore = Frames(before).first, drawnBefore = Frames(before).second;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto after = Probe();
  const long runAfter = Frames(after).first, drawnAfter = Frames(after).second;
  // The home page animates, so a shown window would draw dozens of frames meanwhile.
  EXPECT_GT(runAfter, runBefore + 10) << "the callback stopped";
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
  auto before = Probe();
  const long runBefore = Frames(before).first, drawnBefore = Frames(before).second;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto after = Probe();
  const long runAfter = Frames(after).first, drawnAfter = Frames(after).second;
  EXPECT_GT(runAfter, runBefore + 10) << "the callback stopped";
  EXPECT_EQ(drawnAfter, drawnBefore) << "frames were drawn while covered";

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

  // A close request (here the one a session's end sends) is held while the client runs.
  kill(std::stoi(Probe()["pid"].classes), SIGTERM);
  ASSERT_TRUE(WaitShown([](auto& s) { return s["quit-ov"].HasClass("on") && s["quit-body"].text.find('1') != std::string::npos; }))
      << ReadAll(root_ / "probe.txt");
  EXPECT_TRUE(launcher_process_.Running());
  Click("click btn-quit-ok");
  EXPECT_EQ(launcher_process_.Wait(std::chrono::milliseconds(30000)), 0);
  unsetenv("QLM_DEVCLIENT_ARGS");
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
