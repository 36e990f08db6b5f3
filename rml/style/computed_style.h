// Computed values: the cascade's winner for every property, inherited where the property is
// inherited and not set, with em and dp turned into pixels. Percentages stay percentages; layout
// resolves them against the containing block.
#pragma once

#include <array>
#include <vector>

#include "rml/style/declaration.h"
#include "rml/style/property_table.h"
#include "rml/style/style_sheet.h"

namespace qlm::rml {

struct StyleInputs;

class ComputedStyle {
 public:
  ComputedStyle();  // every property at its initial value
  struct Unset {};
  explicit ComputedStyle(Unset) {}  // for ComputeStyle to fill; saves setting everything twice

  const PropertyValue& Get(PropertyId id) const { return values_[Index(id)]; }
  void Set(PropertyId id, PropertyValue value) {
    values_[Index(id)] = std::move(value);
    initial_ = false;
  }
  void Copy(PropertyId id, const PropertyValue& value) {
    values_[Index(id)] = value;
    initial_ = false;
  }

  Keyword KeywordOf(PropertyId id) const { return Get(id).keyword; }
  // The number of a number-valued property (opacity, flex-grow, z-index), or fallback.
  float NumberOf(PropertyId id, float fallback = 0) const {
    const PropertyValue& v = Get(id);
    return v.kind == ValueKind::Length ? v.length.value : fallback;
  }
  bool IsAuto(PropertyId id) const { return Get(id).Is(Keyword::Auto); }

  Keyword Display() const { return KeywordOf(PropertyId::Display); }
  Keyword Position() const { return KeywordOf(PropertyId::Position); }
  float FontSize() const { return Get(PropertyId::FontSize).length.value; }
  float FontWeight() const { return NumberOf(PropertyId::FontWeight, 400); }
  float LineHeight() const;  // in pixels
  Colour ColourOf(PropertyId id) const { return Get(id).colour; }

 private:
  friend void ComputeStyle(const StyleInputs& inputs, ComputedStyle& out);
  std::array<PropertyValue, kPropertyCount> values_;
  // Nothing was written since the initial values were: the cascade need not write them again.
  bool initial_ = false;
};

struct StyleInputs {
  const std::vector<const StyleRule*>* rules = nullptr;        // cascade order
  const std::vector<Declaration>* inlineDeclarations = nullptr;  // the style attribute and SetProperty
  const ComputedStyle* parent = nullptr;
  float dpRatio = 1;
};

void ComputeStyle(const StyleInputs& inputs, ComputedStyle& out);

// Whether two values of a property the table marks as stacking put the element differently in
// the paint order (opacity only matters below 1, transform only as none or not).
bool StackingValuesDiffer(PropertyId id, const PropertyValue& a, const PropertyValue& b);
// The same over every such property.
bool StackingDiffers(const ComputedStyle& a, const ComputedStyle& b);

// The largest change cost among the properties whose values differ; inheritedChanged (when
// given) tells whether an inherited property differs, which makes the children stale too.
ChangeCost CompareStyles(const ComputedStyle& a, const ComputedStyle& b, bool* inheritedChanged = nullptr);

}  // namespace qlm::rml
