/*
 * Reads command lines for the tools and checks the numbers and pairs given in them. A parser is
 * set up by chained calls that register options, then Parse walks the words from left to right and
 * runs each handler as its option is met. It stops at the first help word or fault, and what
 * earlier handlers did stays done. A handler reports a problem by returning a message; an empty
 * string means success. The helpers write their results only when they succeed.
 */
#include "options.h"

#include <utility>

namespace qlm::tools {

// Takes decimal digits alone, so "-1", "+5" and " 5" are NotANumber, while "007" is 7. Both limits
// are included.
NumberCheck CheckNumber(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) return NumberCheck::NotANumber;
  std::uint64_t n = 0;
  bool overflow = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return NumberCheck::NotANumber;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives exactly UINT64_MAX; a 6 sets overflow.
    if (n > (UINT64_MAX - digit) / 10) overflow = true;  // keeps reading: a later letter still makes it no number
    if (!overflow) n = n * 10 + digit;
  }
  if (overflow || n < min || n > max) return NumberCheck::OutOfRange;
  value = n;
  return NumberCheck::Ok;
}

bool ParseNumber(std::string_view text, std::uint64_t min, std::uint64_t max, std::uint64_t& value) {
  return CheckNumber(text, min, max, value) == NumberCheck::Ok;
}

// Splits at the last colon, so "::1:8080" gives host "::1" and port 8080. An empty host or port is
// refused.
bool ParseHostPort(std::string_view text, std::string& host, std::uint16_t& port, std::uint16_t minPort) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::uint64_t n = 0;
  if (!ParseNumber(text.substr(colon + 1), minPort, 65535, n)) return false;
  host = std::string(text.substr(0, colon));
  port = static_cast<std::uint16_t>(n);
  return true;
}

// "a=b=c" gives "a" and "b=c", or "a=b" and "c" with atLast. The value may be empty, the key may
// not.
bool SplitAssignment(std::string_view text, std::string& key, std::string& value, bool atLast) {
  const std::size_t eq = atLast ? text.rfind('=') : text.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  key = std::string(text.substr(0, eq));
  value = std::string(text.substr(eq + 1));
  return true;
}

std::string Fill(const std::string& text, const std::string& word) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t mark = text.find("%s", at);
    if (mark == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, mark - at);
    out += word;
    // Goes on behind the mark in the template, so a "%s" inside the inserted word is not replaced
    // again.
    at = mark + 2;
  }
  return out;
}

OptionParser::OptionParser(std::string missingValue, std::string unknownOption, std::string optionPrefix)
    : missingValue_(std::move(missingValue)),
      unknownOption_(std::move(unknownOption)),
      optionPrefix_(std::move(optionPrefix)) {}

OptionParser& OptionParser::Flag(const std::string& name, std::function<void()> onSeen) {
  options_.push_back({name, 0, std::move(onSeen), {}, {}});
  return *this;
}

// Holds a reference, so target must outlive the parser's use. The flag is never set to false here;
// the caller gives the starting value.
OptionParser& OptionParser::Flag(const std::string& name, bool& target) {
  return Flag(name, [&target] { target = true; });
}

// Parse passes exactly as many values as registered, so values[0] exists.
OptionParser& OptionParser::Value(const std::string& name, Handler handler, std::string missing) {
  return Values(
      name, 1, [handler = std::move(handler)](const std::vector<std::string>& values) { return handler(values[0]); },
      std::move(missing));
}

// The count must be at least 1: Parse takes 0 for a flag and calls onSeen, which is empty here.
OptionParser& OptionParser::Values(const std::string& name, std::size_t count,
                                   std::function<std::string(const std::vector<std::string>&)> handler,
                                   std::string missing) {
  options_.push_back({name, count, {}, std::move(handler), std::move(missing)});
  return *this;
}

// If the option is repeated, the last value stays.
OptionParser& OptionParser::Text(const std::string& name, std::string& target, std::string missing) {
  return Value(
      name,
      [&target](const std::string& value) {
        target = value;
        return std::string();
      },
      std::move(missing));
}

OptionParser& OptionParser::HelpNames(std::vector<std::string> names) {
  helpNames_ = std::move(names);
  return *this;
}

OptionParser& OptionParser::Words(Handler handler) {
  words_ = std::move(handler);
  return *this;
}

// Names must match in full, and the first of two equal names wins.
const OptionParser::Option* OptionParser::Find(const std::string& name) const {
  for (const Option& option : options_)
    if (option.name == name) return &option;
  return nullptr;
}

OptionParser::Result OptionParser::Parse(const std::vector<std::string>& words) const {
  auto fault = [](std::string message) { return Result{Outcome::Fault, std::move(message)}; };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Help wins over an option of the same name, but a help word that an option has taken as its
    // value is not seen here.
    for (const std::string& help : helpNames_)
      if (word == help) return {Outcome::Help, {}};
    if (const Option* option = Find(word)) {
      if (option->values == 0) {
        option->onSeen();
        continue;
      }
      // Since i is below the size, the subtraction can't wrap. With 3 words, i at 1 and 2 values
      // needed, 1 word is left and the parse fails.
      if (words.size() - (i + 1) < option->values)
        return fault(Fill(option->missing.empty() ? missingValue_ : option->missing, word));
      const std::vector<std::string> values(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                            words.begin() + static_cast<std::ptrdiff_t>(i + 1 + option->values));
      // Skips the values taken; the loop's own step then moves to the next word.
      i += option->values;
      std::string problem = option->handler(values);
      if (!problem.empty()) return fault(std::move(problem));
      continue;
    }
    // An empty word counts as a plain word, never as an option. Values don't come this far, so
    // they may begin with the prefix.
    if (!word.empty() && word.compare(0, optionPrefix_.size(), optionPrefix_) == 0) {
      return fault(Fill(unknownOption_, word));
    }
    // A tool without a word handler rejects plain words with the message for unknown options.
    if (!words_) return fault(Fill(unknownOption_, word));
    std::string problem = words_(word);
    if (!problem.empty()) return fault(std::move(problem));
  }
  return {Outcome::Run, {}};
}

// Words before first are skipped, such as the program name when first is 1.
OptionParser::Result OptionParser::Parse(int argc, char** argv, int first) const {
  std::vector<std::string> words;
  for (int i = first; i < argc; ++i) words.emplace_back(argv[i]);
  return Parse(words);
}

}  // namespace qlm::tools
