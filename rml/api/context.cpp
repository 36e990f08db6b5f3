#include "rml/api/context.h"

#include <algorithm>

#include "rml/api/core.h"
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

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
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
    : name_(std::move(name)), width_(std::max(0, width)), height_(std::max(0, height)) {}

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
  documents_.push_back(std::move(document));
  return documents_.back().get();
}

void Context::UnloadDocument(ElementDocument* document) {
  std::erase_if(documents_, [&](const auto& d) { return d.get() == document; });
}

ElementDocument* Context::GetDocument(int index) const {
  if (index < 0 || index >= GetNumDocuments()) return nullptr;
  return documents_[static_cast<std::size_t>(index)].get();
}

bool Context::Update() {
  for (const auto& document : documents_) {
    document->UpdateStyle();
    if (document->NeedsLayout() || dimensionsChanged_) {
      LayoutDocument(*document, static_cast<float>(width_), static_cast<float>(height_), Fonts());
    }
  }
  dimensionsChanged_ = false;
  return true;
}

}  // namespace qlm::rml
