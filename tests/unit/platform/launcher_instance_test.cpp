#include "platform/launcher_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "unit/support/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qlm {
namespace {

TEST(LauncherInstanceTest, OneClaimPerSessionAndReleaseLetsTheNextIn) {
  test::TempFolder folder;
  LauncherInstance::SetRuntimeFolderForTests(folder.path());
  {
    EXPECT_FALSE(LauncherInstance::AnotherIsRunning());
    LauncherInstance first;
    ASSERT_TRUE(first.Claim());
    EXPECT_TRUE(LauncherInstance::AnotherIsRunning());
    LauncherInstance second;
    EXPECT_FALSE(second.Claim());
    first.Release();
    EXPECT_FALSE(LauncherInstance::AnotherIsRunning());
    EXPECT_TRUE(second.Claim());
  }
  EXPECT_FALSE(LauncherInstance::AnotherIsRunning());
  LauncherInstance::SetRuntimeFolderForTests({});
}

#ifndef _WIN32
TEST(LauncherInstanceTest, ASecondStartAsksTheRunningOneForItsWindowOnce) {
  // A socket path must stay short, so this folder is not the usual test folder.
  char folder[] = "/tmp/qlm-li-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  LauncherInstance::SetRuntimeFolderForTests(folder);
  LauncherInstance running;
  ASSERT_TRUE(running.Claim());
  EXPECT_FALSE(running.TakeShowRequest());
  LauncherInstance::SignalRunning();
  bool shown = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    shown = running.TakeShowRequest();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown);
  EXPECT_FALSE(running.TakeShowRequest());
  running.Release();
  LauncherInstance::SetRuntimeFolderForTests({});
  EXPECT_EQ(std::remove((std::string(folder) + "/quilmora-launcher.lock").c_str()), 0);
  EXPECT_EQ(rmdir(folder), 0);
}
#endif

TEST(LauncherInstanceTest, OnlyWebAddressesAreOpened) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"https://discord.gg/abc", true}, {"HTTP://example.org/x?y=1", true}, {"https://", false},
      {"file:///etc/passwd", false},    {"C:\\Windows\\notepad.exe", false}, {"", false},
      {"https://a b", false},           {"https://a\"b", false},           {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

}  // namespace
}  // namespace qlm
