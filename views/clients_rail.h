// The running game clients, as cards in the bottom bar and as rows of the narrow rail shown
// beside a hosted client, with the two-click close and the add button.
#pragma once

#include <cstdint>

namespace qlm {

struct AppState;

inline constexpr std::int64_t kCloseConfirmMs = 3000;

// Rebuilds both lists when the clients, the limit, the play gate's readiness or the armed
// close button changed since the last build.
void BuildClientsRail(AppState& app, std::int32_t playGate);
// The same with the play gate of this moment; the frame loop calls it as its last view.
void BuildClientsRail(AppState& app);
// Makes the next BuildClientsRail rebuild.
void ClearClientsRailSignature(AppState& app);
// The rail's server line, the same words as the home page's.
void UpdateRailServerLine(const AppState& app, bool online);
// A click on a client's close button: the second click on the same button within 3 s
// closes the client, any other arms that button.
void ClickCloseClient(AppState& app, std::int32_t slot);

}  // namespace qlm
