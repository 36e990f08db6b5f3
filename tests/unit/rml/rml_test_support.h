// Shared helpers of the document engine tests: an in-memory file interface, a log capture and
// a context with exact fixed font metrics.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rml/api/context.h"
#include "rml/dom/element.h"
#include "rml/file_interface.h"
#include "rml/font/font_provider.h"
#include "rml/log.h"

namespace qlm::rml::test {

// An element's id, or its tag when it has none; "(none)" for no element.
inline std::string ElementName(const Element* e) {
  if (!e) return "(none)";
  return e->GetId().empty() ? e->GetTagName() : e->GetId();
}

class MemoryFiles final : public FileInterface {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;

  FileHandle Open(const std::string& path) override {
    opened.push_back(path);
    const auto found = files.find(path);
    if (found == files.end()) return 0;
    open_.push_back(std::make_unique<OpenFile>(OpenFile{&found->second, 0}));
    return reinterpret_cast<FileHandle>(open_.back().get());
  }
  void Close(FileHandle file) override {
    std::erase_if(open_, [&](const auto& f) { return reinterpret_cast<FileHandle>(f.get()) == file; });
  }
  std::size_t Read(void* buffer, std::size_t size, FileHandle file) override {
    OpenFile* f = reinterpret_cast<OpenFile*>(file);
    const std::size_t n = std::min(size, f->data->size() - f->pos);
    std::memcpy(buffer, f->data->data() + f->pos, n);
    f->pos += n;
    return n;
  }
  bool Seek(FileHandle file, long offset, int origin) override {
    OpenFile* f = reinterpret_cast<OpenFile*>(file);
    const long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<long>(f->pos) : static_cast<long>(f->data->size());
    if (base + offset < 0 || static_cast<std::size_t>(base + offset) > f->data->size()) return false;
    f->pos = static_cast<std::size_t>(base + offset);
    return true;
  }
  std::size_t Tell(FileHandle file) override { return reinterpret_cast<OpenFile*>(file)->pos; }

 private:
  struct OpenFile {
    const std::string* data;
    std::size_t pos;
  };
  std::vector<std::unique_ptr<OpenFile>> open_;
};

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    previous_ = SetLogSink([this](LogLevel level, std::string_view message) {
      lines.push_back({level, std::string(message)});
    });
  }
  ~LogCapture() { SetLogSink(std::move(previous_)); }
  struct Line {
    LogLevel level;
    std::string text;
  };
  std::vector<Line> lines;
  int Count(LogLevel level) const {
    int n = 0;
    for (const Line& l : lines) n += l.level == level;
    return n;
  }

 private:
  LogSink previous_;
};

// A context with fixed metrics (glyphs half the font size wide, ascent 0.8, descent 0.2) so
// that expected boxes are exact.
struct TestContext {
  FixedFontProvider fonts;
  MemoryFiles files;
  Context context;
  explicit TestContext(int width = 800, int height = 600) : context("test", width, height) {
    context.SetFontProvider(&fonts);
    context.SetFileInterface(&files);
  }
  // A document whose body holds body, styled by rcss; laid out at once.
  ElementDocument* Load(const std::string& rcss, const std::string& body) {
    ElementDocument* doc = context.LoadDocumentFromMemory(
        "<rml><head><style>" + rcss + "</style></head><body>" + body + "</body></rml>", "test.rml");
    context.Update();
    return doc;
  }
};

}  // namespace qlm::rml::test
