/*
 * Turns declaration text into typed property values. ParseDeclarationList cuts the text at
 * semicolons and hands each name and value to ParseDeclaration, which looks the name up as a
 * single property first and then as a shorthand that expands into longhands. A declaration that
 * fails adds nothing to the list; it is logged and the next one is read. The order of the text is
 * kept, because ComputeStyle lets the last declaration of a property win. SplitValueTokens and
 * ParseNumber also serve the readers in complex_values.cpp.
 */
#include "rml/style/declaration.h"

#include <cmath>
#include <cstdlib>

#include "rml/css_text.h"
#include "rml/log.h"
#include "rml/style/complex_values.h"

namespace qlm::rml {

namespace {

using P = PropertyId;

// Units match in either case here. A number without a unit becomes pixels at once, so a caller
// that wants a plain number has to try ParsePlainNumber first.
std::optional<PropertyValue> ParseLength(std::string_view text) {
  float value = 0;
  std::string_view unit;
  if (!ParseNumber(text, value, unit)) return std::nullopt;
  const std::string u = Lower(unit);
  if (u.empty() || u == "px") return PropertyValue::FromLength(value, Unit::Px);
  if (u == "dp") return PropertyValue::FromLength(value, Unit::Dp);
  if (u == "%") return PropertyValue::FromLength(value, Unit::Percent);
  if (u == "em") return PropertyValue::FromLength(value, Unit::Em);
  return std::nullopt;
}

// Fails on any unit, percent included. ExpandFlex relies on this to tell a factor from a basis.
std::optional<PropertyValue> ParsePlainNumber(std::string_view text) {
  float value = 0;
  std::string_view unit;
  if (!ParseNumber(text, value, unit) || !unit.empty()) return std::nullopt;
  return PropertyValue::FromLength(value, Unit::Number);
}

// Being a known keyword is not enough; the word must also stand in this property's own list.
std::optional<Keyword> AllowedKeyword(const PropertyInfo& info, std::string_view text) {
  const std::optional<Keyword> keyword = FindKeyword(Lower(text));
  if (!keyword) return std::nullopt;
  for (std::uint8_t i = 0; i < info.keywordCount; ++i) {
    if (info.keywords[i] == *keyword) return keyword;
  }
  return std::nullopt;
}

// Where a scan of a value stands: inside quotes or parentheses a space or ';' separates nothing
// (a data URL, a font name, a function's arguments).
struct Nesting {
  int depth = 0;
  char quote = 0;

  // Expects every character in order. Inside quotes only the same quote character counts, so the
  // '(' in "a(b" leaves the depth alone. A stray ')' must not take the depth below 0, or Outside()
  // would stay false for the text after it.
  void Step(char c) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    }
  }
  bool Outside() const { return depth == 0 && !quote; }
};

}  // namespace

// Splits at spaces outside quotes and parentheses: 1px rgb(1, 2, 3) "a b" gives three tokens. They
// are views into text and must not outlive it.
std::vector<std::string_view> SplitValueTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  Nesting nesting;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    nesting.Step(c);
    // The end of the text closes the token even within an open quote or parenthesis, so the last
    // word is not lost.
    const bool separator = i == text.size() || (IsSpace(c) && nesting.Outside());
    if (separator) {
      // start is unset between tokens, so a run of spaces adds no empty ones.
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
  }
  return tokens;
}

std::optional<PropertyValue> ParsePropertyValue(PropertyId id, std::string_view text) {
  const PropertyInfo& info = GetPropertyInfo(id);
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  // Keywords come before the grammar, so a word the property lists is never read as free text. It
  // also leaves Grammar::Keywords with nothing more to try below.
  if (const std::optional<Keyword> keyword = AllowedKeyword(info, text)) return PropertyValue::FromKeyword(*keyword);
  switch (info.grammar) {
    case Grammar::Keywords:
      return std::nullopt;
    case Grammar::Length:
      return ParseLength(text);
    case Grammar::Number:
      return ParsePlainNumber(text);
    case Grammar::LineHeight:
      // The order matters: ParseLength would read "1.5" as 1.5 pixels, not as a factor on the font
      // size.
      if (auto number = ParsePlainNumber(text)) return number;
      return ParseLength(text);
    case Grammar::Colour:
      if (const std::optional<Colour> colour = ParseColour(text)) return PropertyValue::FromColour(*colour);
      return std::nullopt;
    case Grammar::Text: {
      // The structured properties are checked here so that a bad value is dropped like any
      // other; the text stays, and the drawing and animation stages read it. A transform is
      // kept parsed: it is read every frame while it animates.
      if (id == PropertyId::Transform) {
        std::optional<TransformOps> ops = ParseTransform(text);
        if (!ops) return std::nullopt;
        return PropertyValue::FromTransform(std::move(*ops));
      }
      // Text properties without a check of their own accept any text that is not empty.
      bool valid = true;
      if (id == PropertyId::Decorator) valid = ParseDecorator(text).has_value();
      if (id == PropertyId::Transition) valid = ParseTransitions(text).has_value();
      if (id == PropertyId::Animation) valid = ParseAnimations(text).has_value();
      if (!valid) return std::nullopt;
      return PropertyValue::FromText(std::string(text));
    }
  }
  return std::nullopt;
}

namespace {

using Out = std::vector<Declaration>;

// Top, right, bottom, left from one to four values, as CSS box shorthands do.
bool ExpandFourSides(std::string_view text, const P (&ids)[4], Out& out) {
  const std::vector<std::string_view> tokens = SplitValueTokens(text);
  if (tokens.empty() || tokens.size() > 4) return false;
  // The row is the number of values less one, the column the side. "1px 2px 3px" uses {0, 1, 2,
  // 1}: top 1px, right 2px, bottom 3px, and left takes 2px from the right.
  static constexpr int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  // Collected apart from out, so that a bad value for a later side does not leave the earlier
  // sides behind.
  Out values;
  for (int side = 0; side < 4; ++side) {
    const std::size_t source = static_cast<std::size_t>(kPick[tokens.size() - 1][side]);
    std::optional<PropertyValue> value = ParsePropertyValue(ids[side], tokens[source]);
    if (!value) return false;
    values.push_back({ids[side], std::move(*value)});
  }
  out.insert(out.end(), values.begin(), values.end());
  return true;
}

// The four arrays of sides run top, right, bottom, left, and the radii clockwise from the top
// left, which is the order kPick assumes. ExpandBorder takes its sides as indices into them, so
// reordering would also change which side "border-top" sets.
constexpr P kMargin[4] = {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft};
constexpr P kPadding[4] = {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
constexpr P kBorderWidth[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth};
constexpr P kBorderColour[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor};
constexpr P kRadius[4] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                          P::BorderBottomLeftRadius};

// "none" is not listed because ExpandBorder handles it before asking here, as a width of 0.
bool IsBorderStyle(std::string_view token) {
  const std::string t = Lower(token);
  return t == "solid" || t == "dashed" || t == "dotted" || t == "double" || t == "groove" || t == "ridge" ||
         t == "inset" || t == "outset" || t == "hidden";
}

// "border" and "border-top" and friends: a width, a style (drawn solid regardless) and a
// colour, in any order; "none" means no border.
bool ExpandBorder(std::string_view text, const std::vector<int>& sides, Out& out) {
  const std::vector<std::string_view> tokens = SplitValueTokens(text);
  if (tokens.empty() || tokens.size() > 3) return false;
  Out values;
  // For "2px solid #f00" on all sides this collects four widths and four colours; the style word
  // is accepted and adds nothing. When two words set the same longhand, both are kept and the
  // later one wins in the cascade.
  for (std::string_view token : tokens) {
    if (Lower(token) == "none") {
      for (int side : sides) values.push_back({kBorderWidth[side], PropertyValue::FromLength(0, Unit::Px)});
    } else if (IsBorderStyle(token)) {
      continue;
    } else if (auto width = ParsePropertyValue(P::BorderTopWidth, token)) {
      for (int side : sides) values.push_back({kBorderWidth[side], *width});
    } else if (auto colour = ParseColour(token)) {
      for (int side : sides) values.push_back({kBorderColour[side], PropertyValue::FromColour(*colour)});
    } else {
      return false;
    }
  }
  out.insert(out.end(), values.begin(), values.end());
  return true;
}

bool ExpandFlex(std::string_view text, Out& out) {
  const std::vector<std::string_view> tokens = SplitValueTokens(text);
  const std::string first = tokens.empty() ? "" : Lower(tokens[0]);
  // The one place that adds to out, called only when the whole value has been read. It returns
  // true so that callers can end with it.
  auto emit = [&](float grow, float shrink, PropertyValue basis) {
    out.push_back({P::FlexGrow, PropertyValue::FromLength(grow, Unit::Number)});
    out.push_back({P::FlexShrink, PropertyValue::FromLength(shrink, Unit::Number)});
    out.push_back({P::FlexBasis, std::move(basis)});
    return true;
  };
  if (tokens.size() == 1 && first == "none") return emit(0, 0, PropertyValue::FromKeyword(Keyword::Auto));
  if (tokens.size() == 1 && first == "auto") return emit(1, 1, PropertyValue::FromKeyword(Keyword::Auto));
  if (tokens.empty() || tokens.size() > 3) return false;
  const std::optional<PropertyValue> grow = ParsePlainNumber(tokens[0]);
  if (!grow) {
    // A lone basis: "flex: 200px".
    const std::optional<PropertyValue> basis = tokens.size() == 1 ? ParsePropertyValue(P::FlexBasis, tokens[0])
                                                                  : std::nullopt;
    return basis && emit(1, 1, *basis);
  }
  // Defaults for what is not written: "flex: 2" gives grow 2, shrink 1 and basis 0%.
  float shrink = 1;
  PropertyValue basis = PropertyValue::FromLength(0, Unit::Percent);
  std::size_t next = 1;
  if (next < tokens.size()) {
    // A second word without a unit is the shrink factor. Otherwise next stays put and the word is
    // read as the basis, so "1 50px" gives 1, 1 and 50px.
    if (const std::optional<PropertyValue> s = ParsePlainNumber(tokens[next])) {
      shrink = s->length.value;
      ++next;
    }
  }
  if (next < tokens.size()) {
    const std::optional<PropertyValue> b = ParsePropertyValue(P::FlexBasis, tokens[next]);
    if (!b) return false;
    basis = *b;
    ++next;
  }
  // A word is left over when the basis came second and something follows it, as in "1 50px 2".
  if (next != tokens.size()) return false;
  return emit(grow->length.value, shrink, basis);
}

bool ExpandFlexFlow(std::string_view text, Out& out) {
  Out values;
  for (std::string_view token : SplitValueTokens(text)) {
    // Each word is tried for both longhands, so direction and wrap may come in either order and
    // one alone is enough.
    if (auto direction = ParsePropertyValue(P::FlexDirection, token)) {
      values.push_back({P::FlexDirection, *direction});
    } else if (auto wrap = ParsePropertyValue(P::FlexWrap, token)) {
      values.push_back({P::FlexWrap, *wrap});
    } else {
      return false;
    }
  }
  if (values.empty()) return false;
  out.insert(out.end(), values.begin(), values.end());
  return true;
}

// Shorthands with one or two values: first and second longhand, the second defaulting to the
// first.
bool ExpandPair(std::string_view text, P first, P second, Out& out) {
  const std::vector<std::string_view> tokens = SplitValueTokens(text);
  if (tokens.empty() || tokens.size() > 2) return false;
  const std::optional<PropertyValue> a = ParsePropertyValue(first, tokens[0]);
  // With one token back() is the first again, so "hidden" sets both overflow axes, while "4px 8px"
  // for gap gives 4px between rows and 8px between columns.
  const std::optional<PropertyValue> b = ParsePropertyValue(second, tokens.back());
  if (!a || !b) return false;
  out.push_back({first, *a});
  out.push_back({second, *b});
  return true;
}

// known lets ParseDeclaration tell a bad value from an unknown name: it stays true once a name has
// matched, even if the value fails.
bool ExpandShorthand(const std::string& name, std::string_view value, Out& out, bool& known) {
  known = true;
  if (name == "margin") return ExpandFourSides(value, kMargin, out);
  if (name == "padding") return ExpandFourSides(value, kPadding, out);
  if (name == "border-width") return ExpandFourSides(value, kBorderWidth, out);
  if (name == "border-color") return ExpandFourSides(value, kBorderColour, out);
  if (name == "border-radius") return ExpandFourSides(value, kRadius, out);
  if (name == "border") return ExpandBorder(value, {0, 1, 2, 3}, out);
  if (name == "border-top") return ExpandBorder(value, {0}, out);
  if (name == "border-right") return ExpandBorder(value, {1}, out);
  if (name == "border-bottom") return ExpandBorder(value, {2}, out);
  if (name == "border-left") return ExpandBorder(value, {3}, out);
  if (name == "overflow") return ExpandPair(value, P::OverflowX, P::OverflowY, out);
  if (name == "gap") return ExpandPair(value, P::RowGap, P::ColumnGap, out);
  if (name == "flex") return ExpandFlex(value, out);
  if (name == "flex-flow") return ExpandFlexFlow(value, out);
  if (name == "scrollbar-color") {
    // "<bar> <track>", as CSS writes it.
    const std::vector<std::string_view> tokens = SplitValueTokens(value);
    const std::optional<Colour> thumb = tokens.size() == 2 ? ParseColour(tokens[0]) : std::nullopt;
    const std::optional<Colour> track = tokens.size() == 2 ? ParseColour(tokens[1]) : std::nullopt;
    if (!thumb || !track) return false;
    out.push_back({P::ScrollbarThumbColor, PropertyValue::FromColour(*thumb)});
    out.push_back({P::ScrollbarTrackColor, PropertyValue::FromColour(*track)});
    return true;
  }
  if (name == "background") {
    const std::string lower = Lower(Trim(value));
    if (lower == "none") {
      // A default Colour has alpha 0, so "none" is stored as a transparent colour and can override
      // one set earlier in the cascade.
      out.push_back({P::BackgroundColor, PropertyValue::FromColour(Colour{})});
      return true;
    }
    const std::optional<Colour> colour = ParseColour(value);
    if (colour) out.push_back({P::BackgroundColor, PropertyValue::FromColour(*colour)});
    return colour.has_value();
  }
  known = false;
  return false;
}

}  // namespace

// On success one or more declarations are added and error is left alone; on failure out is
// unchanged and error says why.
bool ParseDeclaration(std::string_view rawName, std::string_view value, Out& out, std::string& error) {
  const std::string name = Lower(Trim(rawName));
  value = Trim(value);
  if (const std::optional<PropertyId> id = FindProperty(name)) {
    std::optional<PropertyValue> parsed = ParsePropertyValue(*id, value);
    if (!parsed) {
      error = "invalid value '" + std::string(value) + "' for " + name;
      return false;
    }
    out.push_back({*id, std::move(*parsed)});
    return true;
  }
  bool known = false;
  if (ExpandShorthand(name, value, out, known)) return true;
  error = known ? "invalid value '" + std::string(value) + "' for " + name : "unknown property " + name;
  return false;
}

std::vector<Declaration> ParseDeclarationList(std::string_view text, std::string_view context) {
  Out out;
  std::size_t start = 0;
  while (start < text.size()) {
    // A ';' inside quotes or parentheses (a data URL, a font name) does not end a declaration.
    std::size_t end = start;
    Nesting nesting;
    for (; end < text.size(); ++end) {
      nesting.Step(text[end]);
      if (text[end] == ';' && nesting.Outside()) break;
    }
    const std::string_view item = Trim(text.substr(start, end - start));
    // Steps past the ';'. When the text ran out, end is its size, so start lands beyond it and the
    // loop ends.
    start = end + 1;
    if (item.empty()) continue;
    // Only the first ':' separates name and value; later ones, as in a URL, stay in the value.
    const std::size_t colon = item.find(':');
    std::string error;
    if (colon == std::string_view::npos) {
      error = "declaration without ':' (" + std::string(item.substr(0, 40)) + ")";
    } else {
      std::string_view value = item.substr(colon + 1);
      // "!important" is accepted and has no effect: specificity and order decide.
      const std::size_t bang = value.rfind('!');
      // The word is trimmed before the comparison, so "red ! important" matches as well. A '!'
      // followed by anything else stays part of the value.
      if (bang != std::string_view::npos && Lower(Trim(value.substr(bang + 1))) == "important") {
        value = value.substr(0, bang);
      }
      if (ParseDeclaration(item.substr(0, colon), value, out, error)) continue;
    }
    Log(LogLevel::Warning, std::string(context) + ": ignored " + error);
  }
  return out;
}

// Splits text into a leading number and the rest, which is returned as the unit unchecked and may
// be empty. "1.5em" gives 1.5 and "em", because strtod takes an 'e' as an exponent only when
// digits follow. value and unit are written only on success.
bool ParseNumber(std::string_view text, float& value, std::string_view& unit) {
  if (text.empty() || text.size() > 40) return false;
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
  // strtod accepts hex floats, "inf" and "nan"; none of those are style values.
  for (const char* p = s.c_str(); p < end; ++p) {
    // Only the characters strtod consumed are tested, so the 'x' in the unit of "10px" does no
    // harm, while "0x10" is refused.
    if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N' || *p == 'i' || *p == 'I') return false;
  }
  value = static_cast<float>(v);
  // The offset comes from the copy but is applied to text, so the unit stays valid after the local
  // string is gone.
  unit = text.substr(static_cast<std::size_t>(end - s.c_str()));
  return true;
}

}  // namespace qlm::rml
