// A context: a viewport of given dimensions and density-independent pixel ratio holding the
// loaded documents. Update brings styles and layout up to date, doing only what changes
// require.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rml/animation/animation_system.h"
#include "rml/dom/element_document.h"
#include "rml/file_interface.h"
#include "rml/font/font_provider.h"
#include "rml/paint/paint_api.h"
#include "rml/render/render_interface.h"

namespace qlm::rml {

class Context {
 public:
  Context(std::string name, int width, int height);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::string& GetName() const { return name_; }

  void SetDimensions(int width, int height);
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  void SetDensityIndependentPixelRatio(float ratio);
  float GetDensityIndependentPixelRatio() const { return dpRatio_; }

  // Reads the document through the file interface (the context's own, else the global one).
  // Linked style sheets are found relative to the document. Null when the file cannot be read.
  ElementDocument* LoadDocument(const std::string& path);
  ElementDocument* LoadDocumentFromMemory(std::string_view rml, const std::string& sourceUrl = "[memory]");
  void UnloadDocument(ElementDocument* document);
  int GetNumDocuments() const { return static_cast<int>(documents_.size()); }
  ElementDocument* GetDocument(int index) const;

  // Restyles what was marked dirty, advances animations to the time source's present and lays
  // out the documents that need it.
  bool Update();

  // Draws the visible documents through the render interface (the context's own, else the
  // global one). Call after Update.
  void Render();
  void SetRenderInterface(RenderInterface* renderer) { renderer_ = renderer; }
  // Drawing only what changed, for a renderer that keeps the picture in layers (frame buffers
  // it composites): where each layer now differs from what the previous CollectChanges saw
  // (everything when `all`, or when the size changed). Draw each region of a layer with
  // RenderRegion, the renderer confining the drawing to it; while there is a moving run,
  // RenderMoving draws it between the two layers; then call FinishRender.
  const PaintChanges& CollectChanges(bool all);
  void RenderRegion(const PaintRegion& region, int layer);
  void RenderMoving();
  void FinishRender();
  // Whether a Render now would draw anything other than the last one did: something was
  // restyled, laid out, animated, shown, hidden or unloaded since. Call after Update.
  bool NeedsRender() const;
  // What painting has done so far: lists built, vertices, draw calls, textures held.
  PaintStats GetPaintStats() const;

  // Seconds on any fixed origin; the context reads it once per Update. The default is a
  // monotonic clock; tests set their own to step time exactly.
  using TimeSource = std::function<double()>;
  void SetTimeSource(TimeSource source);
  double Now() const { return clock_(); }

  // How long the caller may wait before the next Update changes anything: 0 while something
  // animates (or a change is waiting for Update), the seconds until a delayed animation starts,
  // or a negative value when no update is needed until new input.
  double GetNextUpdateDelay() const;

  // Mouse input, in context pixels. Each returns true when the mouse is over an element of a
  // visible document. Move sends mousemove to the element under the mouse and moves :hover;
  // a button down sends mousedown (button 0 also sets :active up the chain and moves the
  // focus), its release mouseup, and click when the primary button (0) went down and up on the
  // same element; hover, :active and the press survive removals of other elements; the wheel
  // sends mousescroll and scrolls the nearest scrollable element by delta lines (positive is
  // down).
  bool ProcessMouseMove(int x, int y);
  bool ProcessMouseButtonDown(int button);
  bool ProcessMouseButtonUp(int button);
  bool ProcessMouseWheel(float delta);
  static constexpr float kScrollLinePixels = 20;

  // Keyboard input: "keydown", "keyup" and "textinput" go to the focused element, or to the
  // front visible document while nothing is focused; true when an element received it. Unless
  // a listener prevents it, a key down of Tab moves the focus to the next focusable element
  // (Shift+Tab to the previous one), and Enter or Space on a focused element clicks it.
  bool ProcessKeyDown(int keyIdentifier, int keyModifiers);
  bool ProcessKeyUp(int keyIdentifier, int keyModifiers);
  bool ProcessTextInput(const std::string& text);
  Element* GetHoverElement() { CheckElements(); return hover_; }

  // Focus: the element that takes the keys and matches :focus. Focusable are the elements with
  // a tabindex attribute or styled tab-index: auto, and the controls (button, input, select,
  // textarea, a with href), when they are shown; tabindex="-1" is focusable but left out of the Tab order, which takes positive
  // tabindex values first, ascending, then the rest in document order. A primary press focuses
  // the nearest focusable element under the pointer, or none. Focus sends "blur" to the element
  // that had it and "focus" to the new one; null removes the focus. False when the element
  // cannot take it.
  bool Focus(Element* element);
  Element* GetFocusElement() { CheckElements(); return focus_; }
  // Moves the focus as Tab does (backwards as Shift+Tab), among the focusable elements inside
  // within (the front visible document when null), wrapping around at the ends. False when
  // there is nothing to focus.
  bool MoveFocus(bool backwards, Element* within = nullptr);
  static bool IsFocusable(const Element& element);

  // Replace the file interface or the fonts for this context (tests); null restores the
  // global ones.
  void SetFileInterface(FileInterface* files) { files_ = files; }
  void SetFontProvider(FontProvider* fonts) { fonts_ = fonts; }
  FontProvider& Fonts();

 private:
  FileInterface* Files() const;
  Element* HitAt(float x, float y) const;
  void SetChainState(std::vector<Element*>& chain, Element* target, PseudoClass pseudo);
  bool SendMouseEvent(const char* type, Element* target, int button, float wheel);
  // Lets go of element pointers when elements may have left the tree: when the documents
  // count removals, or whatever they count when a whole document went (documentLeft).
  void CheckElements(bool documentLeft = false);
  // True while a visible document's paint order is gone (elements left since the last layout).
  bool HitStale() const;
  void UpdateHover();
  void SetFocus(Element* element);
  static Element* FocusableFrom(Element* element);

  std::string name_;
  int width_, height_;
  float dpRatio_ = 1;
  bool dimensionsChanged_ = true;
  bool renderWanted_ = true;  // a change no document records (a document unloaded)
  FileInterface* files_ = nullptr;
  FontProvider* fonts_ = nullptr;
  RenderInterface* renderer_ = nullptr;
  TimeSource clock_;
  // Outlives the documents, whose elements keep the painter's caches.
  std::unique_ptr<paint::Painter, paint::PainterDeleter> painter_;
  std::vector<ElementDocument*> paintDocuments_;
  // Declared before the documents so that it outlives their elements.
  AnimationSystem animations_;
  std::vector<std::unique_ptr<ElementDocument>> documents_;
  std::uint64_t removalsSeen_ = 0;
  float mouseX_ = -1, mouseY_ = -1;
  Element* hover_ = nullptr;
  Element* pressed_ = nullptr;  // where the last button went down
  int pressedButton_ = -1;
  Element* focus_ = nullptr;
  // Each state's element with its ancestors, so that removals can tell whether it left.
  std::vector<Element*> hoverChain_, activeChain_, pressedChain_, focusChain_;
};

}  // namespace qlm::rml
