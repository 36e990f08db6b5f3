// Frames of the service link: a 16-bit little-endian payload length, then the payload; the
// payload is one compact JSON text, enciphered and followed by its 8-byte tag once the
// session cipher is on. Shared by the launcher's connection and the development service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "net/session_cipher.h"

namespace qlm {

inline constexpr std::size_t kFrameHeaderSize = 2;
// The longest JSON text that is sent; longer messages are refused before anything is written.
inline constexpr std::size_t kMaxMessageText = 61440;
// The longest payload a received frame can announce.
inline constexpr std::size_t kMaxFramePayload = 65535;

// Why a frame operation failed; None after a success.
enum class FrameError : std::uint8_t {
  None,
  NotConnected,
  TooLong,  // the message text is over kMaxMessageText; nothing was sent
  SendFailed,
  Closed,    // the peer closed the connection
  TimedOut,  // the peer fell silent for the receive time-out, or the frame outlasted its cap
  ReceiveFailed,
  BadTag,   // enciphered payload shorter than a tag, or its tag did not match
  BadJson,  // the payload is not a JSON text
};

const char* FrameErrorName(FrameError error);

// Builds one whole frame (header and payload together, so it leaves in one send) from a JSON
// text, sealing it with cipher when that is enabled. TooLong leaves frame empty and cipher
// untouched.
FrameError BuildFrame(std::string_view text, SessionCipher& cipher, std::string& frame);

// Opens a received payload in place with cipher (when enabled) and parses it into message.
// On BadTag the cipher's counter is unchanged.
FrameError OpenFrame(std::string& payload, SessionCipher& cipher, JsonValue& message);

// Reassembles frames from a byte stream that arrives in pieces, for callers that read
// non-blocking sockets. It holds at most the bytes appended since the last whole frame was
// taken, so a caller that appends in chunks and takes frames after each chunk keeps it below
// one frame plus one chunk.
class FrameReader {
 public:
  void Append(const void* data, std::size_t length);
  // Moves the next whole payload out; false while no whole frame is buffered.
  bool Next(std::string& payload);
  std::size_t Buffered() const { return buffer_.size() - start_; }
  void Clear();

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

}  // namespace qlm
