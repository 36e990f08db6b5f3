/*
 * Turns an element's style and box into meshes measured from the corner of its border box, and
 * decides when a mesh built earlier can be kept. NeedsBuild compares the element with the inputs
 * remembered in ElementCache; BuildDisplayList records those inputs afresh and then runs BuildText
 * or BuildBox on them. The scrollbar and the clip shape are cached apart from the main mesh, one
 * under a key of what it shows, the other under the build counter. BuildClipMesh therefore has to
 * follow the display list's build, or it keeps the shape of the previous one.
 */
#include "rml/paint/element_geometry.h"

#include <algorithm>
#include <cmath>

#include "rml/api/core.h"
#include "rml/style/complex_values.h"
#include "stb_truetype.h"

namespace qlm::rml::paint {

namespace {

using P = PropertyId;

// A text run is checked against its parent's style version; a run without a parent falls back on
// its own.
const Element& StyleOwner(const Element& e) {
  return e.IsText() && e.GetParentNode() ? *e.GetParentNode() : e;
}

// Subtracting a box position leaves float noise, so 12.004 and 12 count as the same place. Exact
// comparison would rebuild runs that merely moved.
bool Near(float a, float b) {
  return std::fabs(a - b) < 0.01f;
}

bool SameEdges(const Edges& a, const Edges& b) {
  return a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.left == b.left;
}

// The position is left out on purpose: a box that goes from x = 10 to x = 200 keeps its mesh,
// because the vertices do not contain the position.
bool SameShape(const Box& a, const Box& b) {
  return a.border.width == b.border.width && a.border.height == b.border.height &&
         SameEdges(a.borderWidth, b.borderWidth) && SameEdges(a.padding, b.padding);
}

// Fragments compared relative to the box, so that a run that only moved is not rebuilt.
bool SameFragments(const Element& e, const ElementCache& cache) {
  const std::vector<TextFragment>& now = e.GetTextFragments();
  if (now.size() != cache.fragments.size()) return false;
  const Rect& box = e.GetBox().border;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const TextFragment& a = now[i];
    const TextFragment& b = cache.fragments[i];
    // The cached fragments already have the box origin taken off, so the live ones are shifted the
    // same way. The baseline is an offset from the fragment's own y and is compared as it is.
    if (!Near(a.x - box.x, b.x) || !Near(a.y - box.y, b.y) || !Near(a.width, b.width) ||
        !Near(a.baseline, b.baseline) || a.text != b.text) {
      return false;
    }
  }
  return true;
}

// Has to cover each style value that BuildBox and BuildText read. One that is drawn but missing
// here would change without a rebuild and leave the old picture on screen. Border widths and
// padding are absent because SameShape compares them.
PaintSignature SignatureOf(const Element& e) {
  const ComputedStyle& s = e.GetComputedStyle();
  PaintSignature sig;
  if (e.IsText()) {
    sig.colour = s.Get(P::Color);
    sig.fontFamily = s.Get(P::FontFamily);
    sig.fontSize = s.Get(P::FontSize);
    sig.fontWeight = s.Get(P::FontWeight);
    sig.fontStyle = s.Get(P::FontStyle);
    sig.letterSpacing = s.Get(P::LetterSpacing);
    sig.textDecoration = s.Get(P::TextDecoration);
    // A text run leaves the box fields at their defaults, so a change of background or radius does
    // not rebuild its glyphs.
    return sig;
  }
  sig.background = s.Get(P::BackgroundColor);
  sig.decorator = s.Get(P::Decorator);
  const P colours[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor};
  const P radii[4] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                      P::BorderBottomLeftRadius};
  for (int i = 0; i < 4; ++i) {
    sig.borderColour[i] = s.Get(colours[i]);
    sig.radius[i] = s.Get(radii[i]);
  }
  if (e.GetTagName() == "img") sig.source = e.GetAttribute("src");
  return sig;
}

// A percentage is taken of the reference, so 50% of 80 gives 40. A value of another kind than a
// length counts as 0, and other units return their number unchanged.
float LengthOf(const PropertyValue& v, float reference) {
  if (v.kind != ValueKind::Length) return 0;
  return v.length.unit == Unit::Percent ? v.length.value * reference / 100 : v.length.value;
}

std::string ImageSource(const BuildInputs& in, const std::string& name) {
  return in.baseUrl ? ResolveRelativePath(*in.baseUrl, name) : name;
}

// The slot's index is the image's place in cache.images, so the mesh and that vector have to be
// cleared together. The raw pointer handed back is kept alive by the shared_ptr just stored. An
// empty name or a missing input leaves it null, which callers check.
TextureSlot UseImage(ElementCache& cache, const BuildInputs& in, const std::string& name,
                     ImageTexture*& texture) {
  texture = nullptr;
  if (name.empty() || !in.textures || !in.renderer) return {};
  cache.images.push_back(in.textures->Acquire(ImageSource(in, name), *in.renderer));
  texture = cache.images.back().get();
  return {TextureSlot::Kind::Image, static_cast<int>(cache.images.size()) - 1};
}

// The image over the box (x, y, w, h) as fit and alignment place it.
void AddImage(Mesh& mesh, TextureSlot slot, const ImageTexture& image, const Decorator& d, float x, float y,
              float w, float h, const Radii& radii) {
  // Writing the test as !(w > 0) turns away NaN as well as zero and negative sizes, and the image
  // size checks keep the divisions below from dividing by zero.
  if (!image.handle || image.width <= 0 || image.height <= 0 || !(w > 0) || !(h > 0)) return;
  const Colour white{255, 255, 255, 255};
  const float iw = static_cast<float>(image.width), ih = static_cast<float>(image.height);
  float rw = w, rh = h;
  if (d.fit != Decorator::Fit::Fill) {
    // A 200x100 image in a 100x100 box scales by min(0.5, 1) = 0.5 to 100x50 when contained, and
    // by max(0.5, 1) = 1 to 200x100 when covering.
    const float scale =
        d.fit == Decorator::Fit::Contain ? std::min(w / iw, h / ih) : std::max(w / iw, h / ih);
    rw = iw * scale;
    rh = ih * scale;
  }
  // Alignment shares out the free space, which is negative when the picture is larger than the
  // box. In the covering case above, alignX 0.5 gives (100 - 200) * 0.5 = -50, so the middle of
  // the picture shows.
  const float rx = x + (w - rw) * d.alignX, ry = y + (h - rh) * d.alignY;
  if (d.fit == Decorator::Fit::Contain) {
    // Inside the box: the whole picture, corners not cut.
    AddQuad(mesh, slot, rx, ry, rw, rh, white);
    return;
  }
  // Filling or covering the box: the box shows the part of the picture under it.
  if (radii.Any()) {
    AddTexturedFill(mesh, slot, x, y, w, h, radii, white, rx, ry, rw, rh);
  } else {
    // The box edges expressed as fractions of the placed picture. For the same covering example u
    // runs from 50 / 200 = 0.25 to 150 / 200 = 0.75.
    AddQuad(mesh, slot, x, y, w, h, white, (x - rx) / rw, (y - ry) / rh, (x + w - rx) / rw,
            (y + h - ry) / rh);
  }
}

// Parts are appended from back to front: background, decorator, picture, border. Moving a call
// changes what covers what.
void BuildBox(const Element& e, ElementCache& cache, const BuildInputs& in) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Box& box = e.GetBox();
  const float w = box.border.width, h = box.border.height;
  const Edges& bw = box.borderWidth;
  // The radii are fitted to the box before the border widths come off. BuildClipMesh follows the
  // same steps, so the clip edge matches the edge of the background.
  const Radii outer = FitRadii(RadiiOf(s, w, h), w, h);
  const Radii inner = InnerRadii(outer, bw.top, bw.right, bw.bottom, bw.left);
  const float px = bw.left, py = bw.top, pw = w - bw.Horizontal(), ph = h - bw.Vertical();
  Mesh& mesh = cache.mesh;

  AddFill(mesh, px, py, pw, ph, inner, Premultiply(s.ColourOf(P::BackgroundColor)));

  const PropertyValue& decorator = s.Get(P::Decorator);
  if (decorator.kind == ValueKind::Text) {
    // A decorator that does not parse adds nothing, and the rest of the box is still built.
    if (const std::optional<Decorator> d = ParseDecorator(decorator.Text())) {
      if (d->kind == Decorator::Kind::Image) {
        ImageTexture* image = nullptr;
        const TextureSlot slot = UseImage(cache, in, d->image, image);
        if (image) AddImage(mesh, slot, *image, *d, px, py, pw, ph, inner);
      } else {
        AddFill(mesh, px, py, pw, ph, inner, Premultiply(d->from), Premultiply(d->to),
                d->kind == Decorator::Kind::HorizontalGradient ? Shade::Horizontal : Shade::Vertical);
      }
    }
  }

  if (e.GetTagName() == "img") {
    ImageTexture* image = nullptr;
    const TextureSlot slot = UseImage(cache, in, e.GetAttribute("src"), image);
    const Edges& pad = box.padding;
    if (image) {
      // The picture goes in the content box, so the padding comes off as well, and its corners
      // stay square whatever the element's radii.
      AddImage(mesh, slot, *image, Decorator{}, px + pad.left, py + pad.top, pw - pad.Horizontal(),
               ph - pad.Vertical(), Radii{});
    }
  }

  BorderSides sides;
  const P colours[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor};
  // Widths and colours share the order top, right, bottom, left, which AddBorder relies on to find
  // the corners at the ends of a side.
  const float widths[4] = {bw.top, bw.right, bw.bottom, bw.left};
  for (int i = 0; i < 4; ++i) {
    sides.width[i] = widths[i];
    sides.colour[i] = Premultiply(s.ColourOf(colours[i]));
  }
  AddBorder(mesh, w, h, outer, sides);
}

// The glyphs of one fragment along its baseline, kerned and spaced as layout measured them.
void AddGlyphs(Mesh& mesh, FontEngine& engine, GlyphAtlas& atlas, FontHandle font, const std::string& text,
               float x, float baseline, float letterSpacing, Colour colour) {
  std::size_t ownFace = 0;
  float size = 0;
  if (!engine.GetResolvedFace(font, ownFace, size)) return;
  float pen = x;
  // No real face has this index, so the first glyph is not kerned against anything.
  std::size_t previousFace = ~std::size_t{0};
  int previousGlyph = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // NextCodePoint moves pos past the character it reads; the loop has no step of its own.
    const std::uint32_t cp = NextCodePoint(text, pos);
    const std::size_t face = engine.FaceForCodePoint(font, cp);
    const stbtt_fontinfo* info = engine.GetFaceData(face);
    // A face without data ends the fragment here, keeping the glyphs already added.
    if (!info) return;
    const int glyph = stbtt_FindGlyphIndex(info, static_cast<int>(cp));
    const float scale = stbtt_ScaleForMappingEmToPixels(info, size);
    // Kerning applies within one face only: glyph indices belong to a face's own tables, so a pair
    // across a fallback face would look up an unrelated entry.
    if (face == previousFace && (info->kern || info->gpos)) {
      pen += static_cast<float>(stbtt_GetGlyphKernAdvance(info, previousGlyph, glyph)) * scale;
    }
    const AtlasGlyph& g = atlas.Get(*info, face, glyph, size);
    if (!g.empty) {
      AddQuad(mesh, {TextureSlot::Kind::AtlasPage, g.page}, pen + g.x, baseline + g.y, g.width, g.height,
              colour, g.u0, g.v0, g.u1, g.v1);
    }
    // The pen moves on for an empty glyph too, which is what makes a space take room. Metrics come
    // in font units: an advance of 1024 in a face of 2048 units per em at 16 pixels is 8 pixels,
    // plus the letter spacing.
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
    pen += static_cast<float>(advance) * scale + letterSpacing;
    previousFace = face;
    previousGlyph = glyph;
  }
}

void BuildText(const Element& e, ElementCache& cache, const BuildInputs& in) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Colour colour = Premultiply(s.ColourOf(P::Color));
  // Fully transparent text leaves the mesh empty, decoration lines included.
  if (colour.a == 0 || !in.fonts) return;
  const FontHandle font = in.fonts->Resolve(s.Get(P::FontFamily).Text(), static_cast<int>(s.FontWeight()),
                                            s.KeywordOf(P::FontStyle) == Keyword::Italic, s.FontSize());
  const FontMetrics metrics = in.fonts->Metrics(font);
  const float spacing = s.Get(P::LetterSpacing).length.value;
  const Keyword decoration = s.KeywordOf(P::TextDecoration);
  // The baseline sits on a whole pixel (the painter draws text at whole-pixel heights): glyphs
  // are only oversampled across.
  for (const TextFragment& f : cache.fragments) {
    const float baseline = std::round(f.y + f.baseline);
    // Without an engine or atlas the glyphs are skipped, yet the decoration lines below are still
    // drawn, since they need only the metrics.
    if (in.engine && in.atlas)
      AddGlyphs(cache.mesh, *in.engine, *in.atlas, font, f.text, f.x, baseline, spacing, colour);
    if (decoration != Keyword::Underline && decoration != Keyword::LineThrough &&
        decoration != Keyword::Overline)
      continue;
    // A fourteenth of the font size, at least one pixel: 16 gives 1 and 28 gives 2.
    const float thickness = std::max(1.0f, std::round(metrics.size / 14));
    // With an ascent of 20 and a descent of 6, an underline starts 2 pixels below the baseline, a
    // line through the text 7 above it and an overline 20 above it.
    float y = baseline + std::max(1.0f, metrics.descent / 3);
    if (decoration == Keyword::LineThrough) y = baseline - metrics.ascent * 0.35f;
    if (decoration == Keyword::Overline) y = baseline - metrics.ascent;
    AddQuad(cache.mesh, {}, f.x, y, f.width, thickness, colour);
  }
}

}  // namespace

// A percentage resolves per axis, so 50% on a 200x100 box gives rx 100 and ry 50. The result can
// be larger than the box allows; callers here pass it through FitRadii.
Radii RadiiOf(const ComputedStyle& s, float w, float h) {
  const P ids[4] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                    P::BorderBottomLeftRadius};
  Radii r;
  for (int i = 0; i < 4; ++i) {
    const PropertyValue& v = s.Get(ids[i]);
    r.c[i] = {LengthOf(v, w), LengthOf(v, h)};
  }
  return r;
}

bool NeedsBuild(const Element& e, ElementCache& cache, std::uint64_t epoch) {
  const Element& owner = StyleOwner(e);
  const bool sameLayout = SameShape(cache.box, e.GetBox()) && (!e.IsText() || SameFragments(e, cache));
  // These differences force a build without looking at the style. BuildDisplayList leaves
  // cache.epoch alone, so its caller has to record the epoch there, or this keeps answering true.
  if (!cache.built || cache.epoch != epoch || !sameLayout) return true;
  const bool image = e.GetTagName() == "img";
  // The source of an <img> is an attribute, so it is compared on its own and not left to the style
  // version.
  if (cache.styleVersion == owner.StyleVersion() &&
      (!image || cache.signature.source == e.GetAttribute("src"))) {
    return false;
  }
  // The style changed; only a change of the values drawn here costs a rebuild.
  PaintSignature signature = SignatureOf(e);
  if (signature == cache.signature) {
    // Remembering the new version lets the next call leave at the cheap test above, without
    // collecting the signature again.
    cache.styleVersion = owner.StyleVersion();
    return false;
  }
  return true;
}

void BuildDisplayList(const Element& e, ElementCache& cache, const BuildInputs& in) {
  const Box& box = e.GetBox();
  cache.signature = SignatureOf(e);
  cache.styleVersion = StyleOwner(e).StyleVersion();
  cache.box = box;
  // Copied and shifted before BuildText runs, as that reads the cached fragments and not the
  // element's.
  cache.fragments = e.GetTextFragments();
  for (TextFragment& f : cache.fragments) {
    f.x -= box.border.x;
    f.y -= box.border.y;
  }
  cache.built = true;
  // Serves as the version number of the mesh; BuildClipMesh compares against it to see whether its
  // own shape is out of date.
  ++cache.builds;
  cache.mesh.Clear();
  // Images no longer used go back at the end of the frame, when the cache sweeps.
  cache.images.clear();
  if (e.IsText()) {
    BuildText(e, cache, in);
  } else {
    BuildBox(e, cache, in);
  }
}

bool BuildScrollbar(const Element& e, ElementCache& cache) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Keyword overflow = s.KeywordOf(P::OverflowY);
  const Rect pad = e.GetBox().PaddingBox();
  const float content = e.GetScrollHeight();
  const PropertyValue& width = s.Get(P::ScrollbarWidth);
  // Auto shows a bar only when the content is more than half a pixel too tall, so layout rounding
  // does not bring one up. Scroll shows it even when everything fits.
  const bool scrolls =
      overflow == Keyword::Scroll || (overflow == Keyword::Auto && content > pad.height + 0.5f);
  if (e.IsText() || !scrolls || width.Is(Keyword::None) || !(pad.height > 0)) return false;
  ElementCache::ScrollbarKey key;
  key.width = pad.width;
  key.height = pad.height;
  // A width that is not a length falls back to 8 pixels, and the bar is never wider than the
  // padding box.
  key.barWidth = std::min(pad.width, width.kind == ValueKind::Length ? LengthOf(width, pad.width) : 8.0f);
  key.scrollTop = e.GetScrollTop();
  // Keeping this at least the visible height means the travel below cannot be negative.
  key.scrollHeight = std::max(content, pad.height);
  key.thumb = Premultiply(s.ColourOf(P::ScrollbarThumbColor));
  key.track = Premultiply(s.ColourOf(P::ScrollbarTrackColor));
  // The same key means the kept mesh still fits, and its emptiness repeats the earlier answer. The
  // key is stored before the early return for a zero width, so that case is remembered too.
  if (key == cache.scrollbarKey) return !cache.scrollbar.Empty();
  cache.scrollbarKey = key;
  cache.scrollbar.Clear();
  if (!(key.barWidth > 0)) return false;
  // In the element's own coordinates, like its display list.
  const float x = e.GetBox().borderWidth.left + pad.width - key.barWidth, y = e.GetBox().borderWidth.top;
  AddFill(cache.scrollbar, x, y, key.barWidth, pad.height, Radii{}, key.track);
  // The thumb takes the visible share of the track: 100 visible of 400 gives 25. For 1000 the
  // share would be 10 and is raised to 16, but a track shorter than 16 caps it.
  const float thumb = std::min(pad.height, std::max(16.0f, pad.height * pad.height / key.scrollHeight));
  const float travel = key.scrollHeight - pad.height;
  // Continuing with 100 of 400, the travel is 300, and a scrollTop of 150 puts the thumb at 75 *
  // 0.5 = 37.5. The clamp keeps it on the track when the scroll position lies past either end.
  const float at = travel > 0 ? (pad.height - thumb) * std::clamp(key.scrollTop / travel, 0.0f, 1.0f) : 0;
  Radii round;
  for (Corner& c : round.c) c = {key.barWidth / 2, key.barWidth / 2};
  AddFill(cache.scrollbar, x, y + at, key.barWidth, thumb, round, key.thumb);
  return !cache.scrollbar.Empty();
}

void BuildClipMesh(const Element& e, ElementCache& cache) {
  // Size, border widths and radii are all inputs whose change causes a build, so an unchanged
  // counter means an unchanged shape.
  if (cache.clipBuild == cache.builds) return;
  cache.clipBuild = cache.builds;
  cache.clipMesh.Clear();
  const Box& box = e.GetBox();
  const Edges& bw = box.borderWidth;
  const float w = box.border.width, h = box.border.height;
  const Radii outer = FitRadii(RadiiOf(e.GetComputedStyle(), w, h), w, h);
  const Radii inner = InnerRadii(outer, bw.top, bw.right, bw.bottom, bw.left);
  // The colour has to have some alpha, because AddFill adds nothing for a transparent one.
  AddFill(cache.clipMesh, bw.left, bw.top, w - bw.Horizontal(), h - bw.Vertical(), inner,
          Colour{255, 255, 255, 255});
}

}  // namespace qlm::rml::paint
