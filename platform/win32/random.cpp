/*
 * Fills the caller's buffer from the system's preferred generator in chunks that fit a ULONG; on
 * false, an earlier chunk may already have been written.
 */
#include "platform/random.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>

namespace qlm {

bool SystemRandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ULONG chunk = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += chunk;
    count -= chunk;
  }
  return true;
}

}  // namespace qlm
