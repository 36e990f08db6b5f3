/*
 * Exercises the file helpers on a real disk: atomic writes, whole and block-wise reads, file
 * information, folder creation, renaming, removal and the launcher's own paths. Most tests write a
 * file with WriteFileAtomic and then check it through the other helpers, so a fault in that
 * function shows up in many of them. The FsTest cases work inside a temporary folder of their own,
 * while the last test looks at the running test program itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "unit/support/temp_folder.h"

namespace {

// A fresh folder per test under the runner's temporary folder.
class FsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  qlm::test::TempFolder folder_{"fs"};
  // Bound from folder_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  const std::string& root_ = folder_.path();
};

TEST_F(FsTest, WriteFileAtomicCreatesFoldersAndLeavesNoTemporaryFile) {
  const std::string target = Path("a/b/c/state.bin");
  // The length is given because the data starts with a zero byte, where a plain C string would
  // end. The ten bytes are 00, 01, the seven letters and ff.
  const std::string data("\x00\x01payload\xff", 10);
  ASSERT_TRUE(qlm::WriteFileAtomic(target, data.data(), data.size()));
  std::string back;
  ASSERT_TRUE(qlm::ReadWholeFile(target, back));
  EXPECT_EQ(back, data);
  EXPECT_FALSE(qlm::FileExists(target + ".tmp"));

  // Replacing keeps only the new content; an empty write gives an empty file.
  ASSERT_TRUE(qlm::WriteFileAtomic(target, "xy", 2));
  // The string still holds the ten bytes read before, so this also shows that a read replaces the
  // old content and does not append.
  ASSERT_TRUE(qlm::ReadWholeFile(target, back));
  EXPECT_EQ(back, "xy");
  ASSERT_TRUE(qlm::WriteFileAtomic(target, nullptr, 0));
  ASSERT_TRUE(qlm::ReadWholeFile(target, back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(qlm::GetFileInfo(target).size, 0u);
  EXPECT_TRUE(qlm::FileExists(target));
}

TEST_F(FsTest, WriteFileAtomicFailsWhenTheTargetIsAFolder) {
  const std::string folder = Path("taken");
  ASSERT_TRUE(qlm::CreateDirectories(folder));
  EXPECT_FALSE(qlm::WriteFileAtomic(folder, "x", 1));
  EXPECT_TRUE(qlm::DirectoryExists(folder));
  // The failed write has to clear up after itself as well as leave the folder alone.
  EXPECT_FALSE(qlm::FileExists(folder + ".tmp"));
}

TEST_F(FsTest, FileInfoReportsKindSizeAndWindowsFileTime) {
  const std::string file = Path("data.txt");
  ASSERT_TRUE(qlm::WriteFileAtomic(file, "12345", 5));
  const qlm::FileInfo info = qlm::GetFileInfo(file);
  EXPECT_TRUE(info.exists);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.size, 5u);
  // 100 ns ticks since 1601: 2020-01-01 is 132223104000000000, 2100-01-01 is 157469184000000000.
  EXPECT_GT(info.writeTime, 132223104000000000ull);
  // The bounds catch a wrong epoch or unit: a 2023 time is about 1.7e9 in Unix seconds and 1.7e16
  // in ticks since 1970, both below the lower one. The machine's clock must itself lie between
  // 2020 and 2100.
  EXPECT_LT(info.writeTime, 157469184000000000ull);

  const qlm::FileInfo folder = qlm::GetFileInfo(root_);
  EXPECT_TRUE(folder.exists);
  EXPECT_TRUE(folder.isDirectory);
  // FileExists is false for a folder, although GetFileInfo reports that the path exists.
  EXPECT_FALSE(qlm::FileExists(root_));
  EXPECT_TRUE(qlm::DirectoryExists(root_));

  EXPECT_FALSE(qlm::GetFileInfo(Path("missing")).exists);
  EXPECT_FALSE(qlm::GetFileInfo("").exists);
}

TEST_F(FsTest, ReadsWholeFilesAndBlocks) {
  std::string back = "stale";
  EXPECT_FALSE(qlm::ReadWholeFile(Path("missing"), back));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(qlm::ReadWholeFile(root_, back));

  const std::string file = Path("blocks.bin");
  ASSERT_TRUE(qlm::WriteFileAtomic(file, "abcdefgh", 8));
  std::vector<std::string> blocks;
  // The last argument is the block size, so eight bytes arrive as 3, 3 and 2; the final block may
  // be short.
  ASSERT_TRUE(qlm::ReadFileBlocks(
      file, [&](const std::uint8_t* p, std::size_t n) { blocks.emplace_back(reinterpret_cast<const char*>(p), n); },
      3));
  EXPECT_EQ(blocks, (std::vector<std::string>{"abc", "def", "gh"}));
  EXPECT_FALSE(qlm::ReadFileBlocks(Path("missing"), [](const std::uint8_t*, std::size_t) {}));
}

TEST_F(FsTest, CreateDirectoriesAcceptsEitherSeparator) {
  EXPECT_TRUE(qlm::CreateDirectories(""));
  EXPECT_TRUE(qlm::CreateDirectories(root_ + "/x/y\\z"));
  // Built with the platform's separator, so a single folder literally named "y\z" would not pass.
  EXPECT_TRUE(qlm::DirectoryExists(Path("x") + qlm::PathSeparator() + "y" + qlm::PathSeparator() + "z"));
  ASSERT_TRUE(qlm::WriteFileAtomic(Path("file"), "1", 1));
  // A file in the way is an error both as the last part of the path and as a parent.
  EXPECT_FALSE(qlm::CreateDirectories(Path("file")));
  EXPECT_FALSE(qlm::CreateDirectories(Path("file") + "/below"));
}

TEST_F(FsTest, ReplaceAndRemove) {
  const std::string a = Path("a.part"), b = Path("b");
  ASSERT_TRUE(qlm::WriteFileAtomic(a, "new", 3));
  ASSERT_TRUE(qlm::WriteFileAtomic(b, "old", 3));
  ASSERT_TRUE(qlm::RenameReplacing(a, b));
  std::string back;
  ASSERT_TRUE(qlm::ReadWholeFile(b, back));
  EXPECT_EQ(back, "new");
  EXPECT_FALSE(qlm::FileExists(a));
  EXPECT_FALSE(qlm::RenameReplacing(a, b));  // the source is gone now

  EXPECT_TRUE(qlm::RemoveFile(b));
  // RemoveFile also returns true when there is nothing to remove, so only this check shows that
  // the file went.
  EXPECT_FALSE(qlm::FileExists(b));
  EXPECT_TRUE(qlm::RemoveFile(b));  // already gone counts as removed
}

TEST_F(FsTest, NonAsciiNamesRoundTrip) {
  // The name is spelled as UTF-8 bytes, which makes it independent of the source file's encoding,
  // and it mixes two-byte and three-byte characters.
  const std::string file = Path("Espa\xC3\xB1ol \xE2\x80\x94 \xD0\x96.txt");
  ASSERT_TRUE(qlm::WriteFileAtomic(file, "ok", 2));
  EXPECT_TRUE(qlm::FileExists(file));
  EXPECT_EQ(qlm::GetFileInfo(file).size, 2u);
}

TEST(LauncherPaths, FolderOfTheRunningExecutable) {
  const std::string exe = qlm::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(qlm::FileExists(exe));
  const std::string dir = qlm::LauncherDirectory();
  EXPECT_TRUE(qlm::DirectoryExists(dir));
  EXPECT_EQ(exe.substr(0, dir.size()), dir);
  EXPECT_NE(dir.back(), '/');
  EXPECT_NE(dir.back(), '\\');
  const char sep = qlm::PathSeparator();
  // The folder has no trailing separator, so LauncherPath adds one and also turns the forward
  // slash into the platform's own.
  EXPECT_EQ(qlm::LauncherPath("ui/launcher.rml"), dir + sep + "ui" + sep + "launcher.rml");
  // The extra 1 skips the separator after the folder, leaving the program's path relative to it.
  EXPECT_TRUE(qlm::FileExists(qlm::LauncherPath(exe.substr(dir.size() + 1))));
}

}  // namespace
