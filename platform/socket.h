// TCP sockets: the client socket of the service link and a small listener for the
// development service and the tests. Winsock 2 on Windows, POSIX sockets elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlm {

// Wide enough for a Winsock SOCKET and a POSIX descriptor; -1 is the invalid handle on both
// (INVALID_SOCKET is ~0).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// Starts the socket library (WSAStartup 2.2) on the first call of the process and only counts
// later calls; a failed start takes its count back. Never shut down. Always true off Windows.
bool StartNetworking();

// What one bounded socket operation came to.
enum class SocketStatus : std::uint8_t {
  Ok,
  Closed,    // the peer closed its side (orderly end of stream)
  TimedOut,  // nothing (or not everything) arrived within the time given
  Error,     // reset, not connected, or any other failure
};

// A connected TCP stream. Move-only; destroying it closes the socket.
class TcpSocket {
 public:
  TcpSocket() = default;
  explicit TcpSocket(SocketHandle adopted) : handle_(adopted) {}
  ~TcpSocket() { Close(); }
  TcpSocket(TcpSocket&& other) noexcept : handle_(other.Release()) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves host (name or dotted IPv4) for IPv4 only, tries the first address only, and waits
  // at most timeoutMs for the connection. Closes any open socket first. On success the socket
  // is blocking with TCP_NODELAY; on failure it is closed.
  bool Connect(const std::string& host, std::uint16_t port, int timeoutMs);

  bool IsOpen() const { return handle_ != kInvalidSocket; }
  SocketHandle Handle() const { return handle_; }

  // Sends every byte, with as many send calls as it takes; false as soon as one fails.
  // On a non-blocking socket it waits for room rather than failing.
  bool SendAll(const void* data, std::size_t length);

  // Receives between 1 and capacity bytes. Waits at most timeoutMs (0: only what is already
  // there; negative: no bound). received is the byte count on Ok and 0 otherwise.
  SocketStatus ReceiveSome(void* data, std::size_t capacity, int timeoutMs, std::size_t& received);

  // Receives exactly length bytes before the absolute deadline of a steady millisecond clock
  // (SteadyMilliseconds() + a bound; negative: no deadline). length 0 succeeds at once.
  SocketStatus ReceiveExact(void* data, std::size_t length, std::int64_t deadlineMs);

  // Switches the socket between blocking and non-blocking mode.
  bool SetNonBlocking(bool nonBlocking);

  // Ends the sending direction (the peer reads end of stream) but keeps receiving.
  void ShutdownSend();
  // Ends both directions: a receive or send waiting on another thread returns at once (as
  // the end of the stream or a failure). The socket stays open until Close.
  void ShutdownBoth();

  // Closes the socket if open; closing a closed socket does nothing.
  void Close();

  // Gives the handle up without closing it.
  SocketHandle Release() {
    const SocketHandle handle = handle_;
    handle_ = kInvalidSocket;
    return handle;
  }

  // The local and remote port of a connected socket, 0 when unknown.
  std::uint16_t LocalPort() const;
  std::uint16_t PeerPort() const;
  // The peer's address as dotted text ("127.0.0.1"), empty when unknown.
  std::string PeerAddress() const;

 private:
  SocketHandle handle_ = kInvalidSocket;
};

// A listening TCP socket on one IPv4 address.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener() { Close(); }
  TcpListener(TcpListener&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalidSocket; }
  TcpListener& operator=(TcpListener&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kInvalidSocket;
    }
    return *this;
  }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds host:port (dotted IPv4 or a name; port 0 picks a free port) with address reuse and
  // listens. Closes any previous socket first.
  bool Listen(const std::string& host, std::uint16_t port, int backlog = 512);

  bool IsOpen() const { return handle_ != kInvalidSocket; }
  SocketHandle Handle() const { return handle_; }
  // The bound port (the chosen one after Listen with port 0), 0 when not listening.
  std::uint16_t Port() const;

  // Waits at most timeoutMs (negative: no bound) for one connection. The accepted socket is
  // blocking with TCP_NODELAY. TimedOut when none came, Error when the listener failed.
  SocketStatus Accept(TcpSocket& accepted, int timeoutMs);

  void Close();

 private:
  SocketHandle handle_ = kInvalidSocket;
};

// One socket of a PollSockets call.
struct SocketPoll {
  SocketHandle handle = kInvalidSocket;
  bool wantRead = true;
  bool wantWrite = false;
  // Results.
  bool readable = false;  // data, a pending connection (listener), or end of stream
  bool writable = false;
  bool failed = false;  // error or hang-up; reading it will report the details
};

// Waits at most timeoutMs (negative: no bound) until one of the sockets is ready. Returns the
// number of ready entries (0 on time-out) or -1 when the wait itself failed. Entries with the
// invalid handle are skipped.
int PollSockets(SocketPoll* entries, std::size_t count, int timeoutMs);

// A monotonic clock in milliseconds, for socket deadlines.
std::int64_t SteadyMilliseconds();

}  // namespace qlm
