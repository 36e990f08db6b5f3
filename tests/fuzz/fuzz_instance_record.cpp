// A game client's shared record as the launcher reads it: any bytes parse or fail cleanly,
// a parsed copy never holds more than its version allows, and the name always ends in the
// 16 bytes given to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/instance_record.h"

namespace {

void Check(const std::uint8_t* data, std::size_t size) {
  qlm::InstanceRecord record;
  if (!qlm::ParseInstanceRecord(data, size, record)) {
    for (const auto byte : record.bytes)
      if (byte != 0) std::abort();
    return;
  }
  const std::size_t length = qlm::InstanceRecordSize(record.Version());
  if (record.Magic() != qlm::InstanceRecord::kMagic || length == 0) std::abort();
  for (std::size_t i = length; i < qlm::InstanceRecord::kSize; ++i)
    if (record.bytes[i] != 0) std::abort();
  if (record.Nick().size() > 15) std::abort();
  for (std::size_t i = 0; i < length && i < size; ++i)
    if (i != 27 && record.bytes[i] != data[i]) std::abort();
  (void)record.Level(), (void)record.ClassId(), (void)record.Phase(), (void)record.Window();
  (void)record.Width(), (void)record.Height(), (void)record.Progress(), (void)record.Windowed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(data, size);
  // The same bytes behind a valid header, so the fuzzer explores the fields, not the magic.
  if (size >= 5) {
    std::uint8_t copy[qlm::InstanceRecord::kSize + 64];
    const std::size_t n = size < sizeof copy ? size : sizeof copy;
    std::memcpy(copy, data, n);
    const std::uint32_t magic = qlm::InstanceRecord::kMagic;
    for (int i = 0; i < 4; ++i) copy[i] = static_cast<std::uint8_t>(magic >> (8 * i));
    copy[4] = static_cast<std::uint8_t>(2 + data[4] % 3);
    if (n >= 8) std::memset(copy + 5, 0, 3);
    Check(copy, n);
  }
  return 0;
}
