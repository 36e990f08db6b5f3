// Input as a player gives it: real pointer clicks and key presses sent to the real window
// through the X server (xdotool), while the page changes its texts every 100 ms as the
// launcher's views do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "rml/host/run_window.h"
#include "core/assets.h"
#include "platform/launcher_window.h"
#include "rml/assets_file_interface.h"
#include "unit/support/temp_folder.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qlm {
namespace {

// The driver sends input as the window system delivers a player's: through the X server with
// xdotool on Linux, SendInput on Windows (under wine too), to the window of this test.
#if defined(_WIN32)

bool DriverAvailable() { return true; }

class Driver {
 public:
  explicit Driver(const std::string&) {}
  // Waits for the window to show; false when it never did.
  bool Attach() {
    for (int i = 0; i < 200 && !window_; ++i) {
      if (LauncherWindow* w = LauncherWindow::Current()) window_ = reinterpret_cast<HWND>(w->NativeHandle());
      if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!window_) return false;
    SetForegroundWindow(window_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  }
  void Click(int x, int y) {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    SetCursorPos(p.x, p.y);
    Mouse(MOUSEEVENTF_MOVE, 0, 0);
    Sleep(30);
    Mouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
    Sleep(120);
    Mouse(MOUSEEVENTF_LEFTUP, 0, 0);
    Sleep(30);
  }
  // "Tab", "shift+Tab", "Return", "alt+F4".
  void Key(const std::string& name) {
    const std::size_t plus = name.find('+');
    const std::string mod = plus == std::string::npos ? "" : name.substr(0, plus);
    const std::string key = plus == std::string::npos ? name : name.substr(plus + 1);
    const WORD vk = key == "Tab" ? VK_TAB : key == "Return" ? VK_RETURN : key == "F4" ? VK_F4 : 0;
    const WORD modVk = mod == "shift" ? VK_SHIFT : mod == "alt" ? VK_MENU : 0;
    if (modVk) Keyboard(modVk, 0);
    Keyboard(vk, 0);
    Keyboard(vk, KEYEVENTF_KEYUP);
    if (modVk) Keyboard(modVk, KEYEVENTF_KEYUP);
    Sleep(200);
  }

 private:
  static void Mouse(DWORD flags, LONG dx, LONG dy) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
  }
  static void Keyboard(WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
  }
  HWND window_ = nullptr;
};

#else

bool DriverAvailable() { return std::getenv("DISPLAY") && std::system("xdotool version >/dev/null 2>&1") == 0; }

class Driver {
 public:
  explicit Driver(std::string title) : title_(std::move(title)) {}
  bool Attach() { return Run("windowfocus --sync %1 sleep 0.3"); }
  void Click(int x, int y) {
    Run("mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.03 mousedown 1 sleep 0.12 mouseup 1 sleep 0.03");
  }
  // To the window with the focus, through the server's test keyboard as a keyboard's keys go:
  // aimed at the window, xdotool would send straight to it a press or release that comes while
  // another window has the focus, and the server would keep that key held.
  void Key(const std::string& name) { Run("key " + name + " sleep 0.2", false); }

 private:
  // xdotool waits for the window without a bound of its own: a window that never shows fails
  // the test instead of holding it.
  bool Run(const std::string& commands, bool find = true) {
    const std::string line = "timeout 30 xdotool " +
                             (find ? "search --sync --onlyvisible --name '" + title_ + "' " : std::string()) +
                             commands + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }
  std::string title_;
};

#endif

class Listener final : public rml::EventListener {
 public:
  std::atomic<int> downs{0}, ups{0}, clicks{0};
  std::string keysSeen;
  void ProcessEvent(rml::Event& event) override {
    if (event.GetType() == "mousedown" && event.button == 0) ++downs;
    if (event.GetType() == "mouseup" && event.button == 0) ++ups;
    if (event.GetType() == "click") {
      ++clicks;
      keysSeen += "click " + event.GetTargetElement()->GetId() + ";";
    }
    if (event.GetType() == "keydown") keysSeen += "key " + std::to_string(event.keyIdentifier) + ";";
  }
};

class RealInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DriverAvailable()) GTEST_SKIP() << "no X display or no xdotool to drive the window";
#if defined(_WIN32)
    _putenv("QLM_NO_MESSAGE_BOX=1");
#else
    setenv("QLM_NO_MESSAGE_BOX", "1", 1);
#endif
    std::ofstream(folder_.Path("doc.rml"))
        << "<rml><head><style>"
           "body { width: 100%; height: 100%; background-color: #204060; font-family: LatoLatin; font-size: 16px; }"
           "div { display: block; position: absolute; }"
           "#target { left: 100px; top: 100px; width: 200px; height: 80px; background-color: #808080; }"
           "#target:hover { background-color: #a0a0a0; } #target:focus { background-color: #c0c0c0; }"
           "#other { left: 400px; top: 100px; width: 100px; height: 40px; }"
           "#ticker { left: 100px; top: 300px; width: 300px; height: 40px; }"
           "</style></head><body><div id='target' tabindex='0'>Rankings 0</div><div id='other' tabindex='0'/>"
           "<div id='ticker'>0</div></body></rml>";
    description_.title = title_;
    description_.width = 800;
    description_.height = 500;
    description_.documentPath = "doc.rml";
    description_.launcherFolderAndPak = false;
    description_.loadLauncherFonts = false;
    description_.files = &files_;
    description_.onDocumentLoaded = [this](rml::Context&, rml::ElementDocument& document) {
      document_ = &document;
      for (const char* type : {"mousedown", "mouseup", "click", "keydown"}) document.AddEventListener(type, &listener_);
    };
    // Every 100 ms a text elsewhere and the target's own label are replaced.
    description_.onFrame = [this](rml::Context&) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastTick_ >= std::chrono::milliseconds(100)) {
        lastTick_ = now;
        ++ticks_;
        document_->GetElementById("ticker")->SetInnerRML(std::to_string(ticks_));
        document_->GetElementById("target")->SetInnerRML("Rankings " + std::to_string(ticks_));
      }
      if (onFrame_) onFrame_();
      if (done_ || now - start_ > std::chrono::seconds(120)) LauncherWindow::Current()->RequestClose();
    };
  }

  const std::string title_ = "qlm real input " + std::to_string(
      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
  test::TempFolder folder_;
  Assets assets_{folder_.path()};
  AssetsFileInterface files_{&assets_};
  WindowDescription description_;
  Listener listener_;  // before the document goes: it hears the detach
  rml::ElementDocument* document_ = nullptr;
  std::function<void()> onFrame_;
  std::atomic<bool> done_{false};
  int ticks_ = 0;
  std::chrono::steady_clock::time_point lastTick_{};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST_F(RealInputTest, HundredRealClicksOnAChangingPageAllArriveAndHoverStaysWhileThePointerRests) {
  constexpr int kClicks = 100;
  std::atomic<bool> resting{false};
  int restFrames = 0, restFramesUnhovered = 0;
  onFrame_ = [&] {
    if (!resting) return;
    ++restFrames;
    if (!document_->GetElementById("target")->IsPseudoClassSet(rml::kPseudoHover)) ++restFramesUnhovered;
  };
  std::thread driver([&] {
    Driver input(title_);
    input.Attach();
    for (int i = 0; i < kClicks; ++i) {
      // The pointer moves first, to a slightly different point each time, then press and
      // release 120 ms apart.
      input.Click(120 + (i % 10) * 15, 115 + (i % 5) * 10);
    }
    // The pointer rests on the target for two seconds while the texts keep changing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    resting = true;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    resting = false;
    done_ = true;
  });
  const int code = RunWindow(description_);
  driver.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(listener_.downs, kClicks);
  EXPECT_EQ(listener_.ups, kClicks);
  EXPECT_EQ(listener_.clicks, kClicks);
  EXPECT_GE(ticks_, 100);  // the page did change all along
  EXPECT_GE(restFrames, 10);
  EXPECT_EQ(restFramesUnhovered, 0);
}

TEST_F(RealInputTest, TabMovesTheFocusAndEnterActivatesThroughTheRealWindow) {
  // Alt+F4 is a close request the hook sees (and here cancels, as the quit question does).
  std::atomic<int> closes{0};
  description_.onWindowMessage = [&](NativeWindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t,
                                     std::intptr_t&) { return message == window_message::kClose && ++closes == 1; };
  std::thread driver([&] {
    Driver input(title_);
    input.Attach();  // the window takes the keyboard focus first, as a player's click would give it
    for (const char* key : {"Tab", "Tab", "Return", "shift+Tab", "Return", "alt+F4"}) input.Key(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done_ = true;
  });
  const int code = RunWindow(description_);
  driver.join();
  EXPECT_EQ(code, 0);
  // Tab, Tab: the target then the other; Enter clicks it; Shift (16) with Tab back to the
  // target, Enter.
#if defined(_WIN32)
  // Alt goes to the system (WM_SYSKEYDOWN), which turns Alt+F4 into the close.
  EXPECT_EQ(listener_.keysSeen, "key 9;key 9;key 13;click other;key 16;key 9;key 13;click target;");
#else
  EXPECT_EQ(listener_.keysSeen, "key 9;key 9;key 13;click other;key 16;key 9;key 13;click target;key 18;");
#endif
  EXPECT_EQ(closes, 2);  // Alt+F4, then the test's own close
}

}  // namespace
}  // namespace qlm
