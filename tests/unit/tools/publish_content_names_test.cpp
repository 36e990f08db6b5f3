// qlm-publish --content-names: archive URLs that change with the content, so a cache that
// keeps archives forever can never hand an old archive to a new list.
#if defined(QLM_PUBLISH_TOOL) && defined(QLM_UPDATE_TOOL)

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "core/sha256.h"
#include "platform/fs.h"
#include "unit/support/temp_folder.h"
#include "unit/update/publish_support.h"
#include "update/archive_list.h"

namespace {

int RunTool(const std::string& command, std::string& text) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

qlm::zippatch::ArchiveList ReadList(const std::string& path) {
  std::string text;
  qlm::zippatch::ArchiveList list;
  EXPECT_TRUE(qlm::ReadWholeFile(path, text));
  EXPECT_TRUE(qlm::zippatch::ParseArchiveList(text, list));
  return list;
}

TEST(PublishContentNames, EachContentGetsItsOwnUrlAndOldOnesStayServed) {
  qlm::test::ServedFolder served;
  if (!qlm::test::MakeServedFolder(served)) GTEST_SKIP() << "no update server";
  qlm::test::TempFolder temp("names");
  const std::string publish = QLM_PUBLISH_TOOL, update = QLM_UPDATE_TOOL;
  const std::string key = std::string(QLM_SOURCE_DIR) + "/profile/dev-update-signing.pem";
  const std::string list = served.dir + "/launcher_updates.premium";
  auto publishList = [&](int release) {
    std::string out;
    EXPECT_EQ(RunTool(publish + " list " + Quote(served.dir) + " --base-url " + served.url + " --content-names --sign " +
                      Quote(key) + " --release " + std::to_string(release),
                  out),
              0)
        << out;
    return ReadList(list);
  };

  const std::string first = qlm::test::MakeZip({{"Data/a.txt", "first"}});
  ASSERT_TRUE(qlm::WriteFileAtomic(served.dir + "/patches/a.zip", first.data(), first.size()));
  const qlm::zippatch::ArchiveList one = publishList(1);
  ASSERT_EQ(one.size(), 1u);  // the content-named copy is not listed as a second archive
  EXPECT_EQ(one[0].path, "patches/a.zip");
  const std::string prefix = qlm::Sha256::HashHex(first).substr(0, 16);
  EXPECT_EQ(one[0].url, served.url + "/by-sha256/" + prefix + "/patches/a.zip");
  std::string copy;
  ASSERT_TRUE(qlm::ReadWholeFile(served.dir + "/by-sha256/" + prefix + "/patches/a.zip", copy));
  EXPECT_EQ(copy, first);

  // The launcher's updater installs through the content-named URL.
  std::string out;
  ASSERT_TRUE(qlm::CreateDirectories(temp.Path("game")));
  EXPECT_EQ(RunTool(update + " " + Quote(temp.Path("game")) + " --base-url " + served.url, out), 0) << out;
  std::string installed;
  ASSERT_TRUE(qlm::ReadWholeFile(temp.Path("game/Data/a.txt"), installed));
  EXPECT_EQ(installed, "first");

  // New content under the same path: a new URL; the old one still serves the old bytes for
  // anyone holding the old list.
  const std::string second = qlm::test::MakeZip({{"Data/a.txt", "second"}});
  ASSERT_TRUE(qlm::WriteFileAtomic(served.dir + "/patches/a.zip", second.data(), second.size()));
  const qlm::zippatch::ArchiveList two = publishList(2);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NE(two[0].url, one[0].url);
  EXPECT_NE(two[0].url.find(qlm::Sha256::HashHex(second).substr(0, 16)), std::string::npos);
  std::string old;
  ASSERT_TRUE(qlm::ReadWholeFile(served.dir + "/by-sha256/" + prefix + "/patches/a.zip", old));
  EXPECT_EQ(old, first);

  // Republishing unchanged content keeps the URL.
  EXPECT_EQ(publishList(3)[0].url, two[0].url);

  out.clear();
  EXPECT_NE(RunTool(publish + " manifest " + Quote(temp.Path("game")) + " --version 1 --content-names", out), 0);
  EXPECT_NE(out.find("--content-names is for list"), std::string::npos) << out;
}

}  // namespace

#endif
