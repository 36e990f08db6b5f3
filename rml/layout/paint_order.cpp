// Paint order by stacking contexts: a context paints itself, then its children with negative
// z-index, then its in-flow descendants in tree order, then positioned descendants with
// z-index auto or 0 in tree order, then positive z-index children, each group by z-index and
// tree order.
#include <algorithm>

#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

namespace {

using P = PropertyId;

bool FormsContext(const Element& e) {
  const ComputedStyle& s = e.GetComputedStyle();
  if (IsPositioned(s) && !s.IsAuto(P::ZIndex)) return true;
  return s.NumberOf(P::Opacity, 1) < 1 || !s.Get(P::Transform).Is(Keyword::None);
}

float ZOf(const Element& e) {
  const ComputedStyle& s = e.GetComputedStyle();
  return IsPositioned(s) ? s.NumberOf(P::ZIndex, 0) : 0;
}

struct Layer {
  Element* element;
  bool context;  // a stacking context, else a positioned box with z-index auto
  float z;
};

void PaintContext(Element& context, std::vector<Element*>& out);

// One walk over a context's descendants that does two things: with flow set, it appends the
// in-flow descendants in tree order (stopping at positioned boxes and contexts); and it gathers
// the context's layers: child contexts, and positioned boxes whose descendants stay in this
// context. Below a positioned box only the layers are gathered; its flow is painted with it.
void Walk(Element& parent, bool flow, std::vector<Element*>& out, std::vector<Layer>& layers) {
  for (int i = 0; i < parent.GetNumChildren(); ++i) {
    Element& child = *parent.GetChild(i);
    if (!child.GetBox().generated) continue;
    if (child.IsText()) {
      if (flow) out.push_back(&child);
      continue;
    }
    if (FormsContext(child)) {
      layers.push_back({&child, true, ZOf(child)});
      continue;
    }
    const bool positioned = IsPositioned(child.GetComputedStyle());
    if (positioned) {
      layers.push_back({&child, false, 0});
    } else if (flow) {
      out.push_back(&child);
    }
    Walk(child, flow && !positioned, out, layers);
  }
}

// In-flow descendants in tree order, stopping at positioned boxes and contexts.
void PaintFlow(Element& parent, std::vector<Element*>& out) {
  for (int i = 0; i < parent.GetNumChildren(); ++i) {
    Element& child = *parent.GetChild(i);
    if (!child.GetBox().generated) continue;
    if (!child.IsText() && (FormsContext(child) || IsPositioned(child.GetComputedStyle()))) continue;
    out.push_back(&child);
    PaintFlow(child, out);
  }
}

void PaintContext(Element& context, std::vector<Element*>& out) {
  out.push_back(&context);
  // The flow goes straight into out; layers with a negative z-index, which paint before it,
  // are put in front of it afterwards.
  const std::size_t flowStart = out.size();
  std::vector<Layer> layers;
  Walk(context, true, out, layers);
  if (layers.empty()) return;
  std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
  auto paint = [&](const Layer& layer, std::vector<Element*>& into) {
    if (layer.context) {
      PaintContext(*layer.element, into);
    } else {
      into.push_back(layer.element);
      PaintFlow(*layer.element, into);
    }
  };
  std::size_t i = 0;
  if (layers[0].z < 0) {
    std::vector<Element*> below;
    for (; i < layers.size() && layers[i].z < 0; ++i) paint(layers[i], below);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(flowStart), below.begin(), below.end());
  }
  for (; i < layers.size(); ++i) paint(layers[i], out);
}

}  // namespace

void BuildPaintOrder(Element& root, std::vector<Element*>& out) {
  if (root.GetBox().generated) PaintContext(root, out);
}

}  // namespace qlm::rml::layout
