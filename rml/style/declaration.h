// Declarations: "name: value" pairs turned into longhand property values. Shorthands
// (margin, padding, border, border-radius, overflow, flex, flex-flow, gap, background) expand
// here, so the rest of the engine sees longhands only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rml/style/property_table.h"
#include "rml/style/value.h"

namespace qlm::rml {

struct Declaration {
  PropertyId id;
  PropertyValue value;
};

// One value for one longhand property; empty when the text is no valid value for it.
std::optional<PropertyValue> ParsePropertyValue(PropertyId id, std::string_view text);

// Parses one declaration into out. False, with a reason in error, when the property is
// unknown or the value invalid; out is then unchanged.
bool ParseDeclaration(std::string_view name, std::string_view value, std::vector<Declaration>& out,
                      std::string& error);

// "a: b; c: d" as in a rule body or a style attribute. Each ignored declaration logs one line
// naming the context.
std::vector<Declaration> ParseDeclarationList(std::string_view text, std::string_view context);

// Splits at white space outside parentheses and quotes.
std::vector<std::string_view> SplitValueTokens(std::string_view text);

// A number with an optional unit after it ("12.5dp": 12.5 and "dp"). Only finite values in a
// sane range are accepted, so that later arithmetic never meets infinities.
bool ParseNumber(std::string_view text, float& value, std::string_view& unit);

}  // namespace qlm::rml
