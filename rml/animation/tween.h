// Tweening functions: how an animation's progress (0 to 1 in time) maps to progress in value.
#pragma once

#include <optional>
#include <string_view>

namespace qlm::rml {

struct Tween {
  enum class Kind { Linear, Quadratic, Cubic, Quartic, Quintic, Sine, Exponential, Circular, Back, Elastic, Bounce };
  enum class Direction { In, Out, InOut };
  Kind kind = Kind::Linear;
  Direction direction = Direction::InOut;

  // t in [0, 1]; 0 maps to 0 and 1 to 1 (back and elastic overshoot in between).
  float operator()(float t) const;
};

// "linear", or a family and a direction: "cubic-in", "bounce-out", "sine-in-out"; "ease" is
// taken as cubic-in-out. Empty for an unknown name.
std::optional<Tween> ParseTween(std::string_view name);

}  // namespace qlm::rml
