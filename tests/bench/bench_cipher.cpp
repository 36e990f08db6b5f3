// Session cipher and framing throughput: a ping is ~100 bytes, a configuration up to 61440.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/frame_codec.h"
#include "net/session_cipher.h"

namespace {

qlm::SessionCipher MakeCipher() {
  qlm::SessionCipher::Key key{};
  // The cast keeps the low 8 bits, so an index of 9 gives 286, stored as 30.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 31 + 7);
  qlm::SessionCipher cipher;
  cipher.Setup(key, 0x5a, 0);
  return cipher;
}

void BM_SealOpen(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  // Both ends come from the same key and Setup arguments, so the receiver can open what the sender
  // seals.
  qlm::SessionCipher sender = MakeCipher(), receiver = MakeCipher();
  // Seal is given only the text length, so the buffer needs kTagSize spare bytes behind it for the
  // tag.
  std::vector<std::uint8_t> buffer(length + qlm::SessionCipher::kTagSize, 'a');
  for (auto _ : state) {
    sender.Seal(buffer.data(), length);
    auto opened = receiver.Open(buffer.data(), length + qlm::SessionCipher::kTagSize);
    benchmark::DoNotOptimize(opened);
  }
  // Each round counts the text twice, once sealed and once opened, without the tag: 100 bytes
  // count as 200.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(length) *
                          2);
}
BENCHMARK(BM_SealOpen)->Arg(100)->Arg(4096)->Arg(61440);

void BM_BuildAndOpenFrame(benchmark::State& state) {
  qlm::SessionCipher sender = MakeCipher(), receiver = MakeCipher();
  const std::string text =
      R"({"t":"ping","instances":[{"slot":0,"status":2,"nick":"Quil","level":400,"classId":1}]})";
  std::string frame, payload;
  qlm::JsonValue message;
  for (auto _ : state) {
    qlm::BuildFrame(text, sender, frame);
    // Copies from the end of the header onwards, since OpenFrame takes the payload alone; this
    // copy is timed too.
    payload.assign(frame, qlm::kFrameHeaderSize);
    qlm::OpenFrame(payload, receiver, message);
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_BuildAndOpenFrame);

}  // namespace

BENCHMARK_MAIN();
