// Crash safety of the archive patcher: a patcher killed at any moment leaves every target as
// its old or its new version, and the next run completes the update.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "update/client_patcher.h"
#include "publish_support.h"
#include "update_test_support.h"

namespace {

using namespace qlm::zippatch;

class PatchCrashTest : public qlm::test::TempFolderTest {};

std::string Content(int i, bool fresh) {
  // Old and new versions differ in length and bytes, so a torn file matches neither.
  return std::string(static_cast<std::size_t>(fresh ? 30000 + i : 20000 + 2 * i), static_cast<char>(fresh ? 'N' : 'o')) +
         std::to_string(i);
}

TEST_F(PatchCrashTest, AKilledRunLeavesOldOrNewFilesAndTheNextRunCompletes) {
  qlm::test::ServedFolder served;
  if (!qlm::test::MakeServedFolder(served)) GTEST_SKIP() << "no update server";
  constexpr int kFiles = 60;
  std::vector<qlm::test::ZipItem> items;
  for (int i = 0; i < kFiles; ++i) items.push_back({"Data/f" + std::to_string(i) + ".bin", Content(i, true)});
  const std::string zip = served.dir + "/big.zip";
  Write(zip, qlm::test::MakeZip(items));
  qlm::test::PublishList(served.dir, {qlm::test::EntryFor(zip, "big.zip", served.url)});
  const qlm::UpdateTrust trust = qlm::test::TestTrust(Path("release.isveth"));

  const std::string game = Path("game");
  auto prepare = [&] {
    for (int i = 0; i < kFiles; i += 2) Write(game + "/Data/f" + std::to_string(i) + ".bin", Content(i, false));
  };
  auto run = [&] { return UpdateClient(served.url, game, {}, nullptr, nullptr, nullptr, nullptr, trust); };

  // One undisturbed run gives the span the kill moments are drawn from.
  prepare();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(), UpdateResult::Updated);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    qlm::RemoveFile(game + "/" + kInstalledListName);
    prepare();
    for (int i = 1; i < kFiles; i += 2) qlm::RemoveFile(game + "/Data/f" + std::to_string(i) + ".bin");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      run();
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = game + "/Data/f" + std::to_string(i) + ".bin";
      const std::string now = Read(path);
      const bool isNew = now == Content(i, true);
      const bool isOld = (i % 2 == 0) ? now == Content(i, false) : now == "<missing>";
      ASSERT_TRUE(isNew || isOld) << path << " has " << now.size() << " bytes";
    }
  }
  // The last killed run may have finished before the kill; then nothing is left to do.
  const UpdateResult next = run();
  ASSERT_TRUE(next == UpdateResult::Updated || next == UpdateResult::UpToDate) << static_cast<int>(next);
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(Read(game + "/Data/f" + std::to_string(i) + ".bin"), Content(i, true));
  EXPECT_EQ(run(), UpdateResult::UpToDate);
}

}  // namespace

#endif
