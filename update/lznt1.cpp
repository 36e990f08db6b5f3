/*
 * Packs and unpacks data in blocks of up to 4096 bytes that never refer to one another, so
 * matching state lives only within one chunk. Both directions take the token split from
 * DisplacementBits and must call it with the same position, or the copies are misread. The encoder
 * finds earlier matches through hash chains and stores a chunk raw when packing gains nothing. The
 * decoder unpacks each chunk into a local buffer and copies it out only once it is known to fit.
 */
#include "update/lznt1.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/crypto.h"

namespace qlm {

namespace {

constexpr std::size_t kChunk = 4096;

// Bits of a copy token given to the displacement when pos bytes of the chunk are out: the
// fewest (at least 4, at most 12) that can reach back to the chunk's first byte.
unsigned DisplacementBits(std::size_t pos) {
  // Position 16 still takes 4 bits, since 1 << 4 reaches 16 bytes back; position 17 takes 5, which
  // leaves 11 bits for the length.
  unsigned bits = 4;
  while (bits < 12 && (std::size_t{1} << bits) < pos) ++bits;
  return bits;
}

// Decodes one compressed chunk's data into out[0..4096); the count produced, or -1.
long DecodeChunk(const unsigned char* in, std::size_t length, unsigned char* out) {
  std::size_t at = 0;
  std::size_t pos = 0;
  while (at < length) {
    const unsigned flags = in[at++];
    // The last group may hold fewer than eight items: input that runs out between two items ends
    // the chunk normally, while half a token is an error.
    for (int bit = 0; bit < 8 && at < length; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        if (pos >= kChunk) return -1;
        out[pos++] = in[at++];
        continue;
      }
      if (length - at < 2 || pos == 0) return -1;
      const unsigned token = in[at] | (in[at + 1] << 8);
      at += 2;
      const unsigned lengthBits = 16 - DisplacementBits(pos);
      // Counts are stored less 3 and distances less 1. At position 3 the length has 12 bits, so
      // token 0x2003 copies 3 + 3 = 6 bytes from 2 + 1 = 3 bytes back.
      const std::size_t count = (token & ((1u << lengthBits) - 1)) + 3;
      const std::size_t back = (token >> lengthBits) + 1;
      if (back > pos || count > kChunk - pos) return -1;
      // Byte by byte: a copy may overlap what it produces.
      for (std::size_t i = 0; i < count; ++i, ++pos) out[pos] = out[pos - back];
    }
  }
  return static_cast<long>(pos);
}

// Encodes one chunk (at most 4096 bytes); appends the header and data to out.
void EncodeChunk(const unsigned char* data, std::size_t n, std::string& out) {
  std::string body;
  body.reserve(n + n / 8 + 2);
  // Hash chains over three-byte prefixes, restricted to this chunk.
  std::vector<int> head(4096, -1);
  // head holds the latest position for each hash and previous links it to the one before with the
  // same hash; -1 ends a chain.
  std::vector<int> previous(n, -1);
  auto hash = [&](std::size_t i) { return ((data[i] << 8) ^ (data[i + 1] << 4) ^ data[i + 2]) & 4095; };
  std::size_t pos = 0;
  while (pos < n) {
    // The place of the flag byte is taken now and filled after the group, once it is known which
    // items became tokens.
    const std::size_t flagAt = body.size();
    body.push_back(0);
    unsigned flags = 0;
    for (int bit = 0; bit < 8 && pos < n; ++bit) {
      std::size_t bestLength = 0;
      std::size_t bestBack = 0;
      if (pos > 0 && n - pos >= 3) {
        const unsigned dBits = DisplacementBits(pos);
        const std::size_t maxBack = std::size_t{1} << dBits;
        const std::size_t maxLength =
            std::min<std::size_t>(((std::size_t{1} << (16 - dBits)) - 1) + 3, n - pos);
        int depth = 0;
        // The chain runs from the newest position to the oldest, so the distance only grows and
        // the first one out of reach ends the search. The limit of 48 candidates bounds the time
        // spent on repetitive data. Different prefixes can share a hash, so the bytes are compared
        // from the start.
        for (int c = head[hash(pos)]; c >= 0 && depth < 48; c = previous[c], ++depth) {
          const std::size_t back = pos - static_cast<std::size_t>(c);
          if (back > maxBack) break;
          std::size_t l = 0;
          while (l < maxLength && data[c + l] == data[pos + l]) ++l;
          if (l > bestLength) {
            bestLength = l;
            bestBack = back;
            if (l == maxLength) break;
          }
        }
      }
      std::size_t step = 1;
      if (bestLength >= 3) {
        const unsigned lengthBits = 16 - DisplacementBits(pos);
        const unsigned token = static_cast<unsigned>(((bestBack - 1) << lengthBits) | (bestLength - 3));
        body.push_back(static_cast<char>(token & 0xff));
        body.push_back(static_cast<char>(token >> 8));
        flags |= 1u << bit;
        step = bestLength;
      } else {
        body.push_back(static_cast<char>(data[pos]));
      }
      for (std::size_t i = 0; i < step; ++i, ++pos) {
        // Bytes covered by a copy are entered too, so a later match may begin inside it. The last
        // two positions have no three-byte prefix to hash.
        if (n - pos >= 3) {
          const int h = hash(pos);
          previous[pos] = head[h];
          head[h] = static_cast<int>(pos);
        }
      }
    }
    body[flagAt] = static_cast<char>(flags);
  }
  std::uint16_t header;
  // "abcabcabc" packs into a flag byte, three literals and one token, 6 bytes in all, with header
  // 0xB005. A full raw chunk gets 0x3FFF. The 0x3000 bits keep a header from being zero, which
  // would end the stream.
  if (body.size() < n) {
    header = static_cast<std::uint16_t>(0x8000 | 0x3000 | (body.size() - 1));
  } else {
    header = static_cast<std::uint16_t>(0x3000 | (n - 1));
    body.assign(reinterpret_cast<const char*>(data), n);
  }
  out.push_back(static_cast<char>(header & 0xff));
  out.push_back(static_cast<char>(header >> 8));
  out += body;
}

}  // namespace

// out is never resized: produced tells how much of it is valid, and after a failure it counts the
// chunks already written.
bool Lznt1DecodePortable(std::string_view compressed, std::string& out, std::size_t& produced) {
  produced = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(compressed.data());
  const std::size_t length = compressed.size();
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t room = out.size();
  unsigned char chunk[kChunk];
  std::size_t at = 0;
  while (length - at >= 2) {
    const unsigned header = in[at] | (in[at + 1] << 8);
    if (header == 0) break;
    at += 2;
    const std::size_t size = (header & 0x0fff) + 1;
    if (size > length - at) return false;
    long n;
    if (header & 0x8000) {
      n = DecodeChunk(in + at, size, chunk);
      if (n < 0) return false;
    } else {
      n = static_cast<long>(size);
      if (size > kChunk) return false;
      std::memcpy(chunk, in + at, size);
    }
    at += size;
    // Every chunk but the last stands for a whole 4096-byte block; a short one is padded.
    const bool more = length - at >= 2 && (in[at] | in[at + 1]) != 0;
    std::size_t produce = static_cast<std::size_t>(n);
    if (more && produce < kChunk) {
      std::memset(chunk + produce, 0, kChunk - produce);
      produce = kChunk;
    }
    if (produce > room - produced) return false;
    std::memcpy(dst + produced, chunk, produce);
    produced += produce;
  }
  return true;
}

std::string Lznt1Compress(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  // No zero header is appended, as the decoder also stops at the end of the input.
  for (std::size_t at = 0; at < data.size(); at += kChunk)
    EncodeChunk(p + at, std::min(kChunk, data.size() - at), out);
  return out;
}

bool Lznt1Decompress(std::string_view compressed, std::string& out, std::size_t& produced) {
  if (crypto::SystemLznt1Available()) return crypto::SystemLznt1Decompress(compressed, out, produced);
  return Lznt1DecodePortable(compressed, out, produced);
}

}  // namespace qlm
