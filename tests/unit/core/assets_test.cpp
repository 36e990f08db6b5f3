/*
 * Checks the asset store, which serves files from a pak and lets loose files in a folder replace
 * them. Helpers build paks byte by byte, well formed or broken, and the tests hand them to the
 * directory parser or load them into a store. Later tests use the pak embedded in the test
 * executable and look at when its bytes may be viewed without a copy. Each store test has its own
 * temporary folder, so loose files from one cannot change another.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/resource.h"
#include "unit/support/temp_folder.h"

namespace {

// A directory record as it will be written. Nothing checks size and offset against the data, which
// is how a test describes an entry that points outside the pak.
struct RawEntry {
  std::string name;
  std::uint32_t size;
  std::uint32_t offset;
};

// Low byte first, as the directory's name lengths are stored: 0x0102 becomes 02 01.
void PutU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

// Also low byte first; sizes, offsets and the entry count use it.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A pak written field by field, so that tests can describe broken ones too.
std::string RawPak(const std::vector<RawEntry>& entries, const std::string& data, std::uint32_t count) {
  // Seven bytes of magic and a four-byte count make the 11-byte header. The count is a separate
  // argument so that it can disagree with the entries that follow.
  std::string pak = "REZOZ01";
  PutU32(pak, count);
  for (const RawEntry& e : entries) {
    PutU16(pak, static_cast<std::uint16_t>(e.name.size()));
    pak += e.name;
    PutU32(pak, e.size);
    PutU32(pak, e.offset);
  }
  return pak + data;
}

// The header takes 11 bytes, and each entry a 2-byte name length, the name and 8 bytes for size
// and offset. For the single name "a" that is 11 + 2 + 1 + 8 = 22.
std::uint32_t DirectorySize(const std::vector<std::string>& names) {
  std::uint32_t size = 11;
  for (const std::string& n : names) size += static_cast<std::uint32_t>(2 + n.size() + 8);
  return size;
}

// A well-formed pak of these files in the given order, data back to back after the directory.
std::string GoodPak(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  // Offsets count from the start of the pak, not from the end of the directory, so the first file
  // begins at the directory's size. The names have to be known before any offset can be given.
  std::uint32_t offset = DirectorySize(names);
  std::vector<RawEntry> entries;
  std::string data;
  for (const auto& f : files) {
    entries.push_back({f.first, static_cast<std::uint32_t>(f.second.size()), offset});
    offset += static_cast<std::uint32_t>(f.second.size());
    data += f.second;
  }
  return RawPak(entries, data, static_cast<std::uint32_t>(entries.size()));
}

// A store whose loose files live in a fresh folder of its own.
class AssetsTest : public ::testing::Test {
 protected:
  void Loose(const std::string& relative, const std::string& bytes) { folder_.Write(relative, bytes); }
  // folder_ must stay above root_, which refers to the path held inside it.
  qlm::test::TempFolder folder_{"assets"};
  const std::string& root_ = folder_.path();
};

TEST(AssetsNormaliseTest, OnlySeparatorsAndLeadingDotSlashAndSlashesChange) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ui/launcher.rml", "ui/launcher.rml"},
      {"./ui\\launcher.rml", "ui/launcher.rml"},
      {"/ui/launcher.rml", "ui/launcher.rml"},
      {"\\\\ui\\launcher.rml", "ui/launcher.rml"},
      {"./././/a", "a"},
      // The "./" pairs go first, then the slashes; what is left is not looked at again.
      {"/./a", "./a"},
      {"./", ""},
      {".", "."},
      {"", ""},
      {"a/./b/../c", "a/./b/../c"},
      {"../ui/x", "../ui/x"},
      {"UI/Launcher.RML", "UI/Launcher.RML"},
      {"ui/", "ui/"},
  };
  for (const auto& c : cases) EXPECT_EQ(qlm::Assets::Normalise(c.in), c.out) << "input: " << c.in;
}

TEST(AssetsParseTest, AcceptsExactlyTheWellFormedDirectories) {
  const std::string header0 = RawPak({}, "", 0);
  // With one entry named "a" the data begins at byte 22, the base for the boundary cases below.
  const std::uint32_t one = DirectorySize({"a"});
  // With 3 bytes of data the pak ends at 25: size 3 at offset 22 just fits, size 4 does not. In
  // the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like a valid end, so
  // the sum needs a wider type or a subtraction. The cut at 11 + 2 + 6 + 7 = 26 bytes leaves the
  // record one byte short of complete.
  const struct {
    const char* what;
    std::string pak;
    bool ok;
    std::size_t entries;
  } cases[] = {
      {"header only, count 0 (11 bytes)", header0, true, 0},
      {"10 bytes", header0.substr(0, 10), false, 0},
      {"empty", "", false, 0},
      {"wrong magic", "REZOZ02" + header0.substr(7), false, 0},
      {"count 0 with trailing bytes", header0 + "junk", true, 0},
      {"count 1, no directory", header0.substr(0, 7) + std::string("\x01\0\0\0", 4), false, 0},
      {"entry ends exactly at the end", RawPak({{"a", 3, one}}, "xyz", 1), true, 1},
      {"entry one byte past the end", RawPak({{"a", 4, one}}, "xyz", 1), false, 0},
      {"empty entry at the very end", RawPak({{"a", 0, one}}, "", 1), true, 1},
      {"offset plus size wraps 32 bits", RawPak({{"a", 0x20, 0xFFFFFFF0u}}, std::string(0x20, 'x'), 1), false,
       0},
      {"count larger than the directory", RawPak({{"a", 0, one}}, "", 2), false, 0},
      {"name cut short", RawPak({{"abcdef", 0, 0}}, "", 1).substr(0, 11 + 2 + 6 + 7), false, 0},
      {"only one byte of a name length", header0.substr(0, 7) + std::string("\x01\0\0\0\x01", 5), false, 0},
      // Layout is not checked: data inside the directory and overlapping entries are fine.
      {"entries overlapping the directory", RawPak({{"a", 5, 0}, {"b", 5, 3}}, "", 2), true, 2},
  };
  for (const auto& c : cases) {
    std::vector<qlm::Assets::Entry> entries;
    std::string error;
    // The result, the entry count and the error text must agree: a refused pak gives no entries
    // and some text, an accepted one leaves the text empty.
    EXPECT_EQ(qlm::Assets::ParseDirectory(c.pak, entries, &error), c.ok) << c.what;
    EXPECT_EQ(entries.size(), c.entries) << c.what;
    EXPECT_EQ(error.empty(), c.ok) << c.what << ": " << error;
  }
}

TEST(AssetsParseTest, ReadsFieldsSizeBeforeOffsetAndNormalisesNames) {
  // Multi-byte values tell little-endian order and the field order apart.
  const std::string pak =
      RawPak({{".\\ui\\launcher.rml", 2, 0x0140}, {"/b", 0x0102, 0x0010}}, std::string(0x0200, '\0'), 2);
  // 0x0140 is stored as 40 01, so reading it high byte first would give 0x4001. The second entry's
  // size and offset differ, so swapping the two fields would show as well.
  std::vector<qlm::Assets::Entry> entries;
  // The error argument is left out here; callers that need no reason may omit it.
  ASSERT_TRUE(qlm::Assets::ParseDirectory(pak, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "ui/launcher.rml");
  EXPECT_EQ(entries[0].size, 2u);
  EXPECT_EQ(entries[0].offset, 0x0140u);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_EQ(entries[1].size, 0x0102u);
  EXPECT_EQ(entries[1].offset, 0x0010u);
}

// Lookups clean a path the same way as the directory's names, and then compare it exactly. Doubled
// slashes inside, a trailing space, another case or a ".." step therefore miss.
TEST_F(AssetsTest, PathsAreNormalisedButNotResolvedOrCaseFolded) {
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"ui/launcher.rml", "<rml/>"}})));
  const struct {
    const char* path;
    bool found;
  } cases[] = {
      {"ui/launcher.rml", true},    {"./ui\\launcher.rml", true}, {"/ui/launcher.rml", true},
      {"\\ui\\launcher.rml", true}, {"UI/launcher.rml", false},   {"ui/../ui/launcher.rml", false},
      {"ui//launcher.rml", false},  {"ui/launcher.rml ", false},  {"", false},
  };
  for (const auto& c : cases) {
    // The old content shows that a failed read empties the output instead of leaving what was
    // there.
    std::string bytes = "stale";
    EXPECT_EQ(store.Exists(c.path), c.found) << c.path;
    EXPECT_EQ(store.ReadFile(c.path, bytes), c.found) << c.path;
    EXPECT_EQ(bytes, c.found ? "<rml/>" : "") << c.path;
  }
}

// Both "a.txt" and "./a.txt" normalise to one name, so the pak holds a duplicate although its
// stored names differ.
TEST_F(AssetsTest, FirstEntryOfADuplicatedNameWins) {
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"a.txt", "first"}, {"./a.txt", "second"}, {"b", ""}})));
  std::string bytes;
  ASSERT_TRUE(store.ReadFile("a.txt", bytes));
  EXPECT_EQ(bytes, "first");
  // An entry of zero length counts as found: the read succeeds and replaces "first" with nothing.
  ASSERT_TRUE(store.ReadFile("b", bytes));
  EXPECT_EQ(bytes, "");
}

// The loose folder is asked before the pak, and Exists and ReadFile have to agree on the outcome.
// A loose file needs no entry in the pak to be served.
TEST_F(AssetsTest, LooseFileTakesPrecedenceOverThePakEntry) {
  Loose("ui/launcher.rcss", "body { color: red; }");
  Loose("assets/empty.json", "");
  Loose("loose-only.txt", "only here");
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"ui/launcher.rcss", "packed style"},
                                            {"ui/launcher.rml", "packed doc"},
                                            {"assets/empty.json", "{}"}})));

  const struct {
    const char* path;
    const char* bytes;
  } cases[] = {
      {"ui/launcher.rcss", "body { color: red; }"},
      {"./ui\\launcher.rcss", "body { color: red; }"},
      {"ui/launcher.rml", "packed doc"},
      {"assets/empty.json", ""},  // an empty loose file still replaces the entry
      {"loose-only.txt", "only here"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_TRUE(store.Exists(c.path)) << c.path;
    ASSERT_TRUE(store.ReadFile(c.path, bytes)) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
  std::string bytes;
  EXPECT_FALSE(store.Exists("missing.txt"));
  EXPECT_FALSE(store.ReadFile("missing.txt", bytes));
}

// A path that exists on disk as a folder must not hide the packed entry, and a folder with no
// entry behind it counts as missing.
TEST_F(AssetsTest, AFolderOfTheSameNameIsNotALooseFile) {
  ASSERT_TRUE(
      qlm::CreateDirectories(root_ + qlm::PathSeparator() + "ui" + qlm::PathSeparator() + "launcher.rml"));
  ASSERT_TRUE(qlm::CreateDirectories(root_ + qlm::PathSeparator() + "fonts"));
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"ui/launcher.rml", "packed doc"}})));
  std::string bytes;
  ASSERT_TRUE(store.ReadFile("ui/launcher.rml", bytes));
  EXPECT_EQ(bytes, "packed doc");
  EXPECT_FALSE(store.Exists("fonts"));
  EXPECT_FALSE(store.ReadFile("fonts", bytes));
}

// Loading a bad pak removes the previous good one too, so old.txt is gone afterwards, while loose
// files do not depend on any pak.
TEST_F(AssetsTest, RejectedPakIsDiscardedWhole) {
  Loose("assets/loose.txt", "still served");
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"old.txt", "old"}})));

  // The first entry is fine; the last one points one byte past the end.
  const std::uint32_t dir = DirectorySize({"ui/launcher.rml", "ui/launcher.rcss"});
  const std::string broken =
      RawPak({{"ui/launcher.rml", 3, dir}, {"ui/launcher.rcss", 3, dir + 3}}, "docsty", 2).substr(0, dir + 5);
  EXPECT_FALSE(store.LoadFromMemory(broken));
  EXPECT_TRUE(store.Directory().empty());
  EXPECT_EQ(store.PakSize(), 0u);

  std::string bytes;
  EXPECT_FALSE(store.Exists("ui/launcher.rml"));
  EXPECT_FALSE(store.ReadFile("ui/launcher.rml", bytes));
  EXPECT_FALSE(store.ReadFile("old.txt", bytes));
  ASSERT_TRUE(store.ReadFile("assets/loose.txt", bytes));
  EXPECT_EQ(bytes, "still served");
}

// ReadText removes one leading EF BB BF and nothing more, so a second mark stays in the text.
// ReadFile returns the same entry with its bytes untouched.
TEST_F(AssetsTest, ReadTextDropsOnlyAByteOrderMarkBeforeContent) {
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"mark only", "\xEF\xBB\xBF", ""},
      {"two bytes of a mark", "\xEF\xBB", "\xEF\xBB"},
      {"mark and text", "\xEF\xBB\xBF{}", "{}"},
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"mark not at the start", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
      {"plain", "{\"k\":1}", "{\"k\":1}"},
      {"empty", "", ""},
  };
  std::vector<std::pair<std::string, std::string>> files;
  // Files are named by their index, so files[i] belongs to cases[i] in the loop below.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    files.push_back({"t" + std::to_string(i), cases[i].bytes});
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak(files)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string text, bytes;
    ASSERT_TRUE(store.ReadText(files[i].first, text)) << cases[i].what;
    EXPECT_EQ(text, cases[i].text) << cases[i].what;
    ASSERT_TRUE(store.ReadFile(files[i].first, bytes)) << cases[i].what;
    EXPECT_EQ(bytes, cases[i].bytes) << cases[i].what;
  }
  std::string text;
  EXPECT_FALSE(store.ReadText("missing", text));
}

// The store's pak size must equal the size of the resource found directly, which shows the whole
// resource was taken.
TEST_F(AssetsTest, LoadFromResourceReadsTheEmbeddedPak) {
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromResource("ASSETS_PAK"));
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(qlm::FindEmbeddedResource("ASSETS_PAK", data, size));
  EXPECT_EQ(store.PakSize(), size);

  std::string bytes;
  ASSERT_TRUE(store.ReadFile("ui/launcher.rml", bytes));
  EXPECT_EQ(bytes, "embedded document\n");
  // The same entry is read both ways: as a file it still begins with the mark, as text it does
  // not.
  ASSERT_TRUE(store.ReadFile("assets/lang/bom.json", bytes));
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  ASSERT_TRUE(store.ReadText("assets/lang/bom.json", bytes));
  EXPECT_EQ(bytes, "{\"k\":\"v\"}");

  // A second load parses anew, ending with the same directory.
  const std::size_t entries = store.Directory().size();
  ASSERT_TRUE(store.LoadFromResource("ASSETS_PAK"));
  EXPECT_EQ(store.Directory().size(), entries);
}

// A view needs two things: the pak must be the embedded resource, and no loose file may have the
// same name. Callers have to be ready for a refusal and fall back to ReadFile.
TEST_F(AssetsTest, EmbeddedEntriesAreServedInPlaceUnlessALooseFileReplacesThem) {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(qlm::FindEmbeddedResource("ASSETS_PAK", data, size));
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromResource("ASSETS_PAK"));

  // The view lies inside the executable's own bytes: nothing was copied.
  std::string_view view;
  // Views accept the same loose spelling of paths as the other lookups.
  ASSERT_TRUE(store.ViewEmbedded(".\\ui\\launcher.rml", view));
  EXPECT_EQ(view, "embedded document\n");
  const auto* begin = reinterpret_cast<const char*>(data);
  EXPECT_GE(view.data(), begin);
  EXPECT_LE(view.data() + view.size(), begin + size);
  std::string_view missing;
  EXPECT_FALSE(store.ViewEmbedded("ui/missing.rml", missing));

  // The file is written after the store was loaded, yet it takes effect at once, so loose files
  // are looked for at the time of the call.
  Loose("ui/launcher.rml", "loose document");
  EXPECT_FALSE(store.ViewEmbedded("ui/launcher.rml", view));
  std::string bytes;
  ASSERT_TRUE(store.ReadFile("ui/launcher.rml", bytes));
  EXPECT_EQ(bytes, "loose document");

  // A pak given as bytes can be replaced, so its entries are never handed out in place.
  qlm::Assets copied(root_);
  ASSERT_TRUE(copied.LoadFromMemory(GoodPak({{"kept.txt", "kept"}})));
  EXPECT_FALSE(copied.ViewEmbedded("kept.txt", view));
  // Loading from memory into the same store replaces the embedded pak. The name exists in both,
  // but views are refused from then on and ReadFile returns the new bytes.
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"assets/lang/bom.json", "{}"}})));
  EXPECT_FALSE(store.ViewEmbedded("assets/lang/bom.json", view));
  ASSERT_TRUE(store.ReadFile("assets/lang/bom.json", bytes));
  EXPECT_EQ(bytes, "{}");
}

// Unlike a pak that is found and then rejected, a resource that cannot be found leaves the loaded
// pak in use. Size, directory and content are all compared with those from before.
TEST_F(AssetsTest, MissingResourceLeavesTheStoreAsItWas) {
  qlm::Assets store(root_);
  ASSERT_TRUE(store.LoadFromMemory(GoodPak({{"kept.txt", "kept"}})));
  const std::size_t pakSize = store.PakSize();
  EXPECT_FALSE(store.LoadFromResource("NO_SUCH_PAK"));
  EXPECT_FALSE(store.LoadFromResource(""));
  EXPECT_EQ(store.PakSize(), pakSize);
  ASSERT_EQ(store.Directory().size(), 1u);
  std::string bytes;
  ASSERT_TRUE(store.ReadFile("kept.txt", bytes));
  EXPECT_EQ(bytes, "kept");
}

// Comparing addresses proves that both calls return the same object and not two equal stores.
TEST(AssetsInstanceTest, IsOneStoreForTheProcess) {
  qlm::Assets* first = &qlm::Assets::Instance();
  EXPECT_EQ(first, &qlm::Assets::Instance());
}

}  // namespace
