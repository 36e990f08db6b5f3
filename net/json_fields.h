// Lenient reads of members of received JSON objects: a member that is missing or of another
// type gives the caller's default, and numbers are cut toward zero and saturated, so no
// received value can reach an undefined conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qlm {

// Toward zero; NaN gives 0, values beyond the range give its nearest end.
std::int32_t TruncateToInt32(double value);
std::int64_t TruncateToInt64(double value);

// The member's text when it is a string, fallback otherwise (also when object is no object).
std::string StringMember(const JsonValue& object, std::string_view key, std::string_view fallback = {});
// The member's boolean when it is a boolean, fallback otherwise.
bool BoolMember(const JsonValue& object, std::string_view key, bool fallback);
// The member cut toward zero when it is a number, fallback otherwise.
std::int32_t Int32Member(const JsonValue& object, std::string_view key, std::int32_t fallback);
std::int64_t Int64Member(const JsonValue& object, std::string_view key, std::int64_t fallback);

// The message type: "t" when it is a string, "" otherwise.
inline std::string MessageType(const JsonValue& message) {
  return StringMember(message, "t");
}

}  // namespace qlm
