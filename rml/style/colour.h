// Colours as style sheets write them: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba() and the
// basic names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qlm::rml {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

std::optional<Colour> ParseColour(std::string_view text);

}  // namespace qlm::rml
