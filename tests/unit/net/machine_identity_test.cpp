#include "net/machine_identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/identity.h"

#if !defined(_WIN32)
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "platform/fs.h"
#include "unit/support/temp_folder.h"
#endif

namespace {

// True when text matches the pattern, where 'H' stands for an upper-case hexadecimal digit
// and 'A' for an upper-case letter; other pattern characters match themselves.
bool Matches(const std::string& text, const std::string& pattern) {
  // Equal lengths keep pattern[i] in range below and rule out a match on a mere prefix.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    const bool letter = c >= 'A' && c <= 'Z';
    // 'H' and 'A' are always classes here, so a pattern cannot ask for those two letters
    // literally. Lower-case hex digits fail, which pins the upper-case output.
    if (pattern[i] == 'H' ? !hex : pattern[i] == 'A' ? !letter : c != pattern[i]) return false;
  }
  return true;
}

// Zero masks leave the folded words visible as they are. The four different small masks show that
// each group gets its own mask and not a neighbour's.
constexpr std::uint32_t kNoMasks[4] = {0, 0, 0, 0};
constexpr std::uint32_t kSmallMasks[4] = {1, 2, 3, 4};

TEST(IdentityTest, HwidFoldsTheFirst32BytesOfTheSerial) {
  struct Case {
    std::string serial;
    const std::uint32_t (&masks)[4];
    const char* hwid;
  };
  // Group i is w[i] ^ w[i + 4] ^ masks[i], with words read little-endian. In the 20-character row
  // w0 is "0123" = 0x33323130 and w4 is "GHIJ" = 0x4A494847; their XOR is 0x797B7977, and mask 1
  // makes it 797B7976.
  const Case cases[] = {
      // "ABCD" is the word 0x44434241 (little-endian); the rest is the zero padding.
      {"ABCD", kNoMasks, "44434241-00000000-00000000-00000000"},
      {"", kSmallMasks, "00000001-00000002-00000003-00000004"},
      // 20 characters: w4 holds "GHIJ", w5..w7 are zero, so groups 2 to 4 are w1..w3 ^ mask.
      {"0123456789ABCDEFGHIJ", kSmallMasks, "797B7976-37363536-4241393B-46454447"},
      // Spaces are part of the serial as the disk reports it.
      {" ABC", kNoMasks, "43424120-00000000-00000000-00000000"},
      // w0 ^ w4 with equal words cancels out.
      {"WXYZ0000WXYZ0000WXYZ0000WXYZ0000", kNoMasks, "00000000-00000000-00000000-00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(qlm::FoldHwid(c.serial, c.masks), c.hwid) << c.serial;

  // Only the first 32 bytes count.
  const std::string base(32, 'S');
  EXPECT_EQ(qlm::FoldHwid(base + "tail one"), qlm::FoldHwid(base + "another tail"));
  // Padding is zero bytes, not spaces, so a trailing space changes byte 3 from 0x00 to 0x20 and
  // with it the first group.
  EXPECT_NE(qlm::FoldHwid("ABC"), qlm::FoldHwid("ABC "));
}

TEST(IdentityTest, ProfileMasksApplyToTheEmptySerial) {
  // Four groups of 8 digits, three dashes and the NUL take 36 bytes.
  char expected[40];
  std::snprintf(expected, sizeof expected, "%08lX-%08lX-%08lX-%08lX",
                static_cast<unsigned long>(qlm::profile::kHwidMasks[0]),
                static_cast<unsigned long>(qlm::profile::kHwidMasks[1]),
                static_cast<unsigned long>(qlm::profile::kHwidMasks[2]),
                static_cast<unsigned long>(qlm::profile::kHwidMasks[3]));
  // With an empty serial the eight words are zero, so the one-argument form must print the
  // profile's masks themselves.
  EXPECT_EQ(qlm::FoldHwid(""), expected);
}

TEST(IdentityTest, CpuidIsEdxThenEax) {
  EXPECT_EQ(qlm::FormatCpuid(0x178BFBFF, 0x00A20F12), "178BFBFF00A20F12");
  // Both halves are padded to 8 digits, so the result stays 16 characters long even for small
  // values.
  EXPECT_EQ(qlm::FormatCpuid(0, 0), "0000000000000000");
  EXPECT_EQ(qlm::FormatCpuid(0xFFFFFFFF, 1), "FFFFFFFF00000001");
}

TEST(IdentityTest, MachineValuesHaveTheirFormsAndNeverChange) {
  const std::string hwid = qlm::MachineHwid();
  const std::string cpuid = qlm::MachineCpuid();
  EXPECT_TRUE(Matches(hwid, "HHHHHHHH-HHHHHHHH-HHHHHHHH-HHHHHHHH")) << hwid;
  EXPECT_TRUE(Matches(cpuid, "HHHHHHHHHHHHHHHH")) << cpuid;

  // The first readable disk of 0 to 4 decides, folded with the profile's masks; without one,
  // the machine's own value does, which no longer gives every such machine the same hwid.
  char serial[256] = {};
  bool read = false;
  // The loop ends at the first disk that answers, so serial then holds that disk's text and no
  // later read overwrites it.
  for (int disk = 0; disk < 5 && !read; ++disk) read = qlm::ReadDiskSerial(disk, serial, sizeof serial);
  if (read) {
    EXPECT_EQ(hwid, qlm::FoldHwid(serial));
  } else {
    const std::string machine = qlm::ReadMachineValue();
    EXPECT_FALSE(machine.empty()) << "neither a disk serial nor a machine value on this machine";
    // Folding an empty serial yields the bare masks, a value that would be shared by machines
    // without a readable disk.
    EXPECT_NE(hwid, qlm::FoldHwid(""));
  }
  // The tests of the Windows build compare this across wine prefixes.
  RecordProperty("hwid", hwid);
  const qlm::CpuidLeaf1 leaf = qlm::ReadCpuidLeaf1();
  EXPECT_EQ(cpuid, qlm::FormatCpuid(leaf.edx, leaf.eax));
  EXPECT_NE(leaf.eax, 0u);  // every x86 processor of this century has a signature

  std::vector<std::thread> threads;
  // Sized before the threads start: each thread assigns only its own element and the vector never
  // reallocates, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  std::vector<std::string> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = qlm::MachineHwid() + qlm::MachineCpuid(); });
  // The joins must come before seen is read, as they make the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, hwid + cpuid);
}

TEST(IdentityTest, CountryIsTwoUpperCaseLettersOrEmpty) {
  const std::string country = qlm::MachineCountry();
  // Empty is a valid answer, for example under the "C" locale, which names no territory.
  EXPECT_TRUE(country.empty() || Matches(country, "AA")) << country;
}

// Disk readers for HwidSource: which disk answers with which serial.
bool NoDisk(int, char*, std::size_t) {
  return false;
}
// Refuses disks 0 and 1, so the search has to go on past failures. The spaces around the serial
// show that it is passed on untrimmed.
bool Disk2Answers(int disk, char* buffer, std::size_t size) {
  if (disk != 2) return false;
  std::snprintf(buffer, size, "%s", " WD-2 ");
  return true;
}
// Success with an empty serial, which must be told apart from a disk that cannot be read.
bool EmptySerialOnDisk0(int disk, char* buffer, std::size_t) {
  buffer[0] = '\0';
  return disk == 0;
}
// Counts the calls of both machine value readers below; the table test sets it back to 0 before
// each row.
int machineAsked = 0;
std::string MachineGuid() {
  ++machineAsked;
  return "{6f1a2b3c-4d5e-6f70-8192-a3b4c5d6e7f8}";
}
std::string NoMachineValue() {
  ++machineAsked;
  return "";
}

TEST(IdentityTest, DiskSerialFirstThenTheMachineValue) {
  struct Case {
    const char* name;
    qlm::DiskSerialReader disk;
    qlm::MachineValueReader machine;
    // The text HwidSource should hand to the folding, not the finished hwid.
    std::string source;
    int machineAsked;
  };
  const Case cases[] = {
      // A serial, even an empty one, keeps the folding exactly as it was.
      {"disk 2", Disk2Answers, MachineGuid, " WD-2 ", 0},
      {"empty serial", EmptySerialOnDisk0, MachineGuid, "", 0},
      // The GUID's 32 digits, so every one of them reaches the folded words.
      {"no disk", NoDisk, MachineGuid, "6f1a2b3c4d5e6f708192a3b4c5d6e7f8", 1},
      {"nothing at all", NoDisk, NoMachineValue, "", 1},
  };
  for (const Case& c : cases) {
    machineAsked = 0;
    EXPECT_EQ(qlm::HwidSource(c.disk, c.machine), c.source) << c.name;
    // An expected count of 0 proves that the machine value is not even asked for once a disk has
    // answered.
    EXPECT_EQ(machineAsked, c.machineAsked) << c.name;
  }
  // Two machines that differ only in the GUID's last digits still get different hwids.
  EXPECT_NE(qlm::FoldHwid("6f1a2b3c4d5e6f708192a3b4c5d6e7f8"),
            qlm::FoldHwid("6f1a2b3c4d5e6f708192a3b4c5d6e7f9"));
}

// A storage device descriptor of size bytes with the serial offset at byte 24.
std::vector<std::uint8_t> Descriptor(std::size_t size, std::uint32_t offset, const std::string& text) {
  std::vector<std::uint8_t> d(size, 0);
  // Stored little-endian: an offset of 40 becomes the bytes 28 00 00 00 in hexadecimal.
  for (int i = 0; i < 4; ++i) d[24 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  for (std::size_t i = 0; i < text.size() && offset + i < size; ++i)
    d[offset + i] = static_cast<std::uint8_t>(text[i]);
  return d;
}

TEST(IdentityTest, SerialFromDeviceDescriptorFollowsTheOffset) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> descriptor;
    std::size_t bufferSize;
    bool ok;
    std::string serial;
  };
  // 48 bytes less the offset 40 leaves room for exactly the 8 characters and no zero after them,
  // so the parser must stop at the descriptor's size.
  std::vector<std::uint8_t> unterminated = Descriptor(48, 40, "ABCDEFGH");  // text runs to the end
  // An offset of 0 means that there is no serial, while a valid offset to an empty text is a
  // success. The 8-character serial needs 9 bytes with its NUL, so a buffer of 8 is refused and
  // not filled with a shortened text. 27 bytes end one short of the offset field.
  const Case cases[] = {
      {"plain", Descriptor(64, 40, "S3Z9NB0K"), 256, true, "S3Z9NB0K"},
      {"spaces kept", Descriptor(64, 40, "   WD-1 "), 256, true, "   WD-1 "},
      {"empty text", Descriptor(64, 40, ""), 256, true, ""},
      {"offset 0", Descriptor(64, 0, "X"), 256, false, ""},
      {"offset at the end", Descriptor(64, 64, ""), 256, false, ""},
      {"offset beyond", Descriptor(64, 0x7fffffff, ""), 256, false, ""},
      {"unterminated", unterminated, 256, true, "ABCDEFGH"},
      {"exactly fits", Descriptor(64, 40, "ABCDEFGH"), 9, true, "ABCDEFGH"},
      {"one too long", Descriptor(64, 40, "ABCDEFGH"), 8, false, ""},
      {"too small for the offset", std::vector<std::uint8_t>(27, 0), 256, false, ""},
  };
  for (const Case& c : cases) {
    char buffer[256];
    // Filled with '#' so that a missing NUL shows up in the comparison and is not hidden by zeros
    // that were already there.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(qlm::SerialFromDeviceDescriptor(c.descriptor.data(), c.descriptor.size(), buffer, c.bufferSize),
              c.ok)
        << c.name;
    if (c.ok) {
      EXPECT_EQ(std::string(buffer), c.serial) << c.name;
    }
  }
}

TEST(IdentityTest, TerritoryOfLocaleNames) {
  // The territory is what follows the underscore up to '.', '@' or the end, and it counts only
  // when it is exactly two letters. Lower case is raised ("en_us" gives "US"), three letters or a
  // digit give nothing, and the language part may be missing ("_AT").
  const std::pair<const char*, const char*> cases[] = {
      {"de_AT.UTF-8", "AT"},
      {"en_us", "US"},
      {"sr_RS@latin", "RS"},
      {"pt_BR", "BR"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"de", ""},
      {"", ""},
      {"en_USA.UTF-8", ""},
      {"de_A1", ""},
      {"_AT", "AT"},
      {"en_.UTF-8", ""},
      {"ca_ES@valencia", "ES"},
  };
  for (const auto& [locale, territory] : cases)
    EXPECT_EQ(qlm::TerritoryOfLocale(locale), territory) << locale;
}

#if !defined(_WIN32)

// Environment changes are undone, so later tests see the runner's locale.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    // The value is copied because a later setenv may invalidate the pointer from getenv. had_
    // keeps a variable that was set but empty apart from one that was not set.
    if (const char* v = std::getenv(name)) saved_ = v, had_ = true;
  }
  ~ScopedEnv() { had_ ? ::setenv(name_, saved_.c_str(), 1) : ::unsetenv(name_); }
  // A null value removes the variable, which is how the table below expresses "not set".
  void Set(const char* value) { value ? ::setenv(name_, value, 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST(IdentityTest, LinuxCountryFollowsTheLocaleVariablesInOrder) {
  // Declared outside the loop, so the runner's values come back once, after the last row or an
  // early exit.
  ScopedEnv all("LC_ALL"), messages("LC_MESSAGES"), lang("LANG");
  struct Case {
    const char *all, *messages, *lang, *country;
  };
  // LC_ALL goes before LC_MESSAGES and that before LANG. An empty variable is passed over like an
  // unset one, but "C" does decide: the fourth row yields no country although LANG names AT.
  const Case cases[] = {
      {nullptr, nullptr, "de_AT.UTF-8", "AT"},
      {nullptr, "fr_CA.UTF-8", "de_AT.UTF-8", "CA"},
      {"it_CH", "fr_CA", "de_AT", "CH"},
      {"C", nullptr, "de_AT.UTF-8", ""},
      {"", "", "es_MX", "MX"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // All three are set for every row, since values from the row before would otherwise still be
    // in place.
    all.Set(c.all);
    messages.Set(c.messages);
    lang.Set(c.lang);
    EXPECT_EQ(qlm::UserCountry(), c.country) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(IdentityTest, LinuxMachineValueIsTheFirstNonEmptyFileLine) {
  qlm::test::TempFolder folder{"machine-id"};
  const std::string dir = folder.path();
  // The temporary stream closes at the end of the statement, so the content is on disk before it
  // is read.
  std::ofstream(dir + "/blank") << "\n";
  std::ofstream(dir + "/systemd") << "3d1219c7c4c5404aaa1f6d2a48adfda4\n";
  // Spaces, the carriage return and the second line must not reach the result.
  std::ofstream(dir + "/padded") << "  abc123 \r\nsecond line\n";
  struct Case {
    std::vector<std::string> files;
    const char* value;
  };
  // A missing file and a blank one are both skipped in favour of the next path; when no path is
  // left the value is empty.
  const Case cases[] = {
      {{"systemd"}, "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {{"missing", "systemd"}, "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {{"blank", "padded"}, "abc123"},
      {{"missing", "blank"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (const std::string& name : c.files) paths.push_back(dir + "/" + name);
    EXPECT_EQ(qlm::MachineValueFromFiles(paths), c.value) << (c.files.empty() ? "none" : c.files[0]);
  }
}

// A fake sysfs block folder and udev database.
class IdentityDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qlm::CreateDirectories(root_ + "/block"));
    ASSERT_TRUE(qlm::CreateDirectories(root_ + "/udev"));
  }
  // A "device" entry under the disk's folder is what marks it as backed by hardware.
  void Disk(const std::string& name, bool physical) {
    ASSERT_TRUE(qlm::CreateDirectories(root_ + "/block/" + name + (physical ? "/device" : "")));
  }
  // ofstream creates no folders, so Disk has to be called before a file is put under that disk.
  // The content may hold NUL bytes, as the VPD page does.
  void File(const std::string& relative, const std::string& content) {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }
  bool Read(int index, std::string& serial, std::size_t size = 256) {
    std::vector<char> buffer(size, '#');
    const bool ok = qlm::ReadDiskSerialUnder(root_ + "/block", root_ + "/udev", index, buffer.data(), size);
    // Cleared on failure, so a test cannot mistake the serial of an earlier call for a new one.
    serial = ok ? std::string(buffer.data()) : std::string();
    return ok;
  }
  // Must stay declared before root_, which is initialised from it.
  qlm::test::TempFolder folder_{"disks"};
  const std::string& root_ = folder_.path();
};

TEST_F(IdentityDiskTest, PhysicalDisksWithASerialCountInNameOrder) {
  // Has a device folder and a serial and is still left out, so loop devices are not accepted on
  // that evidence alone.
  Disk("loop0", true);
  File("block/loop0/device/serial", "LOOPSERIAL\n");
  Disk("zram0", false);
  File("block/zram0/serial", "ZRAM\n");
  Disk("vdb", false);  // no backing device: virtual
  File("block/vdb/serial", "VIRTUAL\n");
  Disk("nvme0n1", true);
  // The device number leads to the udev record: "259:0" here names the file "b259:0" there.
  File("block/nvme0n1/dev", "259:0\n");
  File("udev/b259:0", "S:disk/by-id/x\nE:ID_MODEL=Disk\nE:ID_SERIAL_SHORT=NV-42 \nE:ID_TYPE=disk\n");
  Disk("sda", true);
  File("block/sda/device/serial", "  WD-WCC1 \n");
  // A disk without a serial takes up no index, so sdc follows directly after sda.
  Disk("sdb", true);  // reports nothing
  // The page holds NUL bytes, so its string needs the explicit length 10: 4 header bytes, the last
  // two giving the length 6, and then " Z9-88".
  Disk("sdc", true);
  // VPD page 0x80: header, then a 6-byte serial.
  File("block/sdc/device/vpd_pg80", std::string("\x00\x80\x00\x06 Z9-88", 10));
  Disk("vda", true);
  File("block/vda/serial", "overlayblk");

  // Trailing newlines are dropped but spaces stay. The order is that of the names: nvme0n1, sda,
  // sdc, vda.
  const char* expected[] = {"NV-42 ", "  WD-WCC1 ", " Z9-88", "overlayblk"};
  std::string serial;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(Read(i, serial)) << i;
    EXPECT_EQ(serial, expected[i]);
  }
  EXPECT_FALSE(Read(4, serial));
  EXPECT_FALSE(Read(-1, serial));
  // The serial and its NUL must fit.
  EXPECT_FALSE(Read(1, serial, 10));
  // Index 1 is sda, whose serial has 10 characters with its spaces, so 11 bytes are the smallest
  // buffer that works.
  EXPECT_TRUE(Read(1, serial, 11));
}

TEST_F(IdentityDiskTest, NoDisksMeansNoSerial) {
  std::string serial;
  EXPECT_FALSE(Read(0, serial));
  // A block folder that does not exist gives the same answer as an empty one. No serial is found,
  // so there is none to store in a buffer.
  EXPECT_FALSE(qlm::ReadDiskSerialUnder(root_ + "/missing", root_ + "/udev", 0, nullptr, 0));
}

#endif

}  // namespace
