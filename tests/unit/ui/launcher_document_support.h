// The shipped launcher document, loaded from the source tree through the asset store with the
// fonts the launcher ships, at a given size and dpi ratio, on a clock the test steps.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/json.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/dom/element_document.h"
#include "rml/font/font_engine.h"
#include "rml/log.h"

namespace qlm::ui::test {

// The Debian font files the build collects into the pak, in the roles the launcher loads them.
struct ShippedFont {
  const char* path;
  bool fallback;
  const char* alias;
};
inline constexpr ShippedFont kShippedFonts[] = {
    {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf", true, "LatoLatin"},
    {"/usr/share/fonts/truetype/lato/Lato-Bold.ttf", false, "LatoLatin"},
    {"/usr/share/fonts/truetype/cardo/Cardob101.ttf", false, ""},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, ""},
};

using Texts = std::map<std::string, std::string>;

inline Texts ReadLanguage(const Assets& store, const std::string& code) {
  Texts texts;
  std::string json;
  JsonValue value;
  if (!store.ReadText("assets/lang/" + code + ".json", json) || !value.Parse(json)) return texts;
  for (const JsonEntry& e : value.entries) {
    if (e.value.IsString()) texts[e.key] = e.value.text;
  }
  return texts;
}

inline std::vector<std::string> ShippedLanguageCodes(const Assets& store) {
  std::vector<std::string> codes;
  std::string json;
  JsonValue value;
  if (!store.ReadText("assets/lang/languages.json", json) || !value.Parse(json)) return codes;
  for (const JsonEntry& e : value.Find("languages").entries) codes.push_back(e.value.Find("code").text);
  return codes;
}

inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

inline void ForEachElement(rml::Element* element, const std::function<void(rml::Element*)>& visit) {
  visit(element);
  for (int i = 0; i < element->GetNumChildren(); ++i) ForEachElement(element->GetChild(i), visit);
}

class LauncherDocument {
 public:
  explicit LauncherDocument(float dpRatio = 1, int width = 1300, int height = 800)
      : context_("launcher", static_cast<int>(width * dpRatio), static_cast<int>(height * dpRatio)) {
    previousSink_ = rml::SetLogSink([this](rml::LogLevel level, std::string_view message) {
      log.push_back(std::string(level == rml::LogLevel::Warning ? "warning: " : "") + std::string(message));
      if (level == rml::LogLevel::Warning) ++warnings;
    });
    for (const ShippedFont& f : kShippedFonts) fontsLoaded += fonts_.LoadFontFace(files_, f.path, f.fallback, f.alias);
    context_.SetFileInterface(&files_);
    context_.SetFontProvider(&fonts_);
    context_.SetDensityIndependentPixelRatio(dpRatio);
    context_.SetTimeSource([this] { return now; });
    document = context_.LoadDocument("ui/launcher.rml");
    if (document) document->Show();
    context_.Update();
  }
  ~LauncherDocument() { rml::SetLogSink(std::move(previousSink_)); }

  rml::Element* Get(const std::string& id) const { return document ? document->GetElementById(id) : nullptr; }
  void SetClass(const std::string& id, const std::string& name, bool on = true) {
    if (rml::Element* e = Get(id)) e->SetClass(name, on);
  }
  void Fill(const std::string& id, const std::string& rml) {
    if (rml::Element* e = Get(id)) e->SetInnerRML(rml);
  }
  // What ApplyTranslations does: every element with an i18n key shows that key's text.
  void Translate(const Texts& texts) {
    ForEachElement(document, [&](rml::Element* e) {
      const std::string key = e->GetAttribute("i18n");
      const auto found = texts.find(key);
      if (!key.empty() && found != texts.end()) e->SetInnerRML(Escape(found->second));
    });
  }
  void Update() { context_.Update(); }
  rml::Context& Context() { return context_; }
  const Assets& Store() const { return store_; }

  rml::ElementDocument* document = nullptr;
  double now = 0;
  int fontsLoaded = 0;
  int warnings = 0;
  std::vector<std::string> log;

 private:
  Assets store_{QLM_SOURCE_DIR};
  AssetsFileInterface files_{&store_};
  rml::FontEngine fonts_;
  rml::Context context_;
  rml::LogSink previousSink_;
};

}  // namespace qlm::ui::test
