#include "rml/animation/animation_system.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "rml/style/complex_values.h"

namespace qlm::rml {

namespace {

using P = PropertyId;

constexpr P kAnimatable[] = {P::Opacity,         P::Transform,         P::Width,
                             P::Height,          P::Color,             P::BackgroundColor,
                             P::BorderTopColor,  P::BorderRightColor,  P::BorderBottomColor,
                             P::BorderLeftColor};

// One animated property of one element.
struct Track {
  P id;
  bool keyframes = false;  // else a transition
  double start = 0;        // when the active phase begins, after the delay
  float duration = 0;
  Tween tween;
  float iterations = 1;  // below 0: infinite
  bool alternate = false;
  PropertyValue from, to;                              // transition
  std::vector<std::pair<float, PropertyValue>> frames;  // keyframes, by offset
  PropertyValue base;  // the cascade's value
};

struct ElementAnimations final : ElementExtension {
  std::vector<Track> tracks;
  std::string animationText;  // the animation property the keyframe tracks were made from
};

// Whether the element takes part in drawing: neither it nor an ancestor is display: none.
bool Displayed(const Element& element) {
  for (const Element* e = &element; e; e = e->GetParentNode()) {
    if (e->GetComputedStyle().Display() == Keyword::None) return false;
  }
  return true;
}

ElementAnimations* StateOf(const Element& element) { return dynamic_cast<ElementAnimations*>(element.GetExtension()); }

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

std::uint8_t LerpChannel(std::uint8_t a, std::uint8_t b, float f) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(Lerp(a, b, f)), 0L, 255L));
}

TransformOp Identity(TransformOp::Kind kind) {
  TransformOp op{kind, {}, {}, 0};
  if (kind == TransformOp::Kind::Scale) op.x = op.y = {1, Unit::Number};
  return op;
}

// Operation by operation, on the parsed lists (none is the identity of the other's shape);
// empty when the shapes differ.
std::optional<PropertyValue> InterpolateTransform(const PropertyValue& a, const PropertyValue& b, float f) {
  const TransformOps& x = a.Ops();
  const TransformOps& y = b.Ops();
  if (x.empty() && y.empty()) return std::nullopt;
  if (!x.empty() && !y.empty() && x.size() != y.size()) return std::nullopt;
  const std::size_t n = std::max(x.size(), y.size());
  TransformOps out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TransformOp p = x.empty() ? Identity(y[i].kind) : x[i];
    const TransformOp q = y.empty() ? Identity(x[i].kind) : y[i];
    if (p.kind != q.kind) return std::nullopt;
    TransformOp r = p;
    switch (p.kind) {
      case TransformOp::Kind::Translate:
        if (p.x.unit != q.x.unit || p.y.unit != q.y.unit) return std::nullopt;
        r.x.value = Lerp(p.x.value, q.x.value, f);
        r.y.value = Lerp(p.y.value, q.y.value, f);
        break;
      case TransformOp::Kind::Rotate: r.degrees = Lerp(p.degrees, q.degrees, f); break;
      case TransformOp::Kind::Scale:
        r.x = {Lerp(p.x.value, q.x.value, f), Unit::Number};
        r.y = {Lerp(p.y.value, q.y.value, f), Unit::Number};
        break;
    }
    out.push_back(r);
  }
  return PropertyValue::FromTransform(std::move(out));
}

// A keyframe's specified value as a computed one: dp and em become pixels.
PropertyValue Resolve(PropertyValue v, const Element& element) {
  if (v.kind != ValueKind::Length) return v;
  if (v.length.unit == Unit::Dp) {
    const ElementDocument* document = element.GetOwnerDocument();
    v.length = {v.length.value * (document ? document->GetDpRatio() : 1), Unit::Px};
  } else if (v.length.unit == Unit::Em) {
    v.length = {v.length.value * element.GetComputedStyle().FontSize(), Unit::Px};
  }
  return v;
}

// The value of a track at time now, and whether the track has ended.
PropertyValue ValueAt(const Track& t, double now, bool& ended) {
  ended = false;
  const double elapsed = now - t.start;
  if (!t.keyframes) {
    if (elapsed < 0) return t.from;  // the old value holds through the delay
    if (t.duration <= 0 || elapsed >= t.duration) {
      ended = true;
      return t.to;
    }
    return Interpolate(t.from, t.to, t.tween(static_cast<float>(elapsed / t.duration)));
  }
  if (elapsed < 0) return t.base;
  if (t.duration <= 0 || (t.iterations >= 0 && elapsed >= t.duration * t.iterations)) {
    ended = true;
    return t.base;
  }
  const double cycles = elapsed / t.duration;
  const double iteration = std::floor(cycles);
  float local = static_cast<float>(cycles - iteration);
  if (t.alternate && static_cast<long long>(iteration) % 2 == 1) local = 1 - local;
  // Missing ends take the cascade's value.
  float loAt = 0, hiAt = 1;
  const PropertyValue* lo = &t.base;
  const PropertyValue* hi = &t.base;
  for (const auto& frame : t.frames) {
    if (frame.first <= local && frame.first >= loAt) {
      loAt = frame.first;
      lo = &frame.second;
    }
  }
  for (auto it = t.frames.rbegin(); it != t.frames.rend(); ++it) {
    if (it->first >= local && it->first <= hiAt) {
      hiAt = it->first;
      hi = &it->second;
    }
  }
  const float span = hiAt - loAt;
  const float f = span > 0 ? (local - loAt) / span : 1;
  // The tween shapes each segment between two keyframes.
  return Interpolate(*lo, *hi, t.tween(f));
}

// Puts a value into the element's style, asking for what the change costs.
void Apply(Element& element, P id, const PropertyValue& value) {
  ComputedStyle& style = element.MutableStyle();
  if (style.Get(id) == value) return;
  const PropertyInfo& info = GetPropertyInfo(id);
  const bool restack = info.stacking && StackingValuesDiffer(id, style.Get(id), value);
  style.Set(id, value);
  element.BumpStyleVersion();
  ElementDocument* document = element.GetOwnerDocument();
  if (!document) return;
  if (info.cost == ChangeCost::Layout) element.MarkLayoutDirty();
  // Opacity below 1 or a transform starts a stacking context, which paints in another place.
  if (restack) document->MarkPaintOrderDirty();
  document->RequestPaint();
  if (info.inherited) element.MarkChildrenStyleDirty();
}

// Brings one element's tracks to now, dropping the ended ones; notes whether one runs and the
// first start among those left.
void AdvanceElement(Element& element, ElementAnimations& state, double now, bool& running, double& firstStart) {
  for (auto it = state.tracks.begin(); it != state.tracks.end();) {
    bool ended = false;
    Apply(element, it->id, ValueAt(*it, now, ended));
    if (!ended) {
      if (it->start <= now) running = true;
      firstStart = std::min(firstStart, it->start);
    }
    it = ended ? state.tracks.erase(it) : it + 1;
  }
}

std::vector<Track> KeyframeTracks(const Element& element, const std::string& text, double now) {
  std::vector<Track> out;
  const ElementDocument* document = element.GetOwnerDocument();
  if (!document || text.empty()) return out;
  const std::optional<std::vector<Animation>> animations = ParseAnimations(text);
  if (!animations) return out;
  for (const Animation& a : *animations) {
    const KeyframesBlock* block = document->GetStyleSheet().FindKeyframes(a.name);
    if (!block || a.paused) continue;
    for (const Keyframe& frame : block->frames) {
      for (const Declaration& d : frame.declarations) {
        if (!IsAnimatable(d.id)) continue;
        auto track = std::find_if(out.begin(), out.end(), [&](const Track& t) { return t.id == d.id; });
        if (track == out.end()) {
          Track t;
          t.id = d.id;
          t.keyframes = true;
          t.start = now + a.delay;
          t.duration = a.duration;
          t.tween = ParseTween(a.tween).value_or(Tween{Tween::Kind::Linear, Tween::Direction::In});
          t.iterations = a.iterations;
          t.alternate = a.alternate;
          t.base = element.GetComputedStyle().Get(d.id);
          out.push_back(std::move(t));
          track = out.end() - 1;
        }
        for (float offset : frame.offsets) track->frames.emplace_back(offset, Resolve(d.value, element));
      }
    }
  }
  for (Track& t : out) {
    std::stable_sort(t.frames.begin(), t.frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return out;
}

bool Transitions(const std::vector<Transition>& list, P id, Transition& out) {
  const std::string_view name = GetPropertyInfo(id).name;
  bool found = false;
  for (const Transition& t : list) {
    if (t.property == "all" || t.property == name) {
      out = t;  // the last one naming the property wins
      found = true;
    }
  }
  return found;
}

}  // namespace

bool IsAnimatable(PropertyId id) { return std::find(std::begin(kAnimatable), std::end(kAnimatable), id) != std::end(kAnimatable); }

PropertyValue Interpolate(const PropertyValue& a, const PropertyValue& b, float f) {
  if (a.kind == ValueKind::Length && b.kind == ValueKind::Length && a.length.unit == b.length.unit) {
    return PropertyValue::FromLength(Lerp(a.length.value, b.length.value, f), a.length.unit);
  }
  if (a.kind == ValueKind::Colour && b.kind == ValueKind::Colour) {
    return PropertyValue::FromColour({LerpChannel(a.colour.r, b.colour.r, f), LerpChannel(a.colour.g, b.colour.g, f),
                                      LerpChannel(a.colour.b, b.colour.b, f), LerpChannel(a.colour.a, b.colour.a, f)});
  }
  if (a.kind == ValueKind::Transform || b.kind == ValueKind::Transform) {
    if (std::optional<PropertyValue> t = InterpolateTransform(a, b, f)) return *t;
  }
  return f < 1 ? a : b;
}

void AnimationSystem::OnStyleChanged(Element& element, const ComputedStyle& previous, bool first) {
  const ComputedStyle& fresh = element.GetComputedStyle();
  ElementAnimations* state = StateOf(element);
  const PropertyValue& animation = fresh.Get(P::Animation);
  const std::string animationText = animation.kind == ValueKind::Text ? animation.Text() : std::string();
  if (!state && animationText.empty() && fresh.Get(P::Transition).kind != ValueKind::Text) return;
  if (!state) {
    auto made = std::make_unique<ElementAnimations>();
    state = made.get();
    element.SetExtension(std::move(made));
  }
  const bool hadTracks = !state->tracks.empty();

  // Keyframe tracks restart when the animation property changes, and follow the cascade's
  // value otherwise.
  if (animationText != state->animationText) {
    std::erase_if(state->tracks, [](const Track& t) { return t.keyframes; });
    for (Track& t : KeyframeTracks(element, animationText, now_)) state->tracks.push_back(std::move(t));
    state->animationText = animationText;
  } else {
    for (Track& t : state->tracks) {
      if (t.keyframes) t.base = fresh.Get(t.id);
    }
  }

  std::vector<Transition> transitions;
  if (fresh.Get(P::Transition).kind == ValueKind::Text) {
    transitions = ParseTransitions(fresh.Get(P::Transition).Text()).value_or(std::vector<Transition>{});
  }
  for (P id : kAnimatable) {
    auto existing = std::find_if(state->tracks.begin(), state->tracks.end(), [&](const Track& t) { return t.id == id; });
    if (existing != state->tracks.end() && existing->keyframes) continue;  // keyframes win
    const PropertyValue& target = fresh.Get(id);
    if (existing != state->tracks.end() && existing->to == target) continue;  // still heading there
    // What shows now (the old style, with any animated value) is where a new transition starts.
    const PropertyValue shown = existing != state->tracks.end() || !first ? previous.Get(id) : target;
    if (existing != state->tracks.end()) state->tracks.erase(existing);
    Transition t;
    if (first || shown == target || !Transitions(transitions, id, t) || t.duration <= 0) continue;
    Track track;
    track.id = id;
    track.start = now_ + t.delay;
    track.duration = t.duration;
    track.tween = ParseTween(t.tween).value_or(Tween{Tween::Kind::Linear, Tween::Direction::In});
    track.from = shown;
    track.to = target;
    track.base = target;
    state->tracks.push_back(std::move(track));
  }

  for (const Track& t : state->tracks) {
    bool ended = false;
    element.MutableStyle().Set(t.id, ValueAt(t, now_, ended));
  }
  if (hadTracks || !state->tracks.empty()) changed_ = true;
  if (!hadTracks && !state->tracks.empty()) elements_.push_back(&element);
}

void AnimationSystem::Advance() {
  if (!changed_ && (now_ == advancedAt_ || now_ < quietUntil_)) return;
  changed_ = false;
  advancedAt_ = now_;
  hidden_.clear();
  double firstStart = std::numeric_limits<double>::infinity();
  bool running = false;
  std::size_t kept = 0;
  for (Element* element : elements_) {
    ElementAnimations* state = StateOf(*element);
    if (!state) continue;
    if (!Displayed(*element)) {
      // Not drawn: its values wait until it shows again (AfterRestyle, or the next Advance).
      hidden_.push_back(element);
      elements_[kept++] = element;
      continue;
    }
    AdvanceElement(*element, *state, now_, running, firstStart);
    if (!state->tracks.empty()) elements_[kept++] = element;
  }
  elements_.resize(kept);
  // Every track waiting for its start: the values hold until the first one begins. Hidden
  // elements do not hold the pace, but a restyle that shows one sets changed_ or AfterRestyle
  // catches it up.
  quietUntil_ = running ? -std::numeric_limits<double>::infinity() : firstStart;
}

void AnimationSystem::AfterRestyle() {
  if (hidden_.empty()) return;
  bool running = false;
  double firstStart = std::numeric_limits<double>::infinity();
  std::erase_if(hidden_, [&](Element* element) {
    ElementAnimations* state = StateOf(*element);
    if (!state || !Displayed(*element)) return false;
    AdvanceElement(*element, *state, now_, running, firstStart);
    return true;
  });
  if (running) quietUntil_ = -std::numeric_limits<double>::infinity();
  quietUntil_ = std::min(quietUntil_, firstStart);
  // Tracks that ended stay listed until the next Advance drops the element.
}

double AnimationSystem::NextUpdateDelay(double now) const {
  double next = std::numeric_limits<double>::infinity();
  for (const Element* element : elements_) {
    const ElementAnimations* state = StateOf(*element);
    if (!state || !Displayed(*element)) continue;  // nothing of it is drawn
    for (const Track& t : state->tracks) {
      if (t.start <= now) return 0;
      next = std::min(next, t.start - now);
    }
  }
  return std::isinf(next) ? -1 : next;
}

void AnimationSystem::Rediscover(const std::vector<ElementDocument*>& documents) {
  elements_.clear();
  hidden_.clear();
  changed_ = true;
  std::vector<Element*> stack(documents.begin(), documents.end());
  while (!stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    if (const ElementAnimations* state = StateOf(*e); state && !state->tracks.empty()) elements_.push_back(e);
    for (int i = 0; i < e->GetNumChildren(); ++i) stack.push_back(e->GetChild(i));
  }
}

}  // namespace qlm::rml
