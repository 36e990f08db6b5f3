// Text conversion between the launcher's UTF-8 and the UTF-16 of Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace qlm {

// Invalid input never fails: ill-formed sequences become U+FFFD, as the Windows converter does.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qlm
