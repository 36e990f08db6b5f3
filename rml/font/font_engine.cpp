#include "rml/font/font_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "rml/css_text.h"
#include "rml/log.h"
#include "rml/markup/entities.h"
#include "stb_truetype.h"

namespace qlm::rml {

struct FontEngine::Face {
  std::string owned;      // the file's bytes when they had to be read
  std::string_view data;  // owned, the file in place, or the same file of another face
  stbtt_fontinfo info{};
  FontFaceInfo meta;
  std::string familyKey, aliasKey;  // lower case, for matching
  int ascent = 0, descent = 0, lineGap = 0;
  struct Glyph {
    int index;
    int advance;
  };
  std::array<Glyph, 128> ascii{};  // the common case, without hashing
  std::unordered_map<std::uint32_t, Glyph> glyphs;
  std::unordered_map<std::uint64_t, int> kerning;

  void FillAscii() {
    for (std::uint32_t cp = 0; cp < 128; ++cp) {
      int bearing = 0;
      ascii[cp].index = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
      stbtt_GetGlyphHMetrics(&info, ascii[cp].index, &ascii[cp].advance, &bearing);
    }
  }

  const Glyph& GlyphFor(std::uint32_t cp) {
    if (cp < 128) return ascii[cp];
    const auto found = glyphs.find(cp);
    if (found != glyphs.end()) return found->second;
    Glyph g{stbtt_FindGlyphIndex(&info, static_cast<int>(cp)), 0};
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info, g.index, &g.advance, &bearing);
    return glyphs.emplace(cp, g).first->second;
  }

  int Kern(int a, int b) {
    if (!info.kern && !info.gpos) return 0;
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
    const auto found = kerning.find(key);
    if (found != kerning.end()) return found->second;
    const int k = stbtt_GetGlyphKernAdvance(&info, a, b);
    kerning.emplace(key, k);
    return k;
  }

  // The kerning of two ASCII characters by code point, the pairs of nearly all running text,
  // read from a table instead of the hash; made on first use, kUnknownKern where not read yet.
  static constexpr std::int16_t kUnknownKern = std::numeric_limits<std::int16_t>::min();
  std::unique_ptr<std::int16_t[]> asciiKerning;

  int AsciiKern(std::uint32_t a, std::uint32_t b) {
    if (!info.kern && !info.gpos) return 0;
    if (!asciiKerning) {
      asciiKerning = std::make_unique<std::int16_t[]>(128 * 128);
      std::fill_n(asciiKerning.get(), 128 * 128, kUnknownKern);
    }
    std::int16_t& slot = asciiKerning[a * 128 + b];
    if (slot != kUnknownKern) return slot;
    const int k = stbtt_GetGlyphKernAdvance(&info, ascii[a].index, ascii[b].index);
    if (k > kUnknownKern && k <= std::numeric_limits<std::int16_t>::max()) slot = static_cast<std::int16_t>(k);
    return k;
  }

  float Scale(float size) const { return stbtt_ScaleForMappingEmToPixels(&info, size); }

  // Advances are scaled as FreeType scales them for the browser: the size in 1/64 px over the
  // em, rounded to 16.16 fixed point, which makes Lato at 10 px 0.002 % wider than its em
  // says; over a line that decides where it breaks.
  // Held as that scale (font units to 1/64 px, in 16.16 fixed point): an advance is the
  // units times it over 64, rounded to 1/65536 px, as FreeType gives the browser's shaper.
  std::int64_t AdvanceScale(float size) const {
    const double em = std::round(1.0 / static_cast<double>(stbtt_ScaleForMappingEmToPixels(&info, 1.0f)));
    return static_cast<std::int64_t>(std::floor((std::floor(static_cast<double>(size) * 64) * 65536 + std::floor(em / 2)) / em));
  }
  // Kerning, in font units, is scaled to 1/65536 px as the shaper scales it: by the size in
  // 16.16 fixed point over the em, kept to 16 fraction bits, the product rounded.
  std::int64_t KernScale(float size) const {
    const double em = std::round(1.0 / static_cast<double>(stbtt_ScaleForMappingEmToPixels(&info, 1.0f)));
    return (static_cast<std::int64_t>(static_cast<double>(size) * 65536) << 16) / static_cast<std::int64_t>(em);
  }
};

namespace {

std::uint16_t U16(std::string_view d, std::size_t at) {
  if (at + 2 > d.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) << 8 | static_cast<unsigned char>(d[at + 1]));
}

std::uint32_t U32(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(U16(d, at)) << 16 | U16(d, at + 2);
}

// The offset of a table of the first face, or 0 when it is absent or out of bounds.
std::size_t FindTable(std::string_view d, const char* tag, std::size_t minimumLength) {
  const std::size_t tables = U16(d, 4);
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i;
    if (record + 16 > d.size()) return 0;
    if (d.compare(record, 4, tag) != 0) continue;
    const std::size_t offset = U32(d, record + 8), length = U32(d, record + 12);
    if (length < minimumLength || offset > d.size() || d.size() - offset < minimumLength) return 0;
    return offset;
  }
  return 0;
}

// A name table string as UTF-8; Windows names are UTF-16 big-endian.
std::string NameString(const stbtt_fontinfo& info, int nameId) {
  int length = 0;
  const char* s = stbtt_GetFontNameString(&info, &length, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                          STBTT_MS_LANG_ENGLISH, nameId);
  std::string out;
  if (s) {
    for (int i = 0; i + 1 < length; i += 2) {
      std::uint32_t unit = static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]) << 8 | static_cast<unsigned char>(s[i + 1]));
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
        const std::uint32_t low = static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 2]) << 8 |
                                                             static_cast<unsigned char>(s[i + 3]));
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
      AppendUtf8(out, unit);
    }
    return out;
  }
  s = stbtt_GetFontNameString(&info, &length, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN, STBTT_MAC_LANG_ENGLISH, nameId);
  if (s) out.assign(s, static_cast<std::size_t>(length));
  return out;
}

// Whether two font files are the same file: same size and the same table directory, whose
// records carry a checksum of every table. Decided without reading the tables themselves, so
// that a file served in place is not paged in just to be compared.
bool SameFontFile(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.size() < 12) return false;
  const std::size_t directory = 12 + 16 * std::size_t{U16(a, 4)};
  return directory <= a.size() && a.substr(0, directory) == b.substr(0, directory);
}

// Trims spaces and quotes from one entry of a font-family list.
std::string_view TrimFamily(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\'' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\'' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

FontEngine::FontEngine() = default;
FontEngine::~FontEngine() = default;

bool FontEngine::LoadFontFace(FileInterface& files, const std::string& path, bool fallback, std::string_view alias) {
  // A face keeps its file for as long as the engine lives; one already in memory for good
  // (the embedded pak) is used where it is instead of being copied.
  std::string_view mapped;
  if (files.MapFile(path, mapped) && !mapped.empty()) return AddFace({}, mapped, fallback, alias, path);
  std::string data;
  if (!files.LoadFile(path, data) || data.empty()) {
    Log(LogLevel::Warning, "font face " + path + ": cannot be read");
    return false;
  }
  return LoadFontFaceFromMemory(std::move(data), fallback, alias, path);
}

bool FontEngine::LoadFontFaceFromMemory(std::string data, bool fallback, std::string_view alias, std::string_view name) {
  return AddFace(std::move(data), {}, fallback, alias, name);
}

bool FontEngine::AddFace(std::string owned, std::string_view inPlace, bool fallback, std::string_view alias,
                         std::string_view name) {
  auto face = std::make_unique<Face>();
  face->owned = std::move(owned);
  face->data = inPlace.data() ? inPlace : std::string_view(face->owned);
  // The same file loaded again (a system font that is also shipped) shares the bytes of the
  // face that has them instead of holding a second copy.
  if (!face->owned.empty()) {
    for (const auto& other : faces_) {
      if (!SameFontFile(other->data, face->data)) continue;
      face->data = other->data;
      face->owned.clear();
      face->owned.shrink_to_fit();
      break;
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(face->data.data());
  // stb_truetype trusts the table directory; check it before handing the bytes over.
  if (face->data.size() < 12 || U16(face->data, 4) == 0 || 12 + 16 * std::size_t{U16(face->data, 4)} > face->data.size() ||
      stbtt_GetFontOffsetForIndex(bytes, 0) != 0 || !stbtt_InitFont(&face->info, bytes, 0)) {
    Log(LogLevel::Warning, "font face " + std::string(name) + ": not a TrueType font");
    return false;
  }
  FontFaceInfo& meta = face->meta;
  meta.family = NameString(face->info, 16);
  if (meta.family.empty()) meta.family = NameString(face->info, 1);
  meta.alias = std::string(alias);
  meta.fallback = fallback;
  const std::size_t os2 = FindTable(face->data, "OS/2", 64);
  const std::size_t head = FindTable(face->data, "head", 54);
  const std::uint16_t macStyle = head ? U16(face->data, head + 44) : 0;
  meta.weight = os2 ? std::clamp<int>(U16(face->data, os2 + 4), 100, 900) : (macStyle & 1 ? 700 : 400);
  meta.italic = os2 ? (U16(face->data, os2 + 62) & 1) != 0 : (macStyle & 2) != 0;
  face->familyKey = Lower(meta.family);
  face->aliasKey = Lower(meta.alias);
  stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->lineGap);
  // A face that sets USE_TYPO_METRICS asks for its typographic ascender, descender and gap
  // to place lines (browsers honour it: Lato's baseline sits 0.08 em higher than by hhea).
  const std::size_t typo = FindTable(face->data, "OS/2", 74);
  if (typo && (U16(face->data, typo + 62) & 0x80) != 0) {
    face->ascent = static_cast<std::int16_t>(U16(face->data, typo + 68));
    face->descent = static_cast<std::int16_t>(U16(face->data, typo + 70));
    face->lineGap = static_cast<std::int16_t>(U16(face->data, typo + 72));
  }
  face->FillAscii();
  faces_.push_back(std::move(face));
  handles_.clear();
  resolved_.clear();
  return true;
}

FontFaceInfo FontEngine::GetFaceInfo(std::size_t index) const {
  return index < faces_.size() ? faces_[index]->meta : FontFaceInfo{};
}

std::string_view FontEngine::GetFaceFile(std::size_t index) const {
  return index < faces_.size() ? faces_[index]->data : std::string_view{};
}

std::size_t FontEngine::ChooseFace(std::string_view familyList, int weight, bool italic) const {
  std::size_t start = 0;
  while (start <= familyList.size()) {
    std::size_t comma = familyList.find(',', start);
    if (comma == std::string_view::npos) comma = familyList.size();
    const std::string wanted = Lower(TrimFamily(familyList.substr(start, comma - start)));
    start = comma + 1;
    if (wanted.empty()) continue;
    std::size_t best = faces_.size();
    int bestScore = 0;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      const Face& f = *faces_[i];
      if (f.familyKey != wanted && f.aliasKey != wanted) continue;
      const int score = std::abs(f.meta.weight - weight) + (f.meta.italic != italic ? 1000 : 0);
      if (best == faces_.size() || score < bestScore) {
        best = i;
        bestScore = score;
      }
    }
    if (best != faces_.size()) return best;
  }
  // No family matched: the first regular face keeps text visible rather than blank.
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    if (!faces_[i]->meta.fallback) return i;
  }
  return 0;
}

FontHandle FontEngine::Resolve(std::string_view familyList, int weight, bool italic, float size) {
  if (faces_.empty()) return fixed_.Resolve(familyList, weight, italic, size);
  if (!(size > 0)) size = 0;
  size = std::min(size, 4096.0f);
  key_.assign(familyList);
  key_ += '|';
  key_ += std::to_string(weight);
  key_ += italic ? "|i|" : "|n|";
  key_ += std::to_string(std::lround(size * 64));
  const auto found = handles_.find(key_);
  if (found != handles_.end()) return found->second;
  const std::size_t face = ChooseFace(familyList, weight, italic);
  resolved_.push_back({face, size, faces_[face]->Scale(size), faces_[face]->AdvanceScale(size), faces_[face]->KernScale(size)});
  const auto handle = static_cast<FontHandle>(resolved_.size());
  handles_.emplace(key_, handle);
  return handle;
}

FontMetrics FontEngine::Metrics(FontHandle font) {
  if (faces_.empty()) return fixed_.Metrics(font);
  if (font == 0 || font > resolved_.size()) return {};
  const Resolved& r = resolved_[font - 1];
  const Face& face = *faces_[r.face];
  const float scale = r.scale;
  return {r.size, static_cast<float>(face.ascent) * scale, static_cast<float>(-face.descent) * scale,
          static_cast<float>(face.lineGap) * scale};
}

std::size_t FontEngine::FaceForCodePoint(FontHandle font, std::uint32_t cp) {
  if (font == 0 || font > resolved_.size()) return 0;
  const std::size_t own = resolved_[font - 1].face;
  if (faces_[own]->GlyphFor(cp).index != 0) return own;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    if (i != own && faces_[i]->meta.fallback && faces_[i]->GlyphFor(cp).index != 0) return i;
  }
  return own;
}

const stbtt_fontinfo* FontEngine::GetFaceData(std::size_t index) const {
  return index < faces_.size() ? &faces_[index]->info : nullptr;
}

bool FontEngine::GetResolvedFace(FontHandle font, std::size_t& face, float& size) const {
  if (faces_.empty() || font == 0 || font > resolved_.size()) return false;
  face = resolved_[font - 1].face;
  size = resolved_[font - 1].size;
  return true;
}

float FontEngine::TextWidth(FontHandle font, std::string_view utf8, float letterSpacing) {
  if (faces_.empty()) return fixed_.TextWidth(font, utf8, letterSpacing);
  if (font == 0 || font > resolved_.size()) return 0;
  const Resolved& resolved = resolved_[font - 1];
  Face& own = *faces_[resolved.face];
  // In 1/65536 px, summed exactly as the shaper sums its glyph positions.
  std::int64_t width = 0;
  std::size_t previousFace = faces_.size();
  int previousGlyph = 0;
  std::uint32_t previousCp = 0;
  int count = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    // ASCII, most of any text, needs no decoding.
    std::uint32_t cp = static_cast<unsigned char>(utf8[pos]);
    if (cp < 0x80) {
      ++pos;
    } else {
      cp = NextCodePoint(utf8, pos);
    }
    std::size_t faceIndex = resolved.face;
    const Face::Glyph* glyph = &own.GlyphFor(cp);
    if (glyph->index == 0) {
      faceIndex = FaceForCodePoint(font, cp);
      glyph = &faces_[faceIndex]->GlyphFor(cp);
    }
    Face& face = *faces_[faceIndex];
    const bool own = faceIndex == resolved.face;
    if (faceIndex == previousFace) {
      const int kern = cp < 0x80 && previousCp < 0x80 ? face.AsciiKern(previousCp, cp) : face.Kern(previousGlyph, glyph->index);
      if (kern != 0) width += (kern * (own ? resolved.kernScale : face.KernScale(resolved.size)) + 32768) >> 16;
    }
    width += (glyph->advance * (own ? resolved.advanceScale : face.AdvanceScale(resolved.size)) + 32) / 64;
    ++count;
    previousFace = faceIndex;
    previousGlyph = glyph->index;
    previousCp = cp;
  }
  return static_cast<float>(static_cast<double>(width) / 65536.0 + count * static_cast<double>(letterSpacing));
}

}  // namespace qlm::rml
