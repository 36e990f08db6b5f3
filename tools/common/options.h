// The command lines of the operator and development tools: one walk over the words, the values
// of options, numbers checked to their range, and the shapes HOST:PORT and KEY=VALUE. Each tool
// keeps its own texts: the usage, and every message, which it passes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm::tools {

// A whole decimal number, digits only (no sign, no blank), from min to max; false otherwise.
bool ParseNumber(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value);

// Like ParseNumber, but tells a word that is not a number from one out of the range.
enum class NumberCheck { Ok, NotANumber, OutOfRange };
NumberCheck CheckNumber(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value);

// "HOST:PORT" split at the last colon: a host that is not empty and a port from minPort to
// 65535.
bool ParseHostPort(std::string_view text, std::string& host, std::uint16_t& port, std::uint16_t minPort = 0);

// "KEY=VALUE" split at the first '=' (or the last, with atLast); the key is never empty.
bool SplitAssignment(std::string_view text, std::string& key, std::string& value, bool atLast = false);

// The options a tool knows, each with what it does with its value, and the words between them.
// Parse walks the words once, in order, and stops at --help or at the first fault, whose
// message is the tool's own.
class OptionParser {
 public:
  // What a value handler says: empty when the value is taken, otherwise the message to fail with.
  using Handler = std::function<std::string(const std::string& value)>;

  // missingValue: the message when an option that takes a value is last on the line.
  // unknownOption: the message for a word that looks like an option but is none ("%s" stands
  // for the word). optionPrefix: what makes a word look like an option ("-" or "--").
  OptionParser(std::string missingValue, std::string unknownOption, std::string optionPrefix = "-");

  // An option without a value.
  OptionParser& Flag(const std::string& name, std::function<void()> onSeen);
  OptionParser& Flag(const std::string& name, bool& target);
  // An option with a value; missing overrides the parser's missing-value message ("%s": the name).
  OptionParser& Value(const std::string& name, Handler handler, std::string missing = {});
  OptionParser& Text(const std::string& name, std::string& target, std::string missing = {});
  // An option with count values, the words that follow it whatever they look like.
  OptionParser& Values(const std::string& name, std::size_t count,
                       std::function<std::string(const std::vector<std::string>&)> handler, std::string missing = {});
  // A whole number from min to max; bad is the message for any other value, and for a missing
  // one unless missing is given.
  template <typename T>
  OptionParser& Number(const std::string& name, std::uint64_t min, std::uint64_t max, T& target,
                       const std::string& bad, std::string missing = {}) {
    return Value(
        name,
        [&target, min, max, bad](const std::string& value) {
          std::uint64_t n = 0;
          if (!ParseNumber(value, min, max, n)) return bad;
          target = static_cast<T>(n);
          return std::string();
        },
        missing.empty() ? bad : missing);
  }
  // The names that ask for the usage text (default "--help" and "-h").
  OptionParser& HelpNames(std::vector<std::string> names);
  // What a word that is no option does; without a handler such a word is refused as unknown.
  OptionParser& Words(Handler handler);

  enum class Outcome { Run, Help, Fault };
  struct Result {
    Outcome outcome = Outcome::Run;
    std::string message;  // with Fault
  };
  Result Parse(const std::vector<std::string>& words) const;
  Result Parse(int argc, char** argv, int first = 1) const;

 private:
  struct Option {
    std::string name;
    std::size_t values = 0;
    std::function<void()> onSeen;
    std::function<std::string(const std::vector<std::string>&)> handler;
    std::string missing;
  };
  const Option* Find(const std::string& name) const;

  std::string missingValue_, unknownOption_, optionPrefix_;
  std::vector<std::string> helpNames_{"--help", "-h"};
  std::vector<Option> options_;
  Handler words_;
};

// text with every "%s" replaced by word.
std::string Fill(const std::string& text, const std::string& word);

}  // namespace qlm::tools
