/*
 * Reads the text of decorators, transforms, transitions and animations into structs. Decorators
 * and transforms are taken apart as function calls, then by their arguments; transition and
 * animation lists are cut at commas outside parentheses first and each part then into words. Words
 * are tested in a fixed order and the first reading that fits wins. One bad part makes the whole
 * result nullopt, so a caller never gets half a list. Names and units are compared
 * case-sensitively, and the functions share no state.
 */
#include "rml/style/complex_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rml/css_text.h"
#include "rml/style/declaration.h"

namespace qlm::rml {

namespace {

// "name(args)" into name and args; false when the text is no single function call.
bool SplitFunction(std::string_view text, std::string_view& name, std::string_view& args) {
  text = Trim(text);
  const std::size_t open = text.find('(');
  // An opening parenthesis at 0 would leave no name. back() is reached only after a '(' was found,
  // so the text is not empty there.
  if (open == std::string_view::npos || open == 0 || text.back() != ')') return false;
  name = Trim(text.substr(0, open));
  // For "rotate(45deg)" open is 6 and the length 13, so args takes 13 - 6 - 2 = 5 characters,
  // "45deg".
  args = text.substr(open + 1, text.size() - open - 2);
  // A second '(' means a nested call or two calls in a row, such as "a(1) b(2)". Gradients may
  // nest, since their colours can be rgb() calls.
  return args.find('(') == std::string_view::npos || name.find("gradient") != std::string_view::npos;
}

// Cuts at commas outside parentheses and trims each part: "to right, rgb(1, 2, 3), red" gives
// three parts. The parts are views into text and must not outlive it.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text acts as a comma too. An empty text gives one empty part, which the
    // callers then refuse.
    const char c = i < text.size() ? text[i] : ',';
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return parts;
}

// "300ms" gives 0.3. A bare number is refused, 0 included, which lets ParseAnimations read it as
// an iteration count.
std::optional<float> ParseSeconds(std::string_view text) {
  float value = 0;
  std::string_view unit;
  if (!ParseNumber(text, value, unit) || value < 0) return std::nullopt;
  if (unit == "s") return value;
  if (unit == "ms") return value / 1000.0f;
  return std::nullopt;
}

// Without a unit the value counts as pixels. Em, dp and percent keep their unit, because neither a
// font size nor a dp ratio is known here.
std::optional<Length> ParseLengthArg(std::string_view text) {
  float value = 0;
  std::string_view unit;
  if (!ParseNumber(Trim(text), value, unit)) return std::nullopt;
  if (unit.empty() || unit == "px") return Length{value, Unit::Px};
  if (unit == "dp") return Length{value, Unit::Dp};
  if (unit == "%") return Length{value, Unit::Percent};
  if (unit == "em") return Length{value, Unit::Em};
  return std::nullopt;
}

// For a word that is no alignment this returns false and leaves both d and the count alone.
bool ApplyAlignment(std::string_view word, Decorator& d, int& alignments) {
  if (word == "left") d.alignX = 0;
  else if (word == "right") d.alignX = 1;
  else if (word == "top") d.alignY = 0;
  else if (word == "bottom") d.alignY = 1;
  else if (word == "center") {
    if (alignments == 0) d.alignX = 0.5f;
    else d.alignY = 0.5f;
  } else {
    return false;
  }
  ++alignments;
  return true;
}

std::optional<Decorator> ParseImage(std::string_view args) {
  const std::vector<std::string_view> tokens = SplitValueTokens(args);
  if (tokens.empty()) return std::nullopt;
  Decorator d;
  d.image = std::string(tokens[0]);
  // The size test keeps a lone quote character from being taken as both ends of a quoted name.
  if (d.image.size() >= 2 && (d.image.front() == '"' || d.image.front() == '\'') && d.image.back() == d.image.front()) {
    d.image = d.image.substr(1, d.image.size() - 2);
  }
  // Two alignment words pass; a third raises this to 3, and the test after the call then drops the
  // whole decorator. Fit words are not counted, and a repeated one replaces the one before.
  int alignments = 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    if (t == "fill") d.fit = Decorator::Fit::Fill;
    else if (t == "contain") d.fit = Decorator::Fit::Contain;
    else if (t == "cover") d.fit = Decorator::Fit::Cover;
    else if (!ApplyAlignment(t, d, alignments) || alignments > 2) return std::nullopt;
  }
  return d;
}

std::optional<Decorator> ParseGradient(std::string_view name, std::string_view args) {
  Decorator d;
  std::vector<std::string_view> colours;
  if (name == "linear-gradient") {
    // Only the two axis directions: "to right" / "to left" / "to bottom" / "to top".
    std::vector<std::string_view> parts = SplitCommas(args);
    if (parts.size() != 3) return std::nullopt;
    const std::string_view direction = parts[0];
    // Left and top run against the axis, so the colours are swapped instead: "to left, red, blue"
    // becomes a horizontal gradient from blue to red.
    const bool reversed = direction == "to left" || direction == "to top";
    if (direction == "to right" || direction == "to left" || direction == "90deg") {
      d.kind = Decorator::Kind::HorizontalGradient;
    } else if (direction == "to bottom" || direction == "to top" || direction == "180deg") {
      d.kind = Decorator::Kind::VerticalGradient;
    } else {
      return std::nullopt;
    }
    colours = {parts[reversed ? 2 : 1], parts[reversed ? 1 : 2]};
  } else {
    // ParseDecorator lets only three names through, so what is not horizontal here is vertical.
    // The colours of these forms are separated by spaces, and the token split keeps an rgb() with
    // inner spaces whole.
    d.kind = name == "horizontal-gradient" ? Decorator::Kind::HorizontalGradient : Decorator::Kind::VerticalGradient;
    colours = SplitValueTokens(args);
    if (colours.size() != 2) return std::nullopt;
  }
  const std::optional<Colour> from = ParseColour(colours[0]), to = ParseColour(colours[1]);
  if (!from || !to) return std::nullopt;
  d.from = *from;
  d.to = *to;
  return d;
}

}  // namespace

std::optional<Decorator> ParseDecorator(std::string_view text) {
  std::string_view name, args;
  if (!SplitFunction(text, name, args)) return std::nullopt;
  if (name == "image") return ParseImage(args);
  if (name == "horizontal-gradient" || name == "vertical-gradient" || name == "linear-gradient") {
    return ParseGradient(name, args);
  }
  return std::nullopt;
}

std::optional<std::vector<TransformOp>> ParseTransform(std::string_view text) {
  std::vector<TransformOp> ops;
  // Spaces inside parentheses do not split, so "translate(10px, 5px) rotate(45deg)" is two tokens.
  // The operations keep their written order, which matters because a move and a turn do not
  // commute.
  for (std::string_view token : SplitValueTokens(text)) {
    std::string_view name, args;
    if (!SplitFunction(token, name, args)) return std::nullopt;
    const std::vector<std::string_view> parts = SplitCommas(args);
    TransformOp op{TransformOp::Kind::Translate, {}, {}, 0};
    if (name == "translate" || name == "translateX" || name == "translateY") {
      if (parts.empty() || parts.size() > (name == "translate" ? 2u : 1u)) return std::nullopt;
      const std::optional<Length> a = ParseLengthArg(parts[0]);
      // The default Length for a missing second argument makes b hold a value; an empty optional
      // would be refused by the next line.
      const std::optional<Length> b = parts.size() == 2 ? ParseLengthArg(parts[1]) : Length{};
      if (!a || !b) return std::nullopt;
      // translateY has its one argument in a, so a goes to y and x gets the default.
      op.x = name == "translateY" ? Length{} : *a;
      op.y = name == "translateY" ? *a : *b;
    } else if (name == "rotate") {
      float value = 0;
      std::string_view unit;
      if (parts.size() != 1 || !ParseNumber(parts[0], value, unit)) return std::nullopt;
      // A unit is required, so "rotate(0)" is refused. Angles are stored in degrees: "0.25turn"
      // gives 90 and "0.5rad" about 28.65.
      if (unit == "deg") op.degrees = value;
      else if (unit == "rad") op.degrees = value * 57.2957795f;
      else if (unit == "turn") op.degrees = value * 360;
      else return std::nullopt;
      op.kind = TransformOp::Kind::Rotate;
    } else if (name == "scale" || name == "scaleX" || name == "scaleY") {
      if (parts.empty() || parts.size() > (name == "scale" ? 2u : 1u)) return std::nullopt;
      float a = 0, b = 0;
      std::string_view ua, ub;
      if (!ParseNumber(parts[0], a, ua) || !ua.empty()) return std::nullopt;
      // One factor serves both axes unless a second replaces b. The single-axis forms put 1 on the
      // other axis below, so "scaleX(2)" gives 2 and 1.
      b = a;
      if (parts.size() == 2 && (!ParseNumber(parts[1], b, ub) || !ub.empty())) return std::nullopt;
      op.kind = TransformOp::Kind::Scale;
      op.x = {name == "scaleY" ? 1 : a, Unit::Number};
      op.y = {name == "scaleX" ? 1 : b, Unit::Number};
    } else {
      return std::nullopt;
    }
    ops.push_back(op);
  }
  // Blank text has no tokens; it counts as invalid, not as a transform that does nothing.
  if (ops.empty()) return std::nullopt;
  return ops;
}

namespace {

std::string UnitText(Unit unit) {
  switch (unit) {
    case Unit::Px: return "px";
    case Unit::Dp: return "dp";
    case Unit::Percent: return "%";
    case Unit::Em: return "em";
    case Unit::Number: return "";
  }
  return "";
}

// Keeps six significant digits and drops trailing zeros: 1.5 gives "1.5", 1234567 gives
// "1.23457e+06".
std::string NumberText(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

}  // namespace

// Writes the general form, not the one that was parsed: "scaleX(2)" comes back as "scale(2, 1)"
// and "rotate(0.25turn)" as "rotate(90deg)".
std::string TransformText(const std::vector<TransformOp>& ops) {
  std::string text;
  for (const TransformOp& op : ops) {
    if (!text.empty()) text += ' ';
    switch (op.kind) {
      case TransformOp::Kind::Translate:
        text += "translate(" + NumberText(op.x.value) + UnitText(op.x.unit) + ", " + NumberText(op.y.value) +
                UnitText(op.y.unit) + ")";
        break;
      case TransformOp::Kind::Rotate: text += "rotate(" + NumberText(op.degrees) + "deg)"; break;
      case TransformOp::Kind::Scale:
        text += "scale(" + NumberText(op.x.value) + ", " + NumberText(op.y.value) + ")";
        break;
    }
  }
  return text;
}

std::optional<std::vector<Transition>> ParseTransitions(std::string_view text) {
  std::vector<Transition> out;
  for (std::string_view part : SplitCommas(text)) {
    Transition t;
    int times = 0;
    for (std::string_view token : SplitValueTokens(part)) {
      // Times are known by their unit and may stand anywhere: the first is the duration, the
      // second the delay. "opacity 0.3s cubic-out 1s" gives 0.3 and 1, with "opacity" as the first
      // other word and "cubic-out" as the second.
      if (const std::optional<float> seconds = ParseSeconds(token)) {
        (times++ == 0 ? t.duration : t.delay) = *seconds;
      } else if (t.property.empty()) {
        t.property = std::string(token);
      } else if (t.tween.empty()) {
        t.tween = std::string(token);
      } else {
        return std::nullopt;
      }
    }
    // A third time has already overwritten the delay at this point, but the count gives it away
    // and the list is refused.
    if (t.property.empty() || times == 0 || times > 2) return std::nullopt;
    if (t.tween.empty()) t.tween = "linear";
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

bool IsTween(std::string_view word) {
  for (std::string_view base : {"linear", "ease", "back", "bounce", "circular", "cubic", "elastic", "exponential",
                                "quadratic", "quartic", "quintic", "sine"}) {
    // "cubic-in-out" leaves "-in-out" after its base and passes; "cubic-up" leaves "-up" and does
    // not.
    if (word.substr(0, base.size()) == base) {
      const std::string_view rest = word.substr(base.size());
      if (rest.empty() || rest == "-in" || rest == "-out" || rest == "-in-out") return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<Animation>> ParseAnimations(std::string_view text) {
  std::vector<Animation> out;
  for (std::string_view part : SplitCommas(text)) {
    Animation a;
    int times = 0;
    for (std::string_view token : SplitValueTokens(part)) {
      float number = 0;
      std::string_view unit;
      // The order of these tests decides what a word means; the name comes last and takes what
      // nothing else claimed. In "1s bounce bounce" the first "bounce" becomes the tween, and the
      // second finds the tween set and becomes the name.
      if (const std::optional<float> seconds = ParseSeconds(token)) {
        (times++ == 0 ? a.duration : a.delay) = *seconds;
      } else if (token == "infinite") {
        a.iterations = -1;
      } else if (token == "alternate") {
        a.alternate = true;
      } else if (token == "paused") {
        a.paused = true;
      } else if (ParseNumber(token, number, unit) && unit.empty() && number >= 0) {
        a.iterations = number;
      } else if (IsTween(token) && a.tween.empty()) {
        a.tween = std::string(token);
      } else if (a.name.empty()) {
        a.name = std::string(token);
      } else {
        return std::nullopt;
      }
    }
    if (a.name.empty() || times == 0 || times > 2) return std::nullopt;
    if (a.tween.empty()) a.tween = "linear";
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace qlm::rml
