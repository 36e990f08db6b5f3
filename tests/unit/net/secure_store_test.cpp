/*
 * Tests the sealing of text to one machine, on strings with a given hwid and through files with
 * this machine's own. A sealed text is a 21-byte head of magic, version and salt, then the
 * encrypted text and an 8-byte tag. The key comes from the salt and the hwid, so damage to the
 * salt, text or tag and a different hwid all make opening fail. One test derives the key and opens
 * the body by hand, which pins the format without relying on UnsealText.
 */
#include "net/secure_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "core/hex.h"
#include "core/hmac.h"
#include "net/machine_identity.h"
#include "net/session_cipher.h"
#include "platform/fs.h"
#include "qlm/profile.h"
#include "unit/support/temp_folder.h"

namespace {

const std::string kHwid = "0A1B2C3D-4E5F6071-8293A4B5-C6D7E8F9";
// Differs from kHwid in the last digit alone, so even the smallest difference has to change the
// key.
const std::string kOtherHwid = "0A1B2C3D-4E5F6071-8293A4B5-C6D7E8F8";

class SealedFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  qlm::test::TempFolder folder_{"sealed"};
  const std::string& root_ = folder_.path();
};

std::string Sealed(const std::string& text, const std::string& hwid = kHwid) {
  std::string sealed;
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(qlm::SealText(text, hwid, sealed));
  return sealed;
}

TEST_F(SealedFileTest, FilesRoundTripTextsOfAnyContent) {
  // The explicit length 4 keeps the NUL and the byte after it; a plain literal would end at "a".
  const std::string texts[] = {"", "{}", std::string("a\0b\xff", 4), std::string(100000, 'q')};
  for (const std::string& text : texts) {
    const std::string path = Path("launcher_updates.isveth");
    ASSERT_TRUE(qlm::WriteSealedFile(path, text));
    std::string bytes;
    ASSERT_TRUE(qlm::ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.size(), qlm::kSealedOverhead + text.size());
    // The plain text must not appear in the file. For texts of 8 bytes or fewer a fixed marker is
    // searched instead, since an empty string is found in any text and a short one could turn up
    // by chance.
    EXPECT_EQ(bytes.find(text.size() > 8 ? text : std::string("\x01\x02\x03 never")), std::string::npos);
    std::string back = "stale";
    ASSERT_TRUE(qlm::ReadSealedFile(path, back));
    EXPECT_EQ(back, text);
    // After a successful write the temporary file next to the target must be gone.
    EXPECT_FALSE(qlm::FileExists(path + ".tmp"));
  }
}

TEST_F(SealedFileTest, LayoutIsMagicVersionSaltTextAndTag) {
  const std::string text = R"({"files":{}})";
  const std::string sealed = Sealed(text);
  // 4 bytes of magic, 1 of version, 16 of salt and 8 of tag make 29.
  ASSERT_EQ(sealed.size(), 29 + text.size());
  EXPECT_EQ(sealed.substr(0, 4), "QLMS");
  EXPECT_EQ(sealed[4], 1);

  // Open it by hand: the key comes from the salt at 5, the text starts at 21.
  std::uint8_t salt[16];
  std::memcpy(salt, sealed.data() + 5, 16);
  const std::string message = std::string(qlm::profile::kStoreLabel) + kHwid + "|" + qlm::HexEncode(salt, 16);
  const auto key = qlm::HmacSha256(qlm::profile::kStoreKey, message);
  EXPECT_EQ(key, qlm::DeriveStoreKey(salt, kHwid));
  qlm::SessionCipher cipher;
  // The counter can start at 0 for each sealed text because a new salt gives each its own key.
  cipher.Setup(key, qlm::profile::kCipherSendDirection, 0);
  // A copy, because Open decrypts in place. The result is the length without the tag, so the text
  // is the front part of body.
  std::string body = sealed.substr(21);
  const auto opened = cipher.Open(reinterpret_cast<std::uint8_t*>(body.data()), body.size());
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(body.substr(0, *opened), text);
}

TEST_F(SealedFileTest, SealingTwiceGivesDifferentBytesThatBothOpen) {
  const std::string a = Sealed("same text"), b = Sealed("same text");
  EXPECT_NE(a, b);
  // The salts themselves differ, which is what makes the keys and so the remaining bytes differ.
  EXPECT_NE(a.substr(5, 16), b.substr(5, 16));
  for (const std::string& sealed : {a, b}) {
    std::string text;
    ASSERT_TRUE(qlm::UnsealText(sealed, kHwid, text));
    EXPECT_EQ(text, "same text");
  }
}

TEST_F(SealedFileTest, ChangingAnyByteFromTheSaltOnFails) {
  const std::string sealed = Sealed("patch state: 3 files");
  // Starts behind the magic and the version, which have their own cases in
  // ShortForeignAndMissingFilesFail.
  for (std::size_t at = 5; at < sealed.size(); ++at) {
    for (const std::uint8_t flip : {0x01, 0x80, 0xff}) {
      std::string damaged = sealed;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      std::string text = "x";
      EXPECT_FALSE(qlm::UnsealText(damaged, kHwid, text)) << at;
      // A refused text also clears the output, so the "x" from before must not survive.
      EXPECT_TRUE(text.empty());
    }
  }
  // The same through a file, for one offset in the text and one in the tag.
  for (const std::size_t at : {std::size_t{22}, sealed.size() - 1}) {
    std::string damaged = sealed;
    damaged[at] ^= 0x10;
    ASSERT_TRUE(qlm::WriteFileAtomic(Path("f"), damaged.data(), damaged.size()));
    std::string text;
    EXPECT_FALSE(qlm::ReadSealedFile(Path("f"), text));
  }
}

TEST_F(SealedFileTest, AnotherMachineCannotOpenIt) {
  const std::string sealed = Sealed("state");
  std::string text;
  EXPECT_FALSE(qlm::UnsealText(sealed, kOtherHwid, text));
  EXPECT_FALSE(qlm::UnsealText(sealed, "", text));
  EXPECT_TRUE(qlm::UnsealText(sealed, kHwid, text));

  // A file written on this machine opens only with this machine's hwid.
  ASSERT_TRUE(qlm::WriteSealedFile(Path("mine"), "state"));
  std::string bytes;
  ASSERT_TRUE(qlm::ReadWholeFile(Path("mine"), bytes));
  EXPECT_TRUE(qlm::UnsealText(bytes, qlm::MachineHwid(), text));
  // Picks whichever constant is not this machine's hwid, so the check holds even where the real
  // one equals kHwid.
  EXPECT_FALSE(qlm::UnsealText(bytes, qlm::MachineHwid() == kHwid ? kOtherHwid : kHwid, text));
}

TEST_F(SealedFileTest, ShortForeignAndMissingFilesFail) {
  const std::string empty = Sealed("");
  // The overhead alone is the smallest valid size; the 28-byte case below is one short of it.
  ASSERT_EQ(empty.size(), 29u);
  std::string text;
  ASSERT_TRUE(qlm::UnsealText(empty, kHwid, text));
  EXPECT_EQ(text, "");

  struct Case {
    const char* name;
    std::string bytes;
  };
  // Copies of a valid sealed text with one header byte changed, so nothing but that byte can be
  // the reason for the refusal. Versions 0 and 2 lie on both sides of the accepted 1.
  std::string magic = empty, version = empty, zeroVersion = empty;
  magic[0] = 'X';
  version[4] = 2;
  zeroVersion[4] = 0;
  const Case cases[] = {
      {"28 bytes", empty.substr(0, 28)},
      {"nothing", ""},
      {"magic only", "QLMS"},
      {"other magic", magic},
      {"other version", version},
      {"version 0", zeroVersion},
      {"plain text", std::string(40, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(qlm::UnsealText(c.bytes, kHwid, text)) << c.name;
    ASSERT_TRUE(qlm::WriteFileAtomic(Path("case"), c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(qlm::ReadSealedFile(Path("case"), text)) << c.name;
  }
  EXPECT_FALSE(qlm::ReadSealedFile(Path("missing"), text));
  EXPECT_FALSE(qlm::ReadSealedFile(root_, text));  // a folder
}

TEST_F(SealedFileTest, FailedWriteKeepsThePreviousFile) {
  const std::string path = Path("state");
  ASSERT_TRUE(qlm::WriteSealedFile(path, "old"));
  // A folder where the temporary file would go makes the write fail.
  ASSERT_TRUE(qlm::CreateDirectories(path + ".tmp"));
  // The write fails at the temporary file, before the target is touched, so the old text must
  // still open.
  EXPECT_FALSE(qlm::WriteSealedFile(path, "new"));
  std::string text;
  ASSERT_TRUE(qlm::ReadSealedFile(path, text));
  EXPECT_EQ(text, "old");
}

TEST(SealedKeyTest, KeyDependsOnSaltAndHwidAndDefaultsToThisMachine) {
  std::uint8_t salt[16] = {};
  std::uint8_t other[16] = {};
  // The salts differ in their last byte only, so that byte has to reach the key.
  other[15] = 1;
  EXPECT_NE(qlm::DeriveStoreKey(salt, kHwid), qlm::DeriveStoreKey(other, kHwid));
  EXPECT_NE(qlm::DeriveStoreKey(salt, kHwid), qlm::DeriveStoreKey(salt, kOtherHwid));
  EXPECT_EQ(qlm::DeriveStoreKey(salt), qlm::DeriveStoreKey(salt, qlm::MachineHwid()));
}

}  // namespace
