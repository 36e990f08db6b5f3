// Hashing an archive while its download is still writing it must give the digests of the
// finished file, or admit that it could not.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/sha256.h"
#include "platform/patch_files.h"
#include "update/download_digests.h"
#include "update_test_support.h"

namespace {

using qlm::zippatch::DownloadDigests;

class PatchDigestsTest : public qlm::test::TempFolderTest {};

TEST_F(PatchDigestsTest, DigestsTakenBesideTheWriterMatchTheFinishedFile) {
  if (qlm::ReadingBlocksRename()) GTEST_SKIP() << "downloads are hashed after their rename here";
  const std::size_t sizes[] = {0, 1, 65536, 3 * (1u << 20) + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string path = Path("a.part");
    for (const bool withSha : {false, true}) {
      DownloadDigests digests(path, withSha);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // Uneven chunks, each reported only once it is written, as a download does.
      for (std::size_t at = 0, step = 1; at < size; step = step * 3 + 5) {
        const std::size_t n = std::min(step, size - at);
        out.write(data.data() + at, static_cast<std::streamsize>(n));
        out.flush();
        at += n;
        digests.Written(at);
      }
      out.close();
      std::string crc, sha;
      ASSERT_TRUE(digests.Finish(size, crc, sha));
      EXPECT_EQ(crc, qlm::FileCrc32(path));
      EXPECT_EQ(sha, withSha ? qlm::Sha256FileHex(path) : "");
    }
  }
}

TEST_F(PatchDigestsTest, AFileThatCannotBeFollowedGivesNoDigests) {
  struct Case {
    const char* name;
    std::string contents;  // empty: the file is never created
    std::uint64_t reported;
  };
  const Case cases[] = {
      {"never created", "", 10},
      {"shorter than reported", "12345", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".part");
    if (!c.contents.empty()) Write(path, c.contents);
    DownloadDigests digests(path, true);
    digests.Written(c.reported);
    std::string crc = "x", sha = "y";
    EXPECT_FALSE(digests.Finish(c.reported, crc, sha));
    EXPECT_EQ(crc, "");
    EXPECT_EQ(sha, "");
  }
}

}  // namespace
