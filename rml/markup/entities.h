// Character references in RML text and attribute values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm::rml {

// Appends the UTF-8 form of a code point; surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// Replaces "&#215;", "&#x2013;" and the named references the launcher's texts use. A
// reference that is unknown or malformed stays in the text as written.
std::string DecodeEntities(std::string_view text);

// Appends text with the four characters that markup gives meaning to (& < > ") as entities,
// so it reads back as the same text in content or in a quoted attribute.
void AppendEscapedText(std::string& out, std::string_view text);

}  // namespace qlm::rml
