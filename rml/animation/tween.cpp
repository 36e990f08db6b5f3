/*
 * Turns linear animation time into eased progress, and style text into the Tween that does it.
 * ParseTween picks a curve family and a direction. Calling the Tween then clamps the time and
 * evaluates that family's ease-in curve, mirrored or split in half as the direction asks. Nothing
 * is kept between calls, so the same time gives the same progress.
 */
#include "rml/animation/tween.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qlm::rml {

namespace {

constexpr float kPi = 3.14159265358979f;

float BounceOut(float t) {
  constexpr float k = 7.5625f;
  if (t < 1 / 2.75f) return k * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return k * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return k * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return k * t * t + 0.984375f;
}

// The "in" form of each family; out and in-out are derived from it.
float In(Tween::Kind kind, float t) {
  switch (kind) {
    case Tween::Kind::Linear: return t;
    case Tween::Kind::Quadratic: return t * t;
    case Tween::Kind::Cubic: return t * t * t;
    case Tween::Kind::Quartic: return t * t * t * t;
    case Tween::Kind::Quintic: return t * t * t * t * t;
    case Tween::Kind::Sine: return 1 - std::cos(t * kPi / 2);
    // The power alone would give 2^-10 at t = 0, a small jump at the start.
    case Tween::Kind::Exponential: return t <= 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Tween::Kind::Circular: return 1 - std::sqrt(std::max(0.0f, 1 - t * t));
    case Tween::Kind::Back: {
      constexpr float s = 1.70158f;
      // Negative until t passes s / (s + 1), about 0.63: t = 0.5 gives about -0.088.
      return t * t * ((s + 1) * t - s);
    }
    case Tween::Kind::Elastic: {
      if (t <= 0 || t >= 1) return t;
      constexpr float period = 0.3f;
      return -std::pow(2.0f, 10 * (t - 1)) * std::sin((t - 1 - period / 4) * 2 * kPi / period);
    }
    case Tween::Kind::Bounce: return 1 - BounceOut(1 - t);
  }
  return t;
}

}  // namespace

float Tween::operator()(float t) const {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (direction) {
    case Direction::In: return In(kind, t);
    case Direction::Out: return 1 - In(kind, 1 - t);
    // Each half runs the curve at double speed and half height, meeting at 0.5. Cubic at 0.25
    // gives 0.125 / 2 = 0.0625, and at 0.75 gives 0.9375.
    case Direction::InOut: return t < 0.5f ? In(kind, 2 * t) / 2 : 1 - In(kind, 2 - 2 * t) / 2;
  }
  return t;
}

std::optional<Tween> ParseTween(std::string_view name) {
  if (name == "linear") return Tween{Tween::Kind::Linear, Tween::Direction::In};
  if (name == "ease") return Tween{Tween::Kind::Cubic, Tween::Direction::InOut};
  static constexpr std::pair<std::string_view, Tween::Kind> kFamilies[] = {
      {"quadratic", Tween::Kind::Quadratic}, {"cubic", Tween::Kind::Cubic},
      {"quartic", Tween::Kind::Quartic},     {"quintic", Tween::Kind::Quintic},
      {"sine", Tween::Kind::Sine},           {"exponential", Tween::Kind::Exponential},
      {"circular", Tween::Kind::Circular},   {"back", Tween::Kind::Back},
      {"elastic", Tween::Kind::Elastic},     {"bounce", Tween::Kind::Bounce}};
  // The first dash splits the name, so "sine-in-out" leaves "in-out" whole as the direction.
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view family = name.substr(0, dash);
  const std::string_view direction = name.substr(dash + 1);
  Tween tween;
  if (direction == "in") tween.direction = Tween::Direction::In;
  else if (direction == "out") tween.direction = Tween::Direction::Out;
  else if (direction == "in-out") tween.direction = Tween::Direction::InOut;
  else return std::nullopt;
  for (const auto& [word, kind] : kFamilies) {
    if (word == family) {
      tween.kind = kind;
      return tween;
    }
  }
  // "linear-in" also ends here, since linear is not among the families.
  return std::nullopt;
}

}  // namespace qlm::rml
