// Frames as a launcher receives them: reassembly from arbitrary pieces, opening with the
// session cipher, and parsing the payload as a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "net/frame_codec.h"
#include "net/session_cipher.h"

namespace {

qlm::SessionCipher::Key FuzzKey() {
  qlm::SessionCipher::Key key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x5c ^ i);
  return key;
}

void Touch(const qlm::JsonValue& message) {
  const qlm::JsonValue& type = message.Find("t");
  if (type.IsString() && type.text.size() > 65536) std::abort();
  (void)message.Dump(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;

  if (mode & 1) {
    // The bytes are the text of a message the service sealed: it must open to exactly them,
    // and the text is then parsed as any received payload is.
    if (size > qlm::kMaxMessageText) return 0;
    qlm::SessionCipher sender, receiver;
    sender.Setup(FuzzKey(), 0x5a, mode);
    receiver.Setup(FuzzKey(), 0x5a, mode);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string frame;
    if (qlm::BuildFrame(text, sender, frame) != qlm::FrameError::None) std::abort();
    qlm::FrameReader reader;
    reader.Append(frame.data(), frame.size());
    std::string payload;
    if (!reader.Next(payload)) std::abort();
    qlm::JsonValue message;
    const qlm::FrameError error = qlm::OpenFrame(payload, receiver, message);
    if (error == qlm::FrameError::BadTag || payload != text || receiver.Counter() != std::uint64_t{mode} + 1)
      std::abort();
    if (error == qlm::FrameError::None) Touch(message);
    return 0;
  }

  // A raw stream in pieces whose sizes come from the mode byte; every whole frame is opened
  // by a plain and by an enciphered receiver.
  const std::size_t piece = 1 + (mode >> 1) * 7;
  qlm::FrameReader reader;
  qlm::SessionCipher plain, enciphered;
  enciphered.Setup(FuzzKey(), 0x5a, 0);
  for (std::size_t at = 0; at < size; at += piece) {
    reader.Append(data + at, size - at < piece ? size - at : piece);
    if (reader.Buffered() > qlm::kFrameHeaderSize + qlm::kMaxFramePayload + piece) std::abort();
    std::string payload;
    while (reader.Next(payload)) {
      std::string copy = payload;
      qlm::JsonValue message;
      if (qlm::OpenFrame(payload, plain, message) == qlm::FrameError::None) Touch(message);
      const std::uint64_t before = enciphered.Counter();
      const qlm::FrameError error = qlm::OpenFrame(copy, enciphered, message);
      if (error == qlm::FrameError::BadTag && enciphered.Counter() != before) std::abort();
      if (error == qlm::FrameError::None) Touch(message);
    }
  }
  return 0;
}
