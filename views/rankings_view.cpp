/*
 * Builds the rankings page as RML strings and switches between it and the home page. ShowPage
 * marks the page, asks the session for ranks and then calls BuildRankings, which draws whatever
 * CopyRanks returns at that moment. BuildRankings makes the chips first, because that step may
 * reset the stored class filter, then filters its own copy of the ranks and splits it into podium
 * and table. Nothing here sorts: places follow the order of the ranks received.
 */
#include "views/rankings_view.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "rml/dom/element_document.h"
#include "views/class_tables.h"
#include "views/session_port.h"
#include "views/view_helpers.h"

namespace qlm {

namespace {

// Dark Wizard's chip comes before Dark Knight's.
constexpr std::array<std::int32_t, 7> kChipOrder = {2, 1, 3, 4, 5, 6, 7};
// Indexed by class index; slot 0 is blank because 0 stands for all classes. Each value in
// kChipOrder needs an entry here.
constexpr std::array<std::string_view, 8> kChipNames = {"", "DK", "DW", "ELF", "MG", "DL", "SUM", "RF"};

// Also corrects the caller's filter: with classes 1 and 2 configured and a filter of 5, the chips
// are 0, 2, 1 and the filter becomes 0.
std::string ChipsRml(const AppState& app, std::int32_t& filter, const std::vector<std::int32_t>& configured) {
  std::vector<std::int32_t> values = {0};
  for (const std::int32_t index : kChipOrder) {
    // Walking kChipOrder instead of the configured list fixes the order, drops duplicates and
    // keeps unknown indexes away from the kChipNames lookup.
    if (std::find(configured.begin(), configured.end(), index) != configured.end()) values.push_back(index);
  }
  if (std::find(values.begin(), values.end(), filter) == values.end()) filter = 0;
  std::string rml;
  for (const std::int32_t value : values) {
    rml += value == filter ? "<div class=\"chip on\" rank-class=\"" : "<div class=\"chip\" rank-class=\"";
    rml += std::to_string(value);
    rml += "\">";
    if (value == 0) {
      AppendEscapedRml(rml, Translate(app, "rank.all"));
    } else {
      rml += kChipNames[static_cast<std::size_t>(value)];
    }
    rml += "</div>";
  }
  return rml;
}

struct RowTexts {
  std::string classText;  // escaped
  std::string tier;
  std::string picture;
};

RowTexts TextsOf(const AppState& app, const RankEntry& row) {
  RowTexts texts;
  // A negative classCode falls back to the label of the class index, and to tier 0 below.
  texts.classText = EscapeRml(row.classCode >= 0 ? ClassNameForCode(row.classCode)
                                                 : ClassLabelForIndex(app, row.classIndex));
  texts.tier = std::to_string(row.classCode < 0 ? 0 : ClassTier(row.classCode));
  // The picture goes by classIndex even when the name came from classCode.
  const std::string_view key = ClassKeyForIndex(row.classIndex);
  texts.picture = key.empty() ? std::string("none") : std::string(key);
  return texts;
}

void AppendStat(const AppState& app, std::string& rml, const char* classes, std::int32_t value,
                const char* label) {
  rml += "<div class=\"";
  rml += classes;
  rml += "\"><b>" + std::to_string(value) + "</b><i>";
  AppendEscapedRml(rml, Translate(app, label));
  rml += "</i></div>";
}

// The place counts from 1 and also selects the style class, p1 to p3. The row's name is raw and
// gets escaped here, while classText already is.
void AppendPodium(const AppState& app, std::string& rml, const RankEntry& row, std::size_t place) {
  const RowTexts texts = TextsOf(app, row);
  const std::string n = std::to_string(place);
  rml += "<div class=\"pod p" + n + "\"><div class=\"pod-art pic-" + texts.picture +
         "\"></div><div class=\"pod-shade\"></div><div class=\"pod-medal\">" + n +
         "</div><div class=\"pod-txt\"><div class=\"pod-name\">";
  AppendEscapedRml(rml, row.name);
  rml += "</div><div class=\"pod-cls t" + texts.tier + "\">" + texts.classText +
         "</div><div class=\"pod-stats\">";
  AppendStat(app, rml, "ps", row.resets, "rank.resets");
  AppendStat(app, rml, "ps gr", row.grandResets, "rank.gresets");
  AppendStat(app, rml, "ps", row.level, "rank.level");
  rml += "</div></div></div>";
}

void AppendTableRow(const AppState& app, std::string& rml, const RankEntry& row, std::size_t place) {
  const RowTexts texts = TextsOf(app, row);
  rml += "<div class=\"row-rk\"><div class=\"c-rank\"><span class=\"medal\">" + std::to_string(place) +
         "</span></div><div class=\"c-name\"><div class=\"av pic-" + texts.picture + "\"></div><b>";
  AppendEscapedRml(rml, row.name);
  rml += "</b></div><div class=\"c-class t" + texts.tier + "\">" + texts.classText +
         "</div><div class=\"c-lvl\">" + std::to_string(row.level) + "</div><div class=\"c-reset\">" +
         std::to_string(row.resets) + "</div><div class=\"c-gr\">" + std::to_string(row.grandResets) +
         "</div></div>";
}

}  // namespace

// A name other than these two switches both pages off and still sets "subpage".
void ShowPage(AppState& app, std::string_view name) {
  if (!app.document) return;
  for (const std::string_view page : {std::string_view("home"), std::string_view("rankings")}) {
    if (rml::Element* element = FindElement(app, "page-" + std::string(page)))
      element->SetClass("on", page == name);
  }
  if (name == "rankings") {
    if (SessionPort* session = GetSessionPort()) session->RequestRanks();
    BuildRankings(app);
  }
  app.document->SetClass("subpage", name != "home");
}

void BuildRankings(AppState& app) {
  rml::Element* rows = FindElement(app, "rank-rows");
  rml::Element* podium = FindElement(app, "rank-podium");
  if (!rows || !podium) return;
  if (rml::Element* filter = FindElement(app, "rank-filter")) {
    filter->SetInnerRML(ChipsRml(app, app.rankClassFilter, app.config.classes));
  }
  const SessionPort* session = GetSessionPort();
  std::vector<RankEntry> ranks = session ? session->CopyRanks() : std::vector<RankEntry>{};
  if (app.rankClassFilter != 0) {
    // Places are counted after this filter, so a class's best player shows as 1 even when fourth
    // overall.
    std::erase_if(ranks, [&](const RankEntry& row) { return row.classIndex != app.rankClassFilter; });
  }
  if (ranks.empty()) {
    // Without this the podium of the previous filter would stay above the empty message.
    podium->SetInnerRML("");
    rows->SetInnerRML("<div class=\"rk-empty\">" + EscapeRml(Translate(app, "rank.empty")) + "</div>");
    return;
  }
  std::string rml;
  // First place is written between the other two. With two rows only places 2 and 1 appear, with
  // one row only place 1.
  for (const std::size_t place : {2u, 1u, 3u}) {
    if (ranks.size() >= place) AppendPodium(app, rml, ranks[place - 1], place);
  }
  podium->SetInnerRML(rml);
  rml.clear();
  // Index 3 is place 4. With three rows or fewer the loop adds nothing and the table is emptied.
  for (std::size_t i = 3; i < ranks.size(); ++i) AppendTableRow(app, rml, ranks[i], i + 1);
  rows->SetInnerRML(rml);
}

}  // namespace qlm
