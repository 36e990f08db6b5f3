// A context: a viewport of given dimensions and density-independent pixel ratio holding the
// loaded documents. Update brings styles and layout up to date, doing only what changes
// require.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rml/dom/element_document.h"
#include "rml/file_interface.h"
#include "rml/font/font_provider.h"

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

  // Restyles what was marked dirty and lays out the documents that need it.
  bool Update();

  // Replace the file interface or the fonts for this context (tests); null restores the
  // global ones.
  void SetFileInterface(FileInterface* files) { files_ = files; }
  void SetFontProvider(FontProvider* fonts) { fonts_ = fonts; }
  FontProvider& Fonts();

 private:
  FileInterface* Files() const;

  std::string name_;
  int width_, height_;
  float dpRatio_ = 1;
  bool dimensionsChanged_ = true;
  FileInterface* files_ = nullptr;
  FontProvider* fonts_ = nullptr;
  std::vector<std::unique_ptr<ElementDocument>> documents_;
};

}  // namespace qlm::rml
