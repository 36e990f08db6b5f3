/*
 * Runs the updater against manifests and files served over HTTP from a test folder, then checks
 * the progress reports, the game folder and the recorded state. Each test serves its files first,
 * publishes a manifest naming them, and then runs the update, which collects every report in
 * order. The state object outlives a single run, so a second run in the same test sees the hashes
 * and cache entries the first one recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "platform/fs.h"
#include "update/client_patcher.h"
#include "update/manifest_updater.h"
#include "publish_support.h"
#include "update_test_support.h"

namespace {

using qlm::Manifest;
using qlm::ManifestEntry;
using qlm::UpdateProgress;

class ManifestUpdaterTest : public qlm::test::ServedUpdateTest {
 protected:
  // The base setup can skip or fail, but that only returns from the base function, so this one has
  // to check before it builds on the result.
  void SetUp() override {
    ServedUpdateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    updater_ = GameUpdater();
    // The updater keeps a pointer to the fixture's state, so tests can read it after a run, alter
    // it between runs, or detach it.
    updater_.state = &state_;
  }

  // Serves a file and returns its manifest entry.
  ManifestEntry Serve(const std::string& path, const std::string& bytes, bool withSize = true) {
    // With withSize false the entry announces size 0 but still carries the real hash, which leaves
    // the hash as the only usable comparison.
    Write(Www(path), bytes);
    return {path, withSize ? bytes.size() : 0, qlm::Sha256::HashHex(bytes)};
  }

  struct Run {
    bool ok = false;
    std::vector<UpdateProgress> reports;
    // Writes the stage number of each report in order, so a whole run compares as one short
    // string: "126" is three reports, with stages 1, 2 and 6.
    std::string Stages() const {
      std::string s;
      for (const UpdateProgress& p : reports) s += std::to_string(static_cast<int>(p.stage));
      return s;
    }
  };
  Run Update(const std::string& base, const std::atomic<bool>* cancel = nullptr) {
    Run run;
    run.ok = updater_.Run(base, [&](UpdateProgress p) { run.reports.push_back(p); }, cancel);
    return run;
  }
  Run Update() { return Update(served_.url); }

  qlm::PatchState state_;
  qlm::Updater updater_;
};

TEST(ManifestJoinUrl, AddsOneSlashOnlyWhereNeeded) {
  EXPECT_EQ(qlm::zippatch::JoinUrl("http://h/b", "manifest.json"), "http://h/b/manifest.json");
  EXPECT_EQ(qlm::zippatch::JoinUrl("http://h/b/", "manifest.json"), "http://h/b/manifest.json");
  // An empty base gets no slash, so the name stays relative.
  EXPECT_EQ(qlm::zippatch::JoinUrl("", "manifest.json"), "manifest.json");
}

TEST_F(ManifestUpdaterTest, AnEmptyFileListIsNothingToDo) {
  qlm::test::PublishManifest(www_, Manifest{"v9", "", {}});
  // An entry the manifest does not name; the run has to drop it, because the expected hashes are
  // replaced and not merged.
  state_.expected["old"] = "x";
  Run run = Update();
  ASSERT_TRUE(run.ok);
  // A run with nothing to fetch ends in stage 6, while one that applied files ends in stage 7.
  EXPECT_EQ(run.Stages(), "126");
  EXPECT_EQ(run.reports.back().permille, 1000);
  EXPECT_EQ(run.reports.back().version, "v9");
  EXPECT_TRUE(state_.ok);
  EXPECT_EQ(state_.version, "v9");
  EXPECT_TRUE(state_.expected.empty());
  EXPECT_GT(state_.checkedAt, 1700000000);
}

TEST_F(ManifestUpdaterTest, DownloadsDifferingFilesAndRecordsThem) {
  Manifest m{"1.0", "", {}};
  m.files.push_back(Serve("Main.exe", "main program"));
  m.files.push_back(Serve("Data/Player.bmd", std::string(200000, 'p')));
  m.files.push_back(Serve("Data/same.txt", "unchanged"));
  m.files.push_back(Serve("nosize.txt", "compared by hash", false));
  Write(Game("Data/same.txt"), "unchanged");
  // Differs from the served file in both length and content. As the entry announces size 0, the
  // file must be replaced because of its hash.
  Write(Game("nosize.txt"), "compared by hash but longer");
  qlm::test::PublishManifest(www_, m);

  Run run = Update();
  ASSERT_TRUE(run.ok) << run.reports.back().message;
  EXPECT_EQ(Read(Game("Main.exe")), "main program");
  EXPECT_EQ(Read(Game("Data/Player.bmd")), std::string(200000, 'p'));
  EXPECT_EQ(Read(Game("nosize.txt")), "compared by hash");
  EXPECT_FALSE(qlm::DirectoryExists(updater_.stageDir));
  const UpdateProgress& last = run.reports.back();
  EXPECT_EQ(last.stage, UpdateProgress::Done);
  // Four files are listed, but Data/same.txt already matches and is not counted.
  EXPECT_EQ(last.filesTotal, 3);
  EXPECT_EQ(last.filesDone, 3);
  // "main program" is 12 bytes and Player.bmd 200000; nosize.txt adds nothing because its
  // announced size is 0.
  EXPECT_EQ(last.bytesTotal, 12u + 200000u);
  EXPECT_EQ(last.bytesDone, last.bytesTotal);
  EXPECT_EQ(last.permille, 1000);
  // Per file: Downloading (at least twice), Verifying, Applying twice.
  const std::string stages = run.Stages();
  EXPECT_EQ(stages.substr(0, 3), "123") << stages;
  EXPECT_EQ(stages.back(), '7');
  EXPECT_EQ(stages.substr(stages.size() - 5), "34557") << stages;
  std::size_t applying = 0;
  for (char c : stages) applying += c == '5';
  EXPECT_EQ(applying, 6u) << stages;
  for (const UpdateProgress& p : run.reports) {
    EXPECT_GE(p.permille, 0);
    EXPECT_LE(p.permille, 1000);
  }
  EXPECT_TRUE(state_.ok);
  EXPECT_EQ(state_.patched, 3);
  // The unchanged file is recorded too, so there are four expected hashes although only three
  // files were patched.
  EXPECT_EQ(state_.expected.size(), 4u);
  EXPECT_EQ(state_.expected["Main.exe"], m.files[0].sha256);
  EXPECT_EQ(state_.fileCache["Data/Player.bmd"].sha256, m.files[1].sha256);

  // Everything now matches, including the file without a size, so the second run downloads
  // nothing.
  Run again = Update();
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.Stages(), "126");
}

TEST_F(ManifestUpdaterTest, TopLevelProgramsAreHashedEveryRunOthersComeFromTheCache) {
  Manifest m{"1.0", "", {}};
  m.files.push_back(Serve("Main.exe", "real main"));
  m.files.push_back(Serve("Data/x.bmd", "real data"));
  qlm::test::PublishManifest(www_, m);
  ASSERT_TRUE(Update().ok);

  // Same sizes, and the cache made to believe the write times did not change.
  Write(Game("Main.exe"), "fake main");
  // "fake data" and "real data" are both 9 bytes, so the size cannot give the change away.
  Write(Game("Data/x.bmd"), "fake data");
  // The cache still holds the hash of the real file. With the write time matched to the fake one,
  // only hashing the bytes again can reveal the swap.
  state_.fileCache["Main.exe"].writeTime = qlm::GetFileInfo(Game("Main.exe")).writeTime;
  state_.fileCache["Data/x.bmd"].writeTime = qlm::GetFileInfo(Game("Data/x.bmd")).writeTime;
  Run run = Update();
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.reports.back().filesTotal, 1);
  EXPECT_EQ(Read(Game("Main.exe")), "real main");
  EXPECT_EQ(Read(Game("Data/x.bmd")), "fake data");

  // Without a state everything is hashed.
  updater_.state = nullptr;
  // The fake Data/x.bmd survived the previous run through its cache entry; without a state there
  // is no cache to trust, so it is replaced now.
  ASSERT_TRUE(Update().ok);
  EXPECT_EQ(Read(Game("Data/x.bmd")), "real data");
}

TEST_F(ManifestUpdaterTest, UpperCaseHashesNeverMatch) {
  Manifest m{"1.0", "", {Serve("a.dll", "library")}};
  // The served bytes are right and only the letter case of the hash differs, so the failure shows
  // that the comparison is exact.
  for (char& c : m.files[0].sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  qlm::test::PublishManifest(www_, m);
  // The second run must fail in the same way: nothing left by the first may let the file through.
  for (int i = 0; i < 2; ++i) {
    Run run = Update();
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.reports.back().stage, UpdateProgress::Error);
    EXPECT_EQ(run.reports.back().message, "hash mismatch: a.dll");
  }
  EXPECT_FALSE(qlm::FileExists(Game("a.dll")));
}

TEST_F(ManifestUpdaterTest, FileBaseUrlComesFromTheManifestOrItsFolder) {
  const std::string other = Www("elsewhere");
  Write(other + qlm::PathSeparator() + "f.txt", "from elsewhere");
  // f.txt exists only under the other folder, so the update succeeds only if the manifest's own
  // base address is used. That address ends in a slash, as does the one passed to the run below.
  Manifest m{"1.0", served_.url + "/elsewhere/", {{"f.txt", 14, qlm::Sha256::HashHex("from elsewhere")}}};
  qlm::test::PublishManifest(www_, m);
  Run run = Update(served_.url + "/");
  ASSERT_TRUE(run.ok) << run.reports.back().message;
  EXPECT_EQ(Read(Game("f.txt")), "from elsewhere");
}

TEST_F(ManifestUpdaterTest, UnsafePathsAreIgnored) {
  Manifest m{"1.0", "", {Serve("ok.txt", "ok")}};
  // A parent step, an absolute path and a drive letter. None of these files is served, so trying
  // to download one would end the run with an error instead of success.
  m.files.push_back({"../escape.txt", 2, qlm::Sha256::HashHex("no")});
  m.files.push_back({"/abs.txt", 2, qlm::Sha256::HashHex("no")});
  m.files.push_back({"C:/drive.txt", 2, qlm::Sha256::HashHex("no")});
  qlm::test::PublishManifest(www_, m);
  Run run = Update();
  ASSERT_TRUE(run.ok) << run.reports.back().message;
  EXPECT_EQ(run.reports.back().filesTotal, 1);
  EXPECT_FALSE(qlm::FileExists(Path("escape.txt")));
  // Ignored entries are not recorded as expected files either.
  EXPECT_EQ(state_.expected.size(), 1u);
}

TEST_F(ManifestUpdaterTest, FailuresTable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"no manifest", [] {}, "manifest: HTTP 404"},
      {"bad shape",
       [&] {
         Write(Www("manifest.json"), R"({"baseUrl":"","version":"1","files":[]})");
         // The misordered manifest is signed, so the run gets as far as parsing and fails there.
         qlm::test::SignFile(Www("manifest.json"), 1);
       },
       "manifest parse failed"},
      {"file missing", [&] { qlm::test::PublishManifest(www_, Manifest{"1", "", {{"gone.txt", 1, "x"}}}); },
       "download gone.txt: HTTP 404"},
      {"hash differs",
       [&] {
         ManifestEntry e = Serve("h.txt", "content");
         e.sha256 = qlm::Sha256::HashHex("other");
         qlm::test::PublishManifest(www_, Manifest{"1", "", {e}});
       },
       "hash mismatch: h.txt"},
      {"body longer than its size",
       [&] {
         ManifestEntry e = Serve("long.bin", std::string(5000, 'l'));
         // The server sends 5000 bytes where the entry announces 4096; the run reports the size
         // before any hash is compared.
         e.size = 4096;
         qlm::test::PublishManifest(www_, Manifest{"1", "", {e}});
       },
       "download long.bin: larger than announced (4096 bytes)"},
      {"endless body",
       [&] {
         // The announced size is what ends this download: the run has to stop once the body passes
         // 70000 bytes instead of waiting for its end.
         const std::string endless = qlm::test::HttpBase() + "/-/nolength/-/gen=100000000000/";
         qlm::test::PublishManifest(www_, Manifest{"1", endless, {{"endless.bin", 70000, std::string(64, '0')}}});
       },
       "download endless.bin: larger than announced (70000 bytes)"},
      {"target blocked",
       [&] {
         // A folder with something in it stands where the file should go, so download and check
         // succeed and only the last step fails.
         ASSERT_TRUE(qlm::CreateDirectories(Game("blocked/inner")));
         qlm::test::PublishManifest(www_, Manifest{"1", "", {Serve("blocked", "file")}});
       },
       "apply failed: blocked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before published, so that each case fails for its own reason. The
    // stage folder is kept, and the checks after the loop rely on that.
    qlm::RemoveFile(Www("manifest.json"));
    qlm::RemoveFile(Www("manifest.json.sig"));
    qlm::RemoveFile(Path("release.isveth"));
    c.arrange();
    Run run = Update();
    EXPECT_FALSE(run.ok);
    ASSERT_FALSE(run.reports.empty());
    EXPECT_EQ(run.reports.back().stage, UpdateProgress::Error);
    EXPECT_EQ(run.reports.back().message, c.message);
  }
  // Staged files stay after a failure for the next run; a refused body leaves nothing.
  EXPECT_TRUE(qlm::FileExists(updater_.stageDir + qlm::PathSeparator() + "blocked"));
  // Both the final name and the .part name are checked, so neither a finished nor a partial copy
  // may remain.
  for (const char* name : {"long.bin", "long.bin.part", "endless.bin", "endless.bin.part"})
    EXPECT_FALSE(qlm::FileExists(updater_.stageDir + qlm::PathSeparator() + name)) << name;
}

// Files fetched at once finish in any order; the reports and the files applied are those of a
// run that fetches one file at a time: per file its download, its check and its application,
// in manifest order, the count of applied files rising by one each time.
TEST_F(ManifestUpdaterTest, ParallelDownloadsReportAndApplyInManifestOrder) {
  Manifest m{"1", "", {}};
  for (int i = 0; i < 40; ++i) {
    // Large files early and small ones late, so that later files finish first.
    const std::size_t size = i % 10 == 0 ? 1500000 : 100 + static_cast<std::size_t>(i);
    m.files.push_back(Serve("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin",
                            std::string(size, static_cast<char>('a' + i % 26))));
  }
  // The blocked file fails the run there: every file before it applied, none after it.
  m.files.push_back(Serve("blocked", "file"));
  m.files.push_back(Serve("after.bin", "never applied"));
  // The folder in the way makes applying fail after the first 40 files.
  ASSERT_TRUE(qlm::CreateDirectories(Game("blocked/inner")));
  qlm::test::PublishManifest(www_, m);

  Run run = Update();
  ASSERT_FALSE(run.ok);
  EXPECT_EQ(run.reports.back().message, "apply failed: blocked");
  // Consecutive reports of the same stage and file collapse into one step.
  std::vector<std::string> steps;
  std::int32_t permille = 0;
  std::int32_t filesDone = 0;
  for (const UpdateProgress& p : run.reports) {
    // Leaves out reports that belong to no single file; this relies on the stages from Downloading
    // to Applying being numbered in a row.
    if (p.stage < UpdateProgress::Downloading || p.stage > UpdateProgress::Applying) continue;
    // The first file starts as "3 d0/f0.bin 0", and its last step is "5 d0/f0.bin 1" once it has
    // been applied.
    const std::string step = std::to_string(static_cast<int>(p.stage)) + " " + p.file + " " + std::to_string(p.filesDone);
    if (steps.empty() || steps.back() != step) steps.push_back(step);
    EXPECT_GE(p.permille, permille);
    permille = p.permille;
    // The count may stay or rise by one, but never jump or fall, even when later downloads finish
    // early.
    EXPECT_TRUE(p.filesDone == filesDone || p.filesDone == filesDone + 1);
    filesDone = p.filesDone;
  }
  std::vector<std::string> expected;
  // Stops before after.bin, which must not appear in any report because the run ends at the file
  // before it.
  for (std::size_t i = 0; i + 1 < m.files.size(); ++i) {
    const std::string& f = m.files[i].path;
    const std::string done = std::to_string(i);
    expected.push_back("3 " + f + " " + done);
    expected.push_back("4 " + f + " " + done);
    expected.push_back("5 " + f + " " + done);
    // The second Applying step carries the raised count. The blocked file never gets that far, so
    // its steps end with the count still at 40.
    if (f != "blocked") expected.push_back("5 " + f + " " + std::to_string(i + 1));
  }
  EXPECT_EQ(steps, expected);
  // Leaves out the last two entries, the blocked file and the one after it, as neither was
  // applied.
  for (std::size_t i = 0; i + 2 < m.files.size(); ++i)
    EXPECT_EQ(qlm::GetFileInfo(Game(m.files[i].path)).size, m.files[i].size) << m.files[i].path;
  EXPECT_FALSE(qlm::FileExists(Game("after.bin")));
  // The state counts the files applied before the failure, although the run as a whole failed.
  EXPECT_EQ(state_.patched, 40);
}

TEST_F(ManifestUpdaterTest, ACancelFlagStopsTheRun) {
  qlm::test::PublishManifest(www_, Manifest{"1", "", {Serve("a.txt", "a")}});
  // The flag is set before the run starts, so the run must end as cancelled without applying the
  // file.
  std::atomic<bool> cancel{true};
  Run run = Update(served_.url, &cancel);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.reports.back().message, "cancelled");
  EXPECT_FALSE(qlm::FileExists(Game("a.txt")));
}

}  // namespace
