#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace qlm {

bool SystemRandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // getrandom returns at most 32 MiB per call and may be cut short by a signal.
    const ssize_t n = ::getrandom(p, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qlm
