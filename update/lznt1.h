// LZNT1, the chunked LZ77 format of Windows' RtlCompressBuffer: our own decoder and encoder,
// and the decompression the launcher uses (the system's where it has one).
//
// The stream is a run of chunks, each standing for up to 4096 bytes of output: a 16-bit
// header (bits 0-11: chunk size - 3, bits 12-14: 3, bit 15: compressed), then either the
// raw bytes or groups of a flag byte and eight items (literal byte, or a 16-bit copy token
// whose split between displacement and length grows with the position in the chunk). A zero
// header or the end of the input ends the stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qlm {

// Our decoder: decompresses into out (its size is the room given) and sets produced. False on
// malformed input or when the output would not fit.
bool Lznt1DecodePortable(std::string_view compressed, std::string& out, std::size_t& produced);

// Our encoder (the operator's tools and the tests). Empty input gives empty output.
std::string Lznt1Compress(std::string_view data);

// What the launcher calls: the system's decompressor where there is one, else our decoder.
bool Lznt1Decompress(std::string_view compressed, std::string& out, std::size_t& produced);

}  // namespace qlm
