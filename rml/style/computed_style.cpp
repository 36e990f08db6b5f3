#include "rml/style/computed_style.h"

namespace qlm::rml {

namespace {

using P = PropertyId;

// em and dp in pixels; unit-less lengths count as pixels, as RCSS allows.
PropertyValue ResolveLength(const PropertyValue& value, float fontSize, float dpRatio) {
  if (value.kind != ValueKind::Length) return value;
  const Length& l = value.length;
  switch (l.unit) {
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
  if (px < 0) px = 0;
  return PropertyValue::FromLength(px, Unit::Px);
}

PropertyValue ResolveLineHeight(const PropertyValue& value, float fontSize, float dpRatio) {
  if (value.Is(Keyword::Normal)) return PropertyValue::FromLength(1.2f, Unit::Number);
  if (value.kind == ValueKind::Length && value.length.unit == Unit::Percent) {
    return PropertyValue::FromLength(value.length.value / 100.0f * fontSize, Unit::Px);
  }
  if (value.kind == ValueKind::Length && value.length.unit == Unit::Number) return value;
  return ResolveLength(value, fontSize, dpRatio);
}

PropertyValue ResolveFontWeight(const PropertyValue& value) {
  if (value.Is(Keyword::Bold)) return PropertyValue::FromLength(700, Unit::Number);
  if (value.kind == ValueKind::Keyword) return PropertyValue::FromLength(400, Unit::Number);
  return value;
}

}  // namespace

ComputedStyle::ComputedStyle() {
  for (std::size_t i = 0; i < kPropertyCount; ++i) values_[i] = GetPropertyInfo(static_cast<PropertyId>(i)).initial;
  values_[Index(P::FontWeight)] = PropertyValue::FromLength(400, Unit::Number);
  values_[Index(P::LineHeight)] = PropertyValue::FromLength(1.2f, Unit::Number);
}

float ComputedStyle::LineHeight() const {
  const PropertyValue& v = Get(P::LineHeight);
  if (v.kind == ValueKind::Length && v.length.unit == Unit::Number) return v.length.value * FontSize();
  return v.kind == ValueKind::Length ? v.length.value : 1.2f * FontSize();
}

void ComputeStyle(const StyleInputs& in, ComputedStyle& out) {
  std::array<const PropertyValue*, kPropertyCount> specified{};
  if (in.rules) {
    for (const StyleRule* rule : *in.rules) {
      for (const Declaration& d : *rule->declarations) specified[Index(d.id)] = &d.value;
    }
  }
  if (in.inlineDeclarations) {
    for (const Declaration& d : *in.inlineDeclarations) specified[Index(d.id)] = &d.value;
  }
  static const ComputedStyle kInitial;
  const ComputedStyle& parent = in.parent ? *in.parent : kInitial;

  const float parentFontSize = parent.FontSize();
  const PropertyValue* fontSize = specified[Index(P::FontSize)];
  out.Set(P::FontSize, fontSize ? ResolveFontSize(*fontSize, parentFontSize, in.dpRatio)
                                : PropertyValue::FromLength(parentFontSize, Unit::Px));
  const float size = out.FontSize();
  const PropertyInfo* table = PropertyTable();

  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const auto id = static_cast<PropertyId>(i);
    if (id == P::FontSize) continue;
    const PropertyInfo& info = table[i];
    const PropertyValue* value = specified[i];
    if (!value) {
      // Inherited values are already computed on the parent; anything else starts over.
      out.Copy(id, info.inherited && in.parent ? parent.Get(id) : kInitial.Get(id));
      continue;
    }
    switch (id) {
      case P::LineHeight:
        out.Set(id, ResolveLineHeight(*value, size, in.dpRatio));
        break;
      case P::FontWeight:
        out.Set(id, ResolveFontWeight(*value));
        break;
      case P::LetterSpacing:
        out.Set(id, value->Is(Keyword::Normal) ? PropertyValue::FromLength(0, Unit::Px)
                                               : ResolveLength(*value, size, in.dpRatio));
        break;
      default:
        if (info.grammar == Grammar::Length && value->kind == ValueKind::Length) {
          out.Set(id, ResolveLength(*value, size, in.dpRatio));
        } else {
          out.Copy(id, *value);
        }
    }
  }
}

ChangeCost CompareStyles(const ComputedStyle& a, const ComputedStyle& b, bool* inheritedChanged) {
  ChangeCost cost = ChangeCost::None;
  bool inherited = false;
  const PropertyInfo* table = PropertyTable();
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const ChangeCost propertyCost = table[i].cost;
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
