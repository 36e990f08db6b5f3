/*
 * Runs the archive updater end to end: a test publishes ZIP archives and a list of them in a
 * served folder, calls UpdateClient on a game folder, then checks the files, the local list of
 * installed archives, the progress reports and the error text. Tests that publish a new list
 * within one run of the fixture pass PublishList a higher number. The Linux cases that need a full
 * disk put the game folder on a small tmpfs. The last group calls ApplyArchive directly, without a
 * server, to check that installing in batches keeps archive order.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/crc32.h"
#include "platform/fs.h"
#include "platform/patch_files.h"
#include "platform/text.h"
#include "core/sha256.h"
#include "update/client_patcher.h"
#include "update/manifest_updater.h"
#include "publish_support.h"
#include "unit/support/test_bytes.h"
#include "update_test_support.h"

namespace {

using namespace qlm::zippatch;
using qlm::test::MakeZip;
using qlm::test::ZipItem;

// The server, the folders and the trust setting come from the base fixture. A test may change
// trust_ before it calls Update, which reads it on each call.
class PatchClientTest : public qlm::test::ServedUpdateTest {
 protected:
  // The starting value -1 of installed is no possible count, so a comparison with 0 shows that the
  // updater really wrote it.
  struct Run {
    UpdateResult result;
    bool replaced = false;
    std::int32_t installed = -1;
    std::string error;
    std::vector<UpdateProgress> reports;
  };
  // Sets replaced to true before the call, so a later check for false proves that UpdateClient
  // cleared it. Reports are collected in the order they arrive. The error text can be filled on
  // success as well, where it carries a note, so tests decide by the result.
  Run Update(const std::string& launcher = {}) {
    Run run;
    run.replaced = true;
    run.result = UpdateClient(
        served_.url, game_, launcher, [&](UpdateProgress p) { run.reports.push_back(p); }, &run.replaced,
        &run.installed, &run.error, trust_);
    return run;
  }

  // A missing local list gives an empty result, the same as a stored list without entries. A list
  // that exists but does not parse fails the test.
  ArchiveList Installed() {
    ArchiveList list;
    std::string text;
    if (qlm::ReadWholeFile(Game(kInstalledListName), text)) {
      EXPECT_TRUE(ParseArchiveList(text, list));
    }
    return list;
  }
};

// An empty result means the name is refused or has nothing left. Rooted names, a colon anywhere
// and a ".." part are refused, even where the path would stay inside, as in "data\..\x". Otherwise
// empty and "." parts are dropped and the rest is joined with backslashes: "./Data//Player.bmd"
// becomes "Data\Player.bmd". Dots that are just part of a longer name, as in "..x/y..", stay.
TEST(PatchSanitize, EntryNamesTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/etc/passwd", ""},
      {"\\windows\\x.dll", ""},
      {"C:evil.exe", ""},
      {"data/c:x", ""},
      {"../evil.exe", ""},
      {"data/../../evil.exe", ""},
      {"data\\..\\x", ""},
      {"./", ""},
      {"//", ""},
      {".", ""},
      {"Main.exe", "Main.exe"},
      {"./Data//Player.bmd", "Data\\Player.bmd"},
      {"Data\\Sub/./x.bmd", "Data\\Sub\\x.bmd"},
      {"folder/", "folder"},
      {"..x/y..", "..x\\y.."},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(SanitizeEntryName(name), expected) << name;
}

TEST_F(PatchClientTest, InstallsNewArchivesRecordsThemAndReportsProgress) {
  ASSERT_TRUE(qlm::CreateDirectories(www_ + qlm::PathSeparator() + "sub"));
  // "Data/" is a folder entry without contents, followed by a file inside that folder.
  ArchiveList list = {
      ServeArchive("base.zip", {{"Main.exe", "main v1"}, {"Data/", ""}, {"Data/Player.bmd", "player"}}),
      ServeArchive("sub/p2.zip", {{"Data/Item.bmd", "item"}})};
  list.push_back({"later.zip", "", 5, "00000000", ""});  // no url: listed, never installed
  qlm::test::PublishList(www_, list);

  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(run.installed, 2);
  EXPECT_FALSE(run.replaced);
  EXPECT_EQ(Read(Game("Main.exe")), "main v1");
  EXPECT_EQ(Read(Game("Data/Player.bmd")), "player");
  EXPECT_EQ(Read(Game("Data/Item.bmd")), "item");
  EXPECT_FALSE(qlm::FileExists(Game("Main.exe.qlm_new")));
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));
  // The local list follows the order of installation and leaves out later.zip. Recording an
  // archive that was merely listed would make a later run take it for installed.
  const ArchiveList installed = Installed();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed[0].path, "base.zip");
  EXPECT_EQ(installed[1].path, "sub/p2.zip");
  EXPECT_EQ(installed[1].crc32, list[1].crc32);
  // The local list is stored scrambled.
  EXPECT_EQ(Read(Game(kInstalledListName)).find("base.zip"), std::string::npos);

  // Two archives with at least one download report and one installing report each, plus the
  // closing report, make five.
  ASSERT_GE(run.reports.size(), 5u);
  EXPECT_EQ(run.reports.front().permille, 0);
  EXPECT_EQ(run.reports.front().file, "base.zip");
  EXPECT_FALSE(run.reports.front().installing);
  // The archive without a url does not count towards the total.
  const std::uint64_t total = list[0].size + list[1].size;
  bool sawInstallingFirst = false, sawInstallingSecond = false;
  for (const UpdateProgress& p : run.reports) {
    EXPECT_GE(p.permille, 0);
    EXPECT_LE(p.permille, 1000);
    if (p.installing && p.file == "base.zip") {
      sawInstallingFirst = true;
      // Downloads fill the first 900 of 1000 steps. With archives of 300 and 600 bytes the first
      // one starts installing at 300 * 900 / 900 = 300, before the second is downloaded. The
      // multiplication comes first because 300 / 900 in whole numbers is 0.
      EXPECT_EQ(p.permille, static_cast<std::int32_t>(list[0].size * 900 / total));
    }
    if (p.installing && p.file == "sub/p2.zip") {
      sawInstallingSecond = true;
      // By now all listed bytes are downloaded, so the download share is complete; the last 100
      // steps are reached with the closing report.
      EXPECT_EQ(p.permille, 900);
    }
  }
  EXPECT_TRUE(sawInstallingFirst && sawInstallingSecond);
  EXPECT_EQ(run.reports.back().permille, 1000);
  EXPECT_EQ(run.reports.back().file, "");
  EXPECT_FALSE(run.reports.back().installing);

  // Everything installed: up to date, no progress, no staging folder.
  Run again = Update();
  // This run depends on the local list written by the first one, as the served list has not
  // changed.
  EXPECT_EQ(again.result, UpdateResult::UpToDate) << again.error;
  EXPECT_EQ(again.installed, 0);
  EXPECT_FALSE(again.replaced);
  EXPECT_TRUE(again.reports.empty());
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));
}

TEST_F(PatchClientTest, KnownArchivesMatchInAnyLetterCaseAndANewCrcInstallsAgain) {
  ArchiveEntry a = ServeArchive("A.zip", {{"x.txt", "one"}});
  // The local list gets the same archive with its path and CRC digits in another letter case.
  ArchiveEntry installedForm = a;
  installedForm.path = "a.ZIP";
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : installedForm.crc32) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string text = FormatArchiveList({installedForm});
  Write(Game(kInstalledListName), text);
  qlm::test::PublishList(www_, {a});
  Run run = Update();
  EXPECT_EQ(run.result, UpdateResult::UpToDate) << run.error;
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));
  // x.txt was never there and still is not: the decision rests on the local list, not on the files
  // in the game folder.
  EXPECT_FALSE(qlm::FileExists(Game("x.txt")));

  // The same archive name with other contents, so nothing but the CRC tells the updater that there
  // is work to do.
  ArchiveEntry changed = ServeArchive("A.zip", {{"x.txt", "two"}});
  ASSERT_NE(changed.crc32, a.crc32);
  qlm::test::PublishList(www_, {changed}, 2);
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(Read(Game("x.txt")), "two");
  // The record of the earlier CRC stays, and the new one is added behind it.
  ASSERT_EQ(Installed().size(), 2u);
  EXPECT_EQ(Installed()[1].crc32, changed.crc32);
}

TEST_F(PatchClientTest, UnsafeListPathsAreSkippedAndTheOthersInstalled) {
  ArchiveList list;
  for (const char* bad : {"../escape.zip", "/rooted.zip", "\\rooted.zip", "C:drive.zip", "sub/../../up.zip"}) {
    // Each of these entries points at a real archive that could be downloaded and has a matching
    // CRC. Only its listed path is bad, so evil.txt would appear if the path were accepted.
    ArchiveEntry e = ServeArchive("ok.zip", {{"evil.txt", "evil"}});
    e.path = bad;
    list.push_back(e);
  }
  list.push_back(ServeArchive("good.zip", {{"good.txt", "good"}}));
  qlm::test::PublishList(www_, list);
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  // Refused paths do not fail the run, and they are neither counted nor recorded.
  EXPECT_EQ(run.installed, 1);
  EXPECT_EQ(Read(Game("good.txt")), "good");
  EXPECT_FALSE(qlm::FileExists(Game("evil.txt")));
  EXPECT_FALSE(qlm::FileExists(Path("escape.zip")));
  ASSERT_EQ(Installed().size(), 1u);
  EXPECT_EQ(Installed()[0].path, "good.zip");
}

TEST_F(PatchClientTest, UnsafeEntryNamesAreSkippedWithANote) {
  // Refused names are mixed with accepted ones to show that a refusal does not end the archive.
  // The third value of the UTF-8 item sets the flag that marks its name as UTF-8.
  qlm::test::PublishList(
      www_, {ServeArchive("a.zip", {{"../outside.txt", "x"},
                               {"/rooted.txt", "x"},
                               {"C:drive.txt", "x"},
                               {"./Data//deep/./ok.txt", "ok"},
                               {"../unsafe-folder/", ""},
                               {"\\back.txt", "x"},
                               {"utf8-\xC3\xA9.txt", "utf", true},
                               {"oem-\x82.txt", "oem"}})});
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(run.error, "Skipped unsafe entry \\back.txt");  // the last one skipped
  // The accepted name is cleaned before use: "./Data//deep/./ok.txt" loses its "." and empty
  // parts.
  EXPECT_EQ(Read(Game("Data/deep/ok.txt")), "ok");
  EXPECT_FALSE(qlm::FileExists(Path("outside.txt")));
  EXPECT_FALSE(qlm::DirectoryExists(Path("unsafe-folder")));
  EXPECT_EQ(Read(Game("utf8-\xC3\xA9.txt")), "utf");
  // Without the UTF-8 flag the name is in the OEM code page (437 here: 0x82 is e acute).
  EXPECT_EQ(Read(Game("oem-\xC3\xA9.txt")), "oem");
}

// Windows does not let a running program be overwritten, but it does let it be renamed. The
// updater therefore moves the launcher to ".old" and puts the new file in its place, and it
// reports this through replaced.
TEST_F(PatchClientTest, ReplacesTheLauncherThroughOld) {
  const std::string launcher = Game("QuilmoraLauncher.exe");
  Write(launcher, "old launcher");
#ifdef _WIN32
  const std::string nameInArchive = "quilmoralauncher.EXE";  // the file system ignores case here
#else
  const std::string nameInArchive = "QuilmoraLauncher.exe";
  // The archive carries no permissions; the new program must stay runnable like the old.
  std::filesystem::permissions(launcher, std::filesystem::perms(0755));
#endif
  // The second file shows that the rest of the archive is still installed after the launcher was
  // exchanged.
  qlm::test::PublishList(www_,
                         {ServeArchive("self.zip", {{nameInArchive, "new launcher"}, {"other.txt", "o"}})});
  Run run = Update(launcher);
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_TRUE(run.replaced);
  EXPECT_EQ(Read(launcher), "new launcher");
  EXPECT_EQ(Read(launcher + ".old"), "old launcher");
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(launcher).permissions(), std::filesystem::perms(0755));
#endif
}

TEST_F(PatchClientTest, AFailureAfterTheLauncherWasReplacedReportsNoReplacement) {
  const std::string launcher = Game("QuilmoraLauncher.exe");
  Write(launcher, "old launcher");
  // A folder that is not empty cannot be replaced by a file, so the second entry of the archive
  // below has to fail after the launcher entry was handled.
  ASSERT_TRUE(qlm::CreateDirectories(Game("blocked/inner")));
  qlm::test::PublishList(
      www_, {ServeArchive("self.zip", {{"QuilmoraLauncher.exe", "new launcher"}, {"blocked", "file"}})});
  Run run = Update(launcher);
  ASSERT_EQ(run.result, UpdateResult::Failed);
  EXPECT_EQ(run.error, "File in use: blocked (close the game and retry)");
  // The launcher entry came first, yet a failed run must not tell its caller that a new launcher
  // is in place.
  EXPECT_FALSE(run.replaced);
  EXPECT_EQ(run.installed, 0);
  // An archive that fails part way is not recorded, so the next run takes it up again.
  EXPECT_TRUE(Installed().empty());
}

#ifndef _WIN32
TEST_F(PatchClientTest, AnotherLetterCaseIsAnotherFileWhereNamesAreCaseSensitive) {
  const std::string launcher = Game("QuilmoraLauncher");
  Write(launcher, "old launcher");
  // The entry differs from the launcher's name in letter case alone. Here the two names stand for
  // two files, so the comparison with the launcher must be exact.
  qlm::test::PublishList(www_, {ServeArchive("self.zip", {{"quilmoralauncher", "other file"}})});
  Run run = Update(launcher);
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_FALSE(run.replaced);
  EXPECT_EQ(Read(launcher), "old launcher");
  EXPECT_FALSE(qlm::FileExists(launcher + ".old"));
  EXPECT_EQ(Read(Game("quilmoralauncher")), "other file");
}
#endif

#ifdef _WIN32
TEST_F(PatchClientTest, AFileHeldOpenWithoutSharingIsInUse) {
  Write(Game("Data/held.bmd"), "old");
  const std::u16string wide = qlm::Utf8ToUtf16(Game("Data/held.bmd"));
  // Share mode 0 makes other attempts to open the file fail until this handle is closed. The cast
  // works because wchar_t has 16 bits on Windows, the same as char16_t.
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  qlm::test::PublishList(www_, {ServeArchive("a.zip", {{"Data/held.bmd", "new"}})});
  Run run = Update();
  // Closed before the assertions, since a failing ASSERT leaves the test at once and would keep
  // the file locked.
  CloseHandle(held);
  ASSERT_EQ(run.result, UpdateResult::Failed);
  EXPECT_EQ(run.error, "File in use: Data\\held.bmd (close the game and retry)");
  EXPECT_EQ(Read(Game("Data/held.bmd")), "old");
  // The new contents had been prepared beside the target; a refused replacement must not leave
  // that sibling behind.
  EXPECT_FALSE(qlm::FileExists(Game("Data/held.bmd.qlm_new")));
  // Closed, the next run installs it.
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(Read(Game("Data/held.bmd")), "new");
}
#endif

TEST_F(PatchClientTest, ReplacesReadOnlyTargets) {
  Write(Game("ro.txt"), "old");
  // On Windows taking every write permission away sets the read-only attribute.
  std::error_code ec;
  // Windows refuses to overwrite a file with the read-only attribute, so the updater has to deal
  // with it there. On POSIX systems renaming over such a file depends on the folder's permissions
  // instead.
  std::filesystem::permissions(std::filesystem::u8path(Game("ro.txt")),
                               std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, ec);
  ASSERT_FALSE(ec) << ec.message();
  qlm::test::PublishList(www_, {ServeArchive("a.zip", {{"ro.txt", "new"}})});
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(Read(Game("ro.txt")), "new");
}

TEST_F(PatchClientTest, ASecondArchiveFailingKeepsTheFirstAndTheNextRunInstallsOnlyIt) {
  ArchiveEntry first = ServeArchive("1.zip", {{"one.txt", "1"}});
  // Its entry data does not match its CRC-32: the entry is damaged.
  std::string broken = MakeZip({{"two.txt", "2222"}, {"three.txt", "3"}});
  // Turns "2222" into "X222" inside the finished archive. The search finds the text because
  // MakeZip stores these contents uncompressed.
  broken[broken.find("2222")] = 'X';
  Write(www_ + qlm::PathSeparator() + "2.zip", broken);
  // The list entry is made from the file after the change, so the archive passes its own CRC check
  // and the damage shows up only when the entry is extracted.
  ArchiveEntry second = qlm::test::EntryFor(www_ + qlm::PathSeparator() + "2.zip", "2.zip", served_.url);
  qlm::test::PublishList(www_, {first, second});

  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Failed);
  EXPECT_EQ(run.error, "Corrupt entry two.txt");
  // The count covers archives finished before the failure, even though the run as a whole failed.
  EXPECT_EQ(run.installed, 1);
  EXPECT_FALSE(qlm::FileExists(Game("two.txt")));
  EXPECT_FALSE(qlm::FileExists(Game("two.txt.qlm_new")));
  EXPECT_TRUE(qlm::FileExists(Game(std::string(kStageFolderName) + "/2.zip")));  // kept for a look
  ASSERT_EQ(Installed().size(), 1u);
  EXPECT_EQ(Installed()[0].path, "1.zip");

  Write(www_ + qlm::PathSeparator() + "2.zip", MakeZip({{"two.txt", "2222"}, {"three.txt", "3"}}));
  second = qlm::test::EntryFor(www_ + qlm::PathSeparator() + "2.zip", "2.zip", served_.url);
  qlm::test::PublishList(www_, {first, second}, 2);
  // The local change is a marker: installing 1.zip a second time would overwrite it with "1".
  Write(Game("one.txt"), "changed locally");
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(run.installed, 1);
  EXPECT_EQ(Read(Game("one.txt")), "changed locally");  // the first was not installed again
  EXPECT_EQ(Read(Game("two.txt")), "2222");
  EXPECT_EQ(Installed().size(), 2u);
}

TEST_F(PatchClientTest, CopiesStagedByEarlierRunsGoAndPartialDownloadsStayUntilNothingIsLeftToDo) {
  const std::string stage = Game(kStageFolderName);
  // Finished copies and a partial download are placed side by side, one of the copies in a
  // subfolder, to show that the cleanup goes through the whole stage.
  Write(stage + "/old.zip", "an archive that failed to apply before");
  Write(stage + "/sub/x.zip", "and another");
  Write(stage + "/sub/resume.zip.part", "a download to continue");
  ArchiveEntry e = ServeArchive("a.zip", {{"a.txt", "a"}});
  // The address leads nowhere, so the run has work to do and gets as far as the stage but cannot
  // finish. The partial download is thus checked after a failed run.
  e.url = served_.url + "/missing.zip";
  qlm::test::PublishList(www_, {e});
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Failed);
  EXPECT_EQ(run.error, "a.zip: HTTP 404");
  EXPECT_FALSE(qlm::FileExists(stage + "/old.zip"));
  EXPECT_FALSE(qlm::FileExists(stage + "/sub/x.zip"));
  EXPECT_EQ(Read(stage + "/sub/resume.zip.part"), "a download to continue");

  // With an empty list nothing is left to install, so the whole stage goes, partial downloads
  // included.
  qlm::test::PublishList(www_, {}, 2);
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::UpToDate) << run.error;
  EXPECT_FALSE(qlm::DirectoryExists(stage));
}

#ifdef __linux__
// The game folder on a tmpfs of 8 MB, which only root may mount.
class PatchDiskFullTest : public PatchClientTest {
 protected:
  void SetUp() override {
    PatchClientTest::SetUp();
    // A skip in the base class ends just the base SetUp, so this one has to check for it before it
    // goes on.
    if (IsSkipped()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "the disk-full cases mount a small tmpfs, which needs root: skipped";
    small_ = Path("small");
    ASSERT_TRUE(qlm::CreateDirectories(small_));
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=8m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): the disk-full cases are skipped";
    // Set only once the mount has succeeded, because TearDown unmounts exactly when this flag is
    // set.
    mounted_ = true;
    game_ = small_ + "/game";
    ASSERT_TRUE(qlm::CreateDirectories(game_));
  }
  void TearDown() override {
    // MNT_DETACH takes the mount out of the tree even while something in it is still open. It
    // comes before the base TearDown because a folder cannot be removed while it is a mount point.
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
    PatchClientTest::TearDown();
  }
  std::string small_;
  bool mounted_ = false;
};

TEST_F(PatchDiskFullTest, AShortDiskFailsBeforeWritingAndStaleCopiesDoNotKeepItFull) {
  Write(Game("big.bin"), "old");
  // With its ZIP headers the archive is slightly larger than 5,000,000 bytes. Download and
  // extracted file together need just over 10,000,000, which is rounded up to 11 MB, while the
  // tmpfs holds 8,388,608 bytes.
  ArchiveEntry big = ServeArchive("big.zip", {{"big.bin", qlm::test::NoiseBytes(5'000'000, 1)}});
  qlm::test::PublishList(www_, {big});
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Failed);
  // The download and the extracted file, at the archive's size each.
  EXPECT_EQ(run.error.rfind("Not enough disk space: 11 MB needed, ", 0), 0u) << run.error;
  // The check runs before the stage is created, so a refused run leaves no folder behind.
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));

  // A list that understates the size: the download stops at the announced size, and nothing
  // of it is kept to fill the disk.
  big.size = 1000;
  // At an announced 1000 bytes the space check passes, so the limit has to be enforced during the
  // download itself.
  qlm::test::PublishList(www_, {big}, 2);
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::Failed);
  EXPECT_EQ(run.error, "big.zip: larger than announced (1000 bytes)");
  EXPECT_EQ(Read(Game("big.bin")), "old");
  EXPECT_FALSE(qlm::FileExists(Game("big.bin.qlm_new")));
  EXPECT_TRUE(Installed().empty());
  std::vector<qlm::FolderItem> staged;
  // The folder itself may remain or not; the test only requires that it holds nothing.
  if (qlm::DirectoryExists(Game(kStageFolderName))) {
    ASSERT_TRUE(qlm::ListFolder(Game(kStageFolderName), staged));
  }
  EXPECT_TRUE(staged.empty()) << staged.size() << " files left in the stage";

  // A staged archive that failed for another reason, left for a look, is no space the next
  // run counts on.
  Write(Game(std::string(kStageFolderName) + "/failed.zip"), qlm::test::NoiseBytes(4'000'000, 3));
  // The stale copy leaves about 4.4 MB, but this archive needs just over 6 MB for download and
  // extraction. The run can succeed only if the copy is deleted before the free space is measured.
  const std::string small = qlm::test::NoiseBytes(3'000'000, 2);
  qlm::test::PublishList(www_, {ServeArchive("small.zip", {{"small.bin", small}})}, 3);
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(Read(Game("small.bin")).size(), 3'000'000u);
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));

  // Each archive in its turn, after the space the ones before it took: the first fits, the
  // second is refused before its download.
  qlm::test::PublishList(www_,
                         {ServeArchive("one.zip", {{"one.bin", qlm::test::NoiseBytes(2'000'000, 5)}}),
                          ServeArchive("two.zip", {{"two.bin", qlm::test::NoiseBytes(2'000'000, 6)}})},
                         4);
  // small.bin still takes 3 MB, which leaves about 5.4 MB. The first archive needs just over 4 MB
  // and fits. Once one.bin is in place about 3.4 MB are free, too little for the second.
  run = Update();
  ASSERT_EQ(run.result, UpdateResult::Failed);
  // Searching backwards from position 0 makes this a test of the beginning, since the rest of the
  // message is not fixed. Twice the archive's size is just over 4,000,000 bytes, rounded up to 5
  // MB.
  EXPECT_EQ(run.error.rfind("Not enough disk space: 5 MB needed, ", 0), 0u) << run.error;
  EXPECT_EQ(run.installed, 1);
  EXPECT_EQ(Read(Game("one.bin")).size(), 2'000'000u);
  EXPECT_FALSE(qlm::FileExists(Game(std::string(kStageFolderName) + "/two.zip")));
}

TEST_F(PatchDiskFullTest, TheManifestUpdaterChecksTheSpaceOfItsDownloadsFirst) {
  const std::string bytes = qlm::test::NoiseBytes(5'000'000, 4);
  Write(www_ + "/big.bin", bytes);
  // The manifest lists the plain file, without ZIP headers, so two copies need exactly 10,000,000
  // bytes and the message says 10 MB rather than 11.
  qlm::test::PublishManifest(www_, qlm::Manifest{"1", "", {{"big.bin", bytes.size(), qlm::Sha256::HashHex(bytes)}}});
  qlm::Updater updater = GameUpdater();
  std::vector<std::string> errors;
  EXPECT_FALSE(updater.Run(
      served_.url,
      [&](qlm::UpdateProgress p) {
        // This is the progress type of the manifest updater, with a stage and a message, not the
        // one of the same name in qlm::zippatch. Collecting the errors shows below that the
        // failure is reported exactly once.
        if (p.stage == qlm::UpdateProgress::Error) errors.push_back(p.message);
      },
      nullptr));
  ASSERT_EQ(errors.size(), 1u);
  // Its staged copy and the copy into place.
  EXPECT_EQ(errors[0].rfind("Not enough disk space: 10 MB needed, ", 0), 0u) << errors[0];
  EXPECT_FALSE(qlm::FileExists(Game("big.bin")));
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));
}
#endif

TEST_F(PatchClientTest, CrcMismatchDeletesTheStagedFile) {
  ArchiveEntry e = ServeArchive("a.zip", {{"a.txt", "a"}});
  const std::string real = e.crc32;
  // The archive itself is intact and just the listed CRC is wrong, so the message can be checked
  // against the real value.
  e.crc32 = "0BADF00D";
  qlm::test::PublishList(www_, {e});
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Failed);
  EXPECT_EQ(run.error, "a.zip: damaged download (CRC " + real + ", expected 0BADF00D)");
  // A download with the wrong CRC is deleted, unlike an archive that matched its list entry and
  // failed while it was being applied, which stays in the stage.
  EXPECT_FALSE(qlm::FileExists(Game(std::string(kStageFolderName) + "/a.zip")));
  EXPECT_FALSE(qlm::FileExists(Game("a.txt")));
  EXPECT_TRUE(Installed().empty());
}

TEST_F(PatchClientTest, FailuresOfTheListAndTheArchivesTable) {
  // The steps and the expected text are functions, so they run when their case is reached.
  // Otherwise the cases would overwrite each other's list in the shared served folder before the
  // first run.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    UpdateResult result;
    std::function<std::string()> error;
  };
  const std::string url = served_.url;
  const Case cases[] = {
      {"no list", [] {}, UpdateResult::NoManifest,
       [&] { return url + "/launcher_updates.premium not found (HTTP 404)"; }},
      {"not a list",
       [&] {
         Write(www_ + qlm::PathSeparator() + "launcher_updates.premium", "{\"path\":\"x\"}");
         // The bad list gets a valid signature, so the run fails on its contents and not on the
         // signature.
         qlm::test::SignFile(www_ + qlm::PathSeparator() + "launcher_updates.premium", 1);
       },
       UpdateResult::Failed, [] { return std::string("manifest is not valid"); }},
      {"archive missing",
       [&] {
         ArchiveEntry e = ServeArchive("gone.zip", {{"a", "a"}});
         // Removed after its entry was made: the list is well formed and the failure comes from
         // the download alone.
         qlm::RemoveFile(www_ + qlm::PathSeparator() + "gone.zip");
         qlm::test::PublishList(www_, {e});
       },
       UpdateResult::Failed, [] { return std::string("gone.zip: HTTP 404"); }},
      {"not a zip",
       [&] {
         Write(www_ + qlm::PathSeparator() + "junk.zip", "this is not a zip archive at all");
         // The entry is made from the junk file itself, so its CRC matches and the failure comes
         // from opening it as a ZIP.
         qlm::test::PublishList(www_, {qlm::test::EntryFor(www_ + qlm::PathSeparator() + "junk.zip", "junk.zip", url)});
       },
       UpdateResult::Failed,
       [&] { return "Not a valid ZIP: " + Game(kStageFolderName) + qlm::PathSeparator() + "junk.zip"; }},
      {"folder in the way",
       [&] {
         ASSERT_TRUE(qlm::CreateDirectories(Game("blocked/inner")));
         qlm::test::PublishList(www_, {ServeArchive("b.zip", {{"blocked", "file"}})});
       },
       UpdateResult::Failed, [] { return std::string("File in use: blocked (close the game and retry)"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the published list, its signature and release.isveth so that no case finds them from
    // the one before. The game folder is not reset, so the cases share it.
    qlm::RemoveFile(www_ + qlm::PathSeparator() + "launcher_updates.premium");
    qlm::RemoveFile(www_ + qlm::PathSeparator() + "launcher_updates.premium.sig");
    qlm::RemoveFile(Path("release.isveth"));
    c.arrange();
    Run run = Update();
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.error, c.error());
  }
}

TEST_F(PatchClientTest, ZeroTotalSizeReportsZeroThenNineHundred) {
  ArchiveEntry e = ServeArchive("a.zip", {{"a.txt", std::string(300000, 'a')}});
  // A size of 0 must neither be divided by nor taken as the limit of the download, unlike the 1000
  // bytes announced in the disk-full test.
  e.size = 0;
  qlm::test::PublishList(www_, {e});
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  ASSERT_GE(run.reports.size(), 3u);
  // Leaves out the last report, which is checked separately. The assertion above guarantees that
  // there are enough reports for this loop to mean something.
  for (std::size_t i = 0; i + 1 < run.reports.size(); ++i)
    EXPECT_EQ(run.reports[i].permille, run.reports[i].installing ? 900 : 0);
  EXPECT_EQ(run.reports.back().permille, 1000);
}

TEST_F(PatchClientTest, PlainListsWorkWithoutAKey) {
  // Without a key the run needs no signature, and none is written here.
  trust_ = qlm::UpdateTrust::None();
  ArchiveEntry e = ServeArchive("a.zip", {{"a.txt", "a"}});
  e.sha256.clear();
  // Scrambling the formatted list a second time gives its plain JSON, which is then served behind
  // a byte order mark.
  const std::string plain = qlm::zippatch::ScrambleList(FormatArchiveList({e}));
  Write(www_ + qlm::PathSeparator() + "launcher_updates.premium", "\xEF\xBB\xBF" + plain);
  Run run = Update();
  ASSERT_EQ(run.result, UpdateResult::Updated) << run.error;
  EXPECT_EQ(Read(Game("a.txt")), "a");
  qlm::RemoveFile(www_ + qlm::PathSeparator() + "launcher_updates.premium");
  run = Update();
  // The archive is installed by now, yet a list that cannot be found is reported as such and not
  // as up to date.
  EXPECT_EQ(run.result, UpdateResult::NoManifest);
  EXPECT_EQ(run.error, served_.url + "/launcher_updates.premium not found (HTTP 404)");
}

// ApplyArchive on archives written straight into a folder: the batching of many entries must
// give what installing them one at a time gives.
class PatchApplyTest : public qlm::test::TempFolderTest {
 protected:
  void SetUp() override {
    game_ = Path("game");
    ASSERT_TRUE(qlm::CreateDirectories(game_));
  }
  std::string Game(const std::string& name) const { return game_ + qlm::PathSeparator() + name; }
  // Writes the archive over the one from the call before and applies it with an empty launcher
  // path. The game folder keeps what earlier calls installed, unless the test clears it.
  bool Apply(const std::vector<ZipItem>& items, std::string& error) {
    const std::string zip = Path("a.zip");
    Write(zip, MakeZip(items));
    bool replaced = false;
    return ApplyArchive(zip, game_, {}, &replaced, &error);
  }
  // Names of the files (not folders) left under the game folder whose names end in ".qlm_new".
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code overloads do not throw; the loop ends when the walk is complete or cannot go
    // on.
    for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::u8path(game_), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string name = it->path().filename().string();
      // ".qlm_new" has 8 characters. The size check comes first because the subtraction would wrap
      // around for shorter names.
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".qlm_new") == 0) found.push_back(name);
    }
    return found;
  }
  // The number tells the files apart and i % 7 varies their length: entry 255 gets 3 * 100 padding
  // characters, entry 7 gets none. Old and new versions have the same length, so a mix-up shows in
  // the contents alone.
  static std::string Body(int i, bool fresh) {
    return (fresh ? "new " : "old ") + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 100, 'x');
  }
  // The old versions, written without waiting for the disk: only their contents matter here.
  static void Prepare(const std::string& path, const std::string& bytes) {
    // Expects a path with at least one separator, because the part before the last one is created
    // as the folder.
    ASSERT_TRUE(qlm::CreateDirectories(path.substr(0, path.find_last_of("/\\"))));
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }
  // Spreads the files over nine folders, so neighbouring entries land in different ones: entry 255
  // becomes "Data/d3/f255.bmd".
  static std::string Name(int i) { return "Data/d" + std::to_string(i % 9) + "/f" + std::to_string(i) + ".bmd"; }

  std::string game_;
};

TEST_F(PatchApplyTest, ManyEntriesAndRepeatedNamesEndAsInArchiveOrder) {
  std::vector<ZipItem> many;
  for (int i = 0; i < 600; ++i) many.push_back({Name(i), Body(i, true)});
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::vector<std::pair<std::string, std::string>> expected;  // path, contents
  };
  // A batch takes 256 files, so 600 entries make two full batches and one of 88; entries 255 and
  // 256 lie on either side of the first boundary. The cases run in one game folder without
  // clearing it.
  const Case cases[] = {
      {"more files than one batch holds", many,
       {{Name(0), Body(0, true)}, {Name(255), Body(255, true)}, {Name(256), Body(256, true)}, {Name(599), Body(599, true)}}},
      {"a repeated name keeps the later data", {{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}},
       {{"a.txt", "second"}, {"b.txt", "b"}}},
      {"an entry named like the sibling of an earlier one", {{"x", "X"}, {"x.qlm_new", "T"}},
       {{"x", "X"}, {"x.qlm_new", "T"}}},
      // The later entry is written through the earlier one's name, one at a time or not.
      {"an entry named like the sibling of a later one", {{"y.qlm_new", "T"}, {"y", "Y"}},
       {{"y", "Y"}, {"y.qlm_new", "<missing>"}}},
      {"a folder entry and a file in it", {{"Empty/", ""}, {"Full/", ""}, {"Full/in.txt", "in"}},
       {{"Full/in.txt", "in"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(Apply(c.items, error)) << error;
    EXPECT_EQ(error, "");
    for (const auto& [path, contents] : c.expected) EXPECT_EQ(Read(Game(path)), contents) << path;
  }
  // Checked after the other cases, so it also shows that they left the files of the first one
  // alone.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(Read(Game(Name(i))), Body(i, true)) << i;
  EXPECT_TRUE(qlm::DirectoryExists(Game("Empty")));
  std::vector<std::string> leftovers = Leftovers();
  // Sorted because the order in which a directory is walked is unspecified.
  std::sort(leftovers.begin(), leftovers.end());
  // x.qlm_new is a real entry of its archive and must stay. y.qlm_new was overwritten with the
  // data of y and then renamed to y, so it is gone.
  EXPECT_EQ(leftovers, (std::vector<std::string>{"x.qlm_new"}));
}

// A file and a folder of the same name in one archive: each entry takes effect in archive
// order, as if they were installed one at a time, so the later one is the one that fails.
TEST_F(PatchApplyTest, AFileAndAFolderOfTheSameNameTakeEffectInArchiveOrder) {
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::string error;  // empty: the apply succeeds
    std::vector<std::pair<std::string, std::string>> files;  // path, contents
    std::string folder;  // a path that must be a folder afterwards, or empty
  };
  // The file installed before a conflict stays in place even when the apply fails. A folder entry
  // whose name is already a file is passed over without an error, and the entries after it are
  // still installed.
  const Case cases[] = {
      {"a file, then a file under its name", {{"node", "file"}, {"node/child.txt", "child"}},
       "Cannot write " + Game("node\\child.txt"), {{"node", "file"}}, ""},
      {"a file, then a file two levels under its name", {{"a.txt", "1"}, {"deep", "file"}, {"deep/x/y.txt", "y"}},
       "Cannot write " + Game("deep\\x\\y.txt"), {{"a.txt", "1"}, {"deep", "file"}}, ""},
      {"a file, then one under the name of its sibling", {{"s", "S"}, {"s.qlm_new/in.txt", "in"}}, "",
       {{"s", "S"}, {"s.qlm_new/in.txt", "in"}}, "s.qlm_new"},
      {"a file under a name, then a file of that name", {{"tree/leaf.txt", "leaf"}, {"tree", "file"}},
       "File in use: tree (close the game and retry)", {{"tree/leaf.txt", "leaf"}}, "tree"},
      {"a file, then a folder entry of its name", {{"f", "file"}, {"f/", ""}, {"after.txt", "after"}}, "",
       {{"f", "file"}, {"after.txt", "after"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Each case needs an empty game folder, because files left by another case could cause or hide
    // a conflict.
    std::filesystem::remove_all(std::filesystem::u8path(game_), ec);
    ASSERT_TRUE(qlm::CreateDirectories(game_));
    std::string error;
    EXPECT_EQ(Apply(c.items, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    for (const auto& [path, contents] : c.files) EXPECT_EQ(Read(Game(path)), contents) << path;
    if (!c.folder.empty()) {
      EXPECT_TRUE(qlm::DirectoryExists(Game(c.folder)));
    }
    // In the third case s.qlm_new is a folder from the archive, which Leftovers passes over
    // because it looks at regular files alone.
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(PatchApplyTest, ADamagedEntryInstallsEveryEntryBeforeItAndNoneAfter) {
  // More than one batch of 256, with a second one that is only partly filled by the remaining 44
  // entries.
  constexpr int kEntries = 300;
  // First, last, and both sides of a batch boundary.
  for (const int damaged : {0, 131, 255, 256, kEntries - 1}) {
    SCOPED_TRACE("damaged entry " + std::to_string(damaged));
    std::vector<ZipItem> items;
    // Even entries have an old version and odd ones have none, so both replacing and creating are
    // covered. This is set up again for each damaged position, because the round before has
    // changed the files.
    for (int i = 0; i < kEntries; ++i) {
      items.push_back({Name(i), Body(i, true)});
      if (i % 2 == 0)
        Prepare(Game(Name(i)), Body(i, false));
      else
        qlm::RemoveFile(Game(Name(i)));
    }
    std::string zip = MakeZip(items);
    // In the entry's local header the name is directly followed by the stored data. The central
    // directory repeats the name without the data, so searching for both together finds the right
    // place.
    const std::string marked = Name(damaged) + Body(damaged, true);
    const std::size_t at = zip.find(marked);
    ASSERT_NE(at, std::string::npos);
    zip[at + Name(damaged).size()] = 'N';  // "new" becomes "New": the entry's CRC-32 no longer matches
    Write(Path("a.zip"), zip);
    // Starts as true, so the check below proves that a failing call resets it.
    bool replaced = true;
    std::string error;
    EXPECT_FALSE(ApplyArchive(Path("a.zip"), game_, {}, &replaced, &error));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(error, "Corrupt entry " + Name(damaged));
    for (int i = 0; i < kEntries; ++i) {
      // With entry 131 damaged, entries 0 to 130 are new, 131 is missing because odd ones had no
      // old version, and 132 still has its old contents. So the entries of the same batch before
      // the damaged one must be installed as well.
      const std::string expected = i < damaged ? Body(i, true) : i % 2 == 0 ? Body(i, false) : "<missing>";
      ASSERT_EQ(Read(Game(Name(i))), expected) << i;
    }
    EXPECT_TRUE(Leftovers().empty());
  }
}

}  // namespace
