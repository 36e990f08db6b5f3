/*
 * Passes requests to the system random source; an empty request succeeds without calling it.
 */
#include "net/random_bytes.h"

#include "platform/random.h"

namespace qlm {

bool RandomBytes(void* buffer, std::size_t count) {
  return count == 0 || SystemRandomBytes(buffer, count);
}

void RandomBytes(std::array<std::uint8_t, 32>& buffer) {
  buffer.fill(0);
  // The second fill clears whatever a failed call may have written.
  if (!SystemRandomBytes(buffer.data(), buffer.size())) buffer.fill(0);
}

}  // namespace qlm
