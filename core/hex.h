#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qlm {

// Lower-case digits, high nibble first.
std::string HexEncode(const void* data, std::size_t length);
inline std::string HexEncode(std::string_view bytes) { return HexEncode(bytes.data(), bytes.size()); }

// Fails, leaving bytes empty, on an odd length or a character outside 0-9, a-f, A-F.
bool HexDecode(std::string_view text, std::string& bytes);

}  // namespace qlm
