// The rankings page: switching between the home and rankings pages, the class filter chips,
// the podium of the first three and the table of the rest.
#pragma once

#include <string_view>

namespace qlm {

struct AppState;

// Shows "home" or "rankings"; the rankings page also asks the service for fresh rankings.
void ShowPage(AppState& app, std::string_view name);
// Chips, podium and table from the session's rankings and the class filter.
void BuildRankings(AppState& app);

}  // namespace qlm
