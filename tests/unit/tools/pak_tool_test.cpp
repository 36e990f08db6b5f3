/*
 * Tests building, parsing and extracting pak files, first through the library and then, on POSIX
 * builds that define QLM_PAK_TOOL, through the command-line program. Most paks are built in memory
 * with BuildPak and read back with Assets::ParseDirectory, so that writer and reader check each
 * other. ExpectShippedLayout holds the byte layout that the round-trip tests share, and
 * PakWithName makes the hostile archives that the builder itself would refuse. Tests that touch
 * the disk work inside a temporary folder owned by the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/assets.h"
#include "platform/fs.h"
#include "platform/resource.h"
#include "tools/qlm-pak/pak_builder.h"
#include "unit/support/temp_folder.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

using qlm::pak::SourceFile;

const std::string kFixtures = std::string(QLM_SOURCE_DIR) + "/tests/fixtures/embedded";

// GoogleTest makes a new fixture object for each test, so each gets its own empty folder.
class PakTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return folder_.Path(relative); }
  void Write(const std::string& relative, const std::string& bytes) const { folder_.Write(relative, bytes); }
  // Must be declared before root_, which refers to the path inside it; members are initialised in
  // declaration order.
  qlm::test::TempFolder folder_{"pak"};
  const std::string& root_ = folder_.path();
};

// Every entry's bytes, taken straight from the pak by its directory.
std::string EntryBytes(const std::string& pak, const qlm::Assets::Entry& e) {
  // Offsets count from the start of the pak, not from the end of its directory.
  return pak.substr(e.offset, e.size);
}

// The shipped layout: sorted by bytes, first file right after the directory, no gaps, no tail.
void ExpectShippedLayout(const std::string& pak, const std::vector<qlm::Assets::Entry>& entries) {
  // The directory takes 11 bytes, plus 2 + name length + 8 for each entry. A pak with the single
  // file "a" therefore starts its data at 11 + 2 + 1 + 8 = 22.
  std::uint64_t expected = 11;
  for (const auto& e : entries) expected += 2 + e.name.size() + 8;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      // Strictly less, so duplicate names fail as well. std::string compares chars as unsigned
      // bytes, which is the order wanted here.
      EXPECT_LT(entries[i - 1].name, entries[i].name);
    }
    EXPECT_EQ(entries[i].offset, expected) << entries[i].name;
    expected += entries[i].size;
  }
  // After the last file the running offset must be the pak's length; anything more would be a
  // tail.
  EXPECT_EQ(expected, pak.size());
}

// A pak holding one entry under a name the builder would refuse: built with a harmless name of
// the same length, then renamed in place.
std::string PakWithName(const std::string& name, const std::string& bytes) {
  std::string pak, error;
  // The equal length keeps every offset and size in the directory valid after the rename. A name
  // of z's also sorts after "ok.txt", so the harmless entry comes first and would be on disk
  // already if an extractor wrote files before checking all names.
  const std::string placeholder(name.size(), 'z');
  EXPECT_TRUE(qlm::pak::BuildPak({{"ok.txt", "fine"}, {placeholder, bytes}}, pak, error)) << error;
  // The directory precedes the data, so the first match is the entry's name and not file content.
  pak.replace(pak.find(placeholder), name.size(), name);
  return pak;
}

// Packs the fixture folders, compares every entry with its source file, then compares the whole
// pak with the one embedded in this program.
TEST_F(PakTest, FixtureTreeRoundTripsAndMatchesTheEmbeddedPak) {
  std::vector<SourceFile> files;
  std::string error, pak;
  ASSERT_TRUE(qlm::pak::CollectFiles(kFixtures, {"ui", "assets"}, files, error)) << error;
  ASSERT_TRUE(qlm::pak::BuildPak(files, pak, error)) << error;

  std::vector<qlm::Assets::Entry> entries;
  ASSERT_TRUE(qlm::Assets::ParseDirectory(pak, entries, &error)) << error;
  ASSERT_EQ(entries.size(), files.size());
  ExpectShippedLayout(pak, entries);
  bool sawNested = false;
  for (const auto& e : entries) {
    std::string source;
    ASSERT_TRUE(qlm::ReadWholeFile(kFixtures + "/" + e.name, source)) << e.name;
    EXPECT_EQ(EntryBytes(pak, e), source) << e.name;
    // Guards the test itself: without a file several folders deep, the loop could pass and never
    // exercise nested names.
    sawNested = sawNested || e.name == "assets/lang/flags/de.png";
  }
  EXPECT_TRUE(sawNested);

  // The build packed the same tree with the real tool; both must agree byte for byte.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(qlm::FindEmbeddedResource("ASSETS_PAK", data, size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), pak);
}

// Each case catches a different wrong order. "B" (0x42) comes before "a" (0x61), '.' (0x2E) before
// '/' (0x2F), and a prefix before the longer name. The byte 0xC3 would sort first if chars were
// compared as signed, but belongs last.
TEST_F(PakTest, EntriesAreSortedByUnsignedBytes) {
  std::string pak, error;
  ASSERT_TRUE(qlm::pak::BuildPak(
      {{"b", "4"}, {"\xC3\xA4.txt", "5"}, {"a/b", "3"}, {"B", "0"}, {"a.b", "2"}, {"a", "1"}, {"e", ""}}, pak,
      error))
      << error;
  std::vector<qlm::Assets::Entry> entries;
  ASSERT_TRUE(qlm::Assets::ParseDirectory(pak, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "a.b", "a/b", "b", "e", "\xC3\xA4.txt"}));
  ExpectShippedLayout(pak, entries);
  EXPECT_EQ(EntryBytes(pak, entries[3]), "3");
  // This entry follows the empty "e", so it also shows that a file of no bytes leaves the next
  // offset right.
  EXPECT_EQ(EntryBytes(pak, entries[6]), "5");
}

TEST_F(PakTest, EmptyInputBuildsTheSmallestPak) {
  std::string pak, error;
  ASSERT_TRUE(qlm::pak::BuildPak({}, pak, error)) << error;
  // The explicit length is needed because the literal contains NULs; without it the string would
  // end after the seven characters of the signature.
  EXPECT_EQ(pak, std::string("REZOZ01\0\0\0\0", 11));
}

// PlanLayout works from names and sizes alone, so files near 4 GiB can be tested without creating
// any bytes.
TEST_F(PakTest, LayoutRefusesBadNamesAndPaksOf4GiB) {
  const std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  // The directory for one file named "a" takes 22 bytes, which leaves 4294967295 - 22 = 4294967273
  // for its content. That size brings the total exactly to the limit and is accepted; one byte
  // more is refused. In the row with three files each fits alone, but together they hold
  // 6442450941 bytes, which a 32-bit sum would wrap to 2147483645 and let through.
  const std::uint64_t oneFileRoom = max - (11 + 2 + 1 + 8);  // a single file named "a"
  const struct {
    const char* what;
    std::vector<qlm::pak::PlannedFile> files;
    bool ok;
  } cases[] = {
      {"plain", {{"ui/launcher.rml", 10}, {"assets/icon.ico", 0}}, true},
      {"duplicate", {{"ui/a", 1}, {"ui/b", 1}, {"ui/a", 2}}, false},
      {"empty name", {{"", 1}}, false},
      {"name of 65535 bytes", {{std::string(65535, 'n'), 1}}, true},
      {"name of 65536 bytes", {{std::string(65536, 'n'), 1}}, false},
      {"backslash", {{"ui\\launcher.rml", 1}}, false},
      {"leading dot slash", {{"./ui/launcher.rml", 1}}, false},
      {"leading slash", {{"/ui/launcher.rml", 1}}, false},
      {"climbing out", {{"ui/../../x", 1}}, false},
      {"drive letter", {{"C:/x", 1}}, false},
      {"largest single file", {{"a", oneFileRoom}}, true},
      {"one byte too many", {{"a", oneFileRoom + 1}}, false},
      {"many files over the limit", {{"a", max / 2}, {"b", max / 2}, {"c", max / 2}}, false},
  };
  for (const auto& c : cases) {
    qlm::pak::Layout layout;
    std::string error;
    EXPECT_EQ(qlm::pak::PlanLayout(c.files, layout, error), c.ok) << c.what << ": " << error;
    // A message must be present exactly when the plan is refused.
    EXPECT_EQ(error.empty(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(layout.entries.size(), c.files.size()) << c.what;
      EXPECT_LE(layout.totalSize, max) << c.what;
    }
  }
}

// Entry names are relative to the base and lose a leading "./", so "./ui" gives "ui/launcher.rml".
// Files in folders that were not asked for stay out.
TEST_F(PakTest, CollectFilesNamesFilesRelativeToTheBase) {
  Write("ui/launcher.rml", "doc");
  Write("assets/lang/flags/de.png", "flag");
  Write("assets/empty.bin", "");
  Write("other/skip.txt", "not asked for");
  std::vector<SourceFile> files;
  std::string error;
  ASSERT_TRUE(qlm::pak::CollectFiles(root_, {"./ui", "assets"}, files, error)) << error;
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name + "=" + f.bytes);
  // Sorted here so that the test does not depend on the order in which the folders are walked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"assets/empty.bin=", "assets/lang/flags/de.png=flag",
                                             "ui/launcher.rml=doc"}));

  const struct {
    const char* what;
    std::vector<std::string> folders;
  } bad[] = {
      {"missing folder", {"nope"}},
      {"a file, not a folder", {"ui/launcher.rml"}},
      {"outside the base", {".."}},
      {"the same folder twice", {"ui", "./ui"}},
  };
  // "ui" and "./ui" name the same folder, so giving both is refused just like a plain repeat.
  for (const auto& c : bad) {
    EXPECT_FALSE(qlm::pak::CollectFiles(root_, c.folders, files, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Dots matter only when they make up a whole path segment: "..a/b.." passes while "a/.." does not.
// Backslashes and colons are refused on every platform, even where they are ordinary characters in
// a file name.
TEST(PakEntryNameTest, OnlyPlainRelativePathsAreSafeToExtract) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"ui/launcher.rml", true},
      {"a/.hidden", true},
      {"..a/b..", true},
      {"x", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\x", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\..\\x", false},
      {"..", false},
      {"a/..", false},
      {"C:/x", false},
      {"C:x", false},
      {"a:b", false},
      {"a/", false},
      {"a//b", false},
      {"./a", false},
      {"a/./b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qlm::pak::IsSafeEntryName(c.name), c.safe) << c.name;
  // Kept out of the table because a const char* would end at the NUL and test only "a". The length
  // 4 keeps the NUL and what follows it.
  EXPECT_FALSE(qlm::pak::IsSafeEntryName(std::string("a\0/b", 4)));
}

// One bad name must stop the whole extraction, so the names have to be checked before the first
// file is written.
TEST_F(PakTest, ExtractWritesEveryEntryOrNothing) {
  std::string pak, error;
  ASSERT_TRUE(qlm::pak::BuildPak({{"ui/launcher.rml", "doc"}, {"assets/empty.bin", ""}}, pak, error));
  std::vector<qlm::Assets::Entry> entries;
  ASSERT_TRUE(qlm::Assets::ParseDirectory(pak, entries));
  ASSERT_TRUE(qlm::pak::ExtractPak(pak, entries, Path("out"), error)) << error;
  std::string bytes;
  ASSERT_TRUE(qlm::ReadWholeFile(Path("out/ui/launcher.rml"), bytes));
  EXPECT_EQ(bytes, "doc");
  ASSERT_TRUE(qlm::ReadWholeFile(Path("out/assets/empty.bin"), bytes));
  EXPECT_EQ(bytes, "");

  for (const char* hostile : {"../../evil.txt", "zz/../../evil.txt", "C:/evil.txt", "zz/C:evil.txt"}) {
    const std::string bad = PakWithName(hostile, "evil");
    // The directory parses without complaint, so the refusal below comes from ExtractPak's own
    // check of the names.
    ASSERT_TRUE(qlm::Assets::ParseDirectory(bad, entries)) << hostile;
    EXPECT_FALSE(qlm::pak::ExtractPak(bad, entries, Path("box/inner"), error)) << hostile;
    EXPECT_FALSE(error.empty()) << hostile;
    // The harmless first entry must be missing too. The next two checks look where the climbing
    // names would land from box/inner: "../../evil.txt" beside box, and "zz/../../evil.txt" inside
    // it.
    EXPECT_FALSE(qlm::FileExists(Path("box/inner/ok.txt"))) << hostile;
    EXPECT_FALSE(qlm::FileExists(Path("evil.txt"))) << hostile;
    EXPECT_FALSE(qlm::FileExists(Path("box/evil.txt"))) << hostile;
  }
}

#if !defined(_WIN32) && defined(QLM_PAK_TOOL)

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

ToolRun RunTool(const std::string& folder, const std::string& args) {
  ToolRun run;
  // Changing folder first lets args use paths relative to it. The two paths are quoted but args is
  // not, so the shell splits it into words. The final redirection merges the error output into the
  // pipe.
  const std::string command = "cd '" + folder + "' && '" + QLM_PAK_TOOL + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, got);
  const int raw = pclose(pipe);
  // A tool killed by a signal has no exit code and is reported as -1, which also counts as a
  // failure.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

bool IsOneErrorLine(const std::string& output) {
  // The first newline must be the last character, so there is exactly one line. The prefix test
  // also covers empty output, where size() - 1 wraps round to npos and would equal the result of
  // find.
  return output.rfind("qlm-pak: ", 0) == 0 && output.find('\n') == output.size() - 1;
}

// Takes one pak through every command of the tool. The JSON file starts with a byte order mark,
// which must survive the trip unchanged, and the 70000-byte file is larger than a 16-bit size
// could state.
TEST_F(PakTest, ToolBuildsListsChecksAndExtracts) {
  Write("tree/ui/launcher.rml", "doc");
  Write("tree/assets/lang/en.json", "\xEF\xBB\xBF{}");
  Write("tree/assets/video/background.mp4", std::string(70000, '\x5a'));
  const std::string tree = Path("tree");

  // Run from inside the tree so that entry names start with "ui" and "assets"; the pak itself
  // lands one level up, in the test's root folder.
  ToolRun run = RunTool(tree, "build ../out.pak ui assets");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string pak;
  ASSERT_TRUE(qlm::ReadWholeFile(Path("out.pak"), pak));
  std::vector<qlm::Assets::Entry> entries;
  ASSERT_TRUE(qlm::Assets::ParseDirectory(pak, entries));
  ASSERT_EQ(entries.size(), 3u);
  ExpectShippedLayout(pak, entries);
  // A finished build must not leave its temporary file beside the pak.
  EXPECT_FALSE(qlm::FileExists(Path("out.pak.tmp")));

  run = RunTool(root_, "list out.pak");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string expected;
  for (const auto& e : entries) {
    // The list prints name, size and offset separated by tabs, one entry per line in directory
    // order.
    expected += e.name + "\t" + std::to_string(e.size) + "\t" + std::to_string(e.offset) + "\n";
  }
  EXPECT_EQ(run.output, expected);

  run = RunTool(root_, "check out.pak");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "ok: 3 entries\n");

  run = RunTool(root_, "extract out.pak copy");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const auto& e : entries) {
    std::string original, copy;
    ASSERT_TRUE(qlm::ReadWholeFile(Path("tree/" + e.name), original));
    ASSERT_TRUE(qlm::ReadWholeFile(Path("copy/" + e.name), copy)) << e.name;
    EXPECT_EQ(copy, original) << e.name;
  }

  run = RunTool(root_, "--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("build"), std::string::npos);
}

// Every failure must give a nonzero exit code and a single line that names the culprit. Since a
// crash would also count as nonzero here, it is the check for one error line that tells a refusal
// from a crash.
TEST_F(PakTest, ToolFailsWithOneLineOnBadInput) {
  std::string pak, error;
  ASSERT_TRUE(qlm::pak::BuildPak({{"ui/launcher.rml", "doc"}, {"ui/launcher.rcss", "style"}}, pak, error));
  // One byte short, so the directory is whole but the last file runs past the end of the pak.
  const std::string truncated = pak.substr(0, pak.size() - 1);
  Write("truncated.pak", truncated);
  // Ten bytes, one fewer than even an empty pak needs.
  Write("short.pak", pak.substr(0, 10));
  Write("hostile.pak", PakWithName("zz/../../evil.txt", "evil"));
  Write("tree/ui/a.txt", "a");

  const struct {
    const char* args;
    const char* mentions;
  } cases[] = {
      {"check truncated.pak", "truncated.pak: "},
      {"list truncated.pak", "truncated.pak: "},
      {"check short.pak", "short.pak: "},
      {"check missing.pak", "missing.pak"},
      {"extract hostile.pak box", "evil.txt"},
      {"build new.pak tree/nope", "tree/nope"},
      {"build new.pak", "build"},
      {"frobnicate x", "frobnicate"},
      {"", "command"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(root_, c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_TRUE(IsOneErrorLine(run.output)) << c.args << ": " << run.output;
    EXPECT_NE(run.output.find(c.mentions), std::string::npos) << c.args << ": " << run.output;
  }
  // Extracting into box, "zz/../../evil.txt" would land here, next to box. The other two checks
  // show that a refused extraction writes nothing and a failed build leaves no pak behind.
  EXPECT_FALSE(qlm::FileExists(Path("evil.txt")));
  EXPECT_FALSE(qlm::FileExists(Path("box/ok.txt")));
  EXPECT_FALSE(qlm::FileExists(Path("new.pak")));
}

#endif

}  // namespace
