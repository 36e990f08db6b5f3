// An element of a document: tag, id, classes, attributes, children, its computed style and
// its laid-out box. Changes mark what has to be redone; the document's Update does it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rml/dom/box.h"
#include "rml/dom/event.h"
#include "rml/layout/layout_memo.h"
#include "rml/style/computed_style.h"
#include "rml/style/selector.h"
#include "rml/style/style_sheet.h"

namespace qlm::rml {

class ElementDocument;
struct MarkupNode;

// State another stage keeps on an element (animations); owned by the element so that it goes
// away with it.
struct ElementExtension {
  virtual ~ElementExtension() = default;
};

class Element : public SelectorSubject {
 public:
  explicit Element(std::string tag);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const std::string& GetTagName() const { return tag_; }
  const std::string& GetId() const { return id_; }
  void SetId(std::string_view id);
  Element* GetParentNode() const { return parent_; }
  ElementDocument* GetOwnerDocument() const;
  int GetNumChildren() const { return static_cast<int>(children_.size()); }
  // Inline: every walk over the tree (style, layout, paint order) asks for each child.
  Element* GetChild(int index) const {
    return index >= 0 && index < GetNumChildren() ? children_[static_cast<std::size_t>(index)].get() : nullptr;
  }

  // A text run is an element with the tag "#text" and no children.
  bool IsText() const { return isText_; }
  const std::string& GetText() const { return text_; }
  void SetText(std::string text);

  std::string GetAttribute(std::string_view name, std::string_view defaultValue = {}) const;
  const std::string* FindAttribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const { return FindAttribute(name) != nullptr; }
  // "id", "class" and "style" update the id, the classes and the inline style as well.
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& GetAttributes() const { return attributes_; }

  void SetClass(std::string_view name, bool on);
  bool IsClassSet(std::string_view name) const;
  const std::vector<std::string>& GetClasses() const { return classes_; }
  std::string GetClassNames() const;
  void SetClassNames(std::string_view names);

  void SetPseudoClass(PseudoClass pseudo, bool on);
  bool IsPseudoClassSet(PseudoClass pseudo) const { return (pseudo_ & pseudo) != 0; }

  // Parses the fragment and replaces the children with it; only this subtree is restyled.
  void SetInnerRML(std::string_view rml);
  std::string GetInnerRML() const;

  // An inline declaration, as the style attribute would give; false (and logged) when the
  // property or value is not understood.
  bool SetProperty(std::string_view name, std::string_view value);
  void RemoveProperty(std::string_view name);
  const std::vector<Declaration>& GetInlineDeclarations() const { return inline_; }
  // A text run has no style of its own: it shows with its parent's.
  const ComputedStyle& GetComputedStyle() const { return isText_ && parent_ ? *parent_->style_ : *style_; }

  const Box& GetBox() const { return box_; }
  float GetScrollHeight() const { return scrollHeight_; }
  float GetScrollTop() const { return scrollTop_; }
  void SetScrollTop(float top);
  const std::vector<TextFragment>& GetTextFragments() const { return fragments_; }

  void AddEventListener(const std::string& type, EventListener* listener, bool capture = false);
  void RemoveEventListener(const std::string& type, EventListener* listener, bool capture = false);
  struct ListenerEntry {
    std::string type;
    EventListener* listener;
    bool capture;
  };
  const std::vector<ListenerEntry>& GetEventListeners() const { return listeners_; }

  Element* GetElementById(std::string_view id);
  // The first element of this subtree (this one excluded) matching the selector, in document
  // order; null for no match or a selector that does not parse.
  Element* QuerySelector(std::string_view selector);
  void QuerySelectorAll(std::vector<Element*>& out, std::string_view selector);

  // Tree building, for the document loader and SetInnerRML.
  Element* AppendChild(std::unique_ptr<Element> child);
  void RemoveAllChildren();
  void BuildChildren(const MarkupNode& node);

  // SelectorSubject
  const std::string& SelectorTag() const override { return tag_; }
  const std::string& SelectorId() const override { return id_; }
  const std::vector<std::string>& SelectorClasses() const override { return classes_; }
  std::uint64_t SelectorClassMask() const override { return classMask_; }
  std::uint64_t AncestorBits() const { return ancestorBits_ | PseudoBits(pseudo_); }
  bool SelectorHasAttribute(std::string_view name, const std::string** value) const override;
  std::uint8_t SelectorPseudo() const override { return pseudo_; }
  const SelectorSubject* SelectorParent() const override { return parent_; }

  // Engine-internal state shared by the style and layout passes.
  struct Dirty {
    bool style = false;        // this element's own style must be recomputed
    bool subtreeStyle = false;  // and all of its descendants
    bool childStyle = false;    // some descendant has style or subtreeStyle set
  };
  Dirty& DirtyFlags() { return dirty_; }
  // What this element's style was last computed from; an unchanged memo means an unchanged
  // style, so restyling can skip the computation.
  // The matched rules a style was computed from. Most elements match a handful, kept in place
  // so that a first style costs no allocation; longer lists go to the heap.
  class RuleList {
   public:
    void Assign(const std::vector<const StyleRule*>& rules) {
      size_ = rules.size();
      if (size_ <= kInline) {
        std::copy(rules.begin(), rules.end(), inline_.begin());
        heap_.clear();
      } else {
        heap_ = rules;
      }
    }
    bool Equals(const std::vector<const StyleRule*>& rules) const {
      if (rules.size() != size_) return false;
      return size_ <= kInline ? std::equal(rules.begin(), rules.end(), inline_.begin()) : heap_ == rules;
    }

   private:
    static constexpr std::size_t kInline = 8;
    std::array<const StyleRule*, kInline> inline_{};
    std::size_t size_ = 0;
    std::vector<const StyleRule*> heap_;
  };
  struct StyleMemo {
    RuleList rules;
    std::uint64_t parentVersion = 0;
    std::uint64_t inlineVersion = 0;
    std::uint64_t generation = 0;
    bool valid = false;
  };
  StyleMemo& Memo() { return memo_; }
  std::uint64_t StyleVersion() const { return styleVersion_; }
  void BumpStyleVersion() { ++styleVersion_; }
  std::uint64_t InlineVersion() const { return inlineVersion_; }
  ComputedStyle& MutableStyle() { return *style_; }
  // Exchanges the style for another in constant time (a style holds every property).
  void SwapStyle(std::unique_ptr<ComputedStyle>& other) { style_.swap(other); }
  Box& MutableBox() { return box_; }
  std::vector<TextFragment>& MutableTextFragments() { return fragments_; }
  void SetScrollHeight(float height) { scrollHeight_ = height; }
  // Layout clamps the scroll position to the content it found, which is no new change.
  void KeepScrollTop(float top) { scrollTop_ = top; }
  layout::LayoutMemo& LayoutState() { return layoutMemo_; }
  // This element must be laid out again, and so must every ancestor, since their boxes may
  // depend on it; the document hears that layout is due.
  void MarkLayoutDirty();
  ElementExtension* GetExtension() const { return extension_.get(); }
  void SetExtension(std::unique_ptr<ElementExtension> extension) { extension_ = std::move(extension); }
  // The paint stage's cache (display list, textures in use); goes with the element.
  ElementExtension* GetPaintCache() const { return paintCache_.get(); }
  void SetPaintCache(std::unique_ptr<ElementExtension> cache) { paintCache_ = std::move(cache); }
  // For a value changed outside the cascade (an animated colour): the children inherit anew.
  void MarkChildrenStyleDirty();

 protected:
  // Marks this element (and with subtree, its descendants) for restyling and tells the
  // document.
  void MarkStyleDirty(bool subtree);
  virtual void OnDirty(ChangeCost) {}
  virtual void OnLayoutDirty() {}
  // parent lost all of its children (they are gone by now).
  virtual void OnChildrenRemoved(const Element& /*parent*/) {}
  // An element joined the tree below this root, or one of its elements changed its id.
  virtual void OnTreeChanged() {}

 private:
  friend class ElementDocument;
  void ApplyStyleAttribute(std::string_view text);
  void TellRootTreeChanged();
  void AppendInnerRML(std::string& out) const;

  std::string tag_;
  bool isText_;
  std::string id_;
  std::string text_;
  std::vector<std::string> classes_;
  std::uint64_t classMask_ = 0;
  std::uint64_t ancestorBits_ = 0;  // ElementBits of this element (PseudoBits are added as asked)
  void UpdateClassMask();
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<Declaration> inline_;
  std::vector<std::unique_ptr<Element>> children_;
  Element* parent_ = nullptr;
  std::uint8_t pseudo_ = 0;
  Dirty dirty_;
  StyleMemo memo_;
  std::uint64_t styleVersion_ = 0;
  std::uint64_t inlineVersion_ = 0;  // bumped whenever the inline declarations change
  std::unique_ptr<ComputedStyle> style_ = std::make_unique<ComputedStyle>();
  Box box_;
  std::vector<TextFragment> fragments_;
  float scrollHeight_ = 0;
  float scrollTop_ = 0;
  layout::LayoutMemo layoutMemo_;
  std::vector<ListenerEntry> listeners_;
  std::unique_ptr<ElementExtension> extension_;
  std::unique_ptr<ElementExtension> paintCache_;
};

}  // namespace qlm::rml
