/*
 * Escapes texts, looks up translations and writes both into the loaded document. SetText,
 * SetTextIfChanged and ApplyTranslations pass their text through EscapeRml, so markup inside a
 * translation shows literally. FindElement covers a missing document too, so callers need to test
 * only the element.
 */
#include "views/view_helpers.h"

#include <ctime>

#include "state/app_state.h"
#include "core/lang.h"
#include "rml/dom/element_document.h"
#include "rml/markup/entities.h"
#include "platform/clock.h"

namespace qlm {

void AppendEscapedRml(std::string& out, std::string_view text) { rml::AppendEscapedText(out, text); }

std::string EscapeRml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedRml(out, text);
  return out;
}

rml::ElementDocument* Document(const AppState& app) {
  return app.document;
}

rml::Element* FindElement(const AppState& app, std::string_view id) {
  rml::ElementDocument* document = Document(app);
  return document ? document->GetElementById(id) : nullptr;
}

void SetText(const AppState& app, std::string_view id, std::string_view text) {
  if (rml::Element* element = FindElement(app, id)) element->SetInnerRML(EscapeRml(text));
}

void SetTextIfChanged(rml::Element* element, std::string_view text) {
  if (!element) return;
  const int children = element->GetNumChildren();
  // An empty text on a childless element is already shown; without this test it would be written
  // again every frame.
  if (children == 0 && text.empty()) return;
  if (children == 1) {
    const rml::Element* child = element->GetChild(0);
    // Only a single text child can count as unchanged; other content is replaced.
    if (child->IsText() && child->GetText() == text) return;
  }
  element->SetInnerRML(EscapeRml(text));
}

void SetClassIfChanged(rml::Element* element, std::string_view name, bool on) {
  if (element && element->IsClassSet(name) != on) element->SetClass(name, on);
}

std::string Translate(const AppState& app, std::string_view key) {
  const Lang* lang = app.lang;
  // Without a language object the key itself becomes the text.
  return lang ? lang->Translate(key) : std::string(key);
}

std::string ReplacePlaceholder(std::string text, std::string_view placeholder, std::string_view value) {
  // An empty placeholder would be found at position 0 and put the value in front of the text.
  if (text.size() < 3 || placeholder.empty()) return text;
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

std::string ReplacePlaceholder(std::string text, std::string_view placeholder, std::int64_t value) {
  return ReplacePlaceholder(std::move(text), placeholder, std::to_string(value));
}

void ApplyTranslations(const AppState& app, rml::Element* root) {
  if (!root || !Document(app)) return;
  // Translate first, then walk the children: a translated element's old children are gone,
  // and its new content is plain text.
  if (const std::string* key = root->FindAttribute("i18n"); key && !key->empty()) {
    root->SetInnerRML(EscapeRml(Translate(app, *key)));
  }
  for (int i = 0; i < root->GetNumChildren(); ++i) ApplyTranslations(app, root->GetChild(i));
}

std::string FormatLocalTime(std::int64_t unixSeconds) {
  std::tm local{};
  // A time that can't be converted gives an empty string.
  if (!ToLocalTime(unixSeconds, local)) return {};
  char text[32];
  // A date such as "2024-05-01 12:30" takes 16 characters. If the result didn't fit, strftime
  // would return 0 and the string would be empty.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return std::string(text, n);
}

}  // namespace qlm
