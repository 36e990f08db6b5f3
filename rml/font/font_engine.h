// Font faces from TrueType files, through stb_truetype: family, weight and style from the
// face's own tables (with an optional alias), line metrics, advances and kerning. Faces marked
// as fallback are consulted for code points the chosen face lacks. With no face loaded, the
// fixed metrics stand in so that layout still works.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rml/file_interface.h"
#include "rml/font/font_provider.h"

struct stbtt_fontinfo;

namespace qlm::rml {

struct FontFaceInfo {
  std::string family;  // from the name table
  std::string alias;   // the name the style sheets may use instead; may be empty
  int weight = 400;
  bool italic = false;
  bool fallback = false;
};

class FontEngine final : public FontProvider {
 public:
  FontEngine();
  ~FontEngine() override;
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;

  // Reads the file through files; false (and one log line) when it cannot be read or is no
  // font.
  bool LoadFontFace(FileInterface& files, const std::string& path, bool fallback, std::string_view familyAlias = {});
  bool LoadFontFaceFromMemory(std::string data, bool fallback, std::string_view familyAlias, std::string_view name);

  std::size_t FaceCount() const { return faces_.size(); }
  FontFaceInfo GetFaceInfo(std::size_t index) const;
  // The bytes a face reads its glyphs from (empty for a bad index).
  std::string_view GetFaceFile(std::size_t index) const;

  FontHandle Resolve(std::string_view familyList, int weight, bool italic, float size) override;
  FontMetrics Metrics(FontHandle font) override;
  float TextWidth(FontHandle font, std::string_view utf8, float letterSpacing) override;

  // The face that draws this code point for the font: the font's own face when it has the
  // glyph, else the first fallback face that has it, else the font's own face.
  std::size_t FaceForCodePoint(FontHandle font, std::uint32_t codePoint);

  // For the glyph rasteriser: a face's stb_truetype state (null for a bad index), and the face
  // and pixel size a handle stands for (false for an unknown handle).
  const stbtt_fontinfo* GetFaceData(std::size_t index) const;
  bool GetResolvedFace(FontHandle font, std::size_t& face, float& size) const;

 private:
  struct Face;
  struct Resolved {
    std::size_t face;
    float size;
    float scale;         // of the face at this size
    std::int64_t advanceScale;  // of its advances (Face::AdvanceScale)
    std::int64_t kernScale;     // of its kerning (Face::KernScale)
  };
  std::size_t ChooseFace(std::string_view familyList, int weight, bool italic) const;
  // owned holds the file's bytes, or is empty when inPlace points at bytes that outlive the
  // engine.
  bool AddFace(std::string owned, std::string_view inPlace, bool fallback, std::string_view alias,
               std::string_view name);

  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<Resolved> resolved_;  // handle - 1
  std::unordered_map<std::string, FontHandle> handles_;
  std::string key_;  // reused by Resolve, which runs for every style a layout meets
  FixedFontProvider fixed_;
};

}  // namespace qlm::rml
