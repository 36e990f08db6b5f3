// The structured properties: decorators, transforms, transitions and animations. The cascade
// keeps them as validated text; these readers give the parts to the stages that draw and
// animate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rml/style/colour.h"
#include "rml/style/value.h"

namespace qlm::rml {

struct Decorator {
  enum class Kind { Image, HorizontalGradient, VerticalGradient } kind = Kind::Image;
  std::string image;  // as written, relative to the style sheet
  enum class Fit { Fill, Contain, Cover } fit = Fit::Fill;
  float alignX = 0.5f, alignY = 0.5f;  // 0 left/top, 0.5 centre, 1 right/bottom
  Colour from, to;                    // gradients
};

std::optional<Decorator> ParseDecorator(std::string_view text);

// TransformOp is in value.h: transform values keep their operations parsed.
std::optional<std::vector<TransformOp>> ParseTransform(std::string_view text);
// The operations as transform text again (for diagnostics and tests).
std::string TransformText(const std::vector<TransformOp>& ops);

struct Transition {
  std::string property;  // a property name, or "all"
  float duration = 0, delay = 0;  // seconds
  std::string tween;              // "linear" unless named
};

std::optional<std::vector<Transition>> ParseTransitions(std::string_view text);

struct Animation {
  std::string name;
  float duration = 0, delay = 0;  // seconds
  std::string tween;
  float iterations = 1;  // below 0: infinite
  bool alternate = false;
  bool paused = false;
};

std::optional<std::vector<Animation>> ParseAnimations(std::string_view text);

}  // namespace qlm::rml
