// Small tools every view shares: escaping, element texts and classes, translations with their
// placeholders, local time. They act on the document of the application state and do nothing
// while it is not loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

struct AppState;

namespace rml {
class Element;
class ElementDocument;
}  // namespace rml

// The text with `"`, `&`, `<` and `>` written as entities, so that it shows literally.
std::string EscapeRml(std::string_view text);
// Appends EscapeRml(text) to out.
void AppendEscapedRml(std::string& out, std::string_view text);

// The loaded document (null before it loads) and an element of it by id (null when absent).
rml::ElementDocument* Document(const AppState& app);
rml::Element* FindElement(const AppState& app, std::string_view id);

// Replaces the inner RML of the element with that id by the escaped text.
void SetText(const AppState& app, std::string_view id, std::string_view text);
// The same on an element, skipped when it already shows exactly that text: views that write
// every frame use it so that a steady frame leaves the document alone.
void SetTextIfChanged(rml::Element* element, std::string_view text);
// Switches the class only when its state differs, so running transitions are not restarted.
void SetClassIfChanged(rml::Element* element, std::string_view name, bool on);

// The text of the key in the current language, else in the default one, else the key itself.
std::string Translate(const AppState& app, std::string_view key);
// The first occurrence of placeholder replaced by value.
std::string ReplacePlaceholder(std::string text, std::string_view placeholder, std::string_view value);
std::string ReplacePlaceholder(std::string text, std::string_view placeholder, std::int64_t value);

// Every element at or under root with a non-empty i18n attribute gets its translation.
void ApplyTranslations(const AppState& app, rml::Element* root);

// After the current language or its texts changed: every translated text, the language
// selector, hero, settings values and rankings again, and the per-frame views rebuild on the
// next frame.
void RefreshLanguage(AppState& app);

// Seconds since 1970 as local "%Y-%m-%d %H:%M".
std::string FormatLocalTime(std::int64_t unixSeconds);

}  // namespace qlm
