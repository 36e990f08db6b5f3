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

// Gathers the context's layers: child contexts, and positioned boxes whose descendants stay in
// this context.
void CollectLayers(Element& parent, std::vector<Layer>& layers) {
  for (int i = 0; i < parent.GetNumChildren(); ++i) {
    Element& child = *parent.GetChild(i);
    if (!child.GetBox().generated) continue;
    if (child.IsText()) continue;
    if (FormsContext(child)) {
      layers.push_back({&child, true, ZOf(child)});
      continue;
    }
    if (IsPositioned(child.GetComputedStyle())) layers.push_back({&child, false, 0});
    CollectLayers(child, layers);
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
  std::vector<Layer> layers;
  CollectLayers(context, layers);
  std::stable_sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
  auto paint = [&](const Layer& layer) {
    if (layer.context) {
      PaintContext(*layer.element, out);
    } else {
      out.push_back(layer.element);
      PaintFlow(*layer.element, out);
    }
  };
  std::size_t i = 0;
  for (; i < layers.size() && layers[i].z < 0; ++i) paint(layers[i]);
  PaintFlow(context, out);
  for (; i < layers.size(); ++i) paint(layers[i]);
}

}  // namespace

void BuildPaintOrder(Element& root, std::vector<Element*>& out) {
  if (root.GetBox().generated) PaintContext(root, out);
}

}  // namespace qlm::rml::layout
