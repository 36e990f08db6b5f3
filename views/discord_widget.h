// The home page's Discord card and the worker that fetches the guild's public widget for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qlm {

struct AppState;

// "https://" and the profile's Discord API host: where the widget is fetched by default.
std::string DefaultDiscordApiBase();

// The worker's own memory between passes.
struct DiscordWorkerState {
  std::string apiBase = DefaultDiscordApiBase();  // scheme and host, no trailing "/"
  std::string lastGuild;
  std::int64_t nextFetchAt = 0;
};

// One pass of the worker at time now: fetches when the requested guild is new or its minute
// is up, then replaces the shared record; true when it fetched.
bool DiscordWidgetPass(AppState& app, DiscordWorkerState& state, std::int64_t now);
// The worker: a pass every second until stop is set (seen within a tenth of a second, or
// after the fetch under way). The launcher fetches from the profile's host; a demo or test
// setup may name another base ("http://127.0.0.1:PORT").
void DiscordWidgetWorker(AppState& app, const std::atomic<bool>& stop);
void DiscordWidgetWorker(AppState& app, std::string apiBase, const std::atomic<bool>& stop);

// The card: asks the worker for the configured guild and shows what it fetched.
void BuildDiscordCard(AppState& app);
// Where the join button leads: the widget's invite, else the configured Discord address.
std::string DiscordJoinTarget(AppState& app);

}  // namespace qlm
