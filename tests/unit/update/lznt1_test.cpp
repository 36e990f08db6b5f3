// LZNT1: hand-made streams of the documented format, round trips through our encoder, and on
// Windows the system's decompressor on the same data.
#include "update/lznt1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/hex.h"
#include "platform/crypto.h"
#include "unit/support/test_bytes.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qlm {
namespace {

using test::Unhex;

// Decodes with our decoder into room bytes; "<error>" when it refuses.
std::string Decode(const std::string& compressed, std::size_t room) {
  std::string out(room, '\x77');
  std::size_t produced = 0;
  if (!Lznt1DecodePortable(compressed, out, produced)) return "<error>";
  out.resize(produced);
  return out;
}

std::string Text(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "item " + std::to_string(i % 313) + " = value;\n";
  s.resize(n);
  return s;
}

struct Known {
  const char* label;
  const char* stream;  // hex
  std::string expected;
};

std::vector<Known> KnownStreams() {
  std::string twoChunks = "abc" + std::string(4093, '\0') + "xyz";
  return {
      // Header 0xB005: compressed, 8 bytes; flags 0x08: three literals and a copy token 0x2009
      // (4 displacement bits at position 3: back 3, length 12).
      {"copy overlapping itself",
       "05b008616263"
       "0920",
       "abcabcabcabcabc"},
      // Header 0x3002: an uncompressed chunk of 3 bytes.
      {"stored chunk", "023078797a", "xyz"},
      {"stored chunk then end mark", "023078797a0000ffff", "xyz"},
      // 17 literals put the position at 17, where the token has 5 displacement bits:
      // 0x8000 | (16 << 11) | (4 - 3) copies the first four bytes again.
      {"five displacement bits at position 17",
       "15b0"
       "00"
       "6162636465666768"
       "00"
       "696a6b6c6d6e6f70"
       "02"
       "71"
       "0180",
       "abcdefghijklmnopqabcd"},
      // A short compressed chunk followed by another stands for a whole 4096-byte block.
      {"short chunk padded before the next",
       "03b000616263"
       "023078797a",
       twoChunks},
  };
}

TEST(Lznt1Decode, DecodesHandMadeStreams) {
  for (const auto& k : KnownStreams()) {
    EXPECT_EQ(Decode(Unhex(k.stream), 10000), k.expected) << k.label;
  }
  EXPECT_EQ(Decode("", 10), "");
}

TEST(Lznt1Decode, RefusesMalformedStreams) {
  const char* bad[] = {
      "05b0086162630920ff",  // fine, then one stray byte: not a chunk header... read as the end
      "08b008616263",        // chunk longer than the input
      "03b00161"
      "0000",  // a copy token as the first item: nothing to copy from
      "03b0"
      "02"
      "61"
      "0160",  // back 7 from position 1
      "0130",  // stored chunk with no bytes behind it
  };
  EXPECT_EQ(Decode(Unhex(bad[0]), 100), "abcabcabcabcabc");  // a lone trailing byte is ignored
  for (std::size_t i = 1; i < std::size(bad); ++i) EXPECT_EQ(Decode(Unhex(bad[i]), 100), "<error>") << bad[i];
  // Output that would not fit the room given.
  EXPECT_EQ(Decode(Unhex("05b0086162630920"), 14), "<error>");
  EXPECT_EQ(Decode(Unhex("05b0086162630920"), 15), "abcabcabcabcabc");
}

TEST(Lznt1RoundTrip, EncoderOutputDecodesToTheInput) {
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"a chunk minus one", Text(4095)},
      {"a chunk", Text(4096)},
      {"a chunk plus one", Text(4097)},
      {"zeros", std::string(100000, '\0')},
      {"random", test::NoiseBytes(50000, 1)},
      {"text", Text(300000)},
      {"mixed", Text(10000) + test::NoiseBytes(9000, 2) + std::string(5000, 'z') + Text(3)},
  };
  for (const auto& [label, data] : inputs) {
    const std::string packed = Lznt1Compress(data);
    EXPECT_EQ(Decode(packed, data.size()), data) << label;
    EXPECT_EQ(Decode(packed, data.size() + 100), data) << label;
    if (!data.empty()) {
      EXPECT_EQ(Decode(packed, data.size() - 1), "<error>") << label;
    }
    std::string out(data.size(), '\0');
    std::size_t produced = 0;
    if (!data.empty()) {
      EXPECT_TRUE(Lznt1Decompress(packed, out, produced)) << label;
      EXPECT_EQ(produced, data.size()) << label;
      EXPECT_TRUE(out == data) << label;
    }
  }
  // The encoder actually compresses, and never grows random data by more than the headers.
  EXPECT_LT(Lznt1Compress(Text(300000)).size(), 300000u / 3);
  EXPECT_LE(Lznt1Compress(test::NoiseBytes(40960, 3)).size(), 40960u + 2 * 10);
}

TEST(Lznt1RoundTrip, DamagedStreamsNeverOverrunTheRoom) {
  const std::string data = Text(20000);
  const std::string packed = Lznt1Compress(data);
  for (std::size_t at = 0; at < packed.size(); at += 37) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string damaged = packed;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      std::string out(data.size(), '\0');
      std::size_t produced = 0;
      if (Lznt1DecodePortable(damaged, out, produced)) {
        EXPECT_LE(produced, data.size());
      }
    }
  }
}

#ifdef _WIN32
// The system's decoder and ours agree on the same streams, valid or not.
TEST(Lznt1Windows, NtdllAndOurDecoderAgree) {
  ASSERT_TRUE(crypto::SystemLznt1Available());
  std::vector<std::string> streams;
  for (const auto& k : KnownStreams()) streams.push_back(Unhex(k.stream));
  for (std::size_t n : {1u, 4095u, 4096u, 4097u, 70000u}) streams.push_back(Lznt1Compress(Text(n)));
  streams.push_back(Lznt1Compress(test::NoiseBytes(9000, 5)));
  const std::string base = Lznt1Compress(Text(12000));
  for (std::size_t at = 0; at < base.size(); at += 53) {
    std::string damaged = base;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    streams.push_back(damaged);
  }
  const std::size_t valid = KnownStreams().size() + 6;
  int compared = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    std::string system(80000, '\0');
    std::string ours(80000, '\0');
    std::size_t systemProduced = 0;
    std::size_t ourProduced = 0;
    const bool systemOk = crypto::SystemLznt1Decompress(streams[i], system, systemProduced);
    const bool ourOk = Lznt1DecodePortable(streams[i], ours, ourProduced);
    if (i < valid) {
      // Valid streams: the same verdict and the same bytes.
      EXPECT_TRUE(systemOk) << "stream " << i;
      EXPECT_TRUE(ourOk) << "stream " << i;
    } else if (systemOk != ourOk) {
      // Damaged streams: the format leaves some of them to the decoder (wine's ntdll stops a
      // chunk whose items run past 4096 bytes, ours refuses it), so only shared verdicts count.
      std::printf("damaged stream %zu: ntdll %s, ours %s\n", i, systemOk ? "accepts" : "refuses",
                  ourOk ? "accepts" : "refuses");
      continue;
    }
    if (systemOk && ourOk) {
      EXPECT_EQ(systemProduced, ourProduced) << "stream " << i;
      EXPECT_TRUE(system.substr(0, systemProduced) == ours.substr(0, ourProduced)) << "stream " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

// What ntdll's own compressor writes, our decoder reads.
TEST(Lznt1Windows, OurDecoderReadsNtdllCompression) {
  using GetWorkSpace = LONG(WINAPI*)(USHORT, PULONG, PULONG);
  using Compress = LONG(WINAPI*)(USHORT, PUCHAR, ULONG, PUCHAR, ULONG, ULONG, PULONG, PVOID);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto getWorkSpace = reinterpret_cast<GetWorkSpace>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetCompressionWorkSpaceSize")));
  auto compress =
      reinterpret_cast<Compress>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlCompressBuffer")));
  if (!getWorkSpace || !compress) GTEST_SKIP() << "ntdll has no LZNT1 compressor here";
  ULONG workSize = 0;
  ULONG fragment = 0;
  ASSERT_GE(getWorkSpace(2, &workSize, &fragment), 0);
  std::vector<char> work(workSize);
  for (const std::string& data :
       {Text(100), Text(4096), Text(50000), test::NoiseBytes(10000, 9), std::string(9000, 'a')}) {
    std::string packed(data.size() * 2 + 64, '\0');
    ULONG packedSize = 0;
    ASSERT_GE(compress(2, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                       static_cast<ULONG>(data.size()), reinterpret_cast<PUCHAR>(packed.data()),
                       static_cast<ULONG>(packed.size()), 4096, &packedSize, work.data()),
              0);
    packed.resize(packedSize);
    EXPECT_EQ(Decode(packed, data.size()), data) << data.size();
  }
}
#else
TEST(Lznt1Decompress, UsesOurDecoderWithoutASystemOne) {
  EXPECT_FALSE(crypto::SystemLznt1Available());
}
#endif

}  // namespace
}  // namespace qlm
