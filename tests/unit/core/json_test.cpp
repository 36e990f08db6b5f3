/*
 * Pins down what JsonValue reads, rejects and writes. Text is run through Parse and judged by its
 * compact Dump or by the exact error message, while other tests look into the parsed nodes or
 * build values by hand with Member and Append. The reader is looser than standard JSON: it takes
 * comments, raw control bytes in strings and odd runs of number characters. An object or array
 * keeps its children in one ordered list of entries, which several tests index directly.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace qlm {
namespace {

using namespace std::string_literals;

struct ReadCase {
  std::string input;
  bool ok;
  std::string expected;  // the compact dump on success, the error message on failure
};

TEST(JsonReader, AcceptsAndRejectsExactly) {
  const ReadCase cases[] = {
      // Filler and comments.
      {"{\"a\":1}   // note", true, "{\"a\":1}"},
      {"{\"a\":1} x", false, "trailing data"},
      {"{} /* open", false, "trailing data"},
      {"/* open", false, "unexpected end"},
      {"", false, "unexpected end"},
      {" \t\r\n", false, "unexpected end"},
      {"/*a*/[ /*b*/ 1 // c\n , 2 ]/**/\n", true, "[1,2]"},
      {"//only\n true", true, "true"},
      {"/**/null/*/*/", true, "null"},
      {"/", false, "unexpected character"},
      {"{} /", false, "trailing data"},
      {"[\"/*no comment*/\"]", true, "[\"/*no comment*/\"]"},
      // Structure.
      {"[1,]", false, "unexpected character"},
      {"{\"a\":1,}", false, "expected key string"},
      {"[1 2]", false, "expected ',' or ']'"},
      {"[1", false, "expected ',' or ']'"},
      {"[", false, "unexpected end"},
      {"{", false, "expected key string"},
      {"{1:2}", false, "expected key string"},
      {"{\"a\" 1}", false, "expected ':'"},
      {"{\"a\"", false, "expected ':'"},
      {"{\"a\":1 \"b\":2}", false, "expected ',' or '}'"},
      {"{\"a\":", false, "unexpected end"},
      {"[{\"a\":[tru]}]", false, "bad literal"},
      {"@", false, "unexpected character"},
      {" [ ] ", true, "[]"},
      {"{ }", true, "{}"},
      {"[[],{},[{}]]", true, "[[],{},[{}]]"},
      {"{\"k\":1,\"j\":3,\"k\":2}", true, "{\"k\":2,\"j\":3}"},
      {"{\"k\":[1,2],\"k\":{\"x\":0}}", true, "{\"k\":{\"x\":0}}"},
      {"{\"K\":1,\"k\":2,\"k\\u0000\":3}", true, "{\"K\":1,\"k\":2,\"k\\u0000\":3}"},
      // Literals compare only their own bytes.
      {"[true,false,null]", true, "[true,false,null]"},
      {"truex", false, "trailing data"},
      {"tru", false, "bad literal"},
      {"falsy", false, "bad literal"},
      {"nul", false, "bad literal"},
      {"True", false, "unexpected character"},
      // Numbers: the run of number bytes, read as strtod reads it.
      {"-", true, "0"},
      {"[1.2.3]", true, "[1.2]"},
      {"1-2", true, "1"},
      {"1e+-5", true, "1"},
      {"1.e2", true, "100"},
      {"-.5", true, "-0.5"},
      {"-0", true, "0"},
      {"007", true, "7"},
      {"+1", false, "unexpected character"},
      {".5", false, "unexpected character"},
      {"1x", false, "trailing data"},
      {"1e999", true, "0"},
      {"-1e999", true, "0"},
      {"1e-999", true, "0"},
      {"3.0", true, "3"},
      {"1e15", true, "1e+15"},
      {"999999999999999", true, "999999999999999"},
      {"-123456789012345", true, "-123456789012345"},
      {"1234567890123456789", true, "1.23456789e+18"},
      {"0.1", true, "0.1"},
      {"-0.5", true, "-0.5"},
      {"1E-5", true, "1e-05"},
      {"123456789012.5", true, "1.23456789e+11"},
      {"0.30000000000000004", true, "0.3"},
      // Strings.
      {"\"a\nb\"", true, "\"a\\nb\""},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true, "\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
      {"\"\\u0041\\u00e9\\u20AC\"", true, "\"A\xC3\xA9\xE2\x82\xAC\""},
      {"\"\\u0000\\u001F\x01\x7F\"", true, "\"\\u0000\\u001f\\u0001\x7F\""},
      {"\"\\u12\"", false, "bad \\u"},
      {"\"\\u12\"}", false, "bad \\u hex"},
      {"\"\\u12g4\"", false, "bad \\u hex"},
      {"\"\\x\"", false, "bad escape"},
      {"\"\\U0041\"", false, "bad escape"},
      {"\"abc", false, "unterminated string"},
      {"\"abc\\", false, "unterminated string"},
      {"[\"0123456789abcdef0123\\\\\"]", true, "[\"0123456789abcdef0123\\\\\"]"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    // The value and the error start with contents of their own, so each row shows that failure
    // resets the value to null and that success does not touch the error.
    JsonValue v("previous");
    std::string error = "untouched";
    ASSERT_EQ(v.Parse(c.input, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(v.Dump(false), c.expected);
      EXPECT_EQ(error, "untouched");
    } else {
      EXPECT_EQ(error, c.expected);
      EXPECT_TRUE(v.IsNull());
      EXPECT_TRUE(v.text.empty());
      EXPECT_TRUE(v.entries.empty());
    }
  }
}

TEST(JsonReader, StringBytesAndKinds) {
  JsonValue v;
  // The nodes are inspected directly because Dump writes both infinity and -0 as 0 and would hide
  // the difference.
  ASSERT_TRUE(v.Parse("[\"\\ud83d\\ude00\", \"x\\u0000y\", 1e999, -0, true]"));
  ASSERT_EQ(v.entries.size(), 5u);
  // Surrogate halves stay separate three-byte sequences.
  EXPECT_EQ(v.entries[0].value.text, "\xED\xA0\xBD\xED\xB8\x80");
  // The s suffix keeps the whole literal; a plain C string would stop at the NUL after x.
  EXPECT_EQ(v.entries[1].value.text, "x\0y"s);
  EXPECT_TRUE(v.entries[2].value.IsNumber());
  EXPECT_TRUE(std::isinf(v.entries[2].value.number));
  EXPECT_TRUE(std::signbit(v.entries[3].value.number));
  EXPECT_TRUE(v.entries[4].value.IsBool());
  EXPECT_TRUE(v.entries[4].value.boolean);
  // Array elements use the same entry type as object members, with the key left empty.
  for (const JsonEntry& e : v.entries) EXPECT_TRUE(e.key.empty());
}

TEST(JsonReader, ParseWithoutErrorOutAndFromOwnText) {
  JsonValue v;
  EXPECT_FALSE(v.Parse("[1,"));
  EXPECT_TRUE(v.IsNull());
  // The text may belong to the value being replaced.
  v = JsonValue("{\"a\":[1,\"two\"]}");
  // Clearing v before reading would destroy the input, so the old text has to last until parsing
  // is done.
  ASSERT_TRUE(v.Parse(v.text));
  EXPECT_EQ(v.Dump(), "{\"a\":[1,\"two\"]}");
}

// Wraps a single 0 in the given brackets: depth 2 with "[" and "]" gives "[[0]]".
std::string Nested(int depth, std::string_view open, std::string_view close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += "0";
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonReader, DepthLimit) {
  constexpr int kMax = JsonValue::kMaxDepth;
  // Arrays and objects are both tried, since each must count towards the limit.
  for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    JsonValue v;
    std::string error;
    std::string deepest = Nested(kMax, open, close);
    ASSERT_TRUE(v.Parse(deepest, &error)) << error;
    // The nested text has no spaces, so the compact dump must equal it exactly.
    EXPECT_EQ(v.Dump(false), deepest);
    EXPECT_FALSE(v.Parse(Nested(kMax + 1, open, close), &error));
    EXPECT_EQ(error, "nesting too deep");
    // Far beyond the limit must fail the same way rather than exhaust the stack.
    std::string endless;
    // The brackets are never closed, yet the error must be the depth one: the reader has to stop
    // at the limit before it reaches the end of the text.
    for (int i = 0; i < 200000; ++i) endless += open;
    EXPECT_FALSE(v.Parse(endless, &error));
    EXPECT_EQ(error, "nesting too deep");
  }
}

// The number run must convert exactly as the C library's strtod does in the C locale.
// The Windows C runtime's strtod is not correctly rounded, so compare on glibc only.
#ifndef _WIN32
TEST(JsonReader, NumbersMatchStrtod) {
  // The fixed seed gives the same runs each time, so a failure can be repeated.
  std::mt19937 rng(20240611);
  const std::string alphabet = "0123456789000000+-.eE";
  for (int i = 0; i < 20000; ++i) {
    // A value may start only with a minus or a digit, so the run begins that way before random
    // characters follow.
    std::string run = (rng() % 3 == 0) ? "-" : "";
    run += static_cast<char>('0' + rng() % 10);
    std::size_t len = rng() % 30;
    // Zero holds 7 of the 21 places in the alphabet, which makes runs with many zeros common.
    for (std::size_t k = 0; k < len; ++k) run += alphabet[rng() % alphabet.size()];
    // Every tenth run gets an exponent from -400 to 399, which reaches past the range of a double
    // at both ends.
    if (i % 10 == 0) run += "e" + std::to_string(static_cast<int>(rng() % 800) - 400);
    SCOPED_TRACE(run);
    JsonValue v;
    ASSERT_TRUE(v.Parse(run));
    double expected = std::strtod(run.c_str(), nullptr);
    // The bytes are compared because == would treat -0 and 0 as equal.
    ASSERT_EQ(std::memcmp(&v.number, &expected, sizeof expected), 0) << v.number << " vs " << expected;
  }
}
#endif

TEST(JsonReader, IndependentOfNumericLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, since a later setlocale call may overwrite the returned string.
  std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "German") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  JsonValue v;
  bool ok = v.Parse("[1.5, 2.5e-3]");
  std::string dump = v.Dump();
  // The locale is put back before the checks: a failing ASSERT leaves the test at once and would
  // otherwise keep the decimal comma for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(dump, "[1.5,0.0025]");
}

TEST(JsonWriter, NumberForms) {
  // Whole numbers below 1e15 in size are written in full, others with ten significant digits. So
  // 1234567890.5 becomes 1234567890, a tie that goes to the even digit, and 1e15 already takes the
  // exponent form. NaN and infinity have no JSON form and become 0.
  const std::pair<double, const char*> cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {-0.0, "0"},
      {3.0, "3"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {1e15, "1e+15"},
      {9007199254740993.0, "9.007199255e+15"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {1.0 / 3.0, "0.3333333333"},
      {2.0 / 3.0, "0.6666666667"},
      {1e-7, "1e-07"},
      {0.0001, "0.0001"},
      {123456.78901234, "123456.789"},
      {1234567890.5, "1234567890"},
      {5e-324, "4.940656458e-324"},
      {1.7976931348623157e308, "1.797693135e+308"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(JsonValue(number).Dump(), text) << number;
  }
}

TEST(JsonWriter, StringBytes) {
  // Bytes from 0x7F upward and the slash are written as they are; only control bytes below 0x20,
  // the quote and the backslash are escaped.
  EXPECT_EQ(JsonValue("\x1F\xC3\x7F/").Dump(), "\"\\u001f\xC3\x7F/\"");
  EXPECT_EQ(JsonValue("q\"b\\\b\t\n\f\r"s + '\0').Dump(), "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0000\"");
  // Every byte value survives a write and a read unchanged.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // The 256 bytes do not form valid UTF-8, so this also requires that neither the writer nor the
  // reader checks the encoding.
  JsonValue back;
  ASSERT_TRUE(back.Parse(JsonValue(all).Dump()));
  EXPECT_EQ(back.text, all);
}

TEST(JsonWriter, PrettyForm) {
  JsonValue v;
  // The reference points into v, so the array is completed before Member("b") adds another entry.
  JsonValue& a = v.Member("a");
  a = JsonValue::MakeArray();
  a.Append(JsonValue(1));
  a.Append(JsonValue(2.5));
  a.Append(JsonValue("x"));
  // Member alone creates the entry with a null value, which the dump shows.
  v.Member("b");
  EXPECT_EQ(v.Dump(false), "{\"a\":[1,2.5,\"x\"],\"b\":null}");
  EXPECT_EQ(v.Dump(true),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"b\": null\n"
            "}\n");
  // Empty arrays and objects stay on one line even in the pretty form, and the text ends with a
  // newline.
  JsonValue empties;
  ASSERT_TRUE(empties.Parse("{\"a\":[],\"b\":{},\"c\":[{}]}"));
  EXPECT_EQ(empties.Dump(true), "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    {}\n  ]\n}\n");
  EXPECT_EQ(JsonValue(true).Dump(true), "true\n");
  // The pretty text reads back to the same value.
  JsonValue back;
  ASSERT_TRUE(back.Parse(empties.Dump(true)));
  EXPECT_EQ(back.Dump(), empties.Dump());
}

TEST(JsonValueModel, FindMemberAppend) {
  // One shared null stands for "not found". The tests compare addresses, because a stored null
  // would have the same content.
  const JsonValue& null = JsonValue::NullValue();
  EXPECT_TRUE(null.IsNull());
  JsonValue array = JsonValue::MakeArray();
  array.Append(JsonValue("k"));
  // The array holds the text "k", but Find matches keys of objects and not the values of elements.
  EXPECT_EQ(&array.Find("k"), &null);
  // The temporary is gone after this line, but the result refers to the shared null and not into
  // it.
  EXPECT_EQ(&JsonValue("k").Find("k"), &null);
  EXPECT_EQ(&JsonValue().Find(""), &null);

  JsonValue s("text");
  // Member turns a text value into an object, and the old text does not show up in the dump.
  s.Member("x") = JsonValue(1);
  EXPECT_TRUE(s.IsObject());
  EXPECT_EQ(s.Dump(), "{\"x\":1}");
  s.Member("y") = JsonValue(false);
  s.Member("x") = JsonValue(2);  // an existing member keeps its place
  EXPECT_EQ(s.Dump(), "{\"x\":2,\"y\":false}");
  EXPECT_EQ(s.Find("y").Dump(), "false");
  EXPECT_EQ(&s.Find("X"), &null);
  EXPECT_EQ(&s.Find("x\0"s), &null);

  // Entries added by hand may repeat a key; lookups see the first.
  s.entries.push_back(JsonEntry{"y", JsonValue(7)});
  EXPECT_EQ(s.Find("y").Dump(), "false");
  // Index 1 is the y added through Member; the entry pushed by hand sits at index 2 and stays
  // hidden.
  EXPECT_EQ(&s.Member("y"), &s.entries[1].value);
}

TEST(JsonValueModel, CopiesAreDeep) {
  JsonValue original;
  ASSERT_TRUE(original.Parse("{\"list\":[{\"name\":\"a\"}]}"));
  JsonValue copy = original;
  // Entry 0 is "list", and its own entry 0 is the object inside the array. The change goes two
  // levels down, so a copy that shared its children would alter the original too.
  copy.entries[0].value.entries[0].value.Member("name") = JsonValue("b");
  // Append on an object adds an entry with an empty key. The argument lives inside the list that
  // grows, so its content has to be copied before the list changes.
  copy.Append(copy.entries[0].value);  // appending a part of itself
  EXPECT_EQ(original.Dump(), "{\"list\":[{\"name\":\"a\"}]}");
  EXPECT_EQ(copy.Dump(), "{\"list\":[{\"name\":\"b\"}],\"\":[{\"name\":\"b\"}]}");
  JsonValue moved = std::move(copy);
  EXPECT_EQ(moved.entries.size(), 2u);
}

}  // namespace
}  // namespace qlm
