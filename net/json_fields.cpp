/*
 * Converts members of parsed JSON objects to C++ values without failing. Each reader looks the key
 * up, checks the type of what was found and returns either the value or the caller's fallback;
 * both integer readers go through one saturating template.
 */
#include "net/json_fields.h"

#include <cmath>
#include <limits>

namespace qlm {

namespace {

template <typename Int>
Int Truncate(double value) {
  // NaN compares false with both limits below and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  // Compare in double before converting: the conversion itself is undefined out of range.
  // The upper limit of a 64-bit integer is not exactly representable, so test >= 2^63.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  // For 32 bits this is 2147483648: 2147483647.5 still passes and is cut to 2147483647, while
  // 2147483648.0 saturates. Infinities end at the limits too.
  constexpr double kHighExclusive = -kLow;
  if (value <= kLow) return std::numeric_limits<Int>::min();
  if (value >= kHighExclusive) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace

std::int32_t TruncateToInt32(double value) {
  return Truncate<std::int32_t>(value);
}
std::int64_t TruncateToInt64(double value) {
  return Truncate<std::int64_t>(value);
}

std::string StringMember(const JsonValue& object, std::string_view key, std::string_view fallback) {
  const JsonValue& member = object.Find(key);
  return member.IsString() ? member.text : std::string(fallback);
}

bool BoolMember(const JsonValue& object, std::string_view key, bool fallback) {
  const JsonValue& member = object.Find(key);
  return member.IsBool() ? member.boolean : fallback;
}

std::int32_t Int32Member(const JsonValue& object, std::string_view key, std::int32_t fallback) {
  const JsonValue& member = object.Find(key);
  return member.IsNumber() ? TruncateToInt32(member.number) : fallback;
}

std::int64_t Int64Member(const JsonValue& object, std::string_view key, std::int64_t fallback) {
  const JsonValue& member = object.Find(key);
  return member.IsNumber() ? TruncateToInt64(member.number) : fallback;
}

}  // namespace qlm
