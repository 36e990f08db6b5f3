/*
 * Keeps the language list, the player's choice and the translated texts in line with the service.
 * AdoptServerLanguages installs the list and requests missing texts through the session port; the
 * answers are picked up later by ApplyLanguageReplies, which merges and refreshes. A flag click
 * requests texts the same way for one language. KeepShippedLanguages has to run before the first
 * adoption, because SetLanguages replaces the list that the fallback needs.
 */
#include "views/language_views.h"

#include <string>
#include <vector>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/lang.h"
#include "rml/dom/element_document.h"
#include "rml/log.h"
#include "views/session_port.h"
#include "views/view_helpers.h"

namespace qlm {

void KeepShippedLanguages(AppState& app) {
  if (app.lang) app.shippedLanguages = app.lang->Snapshot();
}

namespace {

const Assets& Store(const AppState& app) {
  return app.assets ? *app.assets : Assets::Instance();
}

void AppendFlag(std::string& rml, const LanguageEntry& entry, bool current, bool hasPicture) {
  rml += hasPicture ? "<div class=\"flag" : "<div class=\"flag txt";
  if (current) rml += " on";
  rml += "\" lang-code=\"";
  AppendEscapedRml(rml, entry.code);
  if (hasPicture) {
    rml += "\" style=\"decorator: image( ../assets/";
    AppendEscapedRml(rml, entry.flag);
    rml += " );";
  }
  rml += "\" title=\"";
  AppendEscapedRml(rml, entry.name);
  rml += "\">";
  // Without a picture the code itself is the chip's face.
  if (!hasPicture) AppendEscapedRml(rml, entry.code);
  rml += "</div>";
}

}  // namespace

void BuildLanguageSelector(const AppState& app) {
  rml::Element* selector = FindElement(app, "langsel");
  if (!selector) return;
  std::string rml;
  // In any other case rml stays empty and the call clears flags left from an earlier list.
  if (app.lang && app.configApplied && app.config.languages.size() > 1) {
    const std::string current = app.lang->CurrentCode();
    const Assets& assets = Store(app);
    for (const LanguageEntry& entry : app.lang->Languages()) {
      const bool hasPicture = !entry.flag.empty() && assets.Exists("assets/" + entry.flag);
      AppendFlag(rml, entry, entry.code == current, hasPicture);
    }
  }
  selector->SetInnerRML(rml);
}

void AdoptServerLanguages(AppState& app) {
  Lang* lang = app.lang;
  if (!lang) return;
  if (app.config.languagesLeftOut > 0) {
    // Once per configuration that arrives, not per frame or per language left out.
    rml::Log(rml::LogLevel::Warning,
             "Languages: the service offers " +
                 std::to_string(app.config.languages.size() + app.config.languagesLeftOut) +
                 "; only the first " + std::to_string(app.config.languages.size()) + " are kept.");
  }
  if (!app.config.languages.empty()) {
    std::vector<LanguageEntry> entries;
    for (const LanguageInfo& info : app.config.languages) {
      if (info.code.empty()) continue;
      // An entry without a flag gets a path made from its code: "de" becomes lang/flags/de.png.
      entries.push_back(
          {info.code, info.name, info.flag.empty() ? "lang/flags/" + info.code + ".png" : info.flag});
    }
    lang->SetLanguages(entries, app.config.defaultLanguage);
    // The saved choice is applied before the requests below, since CurrentCode decides which texts
    // are asked for.
    if (!app.settings.language.empty()) lang->SetCurrent(app.settings.language);
    RequestLanguageTexts(app, lang->CurrentCode());
    RequestLanguageTexts(app, lang->DefaultCode());
  } else {
    // Without the service's list the player keeps to the shipped default language.
    const Lang::State& shipped = app.shippedLanguages;
    // The list shrinks to this one entry. The saved choice in settings is left alone, so a later
    // list from the service can bring it back.
    for (const LanguageEntry& entry : shipped.languages) {
      if (entry.code != shipped.defaultCode) continue;
      lang->SetLanguages({entry}, entry.code);
      lang->SetCurrent(entry.code);
      break;
    }
  }
  RefreshLanguage(app);
}

void RequestLanguageTexts(AppState& app, std::string_view code) {
  SessionPort* session = GetSessionPort();
  if (!app.lang || !session) return;
  for (const LanguageInfo& info : app.config.languages) {
    if (info.code != code || info.rev.empty()) continue;
    if (app.lang->TableVersion(code) == info.rev) continue;
    // The version is remembered per code, so a repeated call stops here while a newly announced
    // version is asked for again. Without a session the function returns earlier and records
    // nothing, which leaves a later call free to ask.
    std::string& asked = app.requestedLanguageRevs[info.code];
    if (asked == info.rev) continue;
    asked = info.rev;
    session->RequestLanguage(info.code);
  }
}

void ApplyLanguageReplies(AppState& app) {
  SessionPort* session = GetSessionPort();
  if (!app.lang || !session) return;
  for (const LanguageReply& reply : session->TakeLanguageReplies()) {
    if (reply.stringsJson.empty() || !app.lang->MergeStrings(reply.code, reply.stringsJson)) continue;
    // Texts of other languages are merged without a refresh.
    if (reply.code == app.lang->CurrentCode() || reply.code == app.lang->DefaultCode()) RefreshLanguage(app);
  }
}

// An unknown code returns before the settings are touched. The refresh does not wait for requested
// texts; ApplyLanguageReplies refreshes again when they arrive.
bool HandleFlagClick(AppState& app, std::string_view code) {
  if (!app.lang || !app.lang->SetCurrent(code)) return false;
  app.settings.language = std::string(code);
  // The same store as the overlay's Save, so values changed there are kept too.
  app.settings.Save();
  RequestLanguageTexts(app, code);
  RefreshLanguage(app);
  return true;
}

}  // namespace qlm
