// Random bytes from the operating system's generator (BCryptGenRandom with the system's
// preferred generator on Windows, getrandom elsewhere).
#pragma once

#include <cstddef>

namespace qlm {

// Fills count bytes; false when the generator failed (the buffer's content is then unspecified).
bool SystemRandomBytes(void* buffer, std::size_t count);

}  // namespace qlm
