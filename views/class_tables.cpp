/*
 * Turns a class index, a class key or a class code into display text. Two numberings meet here:
 * the index starts at 1 and selects a key, while a code holds the base class in code / 16 and the
 * evolution step in code % 16. Index 1 is "dk" but base 0 is Dark Wizard, so one must not be used
 * for the other.
 */
#include "views/class_tables.h"

#include <array>

#include "views/view_helpers.h"

namespace qlm {

namespace {

constexpr std::array<std::string_view, kClassIndexCount> kClassKeys = {"dk", "dw",  "elf", "mg",
                                                                       "dl", "sum", "rf"};

// Three names per base class, bases in the game's own order (DW, DK, ELF, MG, DL, SUM, RF).
constexpr std::array<std::string_view, 21> kCodeNames = {
    "Dark Wizard",     "Soul Master",     "Grand Master",      //
    "Dark Knight",     "Blade Knight",    "Blade Master",      //
    "Fairy Elf",       "Muse Elf",        "High Elf",          //
    "Magic Gladiator", "Magic Gladiator", "Duel Master",       //
    "Dark Lord",       "Dark Lord",       "Lord Emperor",      //
    "Summoner",        "Bloody Summoner", "Dimension Master",  //
    "Rage Fighter",    "Rage Fighter",    "Fist Master",
};

}  // namespace

std::string_view ClassKeyForIndex(std::int32_t classIndex) {
  if (classIndex < 1 || classIndex > kClassIndexCount) return {};
  return kClassKeys[static_cast<std::size_t>(classIndex - 1)];
}

std::int32_t ClassIndexForKey(std::string_view key) {
  for (std::size_t i = 0; i < kClassKeys.size(); ++i) {
    if (kClassKeys[i] == key) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

std::string ClassLabelForIndex(const AppState& app, std::int32_t classIndex) {
  const std::string_view key = ClassKeyForIndex(classIndex);
  if (key.empty()) return "-";
  return Translate(app, "class." + std::string(key));
}

// Code 17 has evolution 1 and tier 2, while 49 has evolution 1 but tier 3 because of its range.
std::int32_t ClassTier(std::int32_t classCode) {
  const std::int32_t evolution = classCode % 16;
  if (evolution <= 0) return 1;
  // Magic Gladiator, Dark Lord and Rage Fighter reach their last form at the second step.
  if ((classCode >= 48 && classCode <= 79) || (classCode >= 96 && classCode <= 111)) return 3;
  return evolution == 1 ? 2 : 3;
}

std::string ClassNameForCode(std::int32_t classCode) {
  // Checked before the division, since -5 / 16 is 0 and would be named as a Dark Wizard.
  if (classCode < 0) return "-";
  const std::int32_t base = classCode / 16;
  if (base > 6) return "-";
  // Code 49 has base 3 and tier 3, so 3 * 3 + 3 - 1 = 11 picks "Duel Master".
  return std::string(kCodeNames[static_cast<std::size_t>(3 * base + ClassTier(classCode) - 1)]);
}

std::string InstanceStatusText(const AppState& app, std::int32_t status) {
  switch (status) {
    case 1:
      return Translate(app, "inst.login");
    case 2:
      return Translate(app, "inst.charselect");
    case 3:
      return Translate(app, "inst.loading");
    default:
      return Translate(app, "inst.starting");
  }
}

}  // namespace qlm
