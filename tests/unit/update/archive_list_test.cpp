/*
 * Checks how archive lists are read from and written to text. Scrambling XORs the text with a
 * repeating key, so one function both makes scrambled input and turns formatted output back into
 * plain JSON. The parsing tests start with small inputs and rejected ones, then go through the
 * rules for single members. The later tests use the project's JSON reader and writer as the
 * reference: a text must be accepted exactly when the reader takes it as an array, and formatting
 * must give the writer's bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

#include "update/archive_list.h"

namespace {

using qlm::zippatch::ArchiveList;
using qlm::zippatch::FormatArchiveList;
using qlm::zippatch::ParseArchiveList;
using qlm::zippatch::ScrambleList;

// EXPECT is used because gtest's ASSERT macros return without a value and so need a void function.
// After a failed parse the caller still gets a list, which is why callers assert its size before
// they index it.
ArchiveList MustParse(const std::string& text) {
  ArchiveList list;
  EXPECT_TRUE(ParseArchiveList(text, list)) << text;
  return list;
}

TEST(ArchiveListFormat, ScrambleUsesTheProfileKeyAndIsItsOwnInverse) {
  const std::string key(qlm::zippatch::ListScrambleKey());
  // Asserted rather than expected, because the loop below indexes the key with i % 8.
  ASSERT_EQ(key.size(), 8u);
  const std::string text = "[{\"path\":\"a.zip\"}] and more than eight bytes";
  const std::string scrambled = ScrambleList(text);
  ASSERT_EQ(scrambled.size(), text.size());
  // Since scrambled = text ^ key, a second XOR with the same key byte gives the text back. Byte 8
  // uses key[0] again, which is why the text has to be longer than the key.
  for (std::size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(static_cast<char>(scrambled[i] ^ key[i % 8]), text[i]) << i;
  EXPECT_EQ(ScrambleList(scrambled), text);
}

TEST(ArchiveListFormat, EmptyFormsParseAsEmptyLists) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& text : {std::string(), std::string(" \t\r\n "), bom, bom + "\n  ", std::string("[]"),
                                  ScrambleList("[]"), bom + "[]"}) {
    // The list starts with one default entry, so the checks pass only if the parser clears what
    // the caller handed in.
    ArchiveList list(1);
    EXPECT_TRUE(ParseArchiveList(text, list)) << text;
    EXPECT_TRUE(list.empty()) << text;
  }
}

TEST(ArchiveListFormat, RejectsTextsThatAreNoArrayInEitherForm) {
  // The scrambled sample is valid JSON once unscrambled, but an object, so being readable is not
  // enough. The last sample gives its length explicitly and consists of control bytes.
  for (const std::string& text : {std::string("{}"), std::string("\"x\""), std::string("[1,"), std::string("nope"),
                                  ScrambleList("{\"path\":\"a\"}"), std::string("\x01\x02\x03", 3)}) {
    ArchiveList list(1);
    EXPECT_FALSE(ParseArchiveList(text, list)) << text;
    // A failed parse must empty the list too, so that no stale entry survives a rejected text.
    EXPECT_TRUE(list.empty());
  }
}

TEST(ArchiveListFormat, MemberRulesTable) {
  // With kept false the element is dropped while the parse as a whole still succeeds; the
  // remaining columns are then not compared.
  struct Case {
    const char* element;
    bool kept;
    const char* path;
    const char* url;
    std::uint64_t size;
    const char* crc;
    const char* sha;
  };
  // A non-empty string in "crc32" wins over "crc"; an empty or non-string one falls back to it. A
  // size given as a string or below zero becomes 0, 12.9 is cut to 12, and 1e30 is held at
  // UINT64_MAX. An element needs a non-empty string path to be kept.
  const Case cases[] = {
      {R"({"path":"a.zip","url":"http://h/a.zip","size":12,"crc32":"0A0B0C0D"})", true, "a.zip", "http://h/a.zip", 12,
       "0A0B0C0D", ""},
      {R"({"path":"a.zip","crc":"11111111"})", true, "a.zip", "", 0, "11111111", ""},
      {R"({"path":"a.zip","crc":"11111111","crc32":"22222222"})", true, "a.zip", "", 0, "22222222", ""},
      {R"({"path":"a.zip","crc32":"","crc":"33333333"})", true, "a.zip", "", 0, "33333333", ""},
      {R"({"path":"a.zip","crc32":5,"crc":"44444444"})", true, "a.zip", "", 0, "44444444", ""},
      {R"({"path":"a.zip","size":"12"})", true, "a.zip", "", 0, "", ""},
      {R"({"path":"a.zip","size":-7})", true, "a.zip", "", 0, "", ""},
      {R"({"path":"a.zip","size":1e30})", true, "a.zip", "", UINT64_MAX, "", ""},
      {R"({"path":"a.zip","size":12.9})", true, "a.zip", "", 12, "", ""},
      {R"({"path":"a.zip","url":7,"sha256":"ab"})", true, "a.zip", "", 0, "", "ab"},
      {R"({"path":"","url":"u"})", false, "", "", 0, "", ""},
      {R"({"url":"u"})", false, "", "", 0, "", ""},
      {R"({"path":3})", false, "", "", 0, "", ""},
      {R"("a.zip")", false, "", "", 0, "", ""},
      {R"([1,2])", false, "", "", 0, "", ""},
  };
  for (const Case& c : cases) {
    for (bool scrambled : {false, true}) {
      const std::string text = std::string("[") + c.element + "]";
      const ArchiveList list = MustParse(scrambled ? ScrambleList(text) : text);
      ASSERT_EQ(list.size(), c.kept ? 1u : 0u) << c.element;
      if (!c.kept) continue;
      EXPECT_EQ(list[0].path, c.path) << c.element;
      EXPECT_EQ(list[0].url, c.url) << c.element;
      EXPECT_EQ(list[0].size, c.size) << c.element;
      EXPECT_EQ(list[0].crc32, c.crc) << c.element;
      EXPECT_EQ(list[0].sha256, c.sha) << c.element;
    }
  }
}

TEST(ArchiveListFormat, FormatIsScrambledIndentedJsonThatReadsBackInOrder) {
  // The entries differ on purpose: the second has quotes in its path, an empty url and CRC, and is
  // the one with a sha256.
  ArchiveList list(3);
  list[0] = {"base.zip", "http://127.0.0.1:1/base.zip", 1234567, "DEADBEEF", ""};
  list[1] = {"sub/patch \"2\".zip", "", 0, "", std::string(64, 'a')};
  list[2] = {"z.zip", "u", 1, "abcdef01", ""};
  const std::string text = FormatArchiveList(list);
  const std::string plain = ScrambleList(text);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain.front(), '[');
  EXPECT_EQ(plain.back(), '\n');
  // Two spaces of indentation per level: the objects sit at two and their members at four.
  EXPECT_NE(plain.find("\n  {\n    \"path\": \"base.zip\",\n    \"url\""), std::string::npos) << plain;
  // Members in the fixed order, and sha256 only where it is set.
  const auto p = plain.find("\"path\""), u = plain.find("\"url\""), s = plain.find("\"size\""),
             c = plain.find("\"crc32\"");
  EXPECT_TRUE(p < u && u < s && s < c) << plain;
  // Equal first and last positions mean that the name does not occur twice, although there are
  // three entries.
  EXPECT_EQ(plain.find("sha256"), plain.rfind("sha256"));

  const ArchiveList back = MustParse(text);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].path, list[i].path);
    EXPECT_EQ(back[i].url, list[i].url);
    EXPECT_EQ(back[i].size, list[i].size);
    EXPECT_EQ(back[i].crc32, list[i].crc32);
    EXPECT_EQ(back[i].sha256, list[i].sha256);
  }
  // A byte order mark in front of a stored plain list is removed before parsing.
  EXPECT_EQ(MustParse("\xEF\xBB\xBF" + plain).size(), 3u);
}

// The list is read element by element; whether a text reads must not differ from reading it
// whole with the JSON reader, in either form.
TEST(ArchiveListFormat, ReadsExactlyTheTextsTheJsonReaderTakesAsAnArray) {
  // The names count the nesting of the finished text: 510 brackets plus the array wrapped around
  // them below make 511, and 511 plus one make 512.
  const std::string deep511 = std::string(510, '[') + std::string(510, ']');
  const std::string deep512 = std::string(511, '[') + std::string(511, ']');
  // Brackets, commas and comment marks are placed inside strings and comments, where a reader that
  // splits the text into elements could stop too early. The checks after the loop use texts[1] and
  // texts[3], so the order of these entries matters.
  const std::string texts[] = {
      R"([{"path":"a"}])",
      R"( /* c */ [ // line
        {"path":"a,]}{[", "url":"x\"],"} /* ] */ , {"path":"b"} ] // end)",
      R"([{"path":"a\\"},{"path":"b"}])",
      R"([{"path":"a","x":[1,{"y":"]"}]},7,"s",null,[{"path":"in an array"}]])",
      R"([{"path":"a"},])",
      R"([,{"path":"a"}])",
      R"([{"path":"a"} {"path":"b"}])",
      R"([{"path":"a"}] x)",
      R"([{"path":"a"}] /* open)",
      R"([{"path":"a"} /* open)",
      R"([{"path":"a"})",
      R"([{"path":"a"}}])",
      R"([{"path":"a}])",
      R"([{"path":"a"]])",
      R"([{"path":"\q"}])",
      R"([{"path":"a"}]])",
      "[" + deep511 + "]",
      "[" + deep512 + "]",
      "[{\"path\":\"a\"}," + deep512 + "]",
  };
  for (const std::string& text : texts) {
    qlm::JsonValue whole;
    // The expected verdict comes from the JSON reader itself, so this test holds no rule of its
    // own about comments, trailing commas or depth.
    const bool expected = whole.Parse(text) && whole.IsArray();
    for (bool scrambled : {false, true}) {
      ArchiveList list;
      // The message is cut to 80 characters because the deeply nested texts are over a thousand
      // long.
      EXPECT_EQ(ParseArchiveList(scrambled ? ScrambleList(text) : text, list), expected)
          << (scrambled ? "scrambled " : "") << text.substr(0, 80);
    }
  }
  ArchiveList list = MustParse(texts[1]);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "a,]}{[");
  EXPECT_EQ(list[0].url, "x\"],");
  list = MustParse(texts[3]);
  ASSERT_EQ(list.size(), 1u);  // elements that are not objects are dropped, nested lists are no entries
}

// The text is the JSON writer's indented form of the whole list, however it was built.
TEST(ArchiveListFormat, FormatAndAppendingGiveTheWritersTextOfTheWholeList) {
  // The second path needs escapes for a line feed, quotes, a backslash and a control byte. The
  // last size is 2^53, up to which a double holds every whole number exactly; the reference below
  // passes sizes as doubles.
  ArchiveList list(4);
  list[0] = {"base.zip", "http://127.0.0.1:1/base.zip", 1234567, "DEADBEEF", ""};
  list[1] = {"line\nfeed \"and\" \\ \x01.zip", "", 0, "", std::string(64, 'a')};
  list[2] = {"z.zip", "u", 1, "abcdef01", ""};
  list[3] = {"big.zip", "v", 1ull << 53, "", "f"};
  qlm::zippatch::ArchiveListText appended;
  EXPECT_EQ(appended.Text(), FormatArchiveList({}));
  // Round n compares the first n entries, from none to all four. The appended text lives across
  // the rounds and gains list[n - 1] in each round after the first.
  for (std::size_t n = 0; n <= list.size(); ++n) {
    qlm::JsonValue root = qlm::JsonValue::MakeArray();
    for (std::size_t i = 0; i < n; ++i) {
      qlm::JsonValue item = qlm::JsonValue::MakeObject();
      item.Member("path") = qlm::JsonValue(list[i].path);
      item.Member("url") = qlm::JsonValue(list[i].url);
      item.Member("size") = qlm::JsonValue(static_cast<double>(list[i].size));
      item.Member("crc32") = qlm::JsonValue(list[i].crc32);
      if (!list[i].sha256.empty()) item.Member("sha256") = qlm::JsonValue(list[i].sha256);
      root.Append(std::move(item));
    }
    const std::string expected = ScrambleList(root.Dump(true));
    const ArchiveList first(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(FormatArchiveList(first), expected) << n;
    if (n > 0) appended.Append(list[n - 1]);
    // Text() is read between two appends, so producing it must leave the object ready to take more
    // entries.
    EXPECT_EQ(appended.Text(), expected) << n;
    EXPECT_EQ(appended.Count(), n);
  }
}

}  // namespace
