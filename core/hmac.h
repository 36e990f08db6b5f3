// HMAC-SHA256 (RFC 2104): a key over 64 bytes is hashed first, a shorter one padded with zeros.
#pragma once

#include <string_view>

#include "core/sha256.h"

namespace qlm {

Sha256Digest HmacSha256(std::string_view key, std::string_view message);

}  // namespace qlm
