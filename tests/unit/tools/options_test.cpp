/*
 * Checks the tools' command-line helpers: number checking, host and port splitting, assignment
 * splitting and the option parser. Most tests walk a table of inputs and expected results, with
 * SCOPED_TRACE naming the row that fails. The parser tests share Parse, which sets up one
 * representative parser, runs it over a list of words and returns both the stored values and the
 * outcome.
 */
#include "tools/common/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlm::tools {
namespace {

// Separates text that is no number from a number outside its range. 18446744073709551616 is one
// more than 64 bits hold and must count as out of range rather than wrap to 0. The row ending in x
// also overflows, but its stray letter decides: it is not a number. Signs, spaces and suffixes are
// refused, while leading zeros are allowed.
TEST(ToolOptions, NumbersAreDigitsWithinTheirRange) {
  struct Row {
    const char* text;
    std::uint64_t min, max;
    NumberCheck check;
    std::uint64_t value;
  };
  const Row rows[] = {
      {"0", 0, 65535, NumberCheck::Ok, 0},
      {"65535", 0, 65535, NumberCheck::Ok, 65535},
      {"65536", 0, 65535, NumberCheck::OutOfRange, 0},
      {"0", 1, 65535, NumberCheck::OutOfRange, 0},
      {"007", 1, 10, NumberCheck::Ok, 7},
      {"18446744073709551615", 0, UINT64_MAX, NumberCheck::Ok, UINT64_MAX},
      {"18446744073709551616", 0, UINT64_MAX, NumberCheck::OutOfRange, 0},
      {"99999999999999999999x", 0, UINT64_MAX, NumberCheck::NotANumber, 0},
      {"", 0, 10, NumberCheck::NotANumber, 0},
      {"-1", 0, 10, NumberCheck::NotANumber, 0},
      {"+1", 0, 10, NumberCheck::NotANumber, 0},
      {" 1", 0, 10, NumberCheck::NotANumber, 0},
      {"1k", 0, 10, NumberCheck::NotANumber, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // No row expects this value, so finding it afterwards proves that a failed check left the
    // output alone.
    std::uint64_t value = 12345;
    EXPECT_EQ(CheckNumber(row.text, row.min, row.max, value), row.check);
    EXPECT_EQ(value, row.check == NumberCheck::Ok ? row.value : 12345u);
  }
}

// Splitting at the last colon lets an IPv6 address pass without brackets: "::1:80" gives host
// "::1" and port 80. The row's minPort decides whether port 0 is acceptable. An empty host, an
// empty port and a port above 65535 all fail.
TEST(ToolOptions, HostPortSplitsAtTheLastColon) {
  struct Row {
    const char* text;
    std::uint16_t minPort;
    bool ok;
    const char* host;
    std::uint16_t port;
  };
  const Row rows[] = {
      {"127.0.0.1:43120", 0, true, "127.0.0.1", 43120},
      {"localhost:0", 0, true, "localhost", 0},
      {"localhost:0", 1, false, "", 0},
      {"::1:80", 0, true, "::1", 80},
      {":80", 0, false, "", 0},
      {"host:", 0, false, "", 0},
      {"host", 0, false, "", 0},
      {"host:65536", 0, false, "", 0},
      {"host:8o", 0, false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string host;
    std::uint16_t port = 7;
    EXPECT_EQ(ParseHostPort(row.text, host, port, row.minPort), row.ok);
    // The outputs are compared only after success, so the test sets no rule for what a failed
    // parse leaves in them.
    if (row.ok) {
      EXPECT_EQ(host, row.host);
      EXPECT_EQ(port, row.port);
    }
  }
  std::string key, value;
  // The split is at the first '=' by default and at the last when the final argument is true. An
  // empty key is refused.
  ASSERT_TRUE(SplitAssignment("/a=b=c", key, value));
  EXPECT_EQ(key + "|" + value, "/a|b=c");
  ASSERT_TRUE(SplitAssignment("/a=b=c", key, value, true));
  EXPECT_EQ(key + "|" + value, "/a=b|c");
  EXPECT_FALSE(SplitAssignment("=x", key, value));
  EXPECT_FALSE(SplitAssignment("none", key, value));
}

// A parser in the shape of the tools': a flag, a text, a checked number, a pair and one word.
struct Parsed {
  bool flag = false;
  std::string text, word, first, second;
  // Outside the option's 1 to 65535, so it shows that no port was stored.
  int port = -1;
  OptionParser::Result result;
};

// The parser writes straight into p through references, and its callbacks capture p too, so p must
// outlive the call to Parse.
Parsed Parse(const std::vector<std::string>& words) {
  Parsed p;
  // The option's name replaces %s. The tests below show "--bogus" refused as an unknown option
  // while "-x", with its single dash, reaches the word callback.
  OptionParser parser("%s needs a value", "unknown option %s (see --help)", "--");
  parser.Flag("--flag", p.flag)
      .Text("--text", p.text)
      .Number("--port", 1, 65535, p.port, "--port expects a number from 1 to 65535", "--port needs PORT")
      .Values("--pair", 2,
              [&](const std::vector<std::string>& v) {
                // The parser has already gathered both values when this runs. An empty string
                // accepts them; any other text becomes the fault's message.
                p.first = v[0];
                p.second = v[1];
                return std::string();
              })
      .Words([&](const std::string& word) {
        if (!p.word.empty()) return "unexpected " + word;
        p.word = word;
        return std::string();
      });
  p.result = parser.Parse(words);
  return p;
}

// The first --flag sets the flag and the second is the text. The pair takes "a" and "-b", so "-x"
// is left as a second word and stops the parse. The checks after the fault show that values stored
// before it stay stored.
TEST(ToolOptions, ParserTakesOptionsValuesAndWordsInOrder) {
  const Parsed p = Parse({"--flag", "dir", "--text", "--flag", "--port", "8080", "--pair", "a", "-b", "-x"});
  ASSERT_EQ(p.result.outcome, OptionParser::Outcome::Fault);  // the second word
  EXPECT_EQ(p.result.message, "unexpected -x");
  // A value is taken whatever it looks like, so --flag above was the text.
  EXPECT_EQ(p.text, "--flag");
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.port, 8080);
  EXPECT_EQ(p.first + p.second, "a-b");
  EXPECT_EQ(p.word, "dir");

  const Parsed clean = Parse({"--port", "1", "dir"});
  EXPECT_EQ(clean.result.outcome, OptionParser::Outcome::Run);
  EXPECT_TRUE(clean.result.message.empty());
  EXPECT_FALSE(clean.flag);
}

// Each kind of fault has its own wording: --port replaces the general missing-value message, and
// one message serves both a port out of range and one that is no number. The first fault wins, so
// an unknown option ahead of -h still fails.
TEST(ToolOptions, ParserFaultsCarryTheToolsMessages) {
  struct Row {
    std::vector<std::string> words;
    OptionParser::Outcome outcome;
    const char* message;
  };
  const Row rows[] = {
      {{"--text"}, OptionParser::Outcome::Fault, "--text needs a value"},
      {{"--port"}, OptionParser::Outcome::Fault, "--port needs PORT"},
      {{"--port", "0"}, OptionParser::Outcome::Fault, "--port expects a number from 1 to 65535"},
      {{"--port", "65536"}, OptionParser::Outcome::Fault, "--port expects a number from 1 to 65535"},
      {{"--port", "http"}, OptionParser::Outcome::Fault, "--port expects a number from 1 to 65535"},
      {{"--pair", "one"}, OptionParser::Outcome::Fault, "--pair needs a value"},
      {{"--bogus", "x"}, OptionParser::Outcome::Fault, "unknown option --bogus (see --help)"},
      // --help ends the walk where it stands: what follows is not looked at, what came before is.
      {{"--flag", "--help", "--bogus"}, OptionParser::Outcome::Help, ""},
      {{"--bogus", "-h"}, OptionParser::Outcome::Fault, "unknown option --bogus (see --help)"},
  };
  for (const Row& row : rows) {
    // Every row needs at least one word for this trace.
    SCOPED_TRACE(row.words[0]);
    const Parsed p = Parse(row.words);
    EXPECT_EQ(p.result.outcome, row.outcome);
    EXPECT_EQ(p.result.message, row.message);
  }
}

}  // namespace
}  // namespace qlm::tools
