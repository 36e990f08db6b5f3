/*
 * Moves messages over a socket as frames of a two-byte length, low byte first, and a payload.
 * Sending builds the whole frame, sealed once the cipher is on, and writes it in one call;
 * receiving reads the length, then the payload, and hands that to OpenFrame. Each direction has
 * its own cipher state whose counter moves with the frames, so both ends must enable the cipher at
 * the same point and handle frames in the same order. Sends and receives leave their outcome in
 * lastError_.
 */
#include "net/service_connection.h"

#include "qlm/profile.h"

namespace qlm {

namespace {

FrameError FromSocketStatus(SocketStatus status) {
  switch (status) {
    case SocketStatus::Ok:
      return FrameError::None;
    case SocketStatus::Closed:
      return FrameError::Closed;
    case SocketStatus::TimedOut:
      return FrameError::TimedOut;
    case SocketStatus::Error:
      break;
  }
  // Error leaves the switch and lands here, as would a value outside the enumeration.
  return FrameError::ReceiveFailed;
}

}  // namespace

FramedConnection::FramedConnection(LinkSide side) : side_(side) {}

FramedConnection::FramedConnection(LinkSide side, TcpSocket socket)
    : socket_(std::move(socket)), side_(side) {}

bool FramedConnection::SendMessage(const JsonValue& message) {
  return SendText(message.Dump(false));
}

bool FramedConnection::SendText(std::string_view text) {
  if (!socket_.IsOpen()) {
    lastError_ = FrameError::NotConnected;
    return false;
  }
  std::string frame;
  lastError_ = BuildFrame(text, sendCipher_, frame);
  if (lastError_ != FrameError::None) return false;
  if (!socket_.SendAll(frame.data(), frame.size())) {
    lastError_ = FrameError::SendFailed;
    return false;
  }
  return true;
}

bool FramedConnection::ReceiveMessage(JsonValue& message) {
  message = JsonValue();
  if (!socket_.IsOpen()) {
    lastError_ = FrameError::NotConnected;
    return false;
  }
  // One deadline covers header and payload together, including the wait for the first byte. With a
  // cap of 60000 and the clock at 5000, both must be in by 65000.
  const std::int64_t cap = frameCapMs_ > 0 ? SteadyMilliseconds() + frameCapMs_ : -1;
  std::uint8_t header[kFrameHeaderSize];
  SocketStatus status = ReceiveBounded(header, sizeof header, cap);
  if (status != SocketStatus::Ok) {
    lastError_ = FromSocketStatus(status);
    return false;
  }
  // Bytes 0x34 0x12 mean 0x1234, or 4660. Two bytes cannot exceed 65535, which bounds the
  // allocation below.
  const std::size_t length = header[0] | (std::size_t{header[1]} << 8);
  std::string payload(length, '\0');
  status = ReceiveBounded(payload.data(), length, cap);
  // After a failure here the stream may stand inside a frame, and a later receive would take
  // payload bytes for a length. The session worker drops the connection on any failed exchange.
  if (status != SocketStatus::Ok) {
    lastError_ = FromSocketStatus(status);
    return false;
  }
  lastError_ = OpenFrame(payload, receiveCipher_, message);
  return lastError_ == FrameError::None;
}

SocketStatus FramedConnection::ReceiveBounded(void* data, std::size_t length, std::int64_t capDeadline) {
  auto* at = static_cast<char*>(data);
  while (length > 0) {
    // Each wait is for the next byte: the silence bound starts again whenever some arrive.
    int wait = receiveTimeoutMs_ > 0 ? receiveTimeoutMs_ : -1;
    if (capDeadline >= 0) {
      const std::int64_t left = capDeadline - SteadyMilliseconds();
      if (left <= 0) return SocketStatus::TimedOut;
      // The shorter bound wins: with 10000 ms of silence allowed but 3500 ms left of the cap, this
      // waits 3500.
      if (wait < 0 || left < wait) wait = static_cast<int>(left);
    }
    std::size_t received = 0;
    const SocketStatus status = socket_.ReceiveSome(at, length, wait, received);
    if (status != SocketStatus::Ok) return status;
    at += received;
    length -= received;
  }
  return SocketStatus::Ok;
}

void FramedConnection::EnableCipher(const SessionCipher::Key& key) {
  EnableCipher(key.data());
}

void FramedConnection::EnableCipher(const std::uint8_t* key32) {
  const bool launcher = side_ == LinkSide::Launcher;
  // The directions are crossed between the two sides, so what one end sends with is what the other
  // receives with.
  const std::uint8_t send = launcher ? profile::kCipherSendDirection : profile::kCipherReceiveDirection;
  const std::uint8_t receive = launcher ? profile::kCipherReceiveDirection : profile::kCipherSendDirection;
  sendCipher_.Setup(key32, send, 0);
  receiveCipher_.Setup(key32, receive, 0);
  enciphered_ = true;
}

void FramedConnection::Close() {
  socket_.Close();
  sendCipher_.Reset();
  receiveCipher_.Reset();
  enciphered_ = false;
}

bool FramedConnection::SendRawFrame(std::string_view payload) {
  if (payload.size() > kMaxFramePayload) {
    lastError_ = FrameError::TooLong;
    return false;
  }
  std::string frame;
  frame.reserve(kFrameHeaderSize + payload.size());
  // Low byte first, as ReceiveMessage reads it: 300 bytes give 0x2c 0x01.
  frame.push_back(static_cast<char>(payload.size() & 0xff));
  frame.push_back(static_cast<char>(payload.size() >> 8));
  frame.append(payload);
  return SendRawBytes(frame);
}

bool FramedConnection::SendRawBytes(std::string_view bytes) {
  if (!socket_.IsOpen()) {
    lastError_ = FrameError::NotConnected;
    return false;
  }
  const bool ok = socket_.SendAll(bytes.data(), bytes.size());
  lastError_ = ok ? FrameError::None : FrameError::SendFailed;
  return ok;
}

bool FramedConnection::BuildMessageFrame(const JsonValue& message, std::string& frame) {
  // The send counter moves on here, so the frame has to reach the peer before any later one, or
  // the peer's counter no longer matches.
  lastError_ = BuildFrame(message.Dump(false), sendCipher_, frame);
  return lastError_ == FrameError::None;
}

bool ServiceConnection::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  // Closing also resets both ciphers, so the first frames of the new connection go out plain.
  Close();
  lastError_ = FrameError::None;
  if (socket_.Connect(host, port, timeoutMs)) return true;
  lastError_ = FrameError::NotConnected;
  return false;
}

}  // namespace qlm
