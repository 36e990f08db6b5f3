// The home page: hero texts and news, status cards, top players, the class backdrop with its
// dots and rotation, and the bottom bar's ping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

struct AppState;

// Eyebrow, tagline, news and server name from the applied configuration.
void BuildHero(AppState& app);
// The clients card and the server cards; rebuilt only when their text or the language changes.
void BuildHomeCards(AppState& app, bool online);
// The translated "online" or "connecting" line.
std::string OnlineStatusText(const AppState& app, bool online);
// The main server card's line and its up/down state.
void UpdateServerLine(const AppState& app, bool online);
// "running / limit" in the clients card.
void UpdateClientsCount(const AppState& app);
// The first three rows of the rankings with a link to the rankings page.
void BuildTopPlayers(const AppState& app);
// The dots (and rotation list) of the configured classes.
void BuildClassDots(AppState& app);
// Cross-fades the backdrop to the class; a first show (a dot click) holds it longer.
void ShowClass(AppState& app, std::string_view key, bool firstShow);
// Moves the backdrop on every 7 s while no client is hosted.
void UpdateClassRotation(AppState& app);
// The session's latency, or "-" while not connected, coloured by how good it is.
void UpdatePing(AppState& app);

}  // namespace qlm
