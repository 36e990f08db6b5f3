// The root of a loaded document: the body element, with the document's style sheet, title and
// source, and the passes that bring style and layout up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rml/dom/element.h"
#include "rml/style/style_sheet.h"

namespace qlm::rml {

// Told after an element's style was recomputed into a different one; previous is the style it
// had (with any animated values), first is true for the element's first style.
class StyleObserver {
 public:
  virtual ~StyleObserver() = default;
  virtual void OnStyleChanged(Element& element, const ComputedStyle& previous, bool first) = 0;
};

class ElementDocument : public Element {
 public:
  ElementDocument();

  void Show() {
    visible_ = true;
    paintDirty_ = true;
  }
  void Hide() {
    visible_ = false;
    paintDirty_ = true;
  }
  bool IsVisible() const { return visible_; }

  const std::string& GetTitle() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& GetSourceURL() const { return source_; }
  void SetSourceURL(std::string source) { source_ = std::move(source); }

  const StyleSheet& GetStyleSheet() const { return sheet_; }
  // Replaces the sheet and restyles everything.
  void SetStyleSheet(StyleSheet sheet);

  float GetDpRatio() const { return dpRatio_; }
  void SetDpRatio(float ratio);

  // Recomputes the styles of the elements marked dirty. Returns the largest change cost met;
  // an element whose layout changes is marked for layout, which sets NeedsLayout.
  ChangeCost UpdateStyle();
  bool NeedsStyle() const { return styleDirty_; }
  // Some element was marked for layout, or the whole document was.
  bool NeedsLayout() const { return layoutPending_ || fullLayout_; }
  // The whole document is laid out again, for changes that cannot name an element.
  void RequestLayout() { fullLayout_ = true; }
  bool NeedsFullLayout() const { return fullLayout_; }
  void LayoutDone() { layoutPending_ = fullLayout_ = false; }
  // What layout remembers on the elements belongs to one generation; a new one forgets it all.
  std::uint64_t LayoutGeneration() const { return layoutGeneration_; }
  void NewLayoutGeneration() { ++layoutGeneration_; }
  bool NeedsPaint() const { return paintDirty_; }
  void PaintDone() { paintDirty_ = false; }
  void RequestPaint() { paintDirty_ = true; }

  void SetStyleObserver(StyleObserver* observer) { observer_ = observer; }
  // Views look up the same few ids every frame; the answers, misses included, are kept until
  // an element joins or leaves the tree or an id changes.
  Element* GetElementById(std::string_view id);
  // Bumped whenever elements leave the tree, so that holders of element pointers know to let go.
  std::uint64_t RemovalCount() const { return removals_; }
  // The elements whose children left the tree since the last call, so that a holder of an
  // element pointer can tell whether its element was among them; all is set instead when more
  // removals came than are remembered (a document nobody asks keeps no growing list).
  struct Removals {
    std::vector<const Element*> parents;
    bool all = false;
  };
  Removals TakeRemovals();

  // Elements with a box, in the order they are painted (filled by layout).
  std::vector<Element*>& PaintOrder() { return paintOrder_; }
  const std::vector<Element*>& PaintOrder() const { return paintOrder_; }
  // The paint order is stale: elements left the tree, a box appeared or went away, or a
  // property that orders the stacking changed.
  bool PaintOrderDirty() const { return paintOrderDirty_; }
  void MarkPaintOrderDirty() { paintOrderDirty_ = true; }
  void PaintOrderBuilt() { paintOrderDirty_ = false; }

  // How many times each pass ran; lets tests see that nothing was redone needlessly.
  std::uint64_t StyleCount() const { return styleCount_; }
  std::uint64_t LayoutCount() const { return layoutCount_; }
  void CountLayout() { ++layoutCount_; }

 protected:
  void OnDirty(ChangeCost cost) override;
  void OnLayoutDirty() override {
    layoutPending_ = true;
    paintDirty_ = true;
  }
  void OnTreeChanged() override { idsKnown_.clear(); }
  void OnChildrenRemoved(const Element& parent) override {
    idsKnown_.clear();
    ++removals_;
    if (removed_.parents.size() < kRemovalsKept) {
      removed_.parents.push_back(&parent);
    } else {
      removed_.all = true;
    }
    // Until the next update builds it again, an empty order rather than one naming elements
    // that are gone.
    paintOrder_.clear();
    paintOrderDirty_ = true;
  }

 private:
  void Restyle(Element& element, const ComputedStyle* parent, std::uint64_t ancestors, bool force, ChangeCost& cost);
  void RestyleElement(Element& element, const ComputedStyle* parent, std::uint64_t ancestors, ChangeCost& cost,
                      bool& forceChildren);

  bool visible_ = false;
  std::string title_;
  std::string source_;
  StyleSheet sheet_;
  float dpRatio_ = 1;
  bool styleDirty_ = true;
  bool layoutPending_ = false;
  bool fullLayout_ = true;
  std::uint64_t layoutGeneration_ = 1;
  bool paintDirty_ = true;
  std::vector<Element*> paintOrder_;
  bool paintOrderDirty_ = true;
  std::vector<const StyleRule*> matchScratch_;
  std::unique_ptr<ComputedStyle> scratchStyle_ = std::make_unique<ComputedStyle>();
  std::uint64_t generation_ = 1;  // bumped when the sheet or the dp ratio changes every style
  std::uint64_t styleCount_ = 0;
  std::uint64_t layoutCount_ = 0;
  std::uint64_t removals_ = 0;
  static constexpr std::size_t kRemovalsKept = 256;
  Removals removed_;
  StyleObserver* observer_ = nullptr;
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_map<std::string, Element*, IdHash, std::equal_to<>> idsKnown_;
};

}  // namespace qlm::rml
