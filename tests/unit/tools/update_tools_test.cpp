// qlm-publish and qlm-update as the operator runs them, against the real update server.
#if defined(QLM_PUBLISH_TOOL) && defined(QLM_UPDATE_TOOL)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "core/sha256.h"
#include "platform/fs.h"
#include "unit/support/shell_command.h"
#include "unit/support/temp_folder.h"
#include "unit/update/publish_support.h"
#include "update/archive_list.h"
#include "update/manifest.h"
#include "update/signed_metadata.h"

namespace {

using qlm::test::RunShell;
using qlm::test::ShellOutput;
using qlm::test::ShellQuote;


TEST(UpdateTools, PublishedFoldersUpdateHeadlesslyAndFailuresExitNonZero) {
  qlm::test::ServedFolder served;
  if (!qlm::test::MakeServedFolder(served)) GTEST_SKIP() << "no update server";
  qlm::test::TempFolder temp("tools");
  const std::string key = std::string(QLM_SOURCE_DIR) + "/profile/dev-update-signing.pem";
  const std::string publish = QLM_PUBLISH_TOOL, update = QLM_UPDATE_TOOL;

  temp.Write("zips/a.zip", qlm::test::MakeZip({{"Data/a.txt", "from the archive"}}));
  ShellOutput o = RunShell(publish + " list " + ShellQuote(temp.Path("zips")) + " --base-url " + served.url + "/zips --sign " +
                     ShellQuote(key) + " --release 3 --expires +2d --out " + ShellQuote(served.dir + "/launcher_updates.premium"));
  ASSERT_EQ(o.code, 0) << o.text;
  ASSERT_TRUE(qlm::CreateDirectories(served.dir + "/zips"));
  std::string zip;
  ASSERT_TRUE(qlm::ReadWholeFile(temp.Path("zips/a.zip"), zip));
  ASSERT_TRUE(qlm::WriteFileAtomic(served.dir + "/zips/a.zip", zip.data(), zip.size()));
  std::string text;
  ASSERT_TRUE(qlm::ReadWholeFile(served.dir + "/launcher_updates.premium", text));
  qlm::zippatch::ArchiveList list;
  ASSERT_TRUE(qlm::zippatch::ParseArchiveList(text, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "a.zip");
  EXPECT_EQ(list[0].url, served.url + "/zips/a.zip");
  EXPECT_EQ(list[0].sha256, qlm::Sha256::HashHex(zip));
  EXPECT_EQ(list[0].size, zip.size());

  ASSERT_TRUE(qlm::CreateDirectories(temp.Path("game")));
  o = RunShell(update + " " + ShellQuote(temp.Path("game")) + " --base-url " + served.url);
  EXPECT_EQ(o.code, 0) << o.text;
  EXPECT_NE(o.text.find("a.zip"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("100%"), std::string::npos) << o.text;
  std::string installed;
  ASSERT_TRUE(qlm::ReadWholeFile(temp.Path("game/Data/a.txt"), installed));
  EXPECT_EQ(installed, "from the archive");

  // A manifest-only server: the manifest the tool writes is read by the strict reader.
  temp.Write("src/Main.exe", "main");
  o = RunShell(publish + " manifest " + ShellQuote(temp.Path("src")) + " --version 2.0 --sign " + ShellQuote(key) +
              " --release 1");
  ASSERT_EQ(o.code, 0) << o.text;
  std::string manifestText;
  ASSERT_TRUE(qlm::ReadWholeFile(temp.Path("src/manifest.json"), manifestText));
  qlm::Manifest manifest;
  ASSERT_TRUE(qlm::ParseManifest(manifestText, manifest)) << manifestText;
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.version, "2.0");
  EXPECT_EQ(manifest.files[0].sha256, qlm::Sha256::HashHex("main"));

  // Nothing published at this address: exit 1 with the launcher's status line.
  o = RunShell(update + " " + ShellQuote(temp.Path("game")) + " --base-url " + served.url + "/nothing");
  EXPECT_EQ(o.code, 1) << o.text;
  EXPECT_NE(o.text.find("Update failed: " + served.url + "/nothing/launcher_updates.premium not found (HTTP 404)"),
            std::string::npos)
      << o.text;

  // Usage mistakes give one clear line and a non-zero code.
  o = RunShell(publish + " list " + ShellQuote(temp.Path("zips")) + " --base-url x --sign " + ShellQuote(key));
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.text.find("--sign needs --release N"), std::string::npos) << o.text;
}

TEST(UpdateTools, KeygenWritesAKeyOnlyItsUserCanReadAndNeverReplacesOne) {
  qlm::test::TempFolder temp("keygen");
  const std::string key = temp.Path("signing.pem");
  ShellOutput o = RunShell(std::string(QLM_PUBLISH_TOOL) + " keygen --out " + ShellQuote(key));
  ASSERT_EQ(o.code, 0) << o.text;
  EXPECT_NE(o.text.find("updateSigningPublicKey: "), std::string::npos) << o.text;
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string first;
  ASSERT_TRUE(qlm::ReadWholeFile(key, first));
  EXPECT_NE(first.find("PRIVATE KEY"), std::string::npos);

  o = RunShell(std::string(QLM_PUBLISH_TOOL) + " keygen --out " + ShellQuote(key));
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.text.find("exists; not replacing a key"), std::string::npos) << o.text;
  std::string after;
  ASSERT_TRUE(qlm::ReadWholeFile(key, after));
  EXPECT_EQ(after, first);
}

}  // namespace

#endif
