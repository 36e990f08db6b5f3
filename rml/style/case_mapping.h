// Unicode case mapping for text-transform: the full, language-neutral mappings (one character
// may become several, as U+00DF "ß" becomes "SS"), on UTF-8 text. Bytes that are not valid
// UTF-8 pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qlm::rml {

void AppendUpper(std::string& out, std::string_view utf8);
void AppendLower(std::string& out, std::string_view utf8);
// The first character in titlecase ("ǆ" becomes "ǅ", "ß" "Ss"), the rest unchanged.
void AppendCapitalized(std::string& out, std::string_view utf8);

}  // namespace qlm::rml
