/*
 * Turns JSON texts into length-prefixed frames and back. BuildFrame lays out header, text and room
 * for a tag in one string and has the cipher seal it in place. On the receiving side FrameReader
 * collects stream bytes until a whole payload is there, and OpenFrame deciphers and parses that
 * payload. FrameReader knows nothing of the cipher, so payloads must be opened in the order they
 * were taken.
 */
#include "net/frame_codec.h"

#include <cstring>

namespace qlm {

const char* FrameErrorName(FrameError error) {
  switch (error) {
    case FrameError::None:
      return "none";
    case FrameError::NotConnected:
      return "not connected";
    case FrameError::TooLong:
      return "message too long";
    case FrameError::SendFailed:
      return "send failed";
    case FrameError::Closed:
      return "connection closed";
    case FrameError::TimedOut:
      return "timed out";
    case FrameError::ReceiveFailed:
      return "receive failed";
    case FrameError::BadTag:
      return "bad tag";
    case FrameError::BadJson:
      return "bad json";
  }
  return "unknown";
}

FrameError BuildFrame(std::string_view text, SessionCipher& cipher, std::string& frame) {
  frame.clear();
  if (text.size() > kMaxMessageText) return FrameError::TooLong;
  // At most 61440 + 8 = 61448 bytes, so the length fits the 16-bit header even with the tag.
  const std::size_t payload = text.size() + (cipher.Enabled() ? SessionCipher::kTagSize : 0);
  frame.resize(kFrameHeaderSize + payload);
  auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
  // Low byte first: a payload of 300 bytes (0x012C) is written as 2C 01.
  bytes[0] = static_cast<std::uint8_t>(payload & 0xff);
  bytes[1] = static_cast<std::uint8_t>(payload >> 8);
  if (!text.empty()) std::memcpy(bytes + kFrameHeaderSize, text.data(), text.size());
  cipher.Seal(bytes + kFrameHeaderSize, text.size());
  return FrameError::None;
}

FrameError OpenFrame(std::string& payload, SessionCipher& cipher, JsonValue& message) {
  if (cipher.Enabled()) {
    const auto opened = cipher.Open(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
    if (!opened) {
      // Drops the result of an earlier call, so a failed frame cannot be taken for the previous
      // message.
      message = JsonValue();
      return FrameError::BadTag;
    }
    // Cuts the payload to the opened length, so the parser does not see the tag.
    payload.resize(*opened);
  }
  return message.Parse(payload) ? FrameError::None : FrameError::BadJson;
}

void FrameReader::Append(const void* data, std::size_t length) {
  // Drop what was already taken once it is the larger part, so the buffer does not creep.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(static_cast<const char*>(data), length);
}

bool FrameReader::Next(std::string& payload) {
  const std::size_t available = buffer_.size() - start_;
  if (available < kFrameHeaderSize) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data() + start_);
  const std::size_t length = bytes[0] | (std::size_t{bytes[1]} << 8);
  // Nothing is consumed here: the same header is read again after the next Append.
  if (available < kFrameHeaderSize + length) return false;
  payload.assign(buffer_, start_ + kFrameHeaderSize, length);
  start_ += kFrameHeaderSize + length;
  // With everything taken, the buffer restarts at offset 0, which spares Append the move of
  // leftover bytes.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

void FrameReader::Clear() {
  buffer_.clear();
  start_ = 0;
}

}  // namespace qlm
