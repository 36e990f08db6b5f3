#include "rml/api/context.h"

#include <algorithm>
#include <chrono>

#include "rml/api/core.h"
#include "rml/css_text.h"
#include "rml/events/event_dispatch.h"
#include "rml/layout/layout_engine.h"
#include "rml/log.h"
#include "rml/markup/markup_parser.h"
#include "rml/style/style_sheet.h"

namespace qlm::rml {

namespace {

std::string TextOf(const MarkupNode& node) {
  std::string out;
  for (const MarkupNode& child : node.children) {
    if (child.IsText()) out += child.text;
  }
  return out;
}

// The style sheets of the head, in document order: linked sheets and inline <style> blocks.
StyleSheet LoadHeadSheets(const MarkupNode& head, const std::string& source, FileInterface* files) {
  StyleSheet sheet;
  for (const MarkupNode& child : head.children) {
    if (child.tag == "style") {
      sheet.Append(ParseStyleSheet(TextOf(child), source + " <style>"));
      continue;
    }
    if (child.tag != "link") continue;
    const std::string* type = child.Attribute("type");
    const std::string* rel = child.Attribute("rel");
    const std::string* href = child.Attribute("href");
    const bool rcss = (type && Lower(*type) == "text/rcss") || (rel && Lower(*rel) == "stylesheet");
    if (!rcss || !href || href->empty()) continue;
    const std::string path = ResolveRelativePath(source, *href);
    std::string text;
    if (!files || !files->LoadFile(path, text)) {
      Log(LogLevel::Warning, "style sheet " + path + " of " + source + ": cannot be read");
      continue;
    }
    sheet.Append(ParseStyleSheet(text, path));
  }
  return sheet;
}

}  // namespace

Context::Context(std::string name, int width, int height)
    : name_(std::move(name)), width_(std::max(0, width)), height_(std::max(0, height)) {
  SetTimeSource(nullptr);
}

void Context::SetTimeSource(TimeSource source) {
  if (!source) {
    const auto origin = std::chrono::steady_clock::now();
    source = [origin] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(); };
  }
  clock_ = std::move(source);
}

Context::~Context() = default;

FileInterface* Context::Files() const { return files_ ? files_ : GetFileInterface(); }

FontProvider& Context::Fonts() { return fonts_ ? *fonts_ : GetFontEngine(); }

void Context::SetDimensions(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  dimensionsChanged_ = true;
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
  if (!(ratio > 0) || ratio == dpRatio_) return;
  dpRatio_ = ratio;
  for (const auto& document : documents_) document->SetDpRatio(ratio);
}

ElementDocument* Context::LoadDocument(const std::string& path) {
  FileInterface* files = Files();
  std::string text;
  if (!files || !files->LoadFile(path, text)) {
    Log(LogLevel::Error, "document " + path + ": cannot be read");
    return nullptr;
  }
  return LoadDocumentFromMemory(text, path);
}

ElementDocument* Context::LoadDocumentFromMemory(std::string_view rml, const std::string& sourceUrl) {
  const MarkupNode root = ParseRml(rml, sourceUrl);
  const MarkupNode* top = root.Find("rml");
  const MarkupNode& base = top ? *top : root;
  const MarkupNode* head = base.Find("head");
  const MarkupNode* body = base.Find("body");
  auto document = std::make_unique<ElementDocument>();
  document->SetSourceURL(sourceUrl);
  if (head) {
    if (const MarkupNode* title = head->Find("title")) document->SetTitle(TextOf(*title));
    document->SetStyleSheet(LoadHeadSheets(*head, sourceUrl, Files()));
  }
  if (body) {
    for (const auto& [key, value] : body->attributes) document->SetAttribute(key, value);
    document->BuildChildren(*body);
  } else {
    // A fragment without <body>: everything but the head is the content.
    MarkupNode content;
    for (const MarkupNode& child : base.children) {
      if (child.tag != "head") content.children.push_back(child);
    }
    document->BuildChildren(content);
  }
  document->SetDpRatio(dpRatio_);
  document->SetStyleObserver(&animations_);
  documents_.push_back(std::move(document));
  return documents_.back().get();
}

void Context::UnloadDocument(ElementDocument* document) {
  // The states held in other documents stay; those in this one go with it.
  for (std::vector<Element*>* chain : {&hoverChain_, &activeChain_, &pressedChain_, &focusChain_}) {
    if (!chain->empty() && chain->back() == document) chain->clear();
  }
  hover_ = hoverChain_.empty() ? nullptr : hoverChain_.front();
  if (!pressedChain_.empty() && pressedChain_.front() != pressed_) pressedChain_.clear();
  pressed_ = pressedChain_.empty() ? nullptr : pressedChain_.front();
  focus_ = focusChain_.empty() ? nullptr : focusChain_.front();
  std::erase_if(documents_, [&](const auto& d) { return d.get() == document; });
  renderWanted_ = true;
  // The removals it counted went with it, so the remaining counts may well match the last
  // ones seen: the animations are found again all the same.
  CheckElements(true);
}

ElementDocument* Context::GetDocument(int index) const {
  if (index < 0 || index >= GetNumDocuments()) return nullptr;
  return documents_[static_cast<std::size_t>(index)].get();
}

bool Context::Update() {
  CheckElements();
  // Animated values first, so that a transition started by this restyle begins where the
  // value shows now; animated inherited values restyle the children with the rest.
  animations_.SetTime(clock_());
  animations_.Advance();
  for (const auto& document : documents_) {
    // What changes style, boxes or their order changes the picture.
    if (document->NeedsStyle() || document->NeedsLayout() || document->PaintOrderDirty() || dimensionsChanged_) {
      document->RequestPaint();
    }
    document->UpdateStyle();
  }
  // An element the restyle has just shown takes its animated value before it is laid out.
  animations_.AfterRestyle();
  for (const auto& document : documents_) {
    const float width = static_cast<float>(width_), height = static_cast<float>(height_);
    if (dimensionsChanged_) {
      LayoutDocument(*document, width, height, Fonts());
    } else if (document->NeedsLayout()) {
      // Only what changed is laid out again.
      UpdateLayout(*document, width, height, Fonts());
    } else if (document->PaintOrderDirty()) {
      UpdatePaintOrder(*document);  // a stacking change that moved no box
    }
  }
  dimensionsChanged_ = false;
  return true;
}

}  // namespace qlm::rml

namespace qlm::rml {

bool Context::NeedsRender() const {
  if (renderWanted_) return true;
  for (const auto& document : documents_) {
    if (document->NeedsPaint()) return true;
  }
  return false;
}

double Context::GetNextUpdateDelay() const {
  for (const auto& document : documents_) {
    if (document->NeedsStyle() || document->NeedsLayout() || dimensionsChanged_) return 0;
  }
  return animations_.NextUpdateDelay(clock_());
}

namespace {

// Cuts the chain (an element first, its ancestors after it) below the nearest of its elements
// that lost its children: what was below it has left the tree. True when the whole chain stays.
bool TrimChain(std::vector<Element*>& chain, const std::vector<const Element*>& removedParents) {
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (std::find(removedParents.begin(), removedParents.end(), chain[i]) != removedParents.end()) {
      chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  }
  return true;
}

}  // namespace

void Context::CheckElements(bool documentLeft) {
  std::uint64_t removals = 0;
  for (const auto& document : documents_) removals += document->RemovalCount();
  if (removals == removalsSeen_ && !documentLeft) return;
  removalsSeen_ = removals;
  std::vector<ElementDocument*> documents;
  std::vector<const Element*> removedParents;
  bool all = false;
  for (const auto& document : documents_) {
    documents.push_back(document.get());
    ElementDocument::Removals taken = document->TakeRemovals();
    all = all || taken.all;
    removedParents.insert(removedParents.end(), taken.parents.begin(), taken.parents.end());
  }
  animations_.Rediscover(documents);
  if (!all) {
    // Only the elements that left let go; the rest keep their state, so that a text replaced
    // elsewhere costs no hover and no click.
    TrimChain(hoverChain_, removedParents);
    TrimChain(activeChain_, removedParents);
    hover_ = hoverChain_.empty() ? nullptr : hoverChain_.front();
    if (!TrimChain(pressedChain_, removedParents)) pressedChain_.clear();
    pressed_ = pressedChain_.empty() ? nullptr : pressedChain_.front();
    if (!TrimChain(focusChain_, removedParents)) focusChain_.clear();
    focus_ = focusChain_.empty() ? nullptr : focusChain_.front();
    return;
  }
  // Too many removals to tell which elements went: every state is set again from the next input.
  hover_ = pressed_ = focus_ = nullptr;
  hoverChain_.clear();
  activeChain_.clear();
  pressedChain_.clear();
  focusChain_.clear();
  std::vector<Element*> stack(documents.begin(), documents.end());
  while (!stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    e->SetPseudoClass(kPseudoHover, false);
    e->SetPseudoClass(kPseudoActive, false);
    e->SetPseudoClass(kPseudoFocus, false);
    for (int i = 0; i < e->GetNumChildren(); ++i) stack.push_back(e->GetChild(i));
  }
}

bool Context::HitStale() const {
  for (const auto& document : documents_) {
    if (document->IsVisible() && document->PaintOrderDirty() && document->PaintOrder().empty()) return true;
  }
  return false;
}

void Context::UpdateHover() {
  // Elements left since the last layout: the paint order is gone until the next Update, and
  // nothing could be found under the pointer. The hover stays where it was until then.
  if (HitStale()) return;
  hover_ = HitAt(mouseX_, mouseY_);
  SetChainState(hoverChain_, hover_, kPseudoHover);
}

Element* Context::HitAt(float x, float y) const {
  for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
    if (!(*it)->IsVisible()) continue;
    if (Element* hit = HitTest(**it, x, y)) return hit;
  }
  return nullptr;
}

void Context::SetChainState(std::vector<Element*>& chain, Element* target, PseudoClass pseudo) {
  std::vector<Element*> next;
  for (Element* e = target; e; e = e->GetParentNode()) next.push_back(e);
  for (Element* e : chain) {
    if (std::find(next.begin(), next.end(), e) == next.end()) e->SetPseudoClass(pseudo, false);
  }
  for (Element* e : next) e->SetPseudoClass(pseudo, true);
  chain = std::move(next);
}

bool Context::SendMouseEvent(const char* type, Element* target, int button, float wheel) {
  if (!target) return false;
  Event event(type, target);
  event.mouseX = mouseX_;
  event.mouseY = mouseY_;
  event.button = button;
  event.wheelDelta = wheel;
  DispatchEvent(*target, event);
  return true;
}

bool Context::ProcessMouseMove(int x, int y) {
  CheckElements();
  mouseX_ = static_cast<float>(x);
  mouseY_ = static_cast<float>(y);
  UpdateHover();
  return SendMouseEvent("mousemove", hover_, 0, 0);
}

bool Context::ProcessMouseButtonDown(int button) {
  CheckElements();
  UpdateHover();
  pressed_ = hover_;
  pressedChain_.clear();
  for (Element* e = pressed_; e; e = e->GetParentNode()) pressedChain_.push_back(e);
  pressedButton_ = button;
  if (button == 0) {
    SetChainState(activeChain_, hover_, kPseudoActive);
    // Pressing elsewhere takes the focus away, as a browser does, unless the press lands on
    // something that can hold it.
    SetFocus(FocusableFrom(hover_));
  }
  return SendMouseEvent("mousedown", hover_, button, 0);
}

bool Context::ProcessMouseButtonUp(int button) {
  CheckElements();
  UpdateHover();
  if (button == 0) SetChainState(activeChain_, nullptr, kPseudoActive);
  const bool over = SendMouseEvent("mouseup", hover_, button, 0);
  // The mouseup listeners may have removed elements.
  CheckElements();
  // Only the primary button clicks; the others are seen as mousedown and mouseup alone.
  if (button == 0 && hover_ && hover_ == pressed_ && button == pressedButton_) SendMouseEvent("click", hover_, button, 0);
  pressed_ = nullptr;
  pressedChain_.clear();
  pressedButton_ = -1;
  return over;
}

bool Context::ProcessMouseWheel(float delta) {
  CheckElements();
  Element* target = hover_;
  const bool over = SendMouseEvent("mousescroll", target, 0, delta);
  CheckElements();
  if (Element* scroller = FindScrollable(hover_)) scroller->SetScrollTop(scroller->GetScrollTop() + delta * kScrollLinePixels);
  return over;
}

}  // namespace qlm::rml
