// The ribbon's flag selector and the service's hold over the language list and its texts.
#pragma once

#include <string_view>

namespace qlm {

struct AppState;

// Keeps the shipped languages (right after they were loaded) for when the service offers none.
void KeepShippedLanguages(AppState& app);

// The flags of the ribbon; shown only when the service offers more than one language.
void BuildLanguageSelector(const AppState& app);
// A new configuration arrived: take over its language list, or fall back to the shipped
// default language when it names none.
void AdoptServerLanguages(AppState& app);
// Asks the service for the texts of code when it announced a version this launcher lacks;
// each version is asked for once a run.
void RequestLanguageTexts(AppState& app, std::string_view code);
// Merges the texts the service sent and refreshes when the shown language got new ones.
void ApplyLanguageReplies(AppState& app);
// A click on a flag: switch, store the choice, fetch its texts. False for an unknown code.
bool HandleFlagClick(AppState& app, std::string_view code);

}  // namespace qlm
