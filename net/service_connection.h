// One TCP connection of the service link, moving one JSON message per frame. The launcher
// uses ServiceConnection; the development service wraps each accepted socket in a
// LauncherConnection, which is the same framing with the two cipher directions swapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "net/frame_codec.h"
#include "net/session_cipher.h"
#include "platform/socket.h"

namespace qlm {

// Which end of the link a connection is: it decides which direction constant enciphers the
// frames it sends and which one opens the frames it receives.
enum class LinkSide : std::uint8_t { Launcher, Service };

class FramedConnection {
 public:
  // A healthy service answers every request at once from memory, so its slowest reply is one
  // round trip plus up to 64 KiB of configuration or rankings: well under a second. 10 s
  // covers that with room for TCP's retransmission back-off on a lossy line (1 + 2 + 4 s for
  // three lost segments) and still frees the worker, and Stop, within seconds of a service
  // that accepted a request and will never answer. The bound covers the whole frame, so a
  // peer that trickles bytes cannot stretch it either.
  static constexpr int kDefaultReceiveTimeoutMs = 10000;

  explicit FramedConnection(LinkSide side);
  // Takes over a connected socket (an accepted one, on the service's side).
  FramedConnection(LinkSide side, TcpSocket socket);
  ~FramedConnection() = default;
  FramedConnection(FramedConnection&&) noexcept = default;
  FramedConnection& operator=(FramedConnection&&) noexcept = default;
  FramedConnection(const FramedConnection&) = delete;
  FramedConnection& operator=(const FramedConnection&) = delete;

  // Compact JSON, sealed when enciphered. Fails without writing anything (and leaves the
  // connection usable) when the text is over kMaxMessageText bytes.
  bool SendMessage(const JsonValue& message);
  // The same for a JSON text that is already serialised.
  bool SendText(std::string_view text);

  // Waits for one whole frame (at most the receive time-out for all of it), opens it when
  // enciphered and parses it. Any failure, the time-out included, leaves message Null.
  bool ReceiveMessage(JsonValue& message);

  // Sets both cipher states from the 32-byte key with this side's directions, counters 0.
  void EnableCipher(const SessionCipher::Key& key);
  void EnableCipher(const std::uint8_t* key32);

  // Closes the socket if open and forgets the cipher states; closing twice does nothing.
  void Close();

  bool IsOpen() const { return socket_.IsOpen(); }
  bool Enciphered() const { return enciphered_; }

  // Bound of one ReceiveMessage in milliseconds; 0 or less waits without a bound.
  void SetReceiveTimeout(int timeoutMs) { receiveTimeoutMs_ = timeoutMs; }
  int ReceiveTimeout() const { return receiveTimeoutMs_; }

  // Why the last send or receive failed (None after a success).
  FrameError LastError() const { return lastError_; }

  LinkSide Side() const { return side_; }
  TcpSocket& Socket() { return socket_; }
  const SessionCipher& SendCipher() const { return sendCipher_; }
  const SessionCipher& ReceiveCipher() const { return receiveCipher_; }

  // Writes payload as one frame exactly as given, without the cipher: lets the development
  // service and the tests produce broken frames (bad tags, garbage, short payloads).
  bool SendRawFrame(std::string_view payload);
  // Writes bytes to the socket as they are, not framed.
  bool SendRawBytes(std::string_view bytes);

 protected:
  TcpSocket socket_;
  SessionCipher sendCipher_;
  SessionCipher receiveCipher_;
  bool enciphered_ = false;
  LinkSide side_;
  int receiveTimeoutMs_ = kDefaultReceiveTimeoutMs;
  FrameError lastError_ = FrameError::None;
};

// The launcher's connection to its service.
class ServiceConnection : public FramedConnection {
 public:
  ServiceConnection() : FramedConnection(LinkSide::Launcher) {}

  // Closes any open connection first; resolves host for IPv4, tries only the first address,
  // waits at most timeoutMs. A failure leaves the connection closed. A new connection starts
  // plain, with both cipher states off.
  bool Connect(const std::string& host, std::uint16_t port, int timeoutMs);
};

// The service's end of one launcher's connection.
class LauncherConnection : public FramedConnection {
 public:
  LauncherConnection() : FramedConnection(LinkSide::Service) {}
  explicit LauncherConnection(TcpSocket socket) : FramedConnection(LinkSide::Service, std::move(socket)) {}
};

}  // namespace qlm
