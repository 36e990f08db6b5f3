/*
 * Tests the signed statements that protect update metadata, from their text form up to complete
 * update runs. The first tests parse statements and check fixed ones directly; the later ones
 * publish to a test server, damage one thing and compare the exact refusal text. A release floor
 * kept in a sealed file links successive checks: accepting metadata raises it, and an older
 * release is refused from then on. Several tests therefore depend on the order of their steps.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/hex.h"
#include "core/sha256.h"
#include "net/secure_store.h"
#include "platform/fs.h"
#include "platform/signing.h"
#include "update/client_patcher.h"
#include "update/manifest_updater.h"
#include "update/signed_metadata.h"
#include "qlm/profile.h"
#include "publish_support.h"
#include "update_test_support.h"

namespace {

using namespace qlm::zippatch;
using qlm::test::MakeZip;

// A statement is one line of JSON and one line with the signature as 128 lowercase hex digits,
// which decode to 64 raw bytes. The newline at the end may be left out but not doubled, and a
// statement without "expires" reads as 0.
TEST(SignedStatementFormat, ReadsOnlyTheTwoLineForm) {
  const std::string sig(128, 'a');
  const std::string good = R"({"sha256":")" + std::string(64, 'b') + R"(","size":5,"release":3})";
  qlm::SignedStatement st;
  std::string text, raw;
  ASSERT_TRUE(qlm::ReadStatement(good + "\n" + sig + "\n", st, text, raw));
  EXPECT_EQ(st.size, 5u);
  EXPECT_EQ(st.release, 3u);
  EXPECT_EQ(st.expires, 0);
  // The signature covers the JSON line exactly as it was written, so the text must come back byte
  // for byte and not rebuilt from the parsed fields.
  EXPECT_EQ(text, good);
  EXPECT_EQ(raw.size(), 64u);
  EXPECT_TRUE(qlm::ReadStatement(good + "\n" + sig, st, text, raw));
  // Each row departs from the good form in one way: the signature's presence, length or case, what
  // surrounds the lines, or a field that is missing or has the wrong type or range.
  const std::string bad[] = {
      good,
      good + "\n" + std::string(127, 'a'),
      good + "\n" + std::string(128, 'A'),
      good + "\n" + sig + "\n\n",
      R"({"sha256":"x","size":5,"release":3})" "\n" + sig,
      R"({"sha256":")" + std::string(64, 'b') + R"(","size":-5,"release":3})" "\n" + sig,
      R"({"sha256":")" + std::string(64, 'b') + R"(","size":5,"release":1.5})" "\n" + sig,
      R"({"sha256":")" + std::string(64, 'b') + R"(","size":5})" "\n" + sig,
      R"({"sha256":")" + std::string(64, 'b') + R"(","size":5,"release":3,"expires":"soon"})" "\n" + sig,
      "[]\n" + sig,
      good + std::string(5000, ' ') + "\n" + sig,
  };
  for (const std::string& s : bad) EXPECT_FALSE(qlm::ReadStatement(s, st, text, raw)) << s.substr(0, 120);
}

// Statements made once by "qlm-publish list" with the development key over an empty list, so
// that the check runs on builds that cannot sign (the Windows one verifies through CNG).
const char kGoodStatement[] =
    "{\"sha256\":\"e372aa3cff4598c4db22152b061f3ef31852af292245901efaf45a54514eabc2\",\"size\":3,\"release\":7,"
    "\"expires\":4102444800}\n"
    "9156213ec6e2b20e76b8629cbd9c4b4c76de1c463da06c8c84514d7b852872fe65ede83fb35fe2b33ade9097046e82ad5a405e67dfdc513ef8"
    "ef7062cc7081b9\n";
// Digest, size and release equal those of kGoodStatement, so with a signature that verifies, only
// the earlier expiry can cause a refusal.
const char kExpiredStatement[] =
    "{\"sha256\":\"e372aa3cff4598c4db22152b061f3ef31852af292245901efaf45a54514eabc2\",\"size\":3,\"release\":7,"
    "\"expires\":1000000000}\n"
    "c575e67de810bf2713d2ec919393fb36420e343857ca915e0d28bde61739040c6f576b1afc39faaef14c7a8d6e7ce65858915b211086eac426"
    "4412a27c6fd93c\n";

class SignedCheckTest : public qlm::test::TempFolderTest {};

// Checks fixed statements against a passed-in clock, without server or signing. The rows share one
// floor file: the first good row records release 7, and the later good row still passes because an
// equal release is not older.
TEST_F(SignedCheckTest, FixedStatementsOfTheDevelopmentKeyTable) {
  if (std::string(qlm::profile::kName) != "dev") GTEST_SKIP() << "the fixtures are signed with the development key";
  const qlm::UpdateTrust trust = qlm::UpdateTrust::FromProfile();
  ASSERT_TRUE(trust.enabled);
  const std::string list = FormatArchiveList({});
  // The fixed statements sign exactly 3 bytes, so a change in how an empty list is written shows
  // up here and not as a puzzling mismatch below.
  ASSERT_EQ(list.size(), 3u);
  std::string flipped = kGoodStatement;
  // The last character is the newline, so this changes the final hex digit, here from 9 to 8. The
  // statement stays well formed and fails only when the signature is verified.
  flipped[flipped.size() - 2] = flipped[flipped.size() - 2] == '9' ? '8' : '9';
  qlm::UpdateTrust otherKey = trust;
  otherKey.publicKey[10] = static_cast<char>(otherKey.publicKey[10] ^ 1);
  const std::string floor = Path("floor");
  const std::string n = kRemoteListName;
  struct Case {
    const char* name;
    const qlm::UpdateTrust* trust;
    std::string metadata;
    std::string statement;
    std::int64_t now;
    std::string error;
  };
  // "[1]" is 3 bytes long like the signed list, so the digest has to catch it, while the added
  // space also breaks the size. Expiry is exclusive: at 4102444800 the statement has expired, one
  // second earlier it is still good.
  const Case cases[] = {
      {"good", &trust, list, kGoodStatement, qlm::UnixNow(), ""},
      {"signature flipped", &trust, list, flipped, qlm::UnixNow(), n + ": signed statement does not verify"},
      {"another key", &otherKey, list, kGoodStatement, qlm::UnixNow(), n + ": signed statement does not verify"},
      {"altered list", &trust, "[1]", kGoodStatement, qlm::UnixNow(), n + ": does not match its signed statement"},
      {"longer list", &trust, list + " ", kGoodStatement, qlm::UnixNow(), n + ": does not match its signed statement"},
      {"expired", &trust, list, kExpiredStatement, qlm::UnixNow(), n + ": signed statement expired"},
      {"at the expiry", &trust, list, kGoodStatement, 4102444800, n + ": signed statement expired"},
      {"just before it", &trust, list, kGoodStatement, 4102444799, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qlm::CheckSignedMetadata(*c.trust, floor, n, c.metadata, c.statement, c.now), c.error) << c.name;
  }
  EXPECT_EQ(qlm::AcceptedRelease(floor, n), 7u);
  // A replay after release 8 was accepted is refused.
  ASSERT_TRUE(qlm::WriteSealedFile(floor, "{\"" + n + "\":8}"));
  EXPECT_EQ(qlm::CheckSignedMetadata(trust, floor, n, list, kGoodStatement, qlm::UnixNow()),
            n + ": release 7 is older than release 8 accepted before");
}

// Runs the client updater against a served folder with the profile's key. Every test in it shares
// the floor file named in trust_, so successive updates within one test see each other's accepted
// releases.
class SignedUpdateTest : public qlm::test::ServedUpdateTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns at once, so no server folder is made, and the test body does not run for
    // a skipped SetUp.
    if (!qlm::test::CanSign()) GTEST_SKIP() << "this build cannot sign";
    ServedUpdateTest::SetUp();
  }

  UpdateResult Update(std::string& error) {
    return UpdateClient(served_.url, game_, {}, nullptr, nullptr, nullptr, &error, trust_);
  }

  // Writes the archive again on each call from the same single item, which lets a row work out the
  // expected digest from MakeZip.
  ArchiveEntry Archive() { return ServeArchive("a.zip", {{"a.txt", "payload"}}); }
};

// Each row publishes a good or damaged state, runs one update and compares result, message and
// installed file. The arrange functions run inside the loop, not when the table is built, so each
// sees the server folder as the row before left it.
TEST_F(SignedUpdateTest, RefusalsTable) {
  const std::string list = Www(kRemoteListName);
  std::string otherKey, otherPublic;
  ASSERT_TRUE(qlm::signing::GenerateKey(otherKey, otherPublic));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    UpdateResult result;
    std::string error;
  };
  const std::string n = kRemoteListName;
  const Case cases[] = {
      {"good", [&] { qlm::test::PublishList(www_, {Archive()}, 5); }, UpdateResult::Updated, ""},
      {"missing statement",
       [&] {
         qlm::test::PublishList(www_, {Archive()}, 5);
         qlm::RemoveFile(list + ".sig");
       },
       UpdateResult::Failed, n + ": signed statement is missing"},
      {"wrong key",
       [&] {
         qlm::test::PublishList(www_, {Archive()}, 5);
         // Replaces the statement made by PublishList with one for the same bytes and release, so
         // only the key differs.
         qlm::test::SignFile(list, 5, 0, otherKey);
       },
       UpdateResult::Failed, n + ": signed statement does not verify"},
      {"altered after signing",
       [&] {
         ArchiveEntry e = Archive();
         qlm::test::PublishList(www_, {e}, 5);
         // Only the list is rewritten after this change. Its statement still verifies but
         // describes the earlier bytes, so the update stops before the altered address is used.
         e.url = "http://127.0.0.1:1/evil.zip";
         const std::string text = FormatArchiveList({e});
         Write(list, text);
       },
       UpdateResult::Failed, n + ": does not match its signed statement"},
      {"statement of another size",
       [&] {
         qlm::test::PublishList(www_, {Archive()}, 5);
         const std::string bytes = Read(list);
         qlm::SignedStatement st;
         st.sha256 = qlm::Sha256::HashHex(bytes);
         // SignFile takes the size from the file, so a wrong one needs a statement built by hand.
         // The digest is right and the signature verifies, which leaves the size as the only
         // mismatch.
         st.size = bytes.size() + 1;
         st.release = 5;
         std::string sig;
         ASSERT_TRUE(qlm::signing::Sign(qlm::test::DevPrivateKey(), qlm::StatementText(st), sig));
         Write(list + ".sig", qlm::StatementText(st) + "\n" + qlm::HexEncode(sig) + "\n");
       },
       UpdateResult::Failed, n + ": does not match its signed statement"},
      {"malformed statement",
       [&] {
         qlm::test::PublishList(www_, {Archive()}, 5);
         Write(list + ".sig", "{}\n");
       },
       UpdateResult::Failed, n + ": signed statement is malformed"},
      {"expired",
       [&] {
         const std::string text = FormatArchiveList({Archive()});
         Write(list, text);
         qlm::test::SignFile(list, 5, qlm::UnixNow() - 10);
       },
       UpdateResult::Failed, n + ": signed statement expired"},
      {"not yet expired",
       [&] {
         const std::string text = FormatArchiveList({Archive()});
         Write(list, text);
         qlm::test::SignFile(list, 5, qlm::UnixNow() + 3600);
       },
       UpdateResult::Updated, ""},
      {"older release than accepted before", [&] { qlm::test::PublishList(www_, {Archive()}, 4); },
       UpdateResult::Failed, n + ": release 4 is older than release 5 accepted before"},
      {"archive sha256 differs",
       [&] {
         ArchiveEntry e = Archive();
         // The list is signed with this wrong digest and passes its own check. The refusal comes
         // only after the archive has been downloaded and hashed.
         e.sha256 = std::string(64, '0');
         qlm::test::PublishList(www_, {e}, 6);
       },
       UpdateResult::Failed,
       "a.zip: damaged download (SHA-256 " + qlm::Sha256::HashHex(MakeZip({{"a.txt", "payload"}})) + ", expected " + std::string(64, '0') +
           ")"},
      {"entry without sha256",
       [&] {
         ArchiveEntry e = Archive();
         e.sha256.clear();
         qlm::test::PublishList(www_, {e}, 6);
       },
       UpdateResult::Failed, n + ": entry a.zip has no sha256"},
      // The size its verified statement signs, not the unsigned bound, limits a signed list.
      {"signed list larger than 64 KiB",
       [&] {
         // 600 entries need to average only 110 bytes to pass 65536, and the hex digest alone
         // takes 64. The paths differ but the address stays that of a.zip, so one served file
         // answers for all of them.
         ArchiveList many;
         for (int i = 0; i < 600; ++i) {
           ArchiveEntry e = Archive();
           e.path = "archive-" + std::to_string(i) + ".zip";
           many.push_back(e);
         }
         qlm::test::PublishList(www_, many, 6);
       },
       UpdateResult::Updated, ""},
  };
  // The release floor carries over between the cases, as it does between runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the installed list and a.txt, the file can exist after the run only if this row's
    // update put it there. The release record is left in place on purpose, since the row with
    // release 4 needs the 5 accepted earlier.
    qlm::RemoveFile(game_ + qlm::PathSeparator() + kInstalledListName);
    qlm::RemoveFile(game_ + qlm::PathSeparator() + "a.txt");
    c.arrange();
    std::string error;
    EXPECT_EQ(Update(error), c.result) << error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(qlm::FileExists(game_ + qlm::PathSeparator() + "a.txt"), c.result == UpdateResult::Updated);
  }
  EXPECT_EQ(qlm::AcceptedRelease(Path("release.isveth"), n), 6u);
}

// A damaged record reads as release 0, the same as no record, and is not reported as an error. The
// update before it shows that the file held 9 until it was overwritten.
TEST_F(SignedUpdateTest, AReleaseRecordThatDoesNotUnsealCountsAsNone) {
  qlm::test::PublishList(www_, {Archive()}, 9);
  std::string error;
  ASSERT_EQ(Update(error), UpdateResult::Updated) << error;
  EXPECT_EQ(qlm::AcceptedRelease(Path("release.isveth"), kRemoteListName), 9u);
  Write(Path("release.isveth"), "garbage");
  EXPECT_EQ(qlm::AcceptedRelease(Path("release.isveth"), kRemoteListName), 0u);
}

// The manifest updater follows the same rules as the archive list: no statement, no update, and no
// return to an older release. The first run must succeed, because it records release 2, which the
// last check relies on.
TEST_F(SignedUpdateTest, TheManifestNeedsItsStatementToo) {
  Write(Www("f.txt"), "file");
  qlm::test::PublishManifest(www_, qlm::Manifest{"1", "", {{"f.txt", 4, qlm::Sha256::HashHex("file")}}}, 2);
  qlm::Updater updater = GameUpdater();
  std::string message;
  // Each report overwrites the one before, so after a failed run message holds the last text,
  // which is the reason for the refusal.
  auto onProgress = [&](qlm::UpdateProgress p) { message = p.message; };
  ASSERT_TRUE(updater.Run(served_.url, onProgress, nullptr)) << message;

  qlm::RemoveFile(Www("manifest.json.sig"));
  EXPECT_FALSE(updater.Run(served_.url, onProgress, nullptr));
  // No "404" in the text: the status line would take it for a missing archive list.
  EXPECT_EQ(message, "manifest.json: signed statement is missing");

  // This manifest is correctly signed and lists no files, so its release, 1 against the accepted
  // 2, is all there is to refuse.
  qlm::test::PublishManifest(www_, qlm::Manifest{"0", "", {}}, 1);
  EXPECT_FALSE(updater.Run(served_.url, onProgress, nullptr));
  EXPECT_EQ(message, "manifest.json: release 1 is older than release 2 accepted before");
}

TEST_F(SignedUpdateTest, ASignedManifestMayExceedTheUnsignedBound) {
  // Long names make a manifest well over 64 KiB with a few hundred entries; the files are
  // already in place, so the run only has to read and check the manifest.
  qlm::Manifest manifest{"3", "", {}};
  // A name has at least 146 characters and a digest 64, so 450 entries come to 94500 bytes or more
  // before any JSON punctuation, well over the bound of 65536.
  for (int i = 0; i < 450; ++i) {
    const std::string name = "f" + std::to_string(i) + std::string(140, 'x') + ".txt";
    const std::string content = "file " + std::to_string(i);
    // Written to the game folder and never to the server, so a run that tried to download one of
    // them would not find it.
    Write(game_ + qlm::PathSeparator() + name, content);
    manifest.files.push_back({name, content.size(), qlm::Sha256::HashHex(content)});
  }
  qlm::test::PublishManifest(www_, manifest, 4);
  std::string text;
  ASSERT_TRUE(qlm::ReadWholeFile(Www("manifest.json"), text));
  // Guards the test's premise: if the manifest format became shorter, the run below would pass
  // without showing anything about the bound.
  ASSERT_GT(text.size(), qlm::UpdateTrust::kMaxMetadata);

  qlm::Updater updater = GameUpdater();
  std::string message;
  auto onProgress = [&](qlm::UpdateProgress p) { message = p.message; };
  EXPECT_TRUE(updater.Run(served_.url, onProgress, nullptr)) << message;

  // A statement that does not verify gives no such allowance.
  std::string otherKey, otherPublic;
  ASSERT_TRUE(qlm::signing::GenerateKey(otherKey, otherPublic));
  qlm::UpdateTrust stranger = trust_;
  // The published files stay as they were and only the trusted key changes. The statement no
  // longer verifies, its signed size therefore does not count, and the message names the unsigned
  // limit and not the signature.
  stranger.publicKey = otherPublic;
  updater.trust = stranger;
  EXPECT_FALSE(updater.Run(served_.url, onProgress, nullptr));
  EXPECT_EQ(message, "manifest.json: larger than 65536 bytes");
}

}  // namespace
