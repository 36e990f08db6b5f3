// The download step of the archive patcher over links and servers that misbehave: bodies that
// outgrow the list's size, and transfers that break off and are continued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "update/client_patcher.h"
#include "publish_support.h"
#include "update_test_support.h"

namespace {

using namespace qlm::zippatch;

class ArchiveDownloadTest : public qlm::test::ServedUpdateTest {
 protected:
  // Serves a ZIP of one large entry and returns its list entry, fetched through prefix (fault
  // prefixes of the server put before the folder's path).
  ArchiveEntry Serve(const std::string& name, const std::string& content, const std::string& prefix = {}) {
    ArchiveEntry e = ServeArchive(name, {{"big.bin", content}});
    e.url.insert(qlm::test::HttpBase().size(), prefix);
    return e;
  }

  UpdateResult Update(std::string& error) {
    return UpdateClient(served_.url, game_, {}, {}, nullptr, nullptr, &error, trust_);
  }
};

std::string Content(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);  // barely compressible
  return s;
}

TEST_F(ArchiveDownloadTest, ABodyLongerThanTheListSaysFailsAndLeavesNoPart) {
  ArchiveEntry longer = Serve("a.zip", "some content");
  longer.size -= 1;
  ArchiveEntry endless = Serve("b.zip", "x");
  endless.url = qlm::test::HttpBase() + "/-/nolength/-/gen=100000000000/b.zip";
  for (const ArchiveEntry& e : {longer, endless}) {
    SCOPED_TRACE(e.path);
    qlm::RemoveFile(Path("release.isveth"));
    qlm::test::PublishList(served_.dir, {e});
    std::string error;
    EXPECT_EQ(Update(error), UpdateResult::Failed);
    EXPECT_EQ(error, e.path + ": larger than announced (" + std::to_string(e.size) + " bytes)");
    EXPECT_FALSE(qlm::FileExists(Game(kStageFolderName) + qlm::PathSeparator() + e.path + ".part"));
    EXPECT_FALSE(qlm::FileExists(Game(kStageFolderName) + qlm::PathSeparator() + e.path));
  }
}

// The server cuts every answer after a quarter of the archive: the run continues the part
// after each break and installs it with its fourth try. With a tenth, the run fails with the
// part kept, and the next run (over an undisturbed link) continues it.
TEST_F(ArchiveDownloadTest, ABrokenDownloadIsContinuedWithinTheRunAndInTheNext) {
  const std::string content = Content(400000);
  ArchiveEntry quarter = Serve("q.zip", content);
  quarter.url.insert(qlm::test::HttpBase().size(), "/-/cut=" + std::to_string(quarter.size / 4 + 1));
  qlm::test::PublishList(served_.dir, {quarter});
  std::string error;
  ASSERT_EQ(Update(error), UpdateResult::Updated) << error;
  EXPECT_EQ(Read(Game("big.bin")), content);

  qlm::RemoveFile(Game("big.bin"));
  ArchiveEntry tenth = Serve("t.zip", content + "!");
  const std::string direct = tenth.url;
  tenth.url.insert(qlm::test::HttpBase().size(), "/-/cut=" + std::to_string(tenth.size / 10));
  qlm::test::PublishList(served_.dir, {tenth}, 2);
  EXPECT_EQ(Update(error), UpdateResult::Failed);
  EXPECT_EQ(error, "t.zip: read failed");
  const qlm::FileInfo part = qlm::GetFileInfo(Game(kStageFolderName) + qlm::PathSeparator() + "t.zip.part");
  EXPECT_EQ(part.size, tenth.size / 10 * 4);

  tenth.url = direct;
  qlm::test::PublishList(served_.dir, {tenth}, 3);
  ASSERT_EQ(Update(error), UpdateResult::Updated) << error;
  EXPECT_EQ(Read(Game("big.bin")), content + "!");
  EXPECT_FALSE(qlm::DirectoryExists(Game(kStageFolderName)));
}

}  // namespace
