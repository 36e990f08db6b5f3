/*
 * Decodes a PNG held in memory into RGBA bytes. DecodePng walks the chunks, takes the size and
 * format from IHDR, joins the IDAT data, inflates it with zlib and then undoes the row filters
 * from top to bottom, since each row may depend on the one above.
 */
#include "unit/support/png_reader.h"

#include <zlib.h>

#include <cstdlib>

#include "platform/fs.h"

namespace qlm::test {

namespace {

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a=10, b=20, c=12 the
// estimate is 18, the distances are 8, 2 and 6, and b wins.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

bool DecodePng(const std::string& png, PngImage& image) {
  image = {};
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  std::string compressed;
  bool header = false;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian32(png, at);
    // A chunk is its data plus 12 bytes: length, type and checksum. The loop condition guarantees
    // that this subtraction does not wrap.
    if (length > png.size() - at - 12) return false;
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR" && length >= 13) {
      image.width = static_cast<int>(BigEndian32(png, at + 8));
      image.height = static_cast<int>(BigEndian32(png, at + 12));
      const char depth = png[at + 16], colour = png[at + 17], interlace = png[at + 20];
      header = depth == 8 && colour == 6 && interlace == 0;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so it can be inflated only once
      // they are joined.
      compressed.append(png, at + 8, length);
    }
    at += 12 + length;
  }
  if (!header || image.width <= 0 || image.height <= 0 || image.width > 16384 || image.height > 16384)
    return false;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  const std::size_t rows = static_cast<std::size_t>(image.height);
  // Each row is preceded by a filter byte: a 2x2 image has a stride of 8 and 18 raw bytes.
  std::vector<std::uint8_t> raw((stride + 1) * rows);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  // Too much data makes uncompress fail; too little shows in rawSize.
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      rawSize != raw.size()) {
    return false;
  }
  // Undo each row's filter: none, sub, up, average or Paeth.
  image.rgba.assign(stride * rows, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    if (filter > 4) return false;
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* line = &image.rgba[y * stride];
    const std::uint8_t* above = y > 0 ? line - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // Left, above and above-left, taken from bytes already decoded, four back for the same
      // channel; outside the image they count as 0.
      const int a = x >= 4 ? line[x - 4] : 0, b = above ? above[x] : 0,
                c = above && x >= 4 ? above[x - 4] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? Paeth(a, b, c)
                                          : 0;
      // The sum wraps modulo 256, as the format requires: 200 + 100 gives 44.
      line[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return true;
}

bool ReadPngFile(const std::string& path, PngImage& image) {
  std::string png;
  return ReadWholeFile(path, png) && DecodePng(png, image);
}

}  // namespace qlm::test
