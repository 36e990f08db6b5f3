// The socket logic both backends share, written over their ReceiveSome.
#include <climits>

#include "platform/socket.h"

namespace qlm {

SocketStatus TcpSocket::ReceiveExact(void* data, std::size_t length, std::int64_t deadlineMs) {
  auto* p = static_cast<char*>(data);
  while (length > 0) {
    int wait = -1;
    if (deadlineMs >= 0) {
      const std::int64_t left = deadlineMs - SteadyMilliseconds();
      if (left <= 0) return SocketStatus::TimedOut;
      // Clamped: a far deadline cast to int could turn negative, which would wait for ever.
      wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    std::size_t n = 0;
    const SocketStatus status = ReceiveSome(p, length, wait, n);
    if (status != SocketStatus::Ok) return status;
    p += n;
    length -= n;
  }
  return SocketStatus::Ok;
}

}  // namespace qlm
