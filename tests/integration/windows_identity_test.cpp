// The Windows build's machine identity under wine, where no disk reports a serial: each wine
// prefix is a machine of its own and must be told apart from the others by the service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "unit/support/child_process.h"

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

class WindowsIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* probe = std::getenv("QLM_TEST_WINDOWS_PROBE");
    const char* prefix = std::getenv("WINEPREFIX");
    if (!probe || !*probe || !prefix || !*prefix)
      GTEST_SKIP() << "QLM_TEST_WINDOWS_PROBE and WINEPREFIX name no Windows probe and prefix";
    probe_ = probe;
    firstPrefix_ = prefix;
    ASSERT_TRUE(service_.Start());
  }
  void TearDown() override {
    if (!secondPrefix_.empty()) {
      Run({"wineserver", "-k"}, secondPrefix_, std::chrono::seconds(30));
      std::error_code ignored;
      fs::remove_all(secondPrefix_, ignored);
    }
    if (!firstPrefix_.empty()) ::setenv("WINEPREFIX", firstPrefix_.c_str(), 1);
  }

  // Runs a program with WINEPREFIX set to prefix; its exit code.
  int Run(const std::vector<std::string>& command, const std::string& prefix,
          std::chrono::milliseconds timeout) {
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ChildProcess child;
    if (!child.Start("/usr/bin/" + command[0], {command.begin() + 1, command.end()})) return -1;
    return child.Wait(timeout);
  }

  // The hwid the service saw in the hello of one probe run in prefix.
  std::string HwidSeenFrom(const std::string& prefix) {
    const std::size_t from = service_.LineCount();
    Run({"wine", probe_, "127.0.0.1:" + std::to_string(service_.Port()), "--timeout", "20000"}, prefix,
        std::chrono::seconds(60));
    const std::vector<std::string> hellos = service_.Matching("hello hwid=", from);
    if (hellos.empty()) return {};
    const std::string& line = hellos.front();
    const std::size_t at = line.find("hwid=") + 5;
    return line.substr(at, line.find(' ', at) - at);
  }

  ServiceProcess service_;
  std::string probe_;
  std::string firstPrefix_;
  std::string secondPrefix_;
};

TEST_F(WindowsIdentityTest, EachWinePrefixIsAMachineOfItsOwn) {
  const std::string first = HwidSeenFrom(firstPrefix_);
  ASSERT_EQ(first.size(), 35u) << "no hello from the probe";
  EXPECT_EQ(HwidSeenFrom(firstPrefix_), first) << "the same machine changed its hwid between runs";

  secondPrefix_ = ::testing::TempDir() + "qlm_wineprefix_" + std::to_string(::getpid());
  ASSERT_EQ(Run({"wineboot", "-i"}, secondPrefix_, std::chrono::seconds(180)), 0);
  const std::string second = HwidSeenFrom(secondPrefix_);
  ASSERT_EQ(second.size(), 35u) << "no hello from the probe in the new prefix";
  EXPECT_NE(second, first);
}

}  // namespace
}  // namespace qlm::test
