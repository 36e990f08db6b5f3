/*
 * Runs whole updates on a background runner against a folder served over HTTP, then checks what a
 * run leaves in the status object and in the game folder. A test publishes an archive list or a
 * manifest, starts the runner with the fixture's options, waits until onFinished has been counted,
 * and only then reads the results. The archive list is tried first; the manifest is used when
 * there is no list. The later tests need no server: one feeds progress values straight to the text
 * functions, and the rest call the client file check on a sealed state they wrote themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/lang.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "update/client_patcher.h"
#include "update/file_check.h"
#include "update/orchestration.h"
#include "update/patch_state.h"
#include "publish_support.h"
#include "update_test_support.h"

namespace {

using qlm::UpdateStatus;
using qlm::test::MakeZip;

constexpr auto kPatience = std::chrono::seconds(60);  // a bound against hangs, not a measure

// Each text differs from its id, so a translated status can be told from a bare id. The disk space
// text is in another language and has placeholders, so a match shows that the figures were taken
// out of the error message and filled in again.
const char kTexts[] = R"({"patch.up_to_date":"Up to date!","patch.updating":"Downloading","patch.installing":"Installing",)"
                      R"("patch.verifying":"Checking","patch.ready":"Ready to play","guard.repairing":"Repairing files",)"
                      R"("guard.title":"Files changed","guard.modified":"Some game files were modified.",)"
                      R"("patch.no_space":"Kein Platz: {needed} gebraucht, {free} frei"})";

// One status and one runner serve all the runs of a test, and finished_ adds up over them. The
// options point into this fixture, so a run must not outlive it.
class UpdateRunTest : public qlm::test::ServedUpdateTest {
 protected:
  // The texts go in before the base sets up the server. A fatal failure here ends SetUp, and
  // googletest then skips the test body.
  void SetUp() override {
    ASSERT_TRUE(lang_.MergeStrings("en", kTexts));
    ServedUpdateTest::SetUp();
  }

  // The launcher path lies inside the client folder, so an archive entry named
  // QuilmoraLauncher.exe replaces the launcher itself.
  qlm::UpdateRunOptions Options(const std::string& base) {
    qlm::UpdateRunOptions o;
    o.baseUrl = base;
    o.clientDir = game_;
    o.launcherPath = Game("QuilmoraLauncher.exe");
    o.lang = &lang_;
    o.trust = trust_;
    // Called on the worker's thread. The count changes under the mutex that WaitFinished holds
    // while it tests its condition; without that, a notification could fall between the test and
    // the sleep and be lost.
    o.onFinished = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finished_;
      changed_.notify_all();
    };
    return o;
  }

  // Starts a run the way the launcher does and waits for its worker to end.
  void RunAndWait(const std::string& base) {
    ASSERT_TRUE(runner_.Start(status_, Options(base)));
    WaitFinished(1);
  }
  // The count is the total since the fixture was built, so a test's second run waits for 2. A run
  // that finished before the call is seen at once, because the condition is tested before
  // sleeping. Returning means that onFinished was called, not that the thread has ended.
  void WaitFinished(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, kPatience, [&] { return finished_ >= count; }));
  }

  // Publishes a list whose single entry is an archive built from these items.
  void PublishArchive(const std::string& name, const std::vector<qlm::test::ZipItem>& items) {
    qlm::test::PublishList(www_, {ServeArchive(name, items)});
  }

  qlm::Lang lang_;
  UpdateStatus status_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;
  qlm::UpdateRunner runner_;  // last: its run ends before the members it uses go
};

// Held by a run's options, which its worker releases after onFinished, at the end of its
// thread. The release is held back a little, so that a wait that returned before the thread
// had ended would find it still held. The count outlives the test, so that a late release
// never writes into a test that has gone.
struct ReleaseMark {
  std::shared_ptr<std::atomic<int>> released;
  ~ReleaseMark() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++*released;
  }
};

// Three runs each carry their own mark, and the count must read 1, 2 and 3 directly after each
// wait, with no polling. A wait that returned at onFinished would read one too few, because the
// mark is released later than that.
TEST_F(UpdateRunTest, WaitingForARunWaitsUntilItsThreadHasEnded) {
  qlm::test::PublishList(www_, {});
  const auto released = std::make_shared<std::atomic<int>>(0);
  // Builds a new mark for each run. The local pointer goes when the lambda returns, so the mark
  // lives only in the options handed to Start, and its destructor runs when the last copy of them
  // goes.
  auto options = [&] {
    qlm::UpdateRunOptions o = Options(served_.url);
    const std::shared_ptr<ReleaseMark> mark(new ReleaseMark{released});
    o.onFinished = [mark] {};
    return o;
  };
  ASSERT_TRUE(runner_.Start(status_, options()));
  runner_.Wait();
  EXPECT_EQ(released->load(), 1);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  {
    qlm::UpdateRunner runner;  // its destructor waits the same way
    // status_ still says kFinished from the run before, which does not stop a new start.
    ASSERT_TRUE(runner.Start(status_, options()));
  }
  EXPECT_EQ(released->load(), 2);
  EXPECT_EQ(status_.StatusText(), "Up to date!");
  // Waiting with a bound waits as far for a run that ends within it.
  ASSERT_TRUE(runner_.Start(status_, options()));
  // True has to mean that the thread has ended, not just that the status says finished, or the
  // count below would still be 2.
  EXPECT_TRUE(runner_.WaitAtMost(status_, std::chrono::seconds(20)));
  EXPECT_EQ(released->load(), 3);
}

// A run that goes on past the bound (a long download at close) does not hold the caller: the
// wait gives up and leaves the thread to end on its own.
TEST_F(UpdateRunTest, ABoundedWaitGivesUpOnARunThatGoesOn) {
  qlm::test::PublishList(www_, {});
  const auto released = std::make_shared<std::atomic<int>>(0);
  // Shared, like the count, so that what the worker waits on does not depend on this function's
  // locals.
  const auto go = std::make_shared<std::promise<void>>();
  std::shared_future<void> going = go->get_future().share();
  qlm::UpdateRunOptions o = Options(served_.url);
  // The worker blocks here at its first status text and stays there until the promise is set. The
  // mark travels in the same capture, so its release again tells when the worker has let go of its
  // options.
  o.onStatus = [going, mark = std::shared_ptr<ReleaseMark>(new ReleaseMark{released})](const std::string&,
                                                                                     std::int32_t) { going.wait(); };
  ASSERT_TRUE(runner_.Start(status_, std::move(o)));
  const auto start = std::chrono::steady_clock::now();
  // The worker cannot finish yet, so the bound is certain to run out.
  EXPECT_FALSE(runner_.WaitAtMost(status_, std::chrono::milliseconds(100)));
  // The limit is far above the 100 ms asked for, so a slow machine does not fail the test, while a
  // wait without a bound would hang on the blocked worker.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait was not bounded";
  EXPECT_TRUE(status_.updateRunning.load());
  // Must come before the polling, or the worker would never end. The checks above it are not
  // fatal, so a failure there still reaches this line. The loop then allows at least 20 s, 2000
  // sleeps of 10 ms.
  go->set_value();
  // The thread goes on alone, to its end; the fixture must outlive it.
  for (int i = 0; i < 2000 && released->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(released->load(), 1);
  EXPECT_EQ(status_.StatusText(), "Up to date!");
}

TEST_F(UpdateRunTest, AnUpToDateArchiveListNeverTouchesTheManifest) {
  qlm::test::PublishList(www_, {});
  Write(Www("manifest.json"), "not a manifest");  // a run that read it would fail
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  // A finished run stands at 1000; a failed one goes back to 0, as the failure tests below check.
  EXPECT_EQ(status_.patchProgress.load(), 1000);
  EXPECT_EQ(status_.StatusText(), "Up to date!");
  EXPECT_FALSE(status_.updateRunning.load());
  EXPECT_FALSE(status_.restartRequested.load());
  // A run settled by the archive list saves no patch state, unlike the manifest runs below.
  EXPECT_FALSE(qlm::FileExists(Game(qlm::PatchState::kFileName)));
}

TEST_F(UpdateRunTest, ArchivesInstallAndAReplacedLauncherAsksForARestart) {
  Write(Game("QuilmoraLauncher.exe"), "old");
  PublishArchive("self.zip", {{"QuilmoraLauncher.exe", "new"}});
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  EXPECT_EQ(status_.StatusText(), "Up to date!");
  // Set because the archive replaced the file at launcherPath.
  EXPECT_TRUE(status_.restartRequested.load());
  EXPECT_EQ(Read(Game("QuilmoraLauncher.exe")), "new");
  // The old program is kept under another name: Windows lets a running program be renamed but not
  // overwritten.
  EXPECT_EQ(Read(Game("QuilmoraLauncher.exe.old")), "old");
}

// The launcher is replaced by an entry before the one that fails: the run has failed, and a
// restart would only start the same download and the same failure again, without end.
TEST_F(UpdateRunTest, AnArchiveThatReplacesTheLauncherAndThenFailsAsksForNoRestart) {
  Write(Game("QuilmoraLauncher.exe"), "old");
  // A file cannot take the place of a folder that has something in it, so the second entry fails
  // after the first has already replaced the launcher.
  ASSERT_TRUE(qlm::CreateDirectories(Game("blocked/inner")));
  PublishArchive("self.zip", {{"QuilmoraLauncher.exe", "new"}, {"blocked", "file"}});
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFailed);
  EXPECT_EQ(status_.StatusText(), "Update failed: File in use: blocked (close the game and retry)");
  EXPECT_EQ(status_.patchProgress.load(), 0);
  EXPECT_FALSE(status_.restartRequested.load());
}

TEST_F(UpdateRunTest, AFailedArchiveRunShowsItsError) {
  qlm::test::ZipItem item{"a.txt", "a"};
  Write(Www("a.zip"), MakeZip({item}));
  // The entry is made from a real archive, so the list itself is valid. Only its address is then
  // changed, which makes the download the step that fails. The error shows the entry's name,
  // a.zip, and not the missing.zip of the address.
  auto entry = qlm::test::EntryFor(Www("a.zip"), "a.zip", served_.url);
  entry.url = served_.url + "/missing.zip";
  qlm::test::PublishList(www_, {entry});
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFailed);
  EXPECT_EQ(status_.patchProgress.load(), 0);
  EXPECT_EQ(status_.StatusText(), "Update failed: a.zip: HTTP 404");
}

// With no list published, the run falls back to the manifest.
TEST_F(UpdateRunTest, WithoutAnArchiveListTheManifestUpdaterRunsWithItsSealedState) {
  Write(Www("Main.exe"), "game program");
  // The size must agree with the contents: "game program" is 12 bytes long.
  qlm::test::PublishManifest(
      www_, qlm::Manifest{"7", "", {{"Main.exe", 12, qlm::Sha256::HashHex("game program")}}});
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  EXPECT_EQ(status_.StatusText(), "Ready to play");
  EXPECT_EQ(status_.patchProgress.load(), 1000);
  EXPECT_EQ(Read(Game("Main.exe")), "game program");
  // A fresh state is loaded from disk, so these values come from what the run saved.
  qlm::PatchState state;
  ASSERT_TRUE(state.Load(Game(qlm::PatchState::kFileName)));
  EXPECT_TRUE(state.ok);
  EXPECT_EQ(state.version, "7");
  EXPECT_EQ(state.patched, 1);
  EXPECT_EQ(state.expected["Main.exe"], qlm::Sha256::HashHex("game program"));

  // The next run finds nothing to do.
  status_.updateState = UpdateStatus::kIdle;
  ASSERT_TRUE(runner_.Start(status_, Options(served_.url)));
  WaitFinished(2);
  // A run that installed something ends with "Ready to play", one that had nothing to do with "Up
  // to date!".
  EXPECT_EQ(status_.StatusText(), "Up to date!");
}

TEST_F(UpdateRunTest, AFailedManifestRunKeepsNoStagedCopyButThePartialDownloads) {
  Write(Www("a.txt"), "first");
  Write(Www("b.txt"), "second");
  // The size 6 is right for "second", but the hash belongs to other contents, so b.txt downloads
  // in full and fails only when it is verified.
  qlm::test::PublishManifest(www_, qlm::Manifest{"1", "", {{"a.txt", 5, qlm::Sha256::HashHex("first")},
                                                           {"b.txt", 6, qlm::Sha256::HashHex("other")}}});
  const std::string stage = Game(qlm::zippatch::kStageFolderName);
  Write(stage + "/big.bin.part", "a download to continue");
  Write(stage + "/old/left.bin", "left by an earlier run");
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFailed);
  EXPECT_EQ(status_.StatusText(), "Update failed: hash mismatch: b.txt");
  // a.txt was applied before b.txt failed, and the failure does not undo it.
  EXPECT_EQ(Read(Game("a.txt")), "first");
  EXPECT_FALSE(qlm::FileExists(stage + "/a.txt"));  // applied: never used again
  EXPECT_FALSE(qlm::FileExists(stage + "/b.txt"));
  EXPECT_FALSE(qlm::DirectoryExists(stage + "/old"));
  EXPECT_EQ(Read(stage + "/big.bin.part"), "a download to continue");

  // A run that finds nothing to do leaves no staging folder.
  qlm::test::PublishManifest(www_, qlm::Manifest{"2", "", {{"a.txt", 5, qlm::Sha256::HashHex("first")}}}, 2);
  // The new manifest lists only a.txt, which the failed run had already put in place.
  status_.updateState = UpdateStatus::kIdle;
  ASSERT_TRUE(runner_.Start(status_, Options(served_.url)));
  WaitFinished(2);
  EXPECT_EQ(status_.StatusText(), "Up to date!");
  // The whole folder goes, including the partial download that the failed run had kept.
  EXPECT_FALSE(qlm::DirectoryExists(stage));
}

// Both downloads fail here, and the message names the archive list, not the manifest that was
// tried after it.
TEST_F(UpdateRunTest, NeitherListNorManifestFailsNamingTheList) {
  RunAndWait(served_.url);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFailed);
  EXPECT_EQ(status_.StatusText(), "Update failed: " + served_.url + "/launcher_updates.premium not found (HTTP 404)");
  qlm::PatchState state;
  ASSERT_TRUE(state.Load(Game(qlm::PatchState::kFileName)));  // saved whatever the outcome
  EXPECT_FALSE(state.ok);
  // A state that was never stamped would hold 0.
  EXPECT_GT(state.checkedAt, 1700000000);
}

TEST_F(UpdateRunTest, ASecondStartWhileRunningDoesNothing) {
  qlm::test::PublishList(www_, {});
  // Every request of this run waits, so the first run is still going at the second start.
  const std::string slow = qlm::test::HttpBase() + "/-/delay=700/" + served_.url.substr(qlm::test::HttpBase().size() + 1);
  ASSERT_TRUE(runner_.Start(status_, Options(slow)));
  // Read without waiting, so the state must already be kRunning when Start returns.
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kRunning);
  EXPECT_FALSE(runner_.Start(status_, Options(slow)));
  WaitFinished(1);
  // The refused start does not call its onFinished.
  EXPECT_EQ(finished_, 1);
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  EXPECT_FALSE(status_.updateRunning.load());
}

TEST(UpdateStatusTexts, ArchiveAndManifestHandlersTable) {
  qlm::Lang lang;
  ASSERT_TRUE(lang.MergeStrings("en", kTexts));
  EXPECT_EQ(qlm::ArchiveStatusText({0, "a.zip", false}, &lang), "Downloading  a.zip");
  EXPECT_EQ(qlm::ArchiveStatusText({500, "a.zip", true}, &lang), "Installing  a.zip");
  EXPECT_EQ(qlm::ArchiveStatusText({1000, "", false}, &lang), "Checking");
  // Without a language table the id itself is shown.
  EXPECT_EQ(qlm::ArchiveStatusText({1000, "", false}, nullptr), "patch.verifying");

  const std::string list = "http://h/launcher_updates.premium";
  struct Case {
    qlm::UpdateProgress::Stage stage;
    const char* message;
    const char* text;  // nullptr: unchanged
  };
  // Every case carries the same file name, but only Downloading shows it. An error containing
  // "HTTP 404" is reported as a missing list, while the bare 404 in "404 MB free" must not be
  // taken for one.
  const Case cases[] = {
      {qlm::UpdateProgress::Checking, "", nullptr},
      {qlm::UpdateProgress::ManifestLoaded, "", nullptr},
      {qlm::UpdateProgress::Downloading, "", "Downloading  Data/x.bmd"},
      {qlm::UpdateProgress::Verifying, "", "Checking"},
      {qlm::UpdateProgress::Applying, "", nullptr},
      {qlm::UpdateProgress::NothingToDo, "", "Up to date!"},
      {qlm::UpdateProgress::Done, "", "Ready to play"},
      {qlm::UpdateProgress::Error, "hash mismatch: a", "Update failed: hash mismatch: a"},
      {qlm::UpdateProgress::Error, "download x: HTTP 404",
       "Update failed: http://h/launcher_updates.premium not found (HTTP 404)"},
      // A shortage of disk space is not a missing list, whatever its figures, and is translated.
      {qlm::UpdateProgress::Error, "Not enough disk space: 1.2 GB needed, 404 MB free",
       "Update failed: Kein Platz: 1.2 GB gebraucht, 404 MB frei"},
  };
  for (const Case& c : cases) {
    qlm::UpdateProgress p;
    p.stage = c.stage;
    p.file = "Data/x.bmd";
    p.message = c.message;
    bool unchanged = false;
    const std::string text = qlm::ManifestStatusText(p, list, &lang, unchanged);
    // The flag is checked both ways; the returned text counts only when the flag is false.
    EXPECT_EQ(unchanged, c.text == nullptr) << static_cast<int>(c.stage);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// Starts from a client folder that matches its sealed state, with the update marked finished. Each
// test then changes one side and looks at the result, the state and the message.
class VerifyClientFilesTest : public qlm::test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_TRUE(lang_.MergeStrings("en", kTexts));
    Write(Path("Main.exe"), "main");
    // The upper-case extension matters: removing this file must be noticed, so the check has to
    // ignore case when it picks out programs.
    Write(Path("Engine.DLL"), "engine");
    Write(Path("Data/Tool.exe"), "tool");
    qlm::PatchState state;
    state.expected["Main.exe"] = qlm::Sha256::HashHex("main");
    state.expected["Engine.DLL"] = qlm::Sha256::HashHex("engine");
    state.expected["Data/Tool.exe"] = qlm::Sha256::HashHex("tool");
    // Listed but never written to disk, so a check that looked at it would fail.
    state.expected["readme.txt"] = qlm::Sha256::HashHex("never looked at");
    ASSERT_TRUE(state.Save(Path(qlm::PatchState::kFileName)));
    status_.updateState = UpdateStatus::kFinished;
  }

  // The base address only has to be non-empty, since an empty one skips the check. The message is
  // recorded as "title|body" instead of being shown.
  bool Check(bool autoUpdate = true, std::string base = "http://127.0.0.1:1") {
    qlm::FileCheckOptions o;
    o.autoUpdate = autoUpdate;
    o.updatesBaseUrl = std::move(base);
    o.clientDir = root_;
    o.lang = &lang_;
    o.showMessage = [this](const std::string& title, const std::string& body) { shown_ = title + "|" + body; };
    return qlm::VerifyClientFiles(status_, o);
  }

  qlm::Lang lang_;
  UpdateStatus status_;
  std::string shown_;
};

TEST_F(VerifyClientFilesTest, MatchingTopLevelProgramsPass) {
  Write(Path("Data/Tool.exe"), "changed, but in a subfolder");
  Write(Path("readme.txt"), "changed, but not a program");
  EXPECT_TRUE(Check());
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(VerifyClientFilesTest, AChangedOrMissingProgramBlocksAndAsksForARepair) {
  for (const char* change : {"exe", "dll"}) {
    // Writes the files, the state and kFinished anew, so the second pass does not start from the
    // damage of the first.
    SetUp();
    // "mai!" is as long as "main", so comparing sizes would miss the change; only the hash shows
    // it.
    if (std::string(change) == "exe")
      Write(Path("Main.exe"), "mai!");
    else
      ASSERT_TRUE(qlm::RemoveFile(Path("Engine.DLL")));
    EXPECT_FALSE(Check()) << change;
    EXPECT_EQ(status_.updateState.load(), UpdateStatus::kIdle);
    EXPECT_EQ(status_.StatusText(), "Repairing files");
    EXPECT_EQ(shown_, "Files changed|Some game files were modified.");
  }
}

// Main.exe stays changed throughout, so each pass shows that nothing was compared: with updates
// off, with no base address, and with no saved state.
TEST_F(VerifyClientFilesTest, PassesWhenThereIsNothingToCompare) {
  Write(Path("Main.exe"), "changed");
  EXPECT_TRUE(Check(false));
  EXPECT_TRUE(Check(true, ""));
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
  ASSERT_TRUE(qlm::RemoveFile(Path(qlm::PatchState::kFileName)));
  EXPECT_TRUE(Check());
  EXPECT_TRUE(shown_.empty());
}

TEST_F(VerifyClientFilesTest, TheForeignModuleScanCanRefuse) {
  qlm::FileCheckOptions o;
  o.updatesBaseUrl = "http://x";
  o.clientDir = root_;
  o.foreignModuleScan = [] { return false; };
  EXPECT_FALSE(qlm::VerifyClientFiles(status_, o));
  // The programs still match, so the refusal comes from the scan alone, and it leaves the state as
  // it was instead of asking for a repair.
  EXPECT_EQ(status_.updateState.load(), UpdateStatus::kFinished);
}

}  // namespace
