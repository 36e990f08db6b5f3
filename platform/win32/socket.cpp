/*
 * Offers TCP over IPv4 with time-outs on top of Winsock. StartNetworking has to succeed before the
 * other socket calls. TcpListener::Accept hands each new connection to a TcpSocket, which sends
 * and receives until Close. Waits go through WaitFor, apart from Connect, which has its own
 * select, and PollSockets, which watches many sockets at once. ShutdownBoth lists the socket in
 * g_shut to end a wait on another thread, and Close takes it off again.
 */
#include "platform/socket.h"

// winsock2.h before windows.h, as Winsock requires.
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace qlm {

namespace {

SOCKET Sock(SocketHandle handle) {
  return static_cast<SOCKET>(handle);
}
SocketHandle ToHandle(SOCKET s) {
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool SetNonBlockingMode(SOCKET s, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

// Turns Nagle's algorithm off so small messages leave at once; a failure costs only latency, so
// the result is dropped.
void SetNoDelay(SOCKET s) {
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

timeval ToTimeval(int timeoutMs) {
  timeval tv;
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  return tv;
}

// Sockets ended with ShutdownBoth and not yet closed. A select waiting on such a socket on
// another thread does not return for the shutdown (seen under wine), so waits look here
// between short slices; the recv or send that follows reports the end.
std::mutex g_shutMutex;
std::vector<SOCKET> g_shut;

bool IsShut(SOCKET s) {
  std::lock_guard<std::mutex> guard(g_shutMutex);
  return std::find(g_shut.begin(), g_shut.end(), s) != g_shut.end();
}

// Winsock reuses socket numbers, so an entry left behind would make a new socket look shut down.
void ForgetShut(SOCKET s) {
  std::lock_guard<std::mutex> guard(g_shutMutex);
  g_shut.erase(std::remove(g_shut.begin(), g_shut.end(), s), g_shut.end());
}

// Waits with select for one socket; 1 ready (or shut down), 0 time-out, -1 failure. A
// negative time-out waits without a bound.
int WaitFor(SOCKET s, bool forWrite, int timeoutMs) {
  // Bounds how long a shutdown from another thread can go unnoticed: a 120 ms time-out is waited
  // as about 50, 50 and 20.
  constexpr int kSliceMs = 50;
  const std::int64_t deadline = timeoutMs < 0 ? -1 : SteadyMilliseconds() + timeoutMs;
  for (;;) {
    if (IsShut(s)) return 1;
    int slice = kSliceMs;
    if (deadline >= 0) {
      const std::int64_t left = deadline - SteadyMilliseconds();
      // A deadline already reached still gets one select with no wait, so a time-out of 0 polls
      // the socket.
      slice = left <= 0 ? 0 : static_cast<int>(left < kSliceMs ? left : kSliceMs);
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = ToTimeval(slice);
    const int n = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) return -1;
    if (n > 0) return 1;
    if (deadline >= 0 && SteadyMilliseconds() >= deadline) return 0;
  }
}

bool WouldBlock(int error) {
  return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

// On true the caller owns the list and must call freeaddrinfo. An empty host means the wildcard
// address when passive is set, and loopback otherwise.
bool ResolveIpv4(const std::string& host, std::uint16_t port, bool passive, addrinfo** result) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  const std::string service = std::to_string(port);
  *result = nullptr;
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, result) != 0)
    return false;
  if (!*result) return false;
  return true;
}

std::uint16_t PortOf(SOCKET s, bool peer) {
  sockaddr_in address{};
  int length = sizeof address;
  const int rc = peer ? ::getpeername(s, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0 || address.sin_family != AF_INET) return 0;
  return ntohs(address.sin_port);
}

}  // namespace

bool StartNetworking() {
  // The counter says whether the library is up; the mutex keeps a second caller from being
  // told "started" while the first is still inside WSAStartup.
  static std::atomic<int> starts{0};
  static std::mutex startLock;
  std::lock_guard<std::mutex> lock(startLock);
  if (starts.fetch_add(1) == 0) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      // Takes the count back to zero, so a later call tries WSAStartup again.
      starts.fetch_sub(1);
      return false;
    }
  }
  return true;
}

// Counts from system start, so changes to the wall clock do not move the deadlines built on it.
std::int64_t SteadyMilliseconds() {
  return static_cast<std::int64_t>(::GetTickCount64());
}

bool TcpSocket::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  Close();
  addrinfo* result = nullptr;
  if (!ResolveIpv4(host, port, false, &result)) {
    if (result) ::freeaddrinfo(result);
    return false;
  }
  // Only the first result is ever tried.
  const SOCKET s = ::socket(result->ai_family, result->ai_socktype, result->ai_protocol);
  if (s == INVALID_SOCKET) {
    ::freeaddrinfo(result);
    return false;
  }
  handle_ = ToHandle(s);
  // Non-blocking, so connect returns at once and the select below bounds the wait; a blocking
  // connect would not heed timeoutMs.
  SetNonBlockingMode(s, true);
  ::connect(s, result->ai_addr, static_cast<int>(result->ai_addrlen));
  ::freeaddrinfo(result);

  // Winsock reports a refused connection in the except set, a completed one in the write set.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // A negative time-out counts as zero here, whereas ReceiveSome and Accept then wait without a
  // bound.
  timeval tv = ToTimeval(timeoutMs < 0 ? 0 : timeoutMs);
  const int n = ::select(0, nullptr, &writable, &failed, &tv);
  if (n <= 0 || FD_ISSET(s, &failed) || !FD_ISSET(s, &writable)) {
    Close();
    return false;
  }
  int error = 0;
  int length = sizeof error;
  // The pending error is read as well, so a connect that ended in failure is not taken for a
  // success.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
    Close();
    return false;
  }
  SetNonBlockingMode(s, false);
  SetNoDelay(s);
  return true;
}

// Sends the whole length or returns false, by which time part of it may have gone out. send may
// take less than asked: if it takes 600 of 1000 bytes, the loop goes on with the other 400.
bool TcpSocket::SendAll(const void* data, std::size_t length) {
  if (!IsOpen()) return false;
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    const int chunk = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    const int n = ::send(Sock(handle_), p, chunk, 0);
    if (n == SOCKET_ERROR && WouldBlock(::WSAGetLastError())) {
      // Serves a socket that SetNonBlocking has switched over and whose send buffer is full; this
      // wait has no time-out.
      if (WaitFor(Sock(handle_), true, -1) != 1) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Returns with the first bytes that arrive, up to capacity, so a caller that needs a complete
// message must call again. Closed means recv reported the end of the stream.
SocketStatus TcpSocket::ReceiveSome(void* data, std::size_t capacity, int timeoutMs, std::size_t& received) {
  received = 0;
  if (!IsOpen()) return SocketStatus::Error;
  if (capacity == 0) return SocketStatus::Ok;
  const std::int64_t deadline = timeoutMs < 0 ? -1 : SteadyMilliseconds() + timeoutMs;
  for (;;) {
    // Worked out anew on each pass, so retries do not stretch the total: 300 ms asked for and 100
    // used leave 200.
    int wait = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - SteadyMilliseconds();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int ready = WaitFor(Sock(handle_), false, wait);
    if (ready < 0) return SocketStatus::Error;
    if (ready == 0) return SocketStatus::TimedOut;
    const int chunk = capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    const int n = ::recv(Sock(handle_), static_cast<char*>(data), chunk, 0);
    if (n > 0) {
      received = static_cast<std::size_t>(n);
      return SocketStatus::Ok;
    }
    if (n == 0) return SocketStatus::Closed;
    if (WouldBlock(::WSAGetLastError())) {
      if (deadline >= 0 && SteadyMilliseconds() >= deadline) return SocketStatus::TimedOut;
      continue;
    }
    return SocketStatus::Error;
  }
}

bool TcpSocket::SetNonBlocking(bool nonBlocking) {
  return IsOpen() && SetNonBlockingMode(Sock(handle_), nonBlocking);
}

void TcpSocket::ShutdownSend() {
  if (IsOpen()) ::shutdown(Sock(handle_), SD_SEND);
}

void TcpSocket::ShutdownBoth() {
  if (!IsOpen()) return;
  {
    // Listed before the shutdown itself, so a waiter that looks in between already finds it; a
    // repeated call adds no second entry.
    std::lock_guard<std::mutex> guard(g_shutMutex);
    if (std::find(g_shut.begin(), g_shut.end(), Sock(handle_)) == g_shut.end()) g_shut.push_back(Sock(handle_));
  }
  ::shutdown(Sock(handle_), SD_BOTH);
}

void TcpSocket::Close() {
  if (!IsOpen()) return;
  // Before the handle can be given to another socket.
  ForgetShut(Sock(handle_));
  ::closesocket(Sock(handle_));
  handle_ = kInvalidSocket;
}

std::uint16_t TcpSocket::LocalPort() const {
  return IsOpen() ? PortOf(Sock(handle_), false) : 0;
}
std::uint16_t TcpSocket::PeerPort() const {
  return IsOpen() ? PortOf(Sock(handle_), true) : 0;
}

std::string TcpSocket::PeerAddress() const {
  if (!IsOpen()) return {};
  sockaddr_in address{};
  int length = sizeof address;
  if (::getpeername(Sock(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET)
    return {};
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

// With port 0 the system picks a free port, which Port then reports. handle_ is set after bind and
// listen have worked, so a failed call leaves the listener closed.
bool TcpListener::Listen(const std::string& host, std::uint16_t port, int backlog) {
  Close();
  addrinfo* result = nullptr;
  if (!ResolveIpv4(host, port, true, &result)) {
    if (result) ::freeaddrinfo(result);
    return false;
  }
  const SOCKET s = ::socket(result->ai_family, result->ai_socktype, result->ai_protocol);
  if (s == INVALID_SOCKET) {
    ::freeaddrinfo(result);
    return false;
  }
  // Exclusive use: on Windows SO_REUSEADDR would let another program take the port over.
  const BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  // Non-blocking, so a connection reset between the wait and the accept cannot leave Accept
  // blocked; accepted sockets are switched back to blocking.
  const bool ok = SetNonBlockingMode(s, true) &&
                  ::bind(s, result->ai_addr, static_cast<int>(result->ai_addrlen)) == 0 &&
                  ::listen(s, backlog) == 0;
  ::freeaddrinfo(result);
  if (!ok) {
    ::closesocket(s);
    return false;
  }
  handle_ = ToHandle(s);
  return true;
}

std::uint16_t TcpListener::Port() const {
  return IsOpen() ? PortOf(Sock(handle_), false) : 0;
}

SocketStatus TcpListener::Accept(TcpSocket& accepted, int timeoutMs) {
  accepted.Close();
  if (!IsOpen()) return SocketStatus::Error;
  const int ready = WaitFor(Sock(handle_), false, timeoutMs);
  if (ready < 0) return SocketStatus::Error;
  if (ready == 0) return SocketStatus::TimedOut;
  const SOCKET s = ::accept(Sock(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    const int error = ::WSAGetLastError();
    // The client went away between the wait and the accept. The listener is still usable, so this
    // reads as a time-out and the caller can call again; TimedOut may therefore come early.
    if (WouldBlock(error) || error == WSAECONNRESET) return SocketStatus::TimedOut;
    return SocketStatus::Error;
  }
  // An accepted socket inherits the listener's non-blocking mode.
  SetNonBlockingMode(s, false);
  SetNoDelay(s);
  accepted = TcpSocket(ToHandle(s));
  return SocketStatus::Ok;
}

void TcpListener::Close() {
  if (handle_ == kInvalidSocket) return;
  ::closesocket(Sock(handle_));
  handle_ = kInvalidSocket;
}

// Returns how many entries have a flag set, 0 on time-out and -1 on failure.
int PollSockets(SocketPoll* entries, std::size_t count, int timeoutMs) {
  std::vector<WSAPOLLFD> fds;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < count; ++i) {
    SocketPoll& e = entries[i];
    e.readable = e.writable = e.failed = false;
    // Skipped handles make fds shorter than entries, and index maps back: with entry 0 invalid,
    // fds 0 and 1 belong to entries 1 and 2.
    if (e.handle == kInvalidSocket) continue;
    WSAPOLLFD p{};
    p.fd = Sock(e.handle);
    p.events = static_cast<SHORT>((e.wantRead ? POLLRDNORM : 0) | (e.wantWrite ? POLLWRNORM : 0));
    fds.push_back(p);
    index.push_back(i);
  }
  // WSAPoll refuses an empty array, so the wait becomes a plain sleep; a negative time-out returns
  // at once instead of sleeping for ever.
  if (fds.empty()) {
    if (timeoutMs > 0) ::Sleep(static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs < 0 ? -1 : timeoutMs);
  if (n == SOCKET_ERROR) return -1;
  if (n == 0) return 0;
  int ready = 0;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    SocketPoll& e = entries[index[k]];
    const SHORT r = fds[k].revents;
    // A hang-up counts as readable when the entry wants to read, since recv then reports the
    // close. An entry that does not want to read gets it as failed instead, so it still learns of
    // it.
    e.readable = (r & (POLLRDNORM | POLLHUP)) != 0 && e.wantRead;
    e.writable = (r & POLLWRNORM) != 0;
    e.failed = (r & (POLLERR | POLLNVAL)) != 0 || ((r & POLLHUP) != 0 && !e.wantRead);
    if (e.readable || e.writable || e.failed) ++ready;
  }
  return ready;
}

}  // namespace qlm
