/*
 * Checks the saved record of a patch run: its JSON text, the sealed file around it, and the cache
 * of file hashes it carries. Save seals the text and Load opens and parses it; a file that cannot
 * be used must leave an empty state, never a half-filled one. CachedHash answers from the cache
 * while a file's size and write time are unchanged, and otherwise hashes the file and updates the
 * entry. Several tests plant a false hash to tell a cached answer from a computed one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/sha256.h"
#include "net/secure_store.h"
#include "update/patch_state.h"
#include "update_test_support.h"

namespace {

using qlm::PatchState;

class PatchStateTest : public qlm::test::TempFolderTest {};

PatchState Sample() {
  PatchState s;
  // The quotes make the version need escaping in the JSON.
  s.version = "1.2.3 \"beta\"";
  s.checkedAt = 1767225600;
  s.ok = true;
  s.patched = 42;
  s.fileCache["Main.exe"] = {123, 133000000000000001ull, std::string(64, 'a')};
  // Above 2^53 a double could not hold these; the decimal text keeps them exact.
  s.fileCache["data/Player.bmd"] = {4000000000123ull, UINT64_MAX, std::string(64, 'b')};
  // 2^53 + 1, the smallest whole number a double cannot hold, together with an empty hash.
  s.fileCache["data/odd"] = {0, 9007199254740993ull, ""};
  s.expected["Main.exe"] = std::string(64, 'a');
  s.expected["x/y.dll"] = std::string(64, 'c');
  return s;
}

// The sizes are compared first; with equal sizes, finding every key of a in b means that neither
// has an extra entry. A fatal failure here leaves only this helper, and the calling test goes on.
void ExpectEqual(const PatchState& a, const PatchState& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.checkedAt, b.checkedAt);
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.patched, b.patched);
  ASSERT_EQ(a.fileCache.size(), b.fileCache.size());
  for (const auto& [k, v] : a.fileCache) {
    ASSERT_TRUE(b.fileCache.count(k)) << k;
    EXPECT_EQ(v.size, b.fileCache.at(k).size) << k;
    EXPECT_EQ(v.writeTime, b.fileCache.at(k).writeTime) << k;
    EXPECT_EQ(v.sha256, b.fileCache.at(k).sha256) << k;
  }
  EXPECT_EQ(a.expected, b.expected);
}

TEST_F(PatchStateTest, SealedRoundTripKeepsEveryFieldAndLargeWriteTimesExactly) {
  const PatchState saved = Sample();
  const std::string file = Path(PatchState::kFileName);
  ASSERT_TRUE(saved.Save(file));
  // The file is sealed, not the JSON in the clear.
  EXPECT_EQ(Read(file).find("Main.exe"), std::string::npos);
  PatchState loaded;
  // Load has to replace what the object held before.
  loaded.version = "stale";
  ASSERT_TRUE(loaded.Load(file));
  ExpectEqual(saved, loaded);
  // The largest 64-bit value is written as quoted text, not as a JSON number.
  EXPECT_NE(saved.SaveText().find("\"t\":\"18446744073709551615\""), std::string::npos);
}

TEST_F(PatchStateTest, TextHasTheMembersInTheirOrder) {
  const std::string text = Sample().SaveText();
  const char* order[] = {"\"v\":1", "\"ver\":", "\"at\":1767225600", "\"ok\":true", "\"patched\":42", "\"files\":[",
                         "\"x\":["};
  // Each search starts where the last match was found, so a member that is out of order is not
  // found.
  std::size_t at = 0;
  for (const char* member : order) {
    const auto found = text.find(member, at);
    ASSERT_NE(found, std::string::npos) << member << " in " << text;
    at = found;
  }
  EXPECT_NE(text.find(R"({"p":"Main.exe","s":123,"t":"133000000000000001","h":")"), std::string::npos) << text;
}

TEST_F(PatchStateTest, UnusableFilesLeaveAnEmptyState) {
  const std::string file = Path("state");
  // Refused are a root that is not an object, a version that is absent, not 1 or not a number, and
  // a write time that is not decimal text within 64 bits. The twenty nines exceed the largest such
  // value, 18446744073709551615.
  const std::string texts[] = {
      "not json", "[]", R"({"ver":"x"})", R"({"v":2,"ver":"x"})", R"({"v":"1","ver":"x"})",
      R"({"v":1,"ver":"x","files":[{"p":"a","t":"12x"}]})", R"({"v":1,"files":[{"p":"a","t":12}]})",
      R"({"v":1,"files":[{"p":"a","t":"-1"}]})", R"({"v":1,"files":[{"p":"a","t":"99999999999999999999"}]})",
      R"({"v":1,"files":[{"p":"a","t":""}]})"};
  for (const std::string& text : texts) {
    ASSERT_TRUE(qlm::WriteSealedFile(file, text));
    // Starts out full, so a failed load has to clear it.
    PatchState s = Sample();
    EXPECT_FALSE(s.Load(file)) << text;
    ExpectEqual(s, PatchState());
  }
  PatchState s = Sample();
  EXPECT_FALSE(s.Load(Path("missing")));
  ExpectEqual(s, PatchState());
  // Plain JSON in the file is not a sealed state.
  Write(file, Sample().SaveText());
  EXPECT_FALSE(s.Load(file));
}

// An absent "t" is accepted, although one of the wrong type fails the load. The other members fall
// back: "ok":1 is not a boolean and gives false, the text "7" is no size and gives 0, and 1e12 is
// cut to the largest 32-bit value.
TEST_F(PatchStateTest, WrongTypesTakeDefaultsWithoutFailing) {
  PatchState s;
  ASSERT_TRUE(s.LoadText(
      R"({"v":1,"ver":5,"at":"x","ok":1,"patched":1e12,"files":[{"p":"a"},{"p":"a","s":"7","h":"hh","t":"5"},7],)"
      R"("x":[{"p":"q"},{"h":"z"},{"p":"q","h":"w"}]})"));
  EXPECT_EQ(s.version, "");
  EXPECT_EQ(s.checkedAt, 0);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.patched, INT32_MAX);
  ASSERT_EQ(s.fileCache.size(), 2u);  // "a" replaced by its later entry, 7 stored under ""
  EXPECT_EQ(s.fileCache["a"].size, 0u);
  EXPECT_EQ(s.fileCache["a"].writeTime, 5u);
  EXPECT_EQ(s.fileCache["a"].sha256, "hh");
  EXPECT_EQ(s.expected.size(), 2u);
  // The first "q" entry has no hash; the later one replaces it.
  EXPECT_EQ(s.expected["q"], "w");
  EXPECT_EQ(s.expected[""], "z");
}

TEST_F(PatchStateTest, CachedHashFollowsSizeAndWriteTime) {
  const std::string file = Path("Main.exe");
  Write(file, "first");
  PatchState s;
  const std::string first = s.CachedHash("Main.exe", file);
  EXPECT_EQ(first, qlm::Sha256::HashHex("first"));
  ASSERT_EQ(s.fileCache.count("Main.exe"), 1u);
  EXPECT_EQ(s.fileCache["Main.exe"].size, 5u);
  EXPECT_EQ(s.fileCache["Main.exe"].writeTime, qlm::GetFileInfo(file).writeTime);

  // An unchanged size and time answer from the cache, even with other content behind them.
  s.fileCache["Main.exe"].sha256 = std::string(64, 'f');
  EXPECT_EQ(s.CachedHash("Main.exe", file), std::string(64, 'f'));

  // A different size recomputes.
  Write(file, "second!");
  EXPECT_EQ(s.CachedHash("Main.exe", file), qlm::Sha256::HashHex("second!"));
  EXPECT_EQ(s.fileCache["Main.exe"].size, 7u);

  // Same size, other write time: recomputed too.
  s.fileCache["Main.exe"].writeTime -= 1;
  // If the cache were still used, this planted hash would come back.
  s.fileCache["Main.exe"].sha256 = std::string(64, 'f');
  EXPECT_EQ(s.CachedHash("Main.exe", file), qlm::Sha256::HashHex("second!"));
  EXPECT_EQ(s.fileCache["Main.exe"].writeTime, qlm::GetFileInfo(file).writeTime);

  // An empty cached hash is never used.
  s.fileCache["Main.exe"].sha256.clear();
  EXPECT_EQ(s.CachedHash("Main.exe", file), qlm::Sha256::HashHex("second!"));

  // A deleted file, or a folder in its place, gives nothing and is forgotten.
  ASSERT_TRUE(qlm::RemoveFile(file));
  // An empty result stands for a file that cannot be hashed, and its entry is dropped so that it
  // cannot answer later.
  EXPECT_EQ(s.CachedHash("Main.exe", file), "");
  EXPECT_EQ(s.fileCache.count("Main.exe"), 0u);
  s.fileCache["dir"] = {1, 1, "x"};
  EXPECT_EQ(s.CachedHash("dir", root_), "");
  EXPECT_EQ(s.fileCache.count("dir"), 0u);
}

TEST_F(PatchStateTest, RememberRecordsWithoutHashing) {
  const std::string file = Path("a.dll");
  Write(file, "abc");
  PatchState s;
  // "given" is no real hash, so getting it back from CachedHash shows that neither call read the
  // contents.
  s.Remember("a.dll", file, "given");
  ASSERT_EQ(s.fileCache.count("a.dll"), 1u);
  EXPECT_EQ(s.fileCache["a.dll"].sha256, "given");
  EXPECT_EQ(s.fileCache["a.dll"].size, 3u);
  EXPECT_EQ(s.fileCache["a.dll"].writeTime, qlm::GetFileInfo(file).writeTime);
  EXPECT_EQ(s.CachedHash("a.dll", file), "given");
  // With no file there is no size or time to record, so no entry is made.
  s.Remember("gone.dll", Path("gone.dll"), "x");
  EXPECT_EQ(s.fileCache.count("gone.dll"), 0u);
}

}  // namespace
