/*
 * Wraps IPv4 TCP sockets for connecting, listening, sending, receiving and polling several at
 * once. Host names go through one resolver helper, and waits on a single socket go through one
 * poll helper. Timed waits are kept as deadlines on a steady clock, so a retry uses only the time
 * that is left. Connected and accepted sockets are handed over in blocking mode with TCP_NODELAY
 * requested, while the listening socket stays non-blocking.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace qlm {

namespace {

int Fd(SocketHandle handle) {
  return static_cast<int>(handle);
}

// Changes only O_NONBLOCK and keeps the other status flags; the second fcntl is skipped when the
// mode is already right.
bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

void SetNoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Waits for one event on fd; 1 ready, 0 time-out, -1 failure. Restarts after signals with
// the remaining time, so a signal never stretches or cuts the wait.
int WaitFor(int fd, short events, int timeoutMs) {
  // A deadline of -1 means no limit, which poll also takes as -1.
  const std::int64_t deadline = timeoutMs < 0 ? -1 : SteadyMilliseconds() + timeoutMs;
  for (;;) {
    pollfd p{fd, events, 0};
    int wait = -1;
    if (deadline >= 0) {
      // With 500 ms asked and a signal after 200, the next poll gets 300. Once the deadline has
      // passed it gets 0, which still checks for an event without sleeping.
      const std::int64_t left = deadline - SteadyMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    return n == 0 ? 0 : 1;
  }
}

// With passive set and an empty host, the result is the wildcard address, so a listener accepts on
// every local IPv4 interface. Without passive, an empty host gives loopback.
bool ResolveIpv4(const std::string& host, std::uint16_t port, bool passive, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &result) != 0 || !result)
    return false;
  // Only the first address is ever tried.
  const bool ok = result->ai_addrlen <= sizeof out && result->ai_family == AF_INET;
  if (ok) std::memcpy(&out, result->ai_addr, sizeof out);
  ::freeaddrinfo(result);
  return ok;
}

std::uint16_t PortOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // 0 stands for "no port known", both on failure and for a socket that is not IPv4.
  if (rc != 0 || address.sin_family != AF_INET) return 0;
  return ntohs(address.sin_port);
}

}  // namespace

bool StartNetworking() {
  return true;
}

// Counts from an arbitrary start, so only differences mean anything; changes to the wall clock do
// not move it.
std::int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The timeout covers only the wait for the connection; resolving the name happens before it and
// may block for longer.
bool TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  Close();
  sockaddr_in address{};
  if (!ResolveIpv4(host, port, false, address)) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  // Stored at once so that Close releases the descriptor on each failure path below.
  handle_ = fd;
  if (!SetBlocking(fd, false)) {
    Close();
    return false;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EINPROGRESS) {
    Close();
    return false;
  }
  if (rc != 0) {
    // A negative timeout becomes 0 here, a single check, unlike the other calls, where it means
    // waiting without limit.
    if (WaitFor(fd, POLLOUT, timeoutMs < 0 ? 0 : timeoutMs) != 1) {
      Close();
      return false;
    }
    // Writable only says that the attempt has ended: a refused connection wakes the wait too, and
    // SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      Close();
      return false;
    }
  }
  if (!SetBlocking(fd, true)) {
    Close();
    return false;
  }
  SetNoDelay(fd);
  return true;
}

// Returns true only when the kernel has taken all the bytes. After false, part of the data may
// already have been sent, so the stream cannot simply be resumed with the same buffer.
bool TcpSocket::SendAll(const void* data, std::size_t length) {
  if (!IsOpen()) return false;
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL: a peer that went away is a failed send, not a SIGPIPE for the process.
    const ssize_t n = ::send(Fd(handle_), p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Reached when the socket was set non-blocking: the send buffer is full, so this waits without
    // limit for room.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(Fd(handle_), POLLOUT, -1) != 1) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Does one successful recv at most, so received may be well below capacity; callers that need a
// full message must loop. Closed means the peer has ended its sending side.
SocketStatus TcpSocket::ReceiveSome(void* data, std::size_t capacity, int timeoutMs, std::size_t& received) {
  received = 0;
  if (!IsOpen()) return SocketStatus::Error;
  // A recv of zero bytes would return 0 and be mistaken for the peer closing.
  if (capacity == 0) return SocketStatus::Ok;
  const std::int64_t deadline = timeoutMs < 0 ? -1 : SteadyMilliseconds() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - SteadyMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int ready = WaitFor(Fd(handle_), POLLIN, wait);
    if (ready < 0) return SocketStatus::Error;
    if (ready == 0) return SocketStatus::TimedOut;
    const ssize_t n = ::recv(Fd(handle_), data, capacity, 0);
    if (n > 0) {
      received = static_cast<std::size_t>(n);
      return SocketStatus::Ok;
    }
    if (n == 0) return SocketStatus::Closed;
    // Readiness is only a hint: on a non-blocking socket the recv may still find nothing, so the
    // wait starts again with the time left.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (deadline >= 0 && SteadyMilliseconds() >= deadline) return SocketStatus::TimedOut;
      continue;
    }
    return SocketStatus::Error;
  }
}

bool TcpSocket::SetNonBlocking(bool nonBlocking) {
  return IsOpen() && SetBlocking(Fd(handle_), !nonBlocking);
}

// The peer reads end of stream while this side can still receive. The descriptor stays open until
// Close.
void TcpSocket::ShutdownSend() {
  if (IsOpen()) ::shutdown(Fd(handle_), SHUT_WR);
}

void TcpSocket::ShutdownBoth() {
  if (IsOpen()) ::shutdown(Fd(handle_), SHUT_RDWR);
}

void TcpSocket::Close() {
  if (!IsOpen()) return;
  ::close(Fd(handle_));
  handle_ = kInvalidSocket;
}

std::uint16_t TcpSocket::LocalPort() const {
  return IsOpen() ? PortOf(Fd(handle_), false) : 0;
}
std::uint16_t TcpSocket::PeerPort() const {
  return IsOpen() ? PortOf(Fd(handle_), true) : 0;
}

std::string TcpSocket::PeerAddress() const {
  if (!IsOpen()) return {};
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET)
    return {};
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

// Port 0 lets the system choose a free port, which Port then reports.
bool TcpListener::Listen(const std::string& host, std::uint16_t port, int backlog) {
  Close();
  sockaddr_in address{};
  if (!ResolveIpv4(host, port, true, address)) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  // Lets bind succeed while old connections on this port are still in TIME_WAIT, as after a quick
  // restart.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Non-blocking, so a connection that is reset between the wait and the accept cannot leave
  // Accept blocked until some later connection arrives.
  if (!SetBlocking(fd, false) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return false;
  }
  // Set only after every step has succeeded, which is why the failure path closes fd directly.
  handle_ = fd;
  return true;
}

std::uint16_t TcpListener::Port() const {
  return IsOpen() ? PortOf(Fd(handle_), false) : 0;
}

// The passed socket is closed first, so any connection it held is gone even when the result is
// TimedOut or Error.
SocketStatus TcpListener::Accept(TcpSocket& accepted, int timeoutMs) {
  accepted.Close();
  if (!IsOpen()) return SocketStatus::Error;
  const int ready = WaitFor(Fd(handle_), POLLIN, timeoutMs);
  if (ready < 0) return SocketStatus::Error;
  if (ready == 0) return SocketStatus::TimedOut;
  int fd;
  do {
    fd = ::accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // The connection may have been reset between the wait and the accept: nothing came.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return SocketStatus::TimedOut;
    return SocketStatus::Error;
  }
  // Systems differ on whether an accepted socket inherits the listener's non-blocking mode, so it
  // is set explicitly.
  SetBlocking(fd, true);
  SetNoDelay(fd);
  accepted = TcpSocket(fd);
  return SocketStatus::Ok;
}

void TcpListener::Close() {
  if (handle_ == kInvalidSocket) return;
  ::close(Fd(handle_));
  handle_ = kInvalidSocket;
}

// Returns -1 on failure, 0 on time-out, otherwise the number of entries with at least one flag
// set. Entries with an invalid handle are skipped and keep their flags cleared.
int PollSockets(SocketPoll* entries, std::size_t count, int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<std::size_t> index;
  fds.reserve(count);
  index.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    SocketPoll& e = entries[i];
    e.readable = e.writable = e.failed = false;
    if (e.handle == kInvalidSocket) continue;
    short events = 0;
    if (e.wantRead) events |= POLLIN;
    if (e.wantWrite) events |= POLLOUT;
    fds.push_back(pollfd{Fd(e.handle), events, 0});
    // Maps poll slots back to entries: if entry 1 of three is invalid, index is {0, 2} and slot 1
    // reports into entry 2.
    index.push_back(i);
  }
  const std::int64_t deadline = timeoutMs < 0 ? -1 : SteadyMilliseconds() + timeoutMs;
  int n;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - SteadyMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    n = ::poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (n <= 0) return n < 0 ? -1 : 0;
  int ready = 0;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    SocketPoll& e = entries[index[k]];
    const short r = fds[k].revents;
    // A hang-up counts as readable when reading is wanted, so the caller's next receive gets any
    // remaining bytes and then the end of stream. An entry that does not want to read gets it as
    // failed instead.
    e.readable = (r & (POLLIN | POLLHUP)) != 0 && e.wantRead;
    e.writable = (r & POLLOUT) != 0;
    e.failed = (r & (POLLERR | POLLNVAL)) != 0 || ((r & POLLHUP) != 0 && !e.wantRead);
    if (e.readable || e.writable || e.failed) ++ready;
  }
  return ready;
}

}  // namespace qlm
