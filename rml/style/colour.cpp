/*
 * Turns a colour written as text into four channels of 0 to 255, or nothing when the text does not
 * parse. ParseColour trims the text and chooses by its start: hex digits, a function whose
 * comma-separated pieces go through ParseChannel one by one, or a search of the name table.
 * Channels are returned as written, not premultiplied by alpha.
 */
#include "rml/style/colour.h"

#include <cstddef>
#include <cstdlib>
#include <string>

#include "rml/css_text.h"

namespace qlm::rml {

namespace {

struct NamedColour {
  std::string_view name;
  Colour colour;
};

// Names must be in lower case, because ParseColour folds only its input before comparing.
constexpr NamedColour kNames[] = {
    {"transparent", {0, 0, 0, 0}},     {"black", {0, 0, 0, 255}},       {"white", {255, 255, 255, 255}},
    {"red", {255, 0, 0, 255}},         {"green", {0, 128, 0, 255}},     {"lime", {0, 255, 0, 255}},
    {"blue", {0, 0, 255, 255}},        {"yellow", {255, 255, 0, 255}},  {"cyan", {0, 255, 255, 255}},
    {"aqua", {0, 255, 255, 255}},      {"magenta", {255, 0, 255, 255}}, {"fuchsia", {255, 0, 255, 255}},
    {"gray", {128, 128, 128, 255}},    {"grey", {128, 128, 128, 255}},  {"silver", {192, 192, 192, 255}},
    {"maroon", {128, 0, 0, 255}},      {"navy", {0, 0, 128, 255}},      {"olive", {128, 128, 0, 255}},
    {"purple", {128, 0, 128, 255}},    {"teal", {0, 128, 128, 255}},    {"orange", {255, 165, 0, 255}},
};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Colour> ParseHex(std::string_view digits) {
  const std::size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  int values[8] = {};
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = Hex(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(values[i] * 16 + values[i + 1]); };
  // A single digit d stands for dd, which is d * 16 + d: "8" gives 136, and "f" gives 255.
  auto single = [&](std::size_t i) { return static_cast<std::uint8_t>(values[i] * 17); };
  if (n <= 4) return Colour{single(0), single(1), single(2), n == 4 ? single(3) : std::uint8_t{255}};
  return Colour{pair(0), pair(2), pair(4), n == 8 ? pair(6) : std::uint8_t{255}};
}

// One channel of rgb(): 0..255 or a percentage; alpha (last) is 0..1, 0..255 in RCSS style
// when above 1, or a percentage.
bool ParseChannel(std::string_view text, bool alpha, std::uint8_t& out) {
  text = Trim(text);
  if (text.empty() || text.size() > 32) return false;
  // strtod needs a terminating null, which a view does not promise, hence the copy.
  const std::string s(text);
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  const std::string_view rest = Trim(std::string_view(end));
  if (rest == "%") {
    value = value * 2.55;
  } else if (!rest.empty()) {
    // Anything left after the number other than a percent sign, such as a unit, rejects the
    // channel.
    return false;
  } else if (alpha && value <= 1.0) {
    // An alpha of 0.5 becomes 127.5 and rounds to 128, while an alpha of 2 stays 2 out of 255.
    value *= 255.0;
  }
  if (!(value >= 0)) value = 0;  // also catches NaN
  if (value > 255) value = 255;
  // Adding a half rounds to nearest; the clamp above keeps the sum at 255.5 or less, so it fits a
  // byte.
  out = static_cast<std::uint8_t>(value + 0.5);
  return true;
}

std::optional<Colour> ParseFunction(std::string_view text) {
  const bool rgba = text.substr(0, 5) == "rgba(";
  // Index of the opening parenthesis; the caller has already matched the prefix up to it.
  const std::size_t open = rgba ? 4 : 3;
  if (text.size() < open + 2 || text.back() != ')') return std::nullopt;
  std::string_view args = text.substr(open + 1, text.size() - open - 2);
  std::uint8_t channels[4] = {0, 0, 0, 255};
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = args.find(',');
    // Refuses a fifth piece before it could be written past the end of channels.
    if (count == 4) return std::nullopt;
    if (!ParseChannel(args.substr(0, comma), count == 3, channels[count])) return std::nullopt;
    ++count;
    if (comma == std::string_view::npos) break;
    args.remove_prefix(comma + 1);
  }
  // Both spellings take three or four values; without a fourth, alpha keeps its initial 255.
  if (count < 3) return std::nullopt;
  return Colour{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace

std::optional<Colour> ParseColour(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') return ParseHex(text.substr(1));
  if (text.substr(0, 4) == "rgb(" || text.substr(0, 5) == "rgba(") return ParseFunction(text);
  for (const NamedColour& named : kNames) {
    // Equal lengths make the indexing of named.name below stay in range.
    if (named.name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
      const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
      same = c == named.name[i];
    }
    if (same) return named.colour;
  }
  return std::nullopt;
}

}  // namespace qlm::rml
