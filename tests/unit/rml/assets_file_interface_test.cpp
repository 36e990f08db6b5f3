#include "rml/assets_file_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.h"
#include "platform/fs.h"
#include "unit/support/temp_folder.h"

namespace {

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A well-formed pak of these files, data back to back after the directory.
std::string MakePak(const std::vector<std::pair<std::string, std::string>>& files) {
  std::uint32_t offset = 11;
  for (const auto& f : files) offset += static_cast<std::uint32_t>(2 + f.first.size() + 8);
  std::string pak = "REZOZ01";
  PutU32(pak, static_cast<std::uint32_t>(files.size()));
  std::string data;
  for (const auto& f : files) {
    pak += static_cast<char>(f.first.size() & 0xff);
    pak += static_cast<char>(f.first.size() >> 8);
    pak += f.first;
    PutU32(pak, static_cast<std::uint32_t>(f.second.size()));
    PutU32(pak, offset);
    offset += static_cast<std::uint32_t>(f.second.size());
    data += f.second;
  }
  return pak + data;
}

class AssetsFileInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loose files of this store would live in an empty folder.
    store_ = std::make_unique<qlm::Assets>(Native("none"));
    files_ = std::make_unique<qlm::AssetsFileInterface>(store_.get());
    ASSERT_TRUE(store_->LoadFromMemory(MakePak({
        {"ui/launcher.rml", "packed document"},
        {"assets/lang/flags/de.png", std::string("\x89PNG\0de", 7)},
        {"digits.txt", "0123456789"},
        {"empty.bin", ""},
    })));
  }
  std::string Native(const std::string& relative) const { return folder_.Path(relative); }
  // Opens, reads everything in small pieces and closes; false when Open fails.
  bool Slurp(const std::string& path, std::string& out) {
    out.clear();
    const qlm::rml::FileHandle file = files_->Open(path);
    if (!file) return false;
    char buffer[4];
    for (std::size_t got; (got = files_->Read(buffer, sizeof buffer, file)) > 0;) out.append(buffer, got);
    files_->Close(file);
    return true;
  }

  qlm::test::TempFolder folder_{"afi"};
  const std::string& root_ = folder_.path();
  std::unique_ptr<qlm::Assets> store_;
  std::unique_ptr<qlm::AssetsFileInterface> files_;
};

TEST(AssetsCanonicaliseTest, ResolvesDotsAndDropsEmptySegments) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ui/../assets/lang/flags/de.png", "assets/lang/flags/de.png"},
      {"ui\\..\\assets\\fx\\glow.png", "assets/fx/glow.png"},
      {"./ui//launcher.rml", "ui/launcher.rml"},
      {"../../ui/launcher.rml", "ui/launcher.rml"},
      {"a/b/../../..", ""},
      {"a/./b/./", "a/b"},
      {"", ""},
      {".", ""},
      {"...", "..."},
      {".a/..b/c..", ".a/..b/c.."},
      {"UI/X.PNG", "UI/X.PNG"},
  };
  for (const auto& c : cases) EXPECT_EQ(qlm::AssetsFileInterface::Canonicalise(c.in), c.out) << c.in;
}

TEST_F(AssetsFileInterfaceTest, RelativePathsAreCanonicalisedAndServedByTheStore) {
  const struct {
    const char* path;
    bool opens;
    std::string bytes;
  } cases[] = {
      {"ui/launcher.rml", true, "packed document"},
      {"ui/../assets/lang/flags/de.png", true, std::string("\x89PNG\0de", 7)},
      {"ui\\..\\assets\\lang\\.\\flags\\de.png", true, std::string("\x89PNG\0de", 7)},
      {"./ui/launcher.rml", true, "packed document"},
      {"empty.bin", true, ""},
      {"ui/missing.rcss", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(Slurp(c.path, bytes), c.opens) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
}

TEST_F(AssetsFileInterfaceTest, LooseFilesWinThroughTheInterfaceToo) {
  const std::string loose = "loose document";
  ASSERT_TRUE(qlm::WriteFileAtomic(Native("ui/launcher.rml"), loose.data(), loose.size()));
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(MakePak({{"ui/launcher.rml", "packed document"}})));
  qlm::AssetsFileInterface files(&store);
  std::string bytes;
  ASSERT_TRUE(files.LoadFile("ui/sub/../launcher.rml", bytes));
  EXPECT_EQ(bytes, loose);
}

TEST_F(AssetsFileInterfaceTest, OnlyTheExecutablesOwnPakIsMappedInPlace) {
  qlm::Assets embedded(Native("none"));
  ASSERT_TRUE(embedded.LoadFromResource("ASSETS_PAK"));
  qlm::AssetsFileInterface files(&embedded);
  std::string_view view;
  ASSERT_TRUE(files.MapFile("ui/../assets/lang/flags/./de.png", view));
  std::string bytes;
  ASSERT_TRUE(files.LoadFile("assets/lang/flags/de.png", bytes));
  EXPECT_EQ(view, bytes);
  EXPECT_FALSE(bytes.empty());

  // Disk paths, missing entries and a pak the store was handed as bytes are read instead.
  EXPECT_FALSE(files.MapFile("/ui/launcher.rml", view));
  EXPECT_FALSE(files.MapFile("ui/missing.rcss", view));
  EXPECT_FALSE(files_->MapFile("ui/launcher.rml", view));
}

TEST_F(AssetsFileInterfaceTest, AbsolutePathsAreReadFromDiskNotFromTheStore) {
  const std::string content = "from the disk";
  const std::string path = Native("font.ttf");
  ASSERT_TRUE(qlm::WriteFileAtomic(path, content.data(), content.size()));
  // The temporary folder is absolute: a leading slash here, a drive letter on Windows.
  ASSERT_TRUE(path[0] == '/' || path[0] == '\\' || path[1] == ':') << path;
  std::string bytes;
  ASSERT_TRUE(Slurp(path, bytes));
  EXPECT_EQ(bytes, content);

  // The store has these, but a disk path never falls back to it.
  for (const char* absolute : {"/ui/launcher.rml", "\\ui\\launcher.rml", "Q:/ui/launcher.rml"}) {
    EXPECT_FALSE(Slurp(absolute, bytes)) << absolute;
  }
}

TEST_F(AssetsFileInterfaceTest, SeekChecksTheTargetAgainstTheContentLength) {
  // "digits.txt" holds 10 bytes.
  const struct {
    std::uint32_t from;
    long offset;
    int origin;
    bool ok;
    std::size_t position;  // afterwards
  } cases[] = {
      {3, 0, SEEK_SET, true, 0},    {3, 10, SEEK_SET, true, 10},  {3, 11, SEEK_SET, false, 3},
      {3, -1, SEEK_SET, false, 3},  {3, 7, SEEK_CUR, true, 10},   {3, 8, SEEK_CUR, false, 3},
      {3, -3, SEEK_CUR, true, 0},   {3, -4, SEEK_CUR, false, 3},  {3, 0, SEEK_END, true, 10},
      {3, -10, SEEK_END, true, 0},  {3, -11, SEEK_END, false, 3}, {3, 1, SEEK_END, false, 3},
      {10, 1, SEEK_CUR, false, 10}, {3, 0, 42, false, 3},
  };
  for (const auto& c : cases) {
    const qlm::rml::FileHandle file = files_->Open("digits.txt");
    ASSERT_NE(file, 0u);
    ASSERT_TRUE(files_->Seek(file, static_cast<long>(c.from), SEEK_SET));
    EXPECT_EQ(files_->Seek(file, c.offset, c.origin), c.ok) << c.from << " " << c.offset << " " << c.origin;
    EXPECT_EQ(files_->Tell(file), c.position) << c.from << " " << c.offset << " " << c.origin;
    files_->Close(file);
  }
}

TEST_F(AssetsFileInterfaceTest, ReadCopiesWhatIsLeftAndAdvances) {
  const qlm::rml::FileHandle file = files_->Open("digits.txt");
  ASSERT_NE(file, 0u);
  char buffer[16] = {};
  EXPECT_EQ(files_->Read(buffer, 4, file), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  ASSERT_TRUE(files_->Seek(file, -3, SEEK_END));
  EXPECT_EQ(files_->Read(buffer, sizeof buffer, file), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(files_->Tell(file), 10u);

  // At exactly the end: the seek succeeds and nothing is left to read.
  ASSERT_TRUE(files_->Seek(file, 10, SEEK_SET));
  EXPECT_EQ(files_->Read(buffer, sizeof buffer, file), 0u);
  EXPECT_FALSE(files_->Seek(file, 11, SEEK_SET));
  EXPECT_EQ(files_->Tell(file), 10u);
  EXPECT_EQ(files_->Read(buffer, sizeof buffer, file), 0u);

  // The defaults built on Seek, Tell and Read keep the position.
  ASSERT_TRUE(files_->Seek(file, 2, SEEK_SET));
  EXPECT_EQ(files_->Length(file), 10u);
  EXPECT_EQ(files_->Tell(file), 2u);
  files_->Close(file);
}

TEST_F(AssetsFileInterfaceTest, EmptyFileOpensWithNothingToRead) {
  const qlm::rml::FileHandle file = files_->Open("empty.bin");
  ASSERT_NE(file, 0u);
  char byte = 'x';
  EXPECT_EQ(files_->Length(file), 0u);
  EXPECT_EQ(files_->Read(&byte, 1, file), 0u);
  EXPECT_TRUE(files_->Seek(file, 0, SEEK_END));
  EXPECT_FALSE(files_->Seek(file, 1, SEEK_SET));
  files_->Close(file);
}

TEST_F(AssetsFileInterfaceTest, HandlesAreIndependent) {
  const qlm::rml::FileHandle a = files_->Open("digits.txt");
  const qlm::rml::FileHandle b = files_->Open("digits.txt");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  ASSERT_TRUE(files_->Seek(a, 5, SEEK_SET));
  EXPECT_EQ(files_->Tell(b), 0u);
  files_->Close(a);
  char c = 0;
  EXPECT_EQ(files_->Read(&c, 1, b), 1u);
  EXPECT_EQ(c, '0');
  files_->Close(b);
}

}  // namespace
