/*
 * Turns the declarations that apply to an element into one value per property, and compares
 * finished styles. ComputeStyle picks the last declaration of each property, copies parent or
 * initial values into the output, resolves the font size and then the other declared values,
 * because em lengths depend on that size. A parent has to be computed before its children, since
 * its values are read directly. The initial values are one shared table, built on first use. The
 * comparison functions tell how costly a change is and whether it alters the paint order.
 */
#include "rml/style/computed_style.h"

namespace qlm::rml {

namespace {

using P = PropertyId;

// The indices of the inherited properties, and of the others.
template <bool Inherited>
constexpr auto IndicesWhere() {
  // The count must be a constant of its own because it sizes the array; each match adds 1. The
  // loop below applies the same test, so it fills the array exactly.
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (const PropertyInfo& info : kPropertyTable) n += info.inherited == Inherited;
    return n;
  }();
  std::array<std::uint8_t, count> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    if (kPropertyTable[i].inherited == Inherited) out[n++] = static_cast<std::uint8_t>(i);
  }
  return out;
}
// The declared list in ComputeStyle stores bytes as well. With 256 properties the last index is
// 255, which still fits.
static_assert(kPropertyCount <= 256, "indices fit a byte");
constexpr auto kInheritedIndices = IndicesWhere<true>();
constexpr auto kOwnIndices = IndicesWhere<false>();
constexpr std::array<bool, kPropertyCount> kLengthProperty = [] {
  std::array<bool, kPropertyCount> out{};
  for (std::size_t i = 0; i < kPropertyCount; ++i) out[i] = kPropertyTable[i].grammar == Grammar::Length;
  return out;
}();

// em and dp in pixels; unit-less lengths count as pixels, as RCSS allows.
PropertyValue ResolveLength(const PropertyValue& value, float fontSize, float dpRatio) {
  if (value.kind != ValueKind::Length) return value;
  const Length& l = value.length;
  switch (l.unit) {
    // With a font size of 20, 1.5em becomes 30px.
    case Unit::Em:
      return PropertyValue::FromLength(l.value * fontSize, Unit::Px);
    case Unit::Dp:
      return PropertyValue::FromLength(l.value * dpRatio, Unit::Px);
    case Unit::Number:
      return PropertyValue::FromLength(l.value, Unit::Px);
    default:
      return value;
  }
}

// Em and percent refer to the parent's size, because the element's own is what is being worked
// out: under a parent of 20, 1.5em gives 30 and 50% gives 10. A value that is no length keeps the
// parent's size.
PropertyValue ResolveFontSize(const PropertyValue& value, float parentSize, float dpRatio) {
  const Length& l = value.length;
  float px = parentSize;
  if (value.kind == ValueKind::Length) {
    switch (l.unit) {
      case Unit::Em:
        px = l.value * parentSize;
        break;
      case Unit::Percent:
        px = l.value / 100.0f * parentSize;
        break;
      case Unit::Dp:
        px = l.value * dpRatio;
        break;
      default:
        px = l.value;
    }
  }
  // The result is a pixel length of 0 or more; FontSize() returns its number without looking at
  // the unit.
  if (px < 0) px = 0;
  return PropertyValue::FromLength(px, Unit::Px);
}

// A plain number stays a factor, which LineHeight() multiplies, so a style that copies it from its
// parent applies it to its own font size. A percentage is fixed here: 150% at size 20 becomes 30px
// and is copied as 30px.
PropertyValue ResolveLineHeight(const PropertyValue& value, float fontSize, float dpRatio) {
  if (value.Is(Keyword::Normal)) return PropertyValue::FromLength(1.2f, Unit::Number);
  if (value.kind == ValueKind::Length && value.length.unit == Unit::Percent) {
    return PropertyValue::FromLength(value.length.value / 100.0f * fontSize, Unit::Px);
  }
  if (value.kind == ValueKind::Length && value.length.unit == Unit::Number) return value;
  return ResolveLength(value, fontSize, dpRatio);
}

// Keywords become numbers so that later readers need only one form: bold is 700, every other
// keyword 400.
PropertyValue ResolveFontWeight(const PropertyValue& value) {
  if (value.Is(Keyword::Bold)) return PropertyValue::FromLength(700, Unit::Number);
  if (value.kind == ValueKind::Keyword) return PropertyValue::FromLength(400, Unit::Number);
  return value;
}

}  // namespace

namespace {

// Built once; every new style copies it, which shares the initial texts instead of making them
// again per element.
const std::array<PropertyValue, kPropertyCount>& InitialValues() {
  static const std::array<PropertyValue, kPropertyCount> values = [] {
    std::array<PropertyValue, kPropertyCount> v;
    for (std::size_t i = 0; i < kPropertyCount; ++i) v[i] = kPropertyTable[i].initial.ToValue();
    // Undeclared properties do not pass through the Resolve functions, so these two are stored in
    // the form those functions give: a numeric weight and a line-height factor.
    v[Index(P::FontWeight)] = PropertyValue::FromLength(400, Unit::Number);
    v[Index(P::LineHeight)] = PropertyValue::FromLength(1.2f, Unit::Number);
    return v;
  }();
  return values;
}

}  // namespace

ComputedStyle::ComputedStyle() : values_(InitialValues()), initial_(true) {}

float ComputedStyle::LineHeight() const {
  const PropertyValue& v = Get(P::LineHeight);
  // A factor of 1.2 at font size 20 gives 24 pixels; a length in pixels is returned as it is.
  if (v.kind == ValueKind::Length && v.length.unit == Unit::Number) return v.length.value * FontSize();
  return v.kind == ValueKind::Length ? v.length.value : 1.2f * FontSize();
}

void ComputeStyle(const StyleInputs& in, ComputedStyle& out) {
  // The winning declaration of each property, and the properties that have one (each once).
  std::array<const PropertyValue*, kPropertyCount> specified{};
  std::array<std::uint8_t, kPropertyCount> declared;
  std::size_t declaredCount = 0;
  // A later declaration replaces an earlier one, so rules in cascade order followed by the inline
  // ones leave the winner. The null test enters each property once, which keeps declaredCount
  // within the array. Only pointers are kept, so the declarations must stay alive and unmoved
  // until the last loop is done.
  auto declare = [&](const Declaration& d) {
    const std::size_t i = Index(d.id);
    if (!specified[i]) declared[declaredCount++] = static_cast<std::uint8_t>(i);
    specified[i] = &d.value;
  };
  if (in.rules) {
    for (const StyleRule* rule : *in.rules) {
      for (const Declaration& d : *rule->declarations) declare(d);
    }
  }
  if (in.inlineDeclarations) {
    for (const Declaration& d : *in.inlineDeclarations) declare(d);
  }
  const std::array<PropertyValue, kPropertyCount>& initial = InitialValues();
  // Without a parent, the inherited properties start from the initial values as well.
  const PropertyValue* inherited = in.parent ? in.parent->values_.data() : initial.data();
  std::array<PropertyValue, kPropertyCount>& values = out.values_;

  // Everything from the parent or the initial values first (separate loops keep the branches
  // predictable); the declared properties overwrite theirs below. A fresh style (a new
  // element's first) holds the initial values already.
  for (const std::uint8_t i : kInheritedIndices) values[i] = inherited[i];
  // Skipping is correct only while nothing was written to the style. Set and Copy clear the flag
  // and an Unset style starts without it, so those get the full write.
  if (!out.initial_) {
    for (const std::uint8_t i : kOwnIndices) values[i] = initial[i];
  }
  // Without this, a second call on the same style would keep declared values that no longer apply.
  out.initial_ = false;

  const float parentFontSize = inherited[Index(P::FontSize)].length.value;
  const PropertyValue* fontSize = specified[Index(P::FontSize)];
  // This has to come before the loop, which needs the size for each em length.
  values[Index(P::FontSize)] = fontSize ? ResolveFontSize(*fontSize, parentFontSize, in.dpRatio)
                                        : PropertyValue::FromLength(parentFontSize, Unit::Px);
  const float size = out.FontSize();

  for (std::size_t k = 0; k < declaredCount; ++k) {
    const std::size_t i = declared[k];
    const PropertyValue& value = *specified[i];
    switch (static_cast<PropertyId>(i)) {
      // Resolved above; the default case would put the raw declaration back over the pixel size.
      case P::FontSize:
        break;
      case P::LineHeight:
        values[i] = ResolveLineHeight(value, size, in.dpRatio);
        break;
      case P::FontWeight:
        values[i] = ResolveFontWeight(value);
        break;
      case P::LetterSpacing:
        values[i] = value.Is(Keyword::Normal) ? PropertyValue::FromLength(0, Unit::Px)
                                              : ResolveLength(value, size, in.dpRatio);
        break;
      default:
        // ResolveLength turns a plain number into pixels, so it is kept to properties whose
        // grammar is Length; values of other grammars keep their unit.
        if (kLengthProperty[i] && value.kind == ValueKind::Length) {
          values[i] = ResolveLength(value, size, in.dpRatio);
        } else {
          values[i] = value;
        }
    }
  }
}

bool StackingValuesDiffer(PropertyId id, const PropertyValue& a, const PropertyValue& b) {
  switch (id) {
    // Going from 0.4 to 0.7 does not count as a difference, going from 0.7 to 1 does.
    case P::Opacity: {
      const bool aTranslucent = a.kind == ValueKind::Length && a.length.value < 1;
      const bool bTranslucent = b.kind == ValueKind::Length && b.length.value < 1;
      return aTranslucent != bTranslucent;
    }
    case P::Transform:
      return a.Is(Keyword::None) != b.Is(Keyword::None);
    case P::Position:
      return a.keyword != b.keyword;
    default:
      return !(a == b);
  }
}

bool StackingDiffers(const ComputedStyle& a, const ComputedStyle& b) {
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const auto id = static_cast<PropertyId>(i);
    if (kPropertyTable[i].stacking && StackingValuesDiffer(id, a.Get(id), b.Get(id))) return true;
  }
  return false;
}

ChangeCost CompareStyles(const ComputedStyle& a, const ComputedStyle& b, bool* inheritedChanged) {
  ChangeCost cost = ChangeCost::None;
  bool inherited = false;
  const PropertyInfo* table = PropertyTable();
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const ChangeCost propertyCost = table[i].cost;
    // Values are compared only if the answer could still matter: the property costs more than the
    // cost found so far, or it is inherited and the caller wants to know of the first such
    // difference. This relies on ChangeCost being ordered from cheap to costly, with None lowest.
    const bool needed = propertyCost > cost || (inheritedChanged && table[i].inherited && !inherited);
    if (!needed) continue;
    const auto id = static_cast<PropertyId>(i);
    if (a.Get(id) == b.Get(id)) continue;
    if (propertyCost > cost) cost = propertyCost;
    if (table[i].inherited) inherited = true;
  }
  if (inheritedChanged) *inheritedChanged = inherited;
  return cost;
}

}  // namespace qlm::rml
