// Random bytes for nonces, session keys and salts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qlm {

// Fills the buffer from the system's preferred generator; false when it failed.
bool RandomBytes(void* buffer, std::size_t count);

// The session's form: the buffer is zeroed first and a failure is not reported, so a failed
// generator leaves zeros (the session still runs; the service decides about it).
void RandomBytes(std::array<std::uint8_t, 32>& buffer);

}  // namespace qlm
