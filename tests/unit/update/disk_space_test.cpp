#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "update/disk_space.h"
#include "update/extract_batch.h"
#include "update_test_support.h"

namespace {

TEST(DiskSpaceText, SizesRoundAgainstTheShortageAndTranslate) {
  struct Case {
    std::uint64_t bytes;
    const char* up;
    const char* down;
  };
  const Case cases[] = {
      {0, "0 bytes", "0 bytes"},
      {999, "999 bytes", "999 bytes"},
      {1000, "1 KB", "1 KB"},
      {1001, "2 KB", "1 KB"},
      {300'000'000, "300 MB", "300 MB"},
      {300'400'000, "301 MB", "300 MB"},
      {999'999'999, "1000 MB", "999 MB"},
      {1'000'000'000, "1.0 GB", "1.0 GB"},
      {1'150'000'000, "1.2 GB", "1.1 GB"},
      {UINT64_MAX, "18446744073.8 GB", "18446744073.7 GB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qlm::FormatDiskSize(c.bytes, true), c.up) << c.bytes;
    EXPECT_EQ(qlm::FormatDiskSize(c.bytes, false), c.down) << c.bytes;
  }
  const std::string text = qlm::NotEnoughSpaceText(1'150'000'000, 300'400'000);
  EXPECT_EQ(text, "Not enough disk space: 1.2 GB needed, 300 MB free");
  EXPECT_TRUE(qlm::IsDiskSpaceText(text));
  EXPECT_EQ(qlm::LocalizeDiskSpaceText(text, "{free} libres, {needed} nécessaires"), "300 MB libres, 1.2 GB nécessaires");
  EXPECT_EQ(qlm::LocalizeDiskSpaceText(text, "no placeholders"), text);
  EXPECT_EQ(qlm::LocalizeDiskSpaceText("hash mismatch: a", "{needed}"), "hash mismatch: a");
}

TEST(DiskSpaceNeed, BatchesWriteBesideTheirTargetsBeforeTheOldFilesGo) {
  using Files = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(qlm::zippatch::ExtractBatch::SpaceNeeded({}), 0u);
  // One batch: every new file at once, the old ones still there.
  EXPECT_EQ(qlm::zippatch::ExtractBatch::SpaceNeeded({{100, 0}, {50, 80}}), 150u);
  // Replacing 300 files of 10 bytes by files of 10 bytes: the first batch of 256 is the peak.
  EXPECT_EQ(qlm::zippatch::ExtractBatch::SpaceNeeded(Files(300, {10, 10})), 2560u);
  // New files: the second batch comes on top of what the first left.
  EXPECT_EQ(qlm::zippatch::ExtractBatch::SpaceNeeded(Files(300, {10, 0})), 3000u);
  // Files that shrink free space for the later ones: the last file's batch begins at the
  // earliest 255 files before it, after 45 files gave back 10 bytes each.
  Files shrinking(300, {1, 11});
  shrinking.push_back({3000, 0});
  EXPECT_EQ(qlm::zippatch::ExtractBatch::SpaceNeeded(shrinking), 2805u);
  EXPECT_EQ(qlm::zippatch::ExtractBatch::SpaceNeeded({{UINT64_MAX, 0}, {UINT64_MAX, 0}}), UINT64_MAX);
}

class DiskSpaceFolderTest : public qlm::test::TempFolderTest {};

TEST_F(DiskSpaceFolderTest, FreeSpaceAndFolderListingOfTheSystem) {
  std::uint64_t free = 0;
  ASSERT_TRUE(qlm::FreeDiskSpace(root_, free));
  EXPECT_GT(free, 0u);
  EXPECT_TRUE(qlm::CheckDiskSpace(root_, 0).empty());
  EXPECT_EQ(qlm::CheckDiskSpace(root_, UINT64_MAX).rfind("Not enough disk space: ", 0), 0u);
  EXPECT_FALSE(qlm::FreeDiskSpace(Path("missing/deeper"), free));
  EXPECT_TRUE(qlm::CheckDiskSpace(Path("missing/deeper"), UINT64_MAX).empty());  // cannot tell: no refusal

  Write(Path("dir/file.txt"), "x");
  ASSERT_TRUE(qlm::CreateDirectories(Path("dir/sub")));
  std::vector<qlm::FolderItem> items;
  ASSERT_TRUE(qlm::ListFolder(Path("dir"), items));
  ASSERT_EQ(items.size(), 2u);
  if (items[0].name != "file.txt") std::swap(items[0], items[1]);
  EXPECT_EQ(items[0].name, "file.txt");
  EXPECT_FALSE(items[0].isDirectory);
  EXPECT_EQ(items[1].name, "sub");
  EXPECT_TRUE(items[1].isDirectory);
  EXPECT_FALSE(qlm::ListFolder(Path("missing"), items));
}

}  // namespace
