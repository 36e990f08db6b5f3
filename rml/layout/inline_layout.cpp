// Inline formatting: the inline-level children of a block become words, spaces, edges of
// inline elements and atomic boxes (inline-block), which are broken into lines at the
// available width and aligned on a common baseline.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "rml/css_text.h"
#include "rml/layout/layout_pass.h"
#include "rml/style/case_mapping.h"

namespace qlm::rml::layout {

namespace {

using P = PropertyId;

using Kind = InlineKind;
using Item = InlineItem;

struct TextStyle {
  FontHandle font;
  FontMetrics metrics;
  float above, below, letterSpacing;
};

std::string_view FirstCodePoint(std::string_view text) {
  std::size_t n = text.empty() ? 0 : 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return text.substr(0, n);
}

std::string_view LastCodePoint(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  return text.substr(start > 0 ? start - 1 : 0);
}

// The width of a and b set together, without making a string for the short pairs of
// characters it is asked for.
float PairWidth(FontProvider& fonts, const TextStyle& t, std::string_view a, std::string_view b) {
  char joined[16];
  if (a.size() + b.size() > sizeof joined) return fonts.TextWidth(t.font, std::string(a).append(b), t.letterSpacing);
  a.copy(joined, a.size());
  b.copy(joined + a.size(), b.size());
  return fonts.TextWidth(t.font, std::string_view(joined, a.size() + b.size()), t.letterSpacing);
}

// Full Unicode case mapping: a word may grow ("straße" is "STRASSE"), so it is measured after.
std::string Transform(std::string_view word, Keyword transform, bool& wordStart) {
  std::string out;
  if (transform == Keyword::Uppercase) {
    AppendUpper(out, word);
  } else if (transform == Keyword::Lowercase) {
    AppendLower(out, word);
  } else if (transform == Keyword::Capitalize && wordStart) {
    AppendCapitalized(out, word);
  } else {
    out = word;
  }
  wordStart = false;
  return out;
}

Item::WordWrap WordWrapOf(const ComputedStyle& s) {
  if (s.KeywordOf(P::WordBreak) == Keyword::BreakWord) return Item::WordWrap::Anywhere;
  switch (s.KeywordOf(P::OverflowWrap)) {
    case Keyword::BreakWord: return Item::WordWrap::BreakWord;
    case Keyword::Anywhere: return Item::WordWrap::Anywhere;
    default: return Item::WordWrap::Normal;
  }
}

// The length in bytes of the character at the front of text, combining marks that follow it
// included, so that a word is never broken between a letter and its accent.
std::size_t ClusterLength(std::string_view text) {
  auto length = [](unsigned char b) -> std::size_t { return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; };
  std::size_t n = std::min(text.size(), length(static_cast<unsigned char>(text[0])));
  // U+0300..U+036F, the combining diacritical marks: 0xCC 0x80 .. 0xCD 0xAF.
  while (n + 1 < text.size() && ((static_cast<unsigned char>(text[n]) == 0xCC) ||
                                 (static_cast<unsigned char>(text[n]) == 0xCD && static_cast<unsigned char>(text[n + 1]) < 0xB0))) {
    n += 2;
  }
  return n;
}

// Cuts every breakable word wider than the line into pieces that fit it, from its start; the
// line breaker uses the cuts only when the word does not fit a line of its own.
void SplitOverlongWords(Pass& pass, std::vector<Item>& items, float available) {
  const auto overlong = [&](const Item& item) {
    return item.kind == Kind::Word && item.wordWrap != Item::WordWrap::Normal && item.width > available + 0.01f;
  };
  if (std::none_of(items.begin(), items.end(), overlong)) return;
  std::vector<Item> out;
  out.reserve(items.size() + 8);
  for (const Item& item : items) {
    if (!overlong(item)) {
      out.push_back(item);
      continue;
    }
    const ComputedStyle& s = item.element->GetComputedStyle();
    const FontHandle font = pass.FontFor(s);
    const float spacing = s.Get(P::LetterSpacing).length.value;
    const std::string_view word = item.text;
    std::size_t start = 0;
    while (start < word.size()) {
      // The longest run of characters from start that fits; at least one.
      std::size_t end = start + ClusterLength(word.substr(start));
      float width = pass.Fonts().TextWidth(font, word.substr(start, end - start), spacing);
      while (end < word.size()) {
        const std::size_t next = end + ClusterLength(word.substr(end));
        const float w = pass.Fonts().TextWidth(font, word.substr(start, next - start), spacing);
        if (w > available + 0.01f) break;
        end = next;
        width = w;
      }
      Item piece = item;
      piece.text = word.substr(start, end - start);
      piece.width = width;
      piece.emergencyBreak = start > 0;
      piece.breakBefore = start == 0 && item.breakBefore;
      piece.kernedStart = start == 0 && item.kernedStart;
      piece.offset = item.offset + (start > 0 ? pass.Fonts().TextWidth(font, word.substr(0, start), spacing) : 0);
      out.push_back(piece);
      start = end;
    }
  }
  items.swap(out);
}

// The widest character of a word that may break anywhere: what it needs at the least.
float WidestCluster(Pass& pass, const Item& item) {
  const ComputedStyle& s = item.element->GetComputedStyle();
  const FontHandle font = pass.FontFor(s);
  const float spacing = s.Get(P::LetterSpacing).length.value;
  float widest = 0;
  for (std::size_t i = 0; i < item.text.size();) {
    const std::size_t n = ClusterLength(item.text.substr(i));
    widest = std::max(widest, pass.Fonts().TextWidth(font, item.text.substr(i, n), spacing));
    i += n;
  }
  return widest;
}

class RunBuilder {
 public:
  RunBuilder(Pass& pass, float available, bool commit)
      : loan_(pass), buffers(loan_.Get()), items(buffers.items), pass_(pass), available_(available), commit_(commit) {}

 private:
  Pass::RunBuffersLoan loan_;

 public:
  Pass::RunBuffers& buffers;
  std::vector<Item>& items;

  void Collect(Element& parent, int begin, int end) {
    for (int i = begin; i < end; ++i) {
      Element& child = *parent.GetChild(i);
      if (child.IsText()) {
        if (commit_) Clear(child);
        AddText(child);
        continue;
      }
      // Atomic and positioned boxes are placed whole by LayoutBox, which may keep their
      // boxes from the last pass; the others are rebuilt from the lines.
      const ComputedStyle& s = child.GetComputedStyle();
      if (s.Display() == Keyword::None) {
        if (commit_) pass_.MarkNotGenerated(child);
      } else if (IsOutOfFlow(s)) {
        items.push_back({Kind::Absolute, &child, {}});
      } else if (s.Display() == Keyword::InlineBlock || IsBlockLevel(child)) {
        AddAtomic(child);
      } else if (child.GetTagName() == "br") {
        if (commit_) Clear(child);
        items.push_back({Kind::Break, &child, {}});
        lastCollapsibleSpace_ = false;
      } else {
        if (commit_) Clear(child);
        AddOpen(child);
        Collect(child, 0, child.GetNumChildren());
        AddClose(child);
      }
    }
  }

  TextStyle StyleOf(const ComputedStyle& s) {
    TextStyle t;
    t.font = pass_.FontFor(s);
    t.metrics = pass_.LineMetrics(t.font);
    // The browser holds a line's height in 1/64 px, cut down (1.2 x 16 px is 19.1875 px).
    const float leading = std::floor(s.LineHeight() * 64 + 0.01f) / 64 - (t.metrics.ascent + t.metrics.descent);
    const float half = std::floor(leading / 2);
    t.above = t.metrics.ascent + half;
    t.below = t.metrics.descent + leading - half;
    t.letterSpacing = s.Get(P::LetterSpacing).length.value;
    return t;
  }

 private:
  void AddText(Element& text) {
    const Item* tokens = nullptr;
    std::size_t count = 0;
    if (!pass_.CachedTextItems(text, tokens, count)) {
      // Every item takes at least one byte of the text.
      std::vector<Item>& store = pass_.TextItemStore(text.GetText().size());
      const std::size_t begin = store.size();
      Tokenise(text, store);
      count = store.size() - begin;
      tokens = store.data() + begin;
      pass_.NoteTextItems(text, tokens, count);
    }
    // The tokens were made as if the run started fresh; a space that follows a space collapses.
    std::size_t first = 0;
    if (lastCollapsibleSpace_ && count > 0 && tokens[0].collapsible) first = 1;
    if (first >= count) return;
    const std::size_t from = items.size();
    items.insert(items.end(), tokens + first, tokens + count);
    // Without its collapsed space the run starts at its first word.
    if (first > 0) {
      for (std::size_t k = from; k < items.size(); ++k) items[k].offset -= tokens[first].offset;
    }
    lastCollapsibleSpace_ = items.back().kind == Kind::Space && items.back().collapsible;
  }

  // Appends the run's items to out.
  void Tokenise(Element& text, std::vector<Item>& out) {
    const ComputedStyle& s = text.GetComputedStyle();
    const Keyword ws = s.KeywordOf(P::WhiteSpace);
    const bool collapse = ws == Keyword::Normal || ws == Keyword::Nowrap || ws == Keyword::PreLine;
    const bool wrap = ws == Keyword::Normal || ws == Keyword::PreLine || ws == Keyword::PreWrap;
    const bool newlines = ws == Keyword::Pre || ws == Keyword::PreLine || ws == Keyword::PreWrap;
    const Keyword transform = s.KeywordOf(P::TextTransform);
    const TextStyle t = StyleOf(s);
    const std::string& content = text.GetText();
    const float spaceWidth = pass_.Fonts().TextWidth(t.font, " ", t.letterSpacing);
    const std::size_t first = out.size();
    bool lastSpace = false;
    std::size_t i = 0;
    bool wordStart = true;
    while (i < content.size()) {
      if (!IsSpace(content[i])) {
        std::size_t j = i;
        while (j < content.size() && !IsSpace(content[j])) ++j;
        const std::string_view word = std::string_view(content).substr(i, j - i);
        const std::string_view shown =
            transform == Keyword::None ? word : pass_.KeepWord(Transform(word, transform, wordStart));
        // A line may also end after a hyphen in a word, unless a digit follows ("x-7"), as in
        // the browser (which breaks "-lead" and "a--b" after their hyphens too).
        std::size_t from = 0;
        while (from < shown.size()) {
          std::size_t to = from + 1;
          while (wrap && to < shown.size() && !(shown[to - 1] == '-' && (shown[to] < '0' || shown[to] > '9'))) {
            ++to;
          }
          if (!wrap) to = shown.size();
          Item item{Kind::Word, &text, shown.substr(from, to - from)};
          // A piece after a hyphen keeps the kerning it has with the hyphen.
          item.width = from == 0 ? pass_.Fonts().TextWidth(t.font, item.text, t.letterSpacing)
                                 : pass_.Fonts().TextWidth(t.font, shown.substr(from - 1, to - from + 1), t.letterSpacing) -
                                       pass_.Fonts().TextWidth(t.font, shown.substr(from - 1, 1), t.letterSpacing);
          item.above = t.above;
          item.below = t.below;
          item.breakBefore = from > 0;
          if (wrap) item.wordWrap = WordWrapOf(s);
          out.push_back(std::move(item));
          from = to;
        }
        lastSpace = false;
        i = j;
        continue;
      }
      wordStart = true;
      if (content[i] == '\n' && newlines) {
        out.push_back({Kind::Break, &text, {}});
        lastSpace = false;
        ++i;
        continue;
      }
      if (collapse) {
        while (i < content.size() && IsSpace(content[i]) && !(content[i] == '\n' && newlines)) ++i;
        if (lastSpace) continue;
      } else {
        ++i;
      }
      Item space{Kind::Space, &text, " "};
      space.width = spaceWidth;
      space.above = t.above;
      space.below = t.below;
      space.collapsible = collapse;
      space.breakable = wrap;
      out.push_back(std::move(space));
      lastSpace = collapse;
    }
    // A space between two words is set with them, as a shaper sets it: it takes the kerning
    // of the pairs it forms with the letters on either side (Lato kerns "y " and "r " by about
    // 0.025 em). In left-aligned text the browser keeps the kerning with the letter before even
    // when the space ends the line; in text aligned otherwise it sets the line without it.
    const bool kernStaysAtLineEnd = s.KeywordOf(P::TextAlign) == Keyword::Left;
    FontProvider& fonts = pass_.Fonts();
    Pass::SpaceKerning& known = pass_.SpaceKerningFor(t.font, t.letterSpacing);
    const auto kerning = [&](std::string_view character, bool before) {
      const auto measure = [&] {
        const float pair = before ? PairWidth(fonts, t, character, " ") : PairWidth(fonts, t, " ", character);
        return pair - fonts.TextWidth(t.font, character, t.letterSpacing) - spaceWidth;
      };
      const unsigned char c = character.size() == 1 ? static_cast<unsigned char>(character[0]) : 0x80;
      if (c >= 0x80) return measure();
      float& slot = (before ? known.before : known.after)[c];
      if (std::isnan(slot)) slot = measure();
      return slot;
    };
    for (std::size_t k = first + 1; k + 1 < out.size(); ++k) {
      if (out[k].kind != Kind::Space || out[k - 1].kind != Kind::Word || out[k + 1].kind != Kind::Word) continue;
      const float kernBefore = kerning(LastCodePoint(out[k - 1].text), true);
      const float kernAfter = kerning(FirstCodePoint(out[k + 1].text), false);
      out[k].width = spaceWidth + kernAfter + (kernStaysAtLineEnd ? 0 : kernBefore);
      if (kernStaysAtLineEnd) out[k - 1].width += kernBefore;
      if (!kernStaysAtLineEnd) out[k].kernBefore = kernBefore;
      if (!kernStaysAtLineEnd && kernBefore != 0) out[k - 1].endAnew = UnkernedSuffixWidth(fonts, t, out[k - 1].text);
      out[k + 1].kernedStart = kernAfter != 0;
      if (kernAfter != 0) out[k + 1].setAnew = UnkernedPrefixWidth(fonts, t, out[k + 1].text);
    }
    float offset = 0;
    for (std::size_t k = first; k < out.size(); ++k) {
      out[k].offset = offset;
      offset += out[k].width;
    }
  }

  // The width of a word up to the first two letters without kerning between them (all of it
  // when every pair is kerned): where the browser's shaper may cut the run without setting it
  // anew.
  // The width of a word from the last two letters without kerning between them (all of it
  // when every pair is kerned).
  static float UnkernedSuffixWidth(FontProvider& fonts, const TextStyle& t, std::string_view word) {
    std::size_t at = word.size() - LastCodePoint(word).size();
    float after = fonts.TextWidth(t.font, word.substr(at), t.letterSpacing);
    while (at > 0) {
      const std::string_view previous = LastCodePoint(word.substr(0, at));
      const float with = fonts.TextWidth(t.font, word.substr(at - previous.size()), t.letterSpacing);
      if (std::abs(with - after - fonts.TextWidth(t.font, previous, t.letterSpacing)) < 1e-4f) return after;
      after = with;
      at -= previous.size();
    }
    return after;
  }

  static float UnkernedPrefixWidth(FontProvider& fonts, const TextStyle& t, std::string_view word) {
    std::size_t at = FirstCodePoint(word).size();
    float before = fonts.TextWidth(t.font, word.substr(0, at), t.letterSpacing);
    while (at < word.size()) {
      const std::string_view next = FirstCodePoint(word.substr(at));
      const float with = fonts.TextWidth(t.font, word.substr(0, at + next.size()), t.letterSpacing);
      if (std::abs(with - before - fonts.TextWidth(t.font, next, t.letterSpacing)) < 1e-4f) return before;
      before = with;
      at += next.size();
    }
    return before;
  }

  void AddOpen(Element& e) {
    const ComputedStyle& s = e.GetComputedStyle();
    const TextStyle t = StyleOf(s);
    Item item{Kind::Open, &e, {}};
    const Edges pad = ResolvePadding(s, available_), border = ResolveBorder(s), margin = ResolveMargin(s, available_);
    item.width = margin.left + border.left + pad.left;
    item.above = t.above;
    item.below = t.below;
    items.push_back(std::move(item));
  }

  void AddClose(Element& e) {
    const ComputedStyle& s = e.GetComputedStyle();
    Item item{Kind::Close, &e, {}};
    const Edges pad = ResolvePadding(s, available_), border = ResolveBorder(s), margin = ResolveMargin(s, available_);
    item.width = margin.right + border.right + pad.right;
    items.push_back(std::move(item));
  }

  void AddAtomic(Element& e) {
    Item item{Kind::Atomic, &e, {}};
    pass_.MeasureInlineBlock(e, available_, item);
    items.push_back(std::move(item));
    lastCollapsibleSpace_ = false;
  }

  void Clear(Element& e) {
    pass_.ClearedBoxes().emplace_back(&e, e.GetBox().generated);
    e.MutableBox() = Box{};
    e.MutableTextFragments().clear();
  }

  Pass& pass_;
  float available_;
  bool commit_;
  bool lastCollapsibleSpace_ = true;  // spaces at the start of a run collapse away
};

using Line = InlineLine;

// The browser measures lines in 1/64 px. A text run (one element's words and spaces between
// two other items) takes its width rounded up to that unit, as every other item does, but for
// the ends of the run being broken that the browser shapes anew (LineMeasure::Open). A line
// fits while that sum is no more than the room, itself cut down to the unit, and one unit
// (the browser's allowance for rounding: text 80.015 px wide and an inline block after it fit
// an 80 px line).
float UnitsUp(float width) { return std::ceil(width * 64 - 0.01f); }
float UnitsDown(float width) { return std::floor(width * 64 + 0.01f); }

struct LineMeasure {
  float closed = 0;  // in 1/64 px
  float run = 0;     // the open run, in px
  float start = 0;   // where the open run starts in its text's run of items, in px
  // Of an open run that starts the line after a space kerned with it: the part set anew.
  float setAnew = 0;
  float endAnew = 0;  // of the open run's last word, what a line ending with it sets anew
  const Element* runElement = nullptr;

  void Add(const Item& item) {
    const bool text = item.kind == Kind::Word || item.kind == Kind::Space;
    if (item.kind == Kind::Word) endAnew = item.endAnew;
    if (text && item.element == runElement) {
      // Where the line goes on past another space kerned with the word after it, the
      // browser measures it as a whole (Lato at 18 px: "yes. Ta fly," never fits a line of
      // 5121.26 px after a break, whatever the glyph positions).
      if (item.kind == Kind::Word && item.kernedStart) setAnew = 0;
      run += item.width;
      return;
    }
    closed += UnitsUp(run);
    setAnew = text && closed == 0 && item.kernedStart ? item.setAnew : 0;
    start = text ? item.offset : 0;
    run = text ? item.width : 0;
    runElement = text ? item.element : nullptr;
    if (!text) closed += UnitsUp(item.width);
  }
  // kernedEnd: the run ends before a space kerned with its last letter, in text not aligned
  // left. A run that starts the line after a kerned space counts the part set anew rounded
  // up and the rest by where the run's glyph positions, rounded up, put its ends (so the
  // browser fits Lato's "Ta quick" at 14 px, 50.015 px wide, in a 50 px line after "layers "
  // but not after "players ").
  float Open(bool kernedEnd) const {
    // Places in a run can be hundreds of pixels in, where a float's error is near 0.01 unit.
    const auto place = [](float at) { return std::ceil(at * 64 - 0.001f); };
    if (kernedEnd && endAnew > 0 && run > endAnew) {
      // The run up to the part set anew from its start, cut down at its end and rounded up at
      // its start, and that part as it is, without the browser's allowance.
      return closed + std::floor((start + run - endAnew) * 64 + 0.001f) - place(start) + endAnew * 64 + 1;
    }
    if (kernedEnd) return closed + UnitsUp(run) + 1;
    if (setAnew > 0 && run > setAnew) {
      return closed + UnitsUp(setAnew) + place(start + run) - place(start + setAnew);
    }
    return closed + UnitsUp(run);
  }
  float Closed() const { return closed + UnitsUp(run); }
};

// A segment that overflows a line of its own: the pieces of broken words start new lines
// where the next piece would overflow. Without such pieces the segment overflows whole.
void BreakOverlongSegment(const std::vector<Item>& items, float available, const std::vector<int>& indices,
                          std::size_t segmentBegin, std::size_t segmentEnd, std::vector<InlineLine>& lines,
                          float& lineWidth, bool& lineHasContent) {
  for (std::size_t k = segmentBegin; k < segmentEnd; ++k) {
    const Item& item = items[static_cast<std::size_t>(indices[k])];
    if (item.emergencyBreak && lineHasContent && lineWidth + item.width > available + 0.01f) {
      lines.back().end = k;
      lines.push_back({k, k, false});
      lineWidth = 0;
      lineHasContent = false;
    }
    lineWidth += item.width;
    lineHasContent |= item.kind != Kind::Space && item.kind != Kind::Absolute;
  }
}

// Greedy breaking: items between break opportunities form unbreakable segments. A collapsible
// space at the start of a line is dropped, so the lines' indices are not always contiguous.
void BreakLines(const std::vector<Item>& items, float available, std::vector<int>& indices, std::vector<Line>& lines) {
  indices.clear();
  lines.assign(1, Line{});
  float lineWidth = 0;
  float trailingSpace = 0;  // of lineWidth, the collapsible spaces at its end, which hang
  LineMeasure measure;      // of the line's items
  const float room = UnitsDown(available) + 1;
  // The pending segment is the indices from segmentBegin on; it is not on the line yet.
  std::size_t segmentBegin = 0;
  float segmentWidth = 0;
  bool lineHasContent = false;  // something other than a space or an out-of-flow box on the line
  // Whether the line with the pending segment's entries before end is wider than the room.
  auto overflows = [&](std::size_t end, bool kernedEnd) {
    LineMeasure with = measure;
    for (std::size_t k = segmentBegin; k < end; ++k) with.Add(items[static_cast<std::size_t>(indices[k])]);
    return with.Open(kernedEnd) > room;
  };
  // Puts the pending segment's entries before end on the line, or on a new one. kernedEnd:
  // they end before a space kerned with them, in text not aligned left.
  // Whether the line, without the spaces that hang at its end, is wider than the room.
  auto overflowing = [&] { return lineHasContent && UnitsDown(lineWidth - trailingSpace) >= room; };
  auto flushTo = [&](std::size_t end, bool kernedEnd = false) {
    if (segmentBegin == end) return;
    // A line that overflows already ends, though what follows would pull it back (a negative
    // margin).
    if (lineHasContent && (overflowing() || overflows(end, kernedEnd))) {
      lines.back().end = segmentBegin;
      lines.push_back({segmentBegin, segmentBegin, false});
      lineWidth = 0;
      measure = {};
      lineHasContent = false;
    }
    trailingSpace = 0;
    if (overflows(end, kernedEnd)) {
      BreakOverlongSegment(items, available, indices, segmentBegin, end, lines, lineWidth, lineHasContent);
      measure = {};  // the pieces start lines of their own: the last one is measured by lineWidth
      measure.run = lineWidth;
    } else {
      for (std::size_t k = segmentBegin; k < end; ++k) {
        const Item& item = items[static_cast<std::size_t>(indices[k])];
        lineHasContent |= item.kind != Kind::Space && item.kind != Kind::Absolute;
        measure.Add(item);
      }
      lineWidth += segmentWidth;
    }
    segmentBegin = end;
    segmentWidth = 0;
  };
  auto flush = [&] { flushTo(indices.size()); };
  // Out-of-flow boxes right at a break opportunity (after a space or an atomic box, or at the
  // end) stay on the line unless it already overflows; then those that were inline go down
  // with what follows, as in the browser. Within a word they go where the word goes.
  const auto blockLevel = [&](std::size_t from) {
    for (std::size_t k = from; k < indices.size(); ++k) {
      const Keyword display = items[static_cast<std::size_t>(indices[k])].element->GetComputedStyle().Display();
      if (display != Keyword::Block && display != Keyword::Flex) return false;
    }
    return true;
  };
  auto flushAtOpportunity = [&] {
    std::size_t words = indices.size();
    while (words > segmentBegin && items[static_cast<std::size_t>(indices[words - 1])].kind == Kind::Absolute) --words;
    if (words == segmentBegin) return;  // out-of-flow boxes only: already decided
    flushTo(words);
    if (!overflowing() || blockLevel(words)) segmentBegin = indices.size();
  };
  auto newLine = [&] {
    lines.back().end = indices.size();
    lines.push_back({indices.size(), indices.size(), false});
    segmentBegin = indices.size();
    lineWidth = 0;
    trailingSpace = 0;
    measure = {};
    lineHasContent = false;
  };
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const Item& item = items[static_cast<std::size_t>(i)];
    if (item.kind == Kind::Break) {
      flush();
      indices.push_back(i);
      lineHasContent = true;
      lines.back().forced = true;
      newLine();
    } else if (item.kind == Kind::Space && item.breakable) {
      flushTo(indices.size(), item.kernBefore != 0);
      if (lines.back().begin == indices.size() && item.collapsible) continue;
      indices.push_back(i);
      segmentBegin = indices.size();
      lineWidth += item.width;
      measure.Add(item);
      trailingSpace = item.collapsible ? trailingSpace + item.width : 0;
    } else if (item.kind == Kind::Absolute && segmentBegin == indices.size()) {
      indices.push_back(i);
      if (!overflowing() || blockLevel(indices.size() - 1)) {
        segmentBegin = indices.size();
        measure.Add(item);
      }
    } else if (item.kind == Kind::Atomic) {
      flushAtOpportunity();
      indices.push_back(i);
      segmentWidth += item.width;
      flush();
    } else if (item.breakBefore) {
      flushAtOpportunity();
      indices.push_back(i);
      segmentWidth += item.width;
    } else {
      indices.push_back(i);
      segmentWidth += item.width;
    }
  }
  flushAtOpportunity();
  flush();
  lines.back().end = indices.size();
}

}  // namespace

namespace {

void Unite(Rect& r, bool& any, const Rect& add) {
  if (!any) {
    r = add;
    any = true;
    return;
  }
  const float right = std::max(r.x + r.width, add.x + add.width);
  const float bottom = std::max(r.y + r.height, add.y + add.height);
  r.x = std::min(r.x, add.x);
  r.y = std::min(r.y, add.y);
  r.width = right - r.x;
  r.height = bottom - r.y;
}

// Places one line's items and writes fragments and boxes; returns the line's height.
class LinePlacer {
 public:
  LinePlacer(Pass& pass, Pass::RunBuffers& buffers, const TextStyle& strut, float available, Keyword align)
      : pass_(pass),
        items_(buffers.items),
        indices_(buffers.indices),
        strut_(strut),
        available_(available),
        align_(align),
        extents_(buffers.extents),
        open_(buffers.open) {}

  // The baselines of the first and last line that holds anything, where Place put them.
  bool seenLine = false;
  float firstBaseline = 0, lastBaseline = 0;

  float Place(const Line& line, bool commit, float x, float top) {
    std::size_t begin = line.begin, end = line.end;
    while (begin < end && IsCollapsibleSpace(indices_[begin])) ++begin;
    while (end > begin && IsCollapsibleSpace(indices_[end - 1])) --end;
    // Spaces before the out-of-flow boxes that end a line hang as well, before the boxes.
    std::size_t hang = end;
    while (hang > begin && items_[static_cast<std::size_t>(indices_[hang - 1])].kind == Kind::Absolute) --hang;
    if (hang < end) {
      while (hang > begin && (IsCollapsibleSpace(indices_[hang - 1]) ||
                              items_[static_cast<std::size_t>(indices_[hang - 1])].kind == Kind::Absolute)) {
        --hang;
      }
    }
    const auto hung = [&](std::size_t k) { return k >= hang && IsCollapsibleSpace(indices_[k]); };
    const std::span<const int> placed(indices_.data() + begin, end - begin);
    bool visible = line.forced;
    float above = strut_.above, below = strut_.below, width = 0;
    int spaces = 0;
    for (std::size_t k = begin; k < end; ++k) {
      if (hung(k)) continue;
      const Item& item = items_[static_cast<std::size_t>(indices_[k])];
      spaces += item.kind == Kind::Space;
      visible |= item.kind != Kind::Absolute;
      // Out-of-flow boxes, element ends and breaks carry no metrics of their own: they must
      // not lift a line whose leading is negative (a line height below the font's height).
      if (item.kind != Kind::Absolute && item.kind != Kind::Close && item.kind != Kind::Break) {
        above = std::max(above, item.above);
        below = std::max(below, item.below);
      }
      width += item.width;
    }
    if (!visible) {
      // A line holding only absolutely positioned boxes takes no room, but they still need
      // their static position.
      // Those that were inline sit where the line's alignment puts its start.
      const float aligned = align_ == Keyword::Right ? x + available_ : align_ == Keyword::Center ? x + available_ / 2 : x;
      for (int index : placed) {
        const Item& item = items_[static_cast<std::size_t>(index)];
        if (!commit || item.kind != Kind::Absolute) continue;
        const Keyword display = item.element->GetComputedStyle().Display();
        pass_.AddAbsolute(*item.element, display == Keyword::Block || display == Keyword::Flex ? x : aligned, top);
      }
      return 0;
    }
    if (!seenLine) firstBaseline = top + above;
    lastBaseline = top + above;
    seenLine = true;
    if (!commit) return above + below;
    float cursor = x;
    if (width < available_ && align_ == Keyword::Right) cursor += available_ - width;
    if (width < available_ && align_ == Keyword::Center) cursor += (available_ - width) / 2;
    // text-align: justify widens the spaces of the line to fill it.
    const float extra = justify_ && spaces > 0 && width < available_ ? (available_ - width) / static_cast<float>(spaces) : 0;
    const float baseline = top + above;
    for (InlineExtentOpen& open : open_) open.lineStart = cursor;
    joinElement_ = nullptr;
    bool inFlowBefore = false;  // on this line, before the item
    for (std::size_t k = begin; k < end; ++k) {
      if (hung(k)) continue;
      const Item& item = items_[static_cast<std::size_t>(indices_[k])];
      if (item.kind == Kind::Absolute) {
        FlushFragment();
        // A block-level one before anything in flow on the line goes above the line, not after it.
        pass_.PlaceInlineAbsolute(*item.element, cursor, x, top, inFlowBefore ? above + below : 0);
      } else {
        PlaceItem(item, cursor, baseline, top);
        inFlowBefore |= item.kind != Kind::Close;
      }
      cursor += item.width;
      if (extra > 0 && item.kind == Kind::Space) {
        // A widened space ends the fragment, which covers it: text is drawn as written, with
        // its own spaces.
        fragment_.width += extra;
        joinElement_ = fragmentElement_;
        FlushFragment();
        cursor += extra;
      }
    }
    FlushFragment();
    for (InlineExtentOpen& open : open_) ExtendInline(extents_[open.extent], open.lineStart, cursor, baseline);
    return above + below;
  }

  // text-align: justify widens the spaces of this line to fill it (not the last line, nor one
  // ended by a line break: those keep to the start).
  void SetJustify(bool justify) { justify_ = justify; }

  void Finish() {
    for (InlineExtent& extent : extents_) {
      if (!extent.any) continue;
      Box& box = extent.element->MutableBox();
      box.border = extent.rect;
      box.generated = true;
    }
  }

 private:

  bool IsCollapsibleSpace(int index) const {
    const Item& item = items_[static_cast<std::size_t>(index)];
    return item.kind == Kind::Space && item.collapsible;
  }

  void ExtendInline(InlineExtent& extent, float left, float right, float baseline) {
    const ComputedStyle& s = extent.element->GetComputedStyle();
    const TextStyle t = TextStyleFor(s);
    const Edges pad = ResolvePadding(s, available_), border = ResolveBorder(s);
    const float y = baseline - t.metrics.ascent - pad.top - border.top;
    const float bottom = baseline + t.metrics.descent + pad.bottom + border.bottom;
    Unite(extent.rect, extent.any, Rect{left, y, std::max(0.0f, right - left), bottom - y});
    Box& box = extent.element->MutableBox();
    box.padding = pad;
    box.borderWidth = border;
    box.margin = ResolveMargin(s, available_);
  }

  TextStyle TextStyleFor(const ComputedStyle& s) {
    TextStyle t;
    t.font = pass_.FontFor(s);
    t.metrics = pass_.LineMetrics(t.font);
    return t;
  }

  void PlaceItem(const Item& item, float x, float baseline, float top) {
    switch (item.kind) {
      case Kind::Word:
      case Kind::Space:
        AddToFragment(item, x, baseline);
        break;
      case Kind::Open: {
        FlushFragment();
        extents_.push_back({item.element, {}, false});
        const float left = x + ResolveMargin(item.element->GetComputedStyle(), available_).left;
        open_.push_back({extents_.size() - 1, left});
        break;
      }
      case Kind::Close: {
        FlushFragment();
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
          if (extents_[it->extent].element != item.element) continue;
          const float right = x + item.width - ResolveMargin(item.element->GetComputedStyle(), available_).right;
          ExtendInline(extents_[it->extent], it->lineStart, right, baseline);
          open_.erase(std::next(it).base());
          break;
        }
        break;
      }
      case Kind::Atomic: {
        FlushFragment();
        pass_.PlaceInlineBlock(*item.element, available_, item.width, x, baseline - item.above);
        break;
      }
      case Kind::Absolute:
        FlushFragment();
        pass_.AddAbsolute(*item.element, x, top);
        break;
      case Kind::Break:
        break;
    }
  }

  void AddToFragment(const Item& item, float x, float baseline) {
    if (fragmentElement_ != item.element) {
      FlushFragment();
      fragmentElement_ = item.element;
      fragment_ = TextFragment{};
      fragment_.joinsPrevious = joinElement_ == item.element;
      joinElement_ = nullptr;
      fragment_.x = x;
      fragment_.y = baseline - item.above;
      fragment_.height = item.above + item.below;
      fragment_.baseline = item.above;
    }
    fragment_.text += item.text;
    fragment_.width = x + item.width - fragment_.x;
  }

  void FlushFragment() {
    if (!fragmentElement_) return;
    Box& box = fragmentElement_->MutableBox();
    const Rect rect{fragment_.x, fragment_.y, fragment_.width, fragment_.height};
    bool any = box.generated;
    Unite(box.border, any, rect);
    box.generated = true;
    fragmentElement_->MutableTextFragments().push_back(std::move(fragment_));
    fragmentElement_ = nullptr;
  }

  Pass& pass_;
  const std::vector<Item>& items_;
  const std::vector<int>& indices_;
  TextStyle strut_;
  float available_;
  Keyword align_;
  bool justify_ = false;
  std::vector<InlineExtent>& extents_;
  std::vector<InlineExtentOpen>& open_;
  Element* fragmentElement_ = nullptr;
  Element* joinElement_ = nullptr;  // whose next fragment goes on with the line, after a widened space
  TextFragment fragment_;
};

}  // namespace

// Lines are set on whole-pixel font metrics, as browsers set them: the ascent and descent
// rounded, and of the leading the smaller half (rounded down) above.
FontMetrics Pass::LineMetrics(FontHandle font) {
  for (const auto& [known, metrics] : lineMetrics_) {
    if (known == font) return metrics;
  }
  FontMetrics m = fonts_.Metrics(font);
  m.ascent = std::round(m.ascent);
  m.descent = std::round(m.descent);
  lineMetrics_.emplace_back(font, m);
  return m;
}

Pass::SpaceKerning& Pass::SpaceKerningFor(FontHandle font, float letterSpacing) {
  for (SpaceKerning& known : spaceKerning_) {
    if (known.font == font && known.letterSpacing == letterSpacing) return known;
  }
  SpaceKerning& added = spaceKerning_.emplace_back(SpaceKerning{font, letterSpacing, {}, {}});
  added.before.fill(std::numeric_limits<float>::quiet_NaN());
  added.after.fill(std::numeric_limits<float>::quiet_NaN());
  return added;
}

void Pass::SettleClearedBoxes(std::size_t from) {
  for (std::size_t i = from; i < cleared_.size(); ++i) {
    if (cleared_[i].first->GetBox().generated != cleared_[i].second) NoteGeneratedChange();
  }
  cleared_.resize(from);
}

float Pass::LayoutInlineRun(Element& container, int begin, int end, float width, bool commit, float x, float y,
                            float* firstBaseline, float* lastBaseline) {
  const std::size_t clearedBefore = cleared_.size();
  RunBuilder builder(*this, width, commit);
  builder.Collect(container, begin, end);
  if (builder.items.empty()) {
    if (commit) SettleClearedBoxes(clearedBefore);
    return 0;
  }
  const ComputedStyle& s = container.GetComputedStyle();
  const TextStyle strut = builder.StyleOf(s);
  std::vector<int>& indices = builder.buffers.indices;
  std::vector<Line>& lines = builder.buffers.lines;
  SplitOverlongWords(*this, builder.items, width);
  BreakLines(builder.items, width, indices, lines);
  LinePlacer placer(*this, builder.buffers, strut, width, s.KeywordOf(P::TextAlign));
  float top = 0;
  const bool justify = s.KeywordOf(P::TextAlign) == Keyword::Justify;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    placer.SetJustify(justify && i + 1 < lines.size() && !lines[i].forced);
    top += placer.Place(lines[i], commit, x, y + top);
  }
  if (placer.seenLine && firstBaseline) *firstBaseline = placer.firstBaseline - y;
  if (placer.seenLine && lastBaseline) *lastBaseline = placer.lastBaseline - y;
  if (commit) {
    placer.Finish();
    SettleClearedBoxes(clearedBefore);
  }
  return top;
}

Intrinsic Pass::InlineIntrinsic(Element& container, int begin, int end) {
  RunBuilder builder(*this, 0, false);
  builder.Collect(container, begin, end);
  Intrinsic result;
  // Lines are measured as the line breaker measures them, so that a box as wide as its
  // widest line keeps it whole; kept: the line so far without the collapsible spaces that end
  // it, which a line would drop.
  float segment = 0;
  LineMeasure line, kept;
  // The browser measures a word between two break opportunities inside one text's run of
  // words and spaces by where the run's glyph positions, cut down to 1/64 px, put its ends
  // (a word part way along the run can so be a unit narrower than its own width rounded up);
  // the first and the last word of a run take their own width, rounded up.
  const std::vector<Item>& items = builder.items;
  const Element* run = nullptr;  // whose words and spaces the last items were
  float runAt = 0;               // where the next item starts in that run
  float wordAt = -1;             // where the segment starts in the run, for a word after a break in it
  bool afterBreak = false;       // the last item was a break opportunity inside the run
  const auto least = [&](float kernBefore) {
    if (wordAt < 0) return segment + kernBefore;
    return (UnitsDown(wordAt + segment + kernBefore) - UnitsDown(wordAt)) / 64;
  };
  // A space that ends the lines' text (before a forced break or at the end) is dropped, so
  // the word before it is the last of its run.
  const auto endsText = [&](std::size_t i) {
    while (++i < items.size() && items[i].kind == Kind::Close) {
    }
    return i == items.size() || items[i].kind == Kind::Break;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const bool text = item.kind == Kind::Word || item.kind == Kind::Space;
    if (!text || item.element != run) {
      run = text ? item.element : nullptr;
      runAt = 0;
      wordAt = -1;
      afterBreak = false;
    }
    if (item.kind == Kind::Break) {
      result.min = std::max(result.min, segment);
      result.max = std::max(result.max, kept.Closed() / 64);
      segment = 0;
      line = kept = {};
      continue;
    }
    if (item.breakBefore) {
      result.min = std::max(result.min, least(0));
      segment = 0;
      afterBreak = true;
    }
    if (item.kind == Kind::Word) {
      if (afterBreak && runAt > 0) wordAt = runAt;
      afterBreak = false;
    }
    if (item.kind == Kind::Space && item.breakable) {
      // The browser measures a word before a space with their kerning, however the line is
      // aligned.
      if (endsText(i)) wordAt = -1;
      result.min = std::max(result.min, least(item.kernBefore));
      segment = 0;
      wordAt = -1;
      afterBreak = true;
    } else if (item.kind == Kind::Atomic) {
      result.min = std::max({result.min, segment, item.minWidth});
      segment = 0;
    } else if (item.kind == Kind::Word && item.wordWrap == Item::WordWrap::Anywhere) {
      // Breakable between any two characters, so it asks no more than its widest one.
      result.min = std::max({result.min, segment, WidestCluster(*this, item)});
      segment = 0;
      wordAt = -1;
    } else {
      segment += item.width;
    }
    if (text) runAt += item.width;
    if (item.kind == Kind::Atomic) {
      Item whole = item;
      whole.width = item.maxWidth;
      line.Add(whole);
    } else {
      line.Add(item);
    }
    if (!(item.kind == Kind::Space && item.collapsible)) kept = line;
  }
  result.min = UnitsUp(std::max(result.min, segment)) / 64;
  result.max = std::max({result.max, kept.Closed() / 64, result.min});
  return result;
}

}  // namespace qlm::rml::layout
