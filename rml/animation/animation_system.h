// Transitions and @keyframes animations. The cascade computes an element's style; while a
// property animates, its animated value replaces the computed one in the element's style, and
// the cascade's own value comes back when the animation ends.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "rml/animation/tween.h"
#include "rml/dom/element_document.h"

namespace qlm::rml {

// The properties that animate: opacity, transform, width, height and the colours.
bool IsAnimatable(PropertyId id);

// The value between a and b at progress f (tweened already). Lengths of one unit, numbers and
// colours blend; transforms blend operation by operation when both lists have the same shape
// (none counts as the identity); anything else holds a until f reaches 1.
PropertyValue Interpolate(const PropertyValue& a, const PropertyValue& b, float f);

class AnimationSystem final : public StyleObserver {
 public:
  // The time (seconds) that style changes seen from now on start their transitions at.
  void SetTime(double now) { now_ = now; }

  // Starts transitions and keyframe animations when a restyle changes what they depend on, and
  // puts the animated values back over the fresh style.
  void OnStyleChanged(Element& element, const ComputedStyle& previous, bool first) override;

  // Brings every animated value to the time given by SetTime; ended animations give the
  // cascade's value back. Width and height changes ask for layout, the others for paint.
  // Nothing is done when the values cannot have moved since the last call.
  void Advance();

  // Brings the values of the elements the last Advance passed over as not displayed up to
  // date when the restyle since has shown them, so that they show at the right value at once.
  void AfterRestyle();

  // 0 while something displayed animates, the seconds until the next delayed start, or -1 when
  // nothing is scheduled. Animations inside display: none ask for no frames.
  double NextUpdateDelay(double now) const;

  // Forgets the elements it knows of (they may have left the tree) and finds the animating ones
  // among the documents' elements again.
  void Rediscover(const std::vector<ElementDocument*>& documents);

  bool Empty() const { return elements_.empty(); }

 private:
  double now_ = 0;
  std::vector<Element*> elements_;  // the elements with tracks
  std::vector<Element*> hidden_;    // of those, the ones the last Advance passed over
  // What the last Advance saw, so that one with nothing due does nothing: the time it brought
  // the values to, and (when every track still waited for its start) the first start.
  // changed_: tracks were made or values set since.
  double advancedAt_ = -std::numeric_limits<double>::infinity();
  double quietUntil_ = -std::numeric_limits<double>::infinity();
  bool changed_ = true;
};

}  // namespace qlm::rml
