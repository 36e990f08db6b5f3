// The premium pack: packs made by the same code as qlm-premium (and by the tool itself where it
// runs), then every kind of damage.
#include "update/premium_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "unit/support/temp_folder.h"
#include "update/lznt1.h"

namespace qlm {
namespace {

using test::TempFolder;

// Tests the reading of premium packs in layers: the file's size and magic, the tag over its bytes,
// the inner header with its optional compression, and the records that name a server. Small
// builders assemble each layer from bytes, so a test can break one layer while those around it
// stay valid. SealPack takes record content and wraps it whole, while SealPlaintext seals an inner
// header the test wrote itself. The salt and IV are fixed at 16 bytes each, so the tests feed no
// random input into the packs.
const std::string kSalt = "0123456789abcdef";
const std::string kIv = "fedcba9876543210";

// Takes the lowest byte first whatever the host's byte order, so 1000 (0x3e8) becomes e8 03 00 00.
std::string Le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// Puts the type and the data length, 8 bytes together, in front of the data. The length is always
// the true one here; cases that need a false length join the Le32 fields by hand.
std::string Record(std::uint32_t type, const std::string& data) {
  return Le32(type) + Le32(static_cast<std::uint32_t>(data.size())) + data;
}

std::string InfoRecord(const std::string& name, const std::string& host, std::uint16_t port,
                       std::uint8_t kind = 1) {
  return Record(1, premium::MakeInfoRecord(kind, name, host, port));
}

// Lays out the inner header: a flags byte, three zero bytes and the content size, 8 bytes in all
// before the payload. Nothing is compared with the payload, so a caller can state a wrong size or
// set bit 0, the compression flag, over bytes that are not compressed.
std::string Plaintext(std::uint8_t flags, std::uint32_t contentSize, const std::string& payload) {
  return std::string(1, static_cast<char>(flags)) + std::string(3, '\0') + Le32(contentSize) + payload;
}

// Uses EXPECT throughout, so one wrong field does not hide the others, and the label tells which
// table row failed.
void ExpectEmpty(const PremiumInfo& info, const std::string& label) {
  EXPECT_EQ(info.kind, 0) << label;
  EXPECT_EQ(info.serverName, "") << label;
  EXPECT_EQ(info.serviceHost, "") << label;
  EXPECT_EQ(info.servicePort, 0) << label;
  EXPECT_FALSE(info.hasServiceHost) << label;
}

TEST(PremiumPack, OpensWhatItSealsCompressedOrNot) {
  TempFolder dir("premium");
  // The second record is 5000 equal bytes of another type. It gives the compressor something to
  // shrink and must not disturb the reading of the type 1 record before it.
  const std::string content =
      InfoRecord("Quilmora", "mu.example.net", 43120, 7) + Record(9, std::string(5000, 'p'));
  for (bool compress : {false, true}) {
    const std::string file = premium::SealPack(content, compress, kSalt, kIv);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.substr(0, 8), "MUPREM01");
    // Past the first 72 bytes' worth of size, the length must be whole 16-byte blocks, the same
    // rule the reader applies to a file.
    EXPECT_EQ((file.size() - 72) % 16, 0u);
    const std::string path = dir.Write(compress ? "c.premium" : "u.premium", file);
    std::string opened;
    ASSERT_TRUE(OpenPremiumPack(path, opened)) << compress;
    // Compares inside EXPECT_TRUE so that a failure does not print more than 5000 bytes of binary
    // content.
    EXPECT_TRUE(opened == content);
    const PremiumInfo info = ReadPremiumInfo(path);
    EXPECT_EQ(info.kind, 7);
    EXPECT_EQ(info.serverName, "Quilmora");
    EXPECT_EQ(info.serviceHost, "mu.example.net");
    EXPECT_EQ(info.servicePort, 43120);
    EXPECT_TRUE(info.hasServiceHost);
  }
  // Compression pays off on this content.
  EXPECT_LT(premium::SealPack(content, true, kSalt, kIv).size(),
            premium::SealPack(content, false, kSalt, kIv).size());
}

TEST(PremiumPack, RejectsFilesBeforeAnyCryptography) {
  TempFolder dir("premium");
  const std::string good = premium::SealPack(InfoRecord("A", "h", 1), false, kSalt, kIv);
  // The output starts non-empty, which shows that a refused file clears it and does not leave the
  // caller with old content.
  std::string content = "stale";
  EXPECT_FALSE(OpenPremiumPack(dir.Path("missing.premium"), content));
  EXPECT_TRUE(content.empty());
  const std::string cases[] = {
      good.substr(0, 87),           // below the smallest size
      std::string(88, 'M'),         // wrong magic at the smallest size
      "MUPREM02" + good.substr(8),  // another magic
      good + std::string(8, '\0'),  // size - 72 not a multiple of 16
      good.substr(0, good.size() - 1),
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(OpenPremiumPack(dir.Write("bad.premium", bytes), content)) << bytes.size();
    EXPECT_TRUE(content.empty());
  }
  // A folder of that name, and a file above the largest size (sparse, so it costs nothing).
  CreateDirectories(dir.Path("folder.premium"));
  EXPECT_FALSE(OpenPremiumPack(dir.Path("folder.premium"), content));
  const std::string huge = dir.Write("huge.premium", good);
  std::filesystem::resize_file(std::filesystem::u8path(huge), premium::kMaxFileSize + 16);
  EXPECT_FALSE(OpenPremiumPack(huge, content));
}

// Flips the lowest and then the highest bit of each byte, one change per attempt, over the whole
// file. No position may be ignored by the reader, whether it lies in the magic, the salt, the IV
// or the encrypted part.
TEST(PremiumPack, EveryChangedByteFailsTheTag) {
  for (bool compress : {false, true}) {
    const std::string good =
        premium::SealPack(InfoRecord("Quilmora", "mu.example.net", 43120), compress, kSalt, kIv);
    std::string content;
    // Proves the untouched pack opens, so the refusals below come from the flipped bit. It also
    // fills content, so the first refusal has something to clear.
    ASSERT_TRUE(OpenPremiumPackBytes(good, content));
    for (std::size_t at = 0; at < good.size(); ++at) {
      for (unsigned char flip : {0x01, 0x80}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ flip);
        EXPECT_FALSE(OpenPremiumPackBytes(bad, content)) << at;
        EXPECT_TRUE(content.empty());
      }
    }
  }
}

// Seals plaintexts that are wrong inside but carry a correct tag. The cryptography accepts them,
// so each refusal has to come from the checks on the inner header and the payload.
TEST(PremiumPack, RejectsBadInnerFieldsUnderAGoodTag) {
  const std::string record = InfoRecord("S", "h", 5);
  const std::string packed = Lznt1Compress(record);
  struct Case {
    const char* label;
    std::string plaintext;
  };
  // Each row breaks one rule. Seven bytes are one short of the 8-byte header, 268435457 is 2^28 +
  // 1, and the stated sizes miss the real record by one byte in either direction, both for a plain
  // and for a compressed payload.
  const Case cases[] = {
      {"shorter than its header", std::string(7, '\0')},
      {"content size 0", Plaintext(0, 0, "")},
      {"content size above the limit", Plaintext(0, 268435457u, record)},
      {"payload longer than the content size",
       Plaintext(0, static_cast<std::uint32_t>(record.size() - 1), record)},
      {"payload shorter than the content size",
       Plaintext(0, static_cast<std::uint32_t>(record.size() + 1), record)},
      {"compressed but empty", Plaintext(1, 10, "")},
      {"decompresses to less", Plaintext(1, static_cast<std::uint32_t>(record.size() + 1), packed)},
      {"decompresses to more", Plaintext(1, static_cast<std::uint32_t>(record.size() - 1), packed)},
      {"not LZNT1", Plaintext(1, 100, std::string(40, '\xff'))},
  };
  for (const auto& c : cases) {
    const std::string file = premium::SealPlaintext(c.plaintext, kSalt, kIv);
    // An empty result would mean sealing itself failed, and the refusal below would then prove
    // nothing about the inner fields.
    ASSERT_FALSE(file.empty()) << c.label;
    std::string content;
    EXPECT_FALSE(OpenPremiumPackBytes(file, content)) << c.label;
  }
  // The same layouts with the right sizes do open.
  std::string content;
  EXPECT_TRUE(OpenPremiumPackBytes(
      premium::SealPlaintext(Plaintext(0, static_cast<std::uint32_t>(record.size()), record), kSalt, kIv),
      content));
  EXPECT_TRUE(OpenPremiumPackBytes(
      premium::SealPlaintext(Plaintext(1, static_cast<std::uint32_t>(record.size()), packed), kSalt, kIv),
      content));
  EXPECT_TRUE(content == record);
  // Bits other than bit 0 of the flags change nothing.
  EXPECT_TRUE(OpenPremiumPackBytes(
      premium::SealPlaintext(Plaintext(0xfe, static_cast<std::uint32_t>(record.size()), record), kSalt, kIv),
      content));
}

// Records of other types are stepped over by their length, and the first type 1 record decides the
// result. A service host counts as present only with both a non-empty host and a port other than
// 0; the fields are still reported as stored when one of them is lacking.
TEST(PremiumInfo, TakesTheFirstTypeOneRecord) {
  struct Case {
    const char* label;
    std::string content;
    const char* name;
    const char* host;
    std::uint16_t port;
    bool hasHost;
  };
  // Has to outlive the table, because a row keeps the pointer from name32.c_str().
  const std::string name32(32, 'N');
  const Case cases[] = {
      {"type 2 first, then type 1", Record(2, "other") + InfoRecord("Second", "10.0.0.1", 44405), "Second",
       "10.0.0.1", 44405, true},
      {"a later type 1 is ignored", InfoRecord("First", "a", 1) + InfoRecord("Later", "b", 2), "First", "a",
       1, true},
      {"32-byte name without a zero", InfoRecord(name32, "h", 9), name32.c_str(), "h", 9, true},
      {"port 0", InfoRecord("Zero", "host.example", 0), "Zero", "host.example", 0, false},
      {"no host", InfoRecord("NoHost", "", 44405), "NoHost", "", 44405, false},
      {"longer record", Record(1, premium::MakeInfoRecord(1, "Long", "h", 3) + "tail"), "Long", "h", 3, true},
  };
  for (const auto& c : cases) {
    const PremiumInfo info = PremiumInfoFromContent(c.content);
    EXPECT_EQ(info.serverName, c.name) << c.label;
    EXPECT_EQ(info.serviceHost, c.host) << c.label;
    EXPECT_EQ(info.servicePort, c.port) << c.label;
    EXPECT_EQ(info.hasServiceHost, c.hasHost) << c.label;
  }
}

// Bad content gives the empty record, not an error or a partly filled one. A type 1 record that is
// too short ends the search, so a valid one behind it is not used as a fallback.
TEST(PremiumInfo, GivesTheEmptyRecordWhenThereIsNoUsableOne) {
  // Cut to 67 bytes before Record adds the header, so the stated length is true and only the
  // record's own size is at fault.
  const std::string short67 = Record(1, premium::MakeInfoRecord(1, "Short", "h", 1).substr(0, 67));
  // The length 0xffffffff guards the bounds check against wrapping: added to the 8 header bytes in
  // 32 bits it gives 7, which would look like a position inside the content and let the reading go
  // on.
  const std::pair<const char*, std::string> cases[] = {
      {"67-byte type 1 before a valid one", short67 + InfoRecord("Valid", "h", 1)},
      {"only other types", Record(2, "x") + Record(3, "")},
      {"length past the end", Le32(1) + Le32(1000) + premium::MakeInfoRecord(1, "Cut", "h", 1)},
      {"a header cut short", Record(2, "x") + "\x01\0\0"},
      {"skipped length past the end", Le32(2) + Le32(0xffffffffu) + InfoRecord("Hidden", "h", 1)},
      {"nothing", ""},
  };
  for (const auto& [label, content] : cases) ExpectEmpty(PremiumInfoFromContent(content), label);

  // Through a real file too, and for a pack that cannot be opened.
  TempFolder dir("premium");
  // The pack itself is sound and opens, so the empty result comes from the record in it; the next
  // check gets the same result from a file that does not exist.
  ExpectEmpty(ReadPremiumInfo(dir.Write("short.premium", premium::SealPack(short67, true, kSalt, kIv))),
              "file");
  ExpectEmpty(ReadPremiumInfo(dir.Path("none.premium")), "missing");
}

#ifdef QLM_PREMIUM_TOOL
// Runs the real tool through the shell and reads its output with the launcher's code, so the two
// must agree on the format. The second pass writes over the first pack, which is why a failed make
// has to stop the test before an older file is read.
TEST(PremiumTool, MakesPacksTheLauncherReads) {
  TempFolder dir("premium");
  for (const char* extra : {"", " --compress"}) {
    const std::string out = dir.Path("main.premium");
    const std::string make = std::string("'") + QLM_PREMIUM_TOOL +
                             "' make --server-name 'Quilmora Test' --host 192.0.2.7 --port 44405" + extra +
                             " '" + out + "' > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const PremiumInfo info = ReadPremiumInfo(out);
    EXPECT_EQ(info.serverName, "Quilmora Test");
    EXPECT_EQ(info.serviceHost, "192.0.2.7");
    EXPECT_EQ(info.servicePort, 44405);
    EXPECT_TRUE(info.hasServiceHost);
    const std::string show = std::string("'") + QLM_PREMIUM_TOOL + "' show '" + out + "' > /dev/null";
    EXPECT_EQ(std::system(show.c_str()), 0);
  }
  // The name is 33 bytes, one more than the longest name a record is shown to hold. The tool must
  // report failure and leave no output file behind.
  const std::string tooLong = std::string("'") + QLM_PREMIUM_TOOL + "' make --server-name " +
                              std::string(33, 'x') + " --host h --port 1 '" + dir.Path("x.premium") +
                              "' 2> /dev/null";
  EXPECT_NE(std::system(tooLong.c_str()), 0);
  EXPECT_FALSE(FileExists(dir.Path("x.premium")));
  // 200 bytes pass the size rules, since 200 - 72 = 128 is a multiple of 16, so it is the wrong
  // magic that has to be noticed.
  const std::string showBad = std::string("'") + QLM_PREMIUM_TOOL + "' show '" +
                              dir.Write("bad", std::string(200, 'x')) + "' 2> /dev/null";
  EXPECT_NE(std::system(showBad.c_str()), 0);
}
#endif

}  // namespace
}  // namespace qlm
