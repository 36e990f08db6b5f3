// Feeds arbitrary bytes to JsonValue::Parse. Besides never crashing, a parsed value must
// survive the writer: its text reads back with the same shape, the text of the re-read
// value is a fixed point of write-and-read, and the indented form reads back to it too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool KnownError(const std::string& e) {
  static const char* const kMessages[] = {"unexpected end",      "unexpected character", "bad literal",
                                          "unterminated string", "bad escape",           "bad \\u",
                                          "bad \\u hex",         "expected key string",  "expected ':'",
                                          "expected ',' or '}'", "expected ',' or ']'",  "trailing data",
                                          "nesting too deep"};
  for (const char* m : kMessages) {
    if (e == m) return true;
  }
  return false;
}

// Kinds, strings, keys and element counts agree. Numbers only roughly: the writer keeps
// ten significant digits, so only integers below 1e15 must come back exactly.
void RequireSameShape(const qlm::JsonValue& a, const qlm::JsonValue& b) {
  Require(a.kind == b.kind);
  switch (a.kind) {
    case qlm::JsonValue::Kind::Bool:
      Require(a.boolean == b.boolean);
      break;
    case qlm::JsonValue::Kind::Number:
      if (!std::isfinite(a.number)) {
        Require(b.number == 0);
      } else if (a.number == std::floor(a.number) && std::fabs(a.number) < 1e15) {
        Require(a.number == b.number);
      }
      break;
    case qlm::JsonValue::Kind::String:
      Require(a.text == b.text);
      break;
    case qlm::JsonValue::Kind::Array:
    case qlm::JsonValue::Kind::Object:
      Require(a.entries.size() == b.entries.size());
      for (std::size_t i = 0; i < a.entries.size(); ++i) {
        Require(a.entries[i].key == b.entries[i].key);
        RequireSameShape(a.entries[i].value, b.entries[i].value);
      }
      break;
    case qlm::JsonValue::Kind::Null:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  qlm::JsonValue value(true);
  std::string error = "unset";
  if (!value.Parse(input, &error)) {
    Require(value.IsNull() && value.entries.empty() && value.text.empty());
    Require(KnownError(error));
    return 0;
  }
  Require(error == "unset");

  const std::string compact = value.Dump(false);
  qlm::JsonValue reread;
  Require(reread.Parse(compact));
  RequireSameShape(value, reread);

  const std::string fixed = reread.Dump(false);
  qlm::JsonValue again;
  Require(again.Parse(fixed));
  Require(again.Dump(false) == fixed);

  qlm::JsonValue fromPretty;
  Require(fromPretty.Parse(value.Dump(true)));
  Require(fromPretty.Dump(false) == fixed);

  qlm::JsonValue copy = value;
  Require(copy.Dump(false) == compact);
  return 0;
}
