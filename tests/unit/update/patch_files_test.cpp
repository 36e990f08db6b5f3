// The file operations under the archive patcher's batches: files made durable together, renames
// made durable afterwards, and the key that groups names of the same file.
#include "platform/patch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "update_test_support.h"

namespace {

class PatchFilesTest : public qlm::test::TempFolderTest {};

// Follows the order a batch needs: write every file under a temporary name, make the data durable,
// rename, then make the renames durable. Renaming before the first sync could let a crash leave a
// final name on incomplete data.
TEST_F(PatchFilesTest, FilesClosedTogetherThenRenamedHoldTheirData) {
  const std::string folder = Path("batch");
  ASSERT_TRUE(qlm::CreateDirectories(folder));
  std::vector<std::pair<std::string, std::string>> files;
  // File i holds 70000 * i bytes, so f0 is empty and f4 has 280000.
  for (int i = 0; i < 5; ++i)
    files.push_back({folder + "/f" + std::to_string(i), std::string(70000 * i, 'a' + i)});
  // Gives one rename an existing target to replace.
  Write(files[1].first, "old version");
  std::vector<qlm::ExclusiveFile> open(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(open[i].Create(files[i].first + ".qlm_new"));
    ASSERT_TRUE(open[i].Write(files[i].second.data(), files[i].second.size()));
    ASSERT_TRUE(open[i].StartFlush());
  }
  for (qlm::ExclusiveFile& f : open) {
    EXPECT_TRUE(f.CloseWritten());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.CloseWritten());  // nothing left to close
  }
  std::string failed = "untouched";
  ASSERT_TRUE(qlm::SyncFileSystems({folder, root_}, failed));
  EXPECT_EQ(failed, "untouched");
  for (const auto& [path, data] : files) {
    ASSERT_TRUE(qlm::RenameDeferred(path + ".qlm_new", path));
    EXPECT_FALSE(qlm::FileExists(path + ".qlm_new"));
    EXPECT_EQ(Read(path), data);
  }
  EXPECT_TRUE(qlm::SyncFileSystems({folder}, failed));
  EXPECT_FALSE(qlm::RenameDeferred(folder + "/absent", folder + "/f0"));
  // f0 is empty, but Read gives "<missing>" for an absent file, so this does show that the failed
  // rename left its target alone.
  EXPECT_EQ(Read(files[0].first), files[0].second);
}

TEST_F(PatchFilesTest, AnAbandonedFileIsClosedWithoutItsData) {
  const std::string path = Path("gone.qlm_new");
  qlm::ExclusiveFile f;
  ASSERT_TRUE(f.Create(path));
  ASSERT_TRUE(f.Write("data", 4));
  // Closes the file but leaves it on disk; removing it is up to the caller.
  f.Abandon();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.Write("more", 4));
  EXPECT_TRUE(qlm::RemoveFile(path));  // not held open any more
}

TEST_F(PatchFilesTest, SyncingAMissingFolderNamesIt) {
  const std::string missing = Path("no/such/folder");
  std::string failed;
  // The existing folder comes first, so the name reported must be that of the folder that failed.
  EXPECT_FALSE(qlm::SyncFileSystems({root_, missing}, failed));
  EXPECT_EQ(failed, missing);
}

TEST(PatchPathKey, KeysAgreeWithSamePathText) {
  const std::pair<const char*, const char*> cases[] = {
      {"game/Data/a.bmd", "game/Data/a.bmd"},
      {"game/Data/a.bmd", "game\\Data\\a.bmd"},
      {"game/Data/a.bmd", "game/Data/A.BMD"},
      {"game/Data/a.bmd", "game/Data/a.bmd.qlm_new"},
      {"game/x", "game/y"},
      {"", ""},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(std::string(a) + " | " + b);
    // Compares the two functions with each other instead of with fixed answers, so the test holds
    // whether or not the platform ignores case in paths.
    EXPECT_EQ(qlm::PathKey(a) == qlm::PathKey(b), qlm::SamePathText(a, b));
  }
  EXPECT_EQ(qlm::PathKey("a/b"), qlm::PathKey("a\\b"));
  EXPECT_NE(qlm::PathKey("a/b"), qlm::PathKey("a/c"));
}

}  // namespace
