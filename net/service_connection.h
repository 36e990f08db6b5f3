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
  // round trip plus up to 64 KiB of configuration or rankings. The receive bound is on
  // silence: 10 s without a byte covers TCP's retransmission back-off on a lossy line
  // (1 + 2 + 4 s for three lost segments) and still frees the worker, and Stop, within
  // seconds of a service that will never answer. A slow but live line (64 KiB at 2 KB/s is
  // half a minute) keeps its frame as long as bytes keep coming, up to the frame cap, which
  // stops a peer from holding the worker forever with one byte every few seconds.
  static constexpr int kDefaultReceiveTimeoutMs = 10000;
  static constexpr int kDefaultFrameCapMs = 60000;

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

  // Waits for one whole frame, opens it when enciphered and parses it. It times out when no
  // byte arrives for the receive time-out, or when the frame is not whole within the frame
  // cap. Any failure, the time-out included, leaves message Null.
  bool ReceiveMessage(JsonValue& message);

  // Sets both cipher states from the 32-byte key with this side's directions, counters 0.
  void EnableCipher(const SessionCipher::Key& key);
  void EnableCipher(const std::uint8_t* key32);

  // Closes the socket if open and forgets the cipher states; closing twice does nothing.
  void Close();

  bool IsOpen() const { return socket_.IsOpen(); }
  bool Enciphered() const { return enciphered_; }

  // Longest silence within one ReceiveMessage in milliseconds; 0 or less waits without a bound.
  void SetReceiveTimeout(int timeoutMs) { receiveTimeoutMs_ = timeoutMs; }
  int ReceiveTimeout() const { return receiveTimeoutMs_; }
  // Longest time one ReceiveMessage may take in all; 0 or less: no cap.
  void SetFrameCap(int capMs) { frameCapMs_ = capMs; }
  int FrameCap() const { return frameCapMs_; }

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
  // The frame SendMessage would write, sealed with the send cipher (which advances as if it
  // had been sent): lets the development service deliver a reply in pieces of its choosing.
  bool BuildMessageFrame(const JsonValue& message, std::string& frame);

 protected:
  // Receives exactly length bytes, each wait bounded by the receive time-out and all of them
  // by capDeadline (steady milliseconds; negative: none).
  SocketStatus ReceiveBounded(void* data, std::size_t length, std::int64_t capDeadline);

  TcpSocket socket_;
  SessionCipher sendCipher_;
  SessionCipher receiveCipher_;
  bool enciphered_ = false;
  LinkSide side_;
  int receiveTimeoutMs_ = kDefaultReceiveTimeoutMs;
  int frameCapMs_ = kDefaultFrameCapMs;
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
