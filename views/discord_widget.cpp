/*
 * Fetches a guild's widget data in a polling loop and builds a card from it. The two sides meet in
 * app.discord under discordLock: BuildDiscordCard writes the wanted guild id there,
 * DiscordWidgetPass picks it up and stores what it fetched, and a later build draws that. Nothing
 * is fetched until a build has found the card's element and passed on an id that is not empty. The
 * loop blocks until stop is set, so it needs a thread of its own.
 */
#include "views/discord_widget.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "state/app_state.h"
#include "core/json.h"
#include "platform/http.h"
#include "qlm/profile.h"
#include "rml/dom/element_document.h"
#include "views/view_helpers.h"

namespace qlm {

namespace {

constexpr std::int64_t kRefetchMs = 60000;
constexpr std::size_t kMaxMembers = 6;

std::string TextOf(const JsonValue& value) {
  return value.IsString() ? value.text : std::string();
}

std::int32_t CountOf(const JsonValue& value) {
  // NaN has to go first: its comparisons below are all false, so it would pass the range check and
  // reach the cast. The result -1 makes CardRml leave out the online line.
  if (!value.IsNumber() || std::isnan(value.number)) return -1;
  const double whole = std::trunc(value.number);
  // A count outside the 32-bit range is not a count this card can show.
  if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max())
    return -1;
  return static_cast<std::int32_t>(whole);
}

AppState::DiscordData ReadWidget(const std::string& body) {
  AppState::DiscordData data;
  JsonValue root;
  // An unreadable body gives default data, while a single field of the wrong type only becomes
  // empty text or -1.
  if (!root.Parse(body) || !root.IsObject()) return data;
  data.guildName = TextOf(root.Find("name"));
  data.inviteLink = TextOf(root.Find("instant_invite"));
  data.presenceCount = CountOf(root.Find("presence_count"));
  const JsonValue& members = root.Find("members");
  if (members.IsArray() || members.IsObject()) {
    for (const JsonEntry& member : members.entries) {
      if (data.members.size() == kMaxMembers) break;
      data.members.push_back({TextOf(member.value.Find("username")), TextOf(member.value.Find("status"))});
    }
  }
  return data;
}

// An id such as "12/34" fails at the slash. An empty id passes, but DiscordWidgetPass returns
// before asking.
bool PathSafe(const std::string& id) {
  for (const char c : id) {
    const bool safe =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!safe) return false;
  }
  return true;
}

// The steady clock ignores changes to the system time, which would otherwise stretch or cut the
// wait between fetches.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string DefaultDiscordApiBase() {
  return std::string("https://") + profile::kDiscordApiHost;
}

// Returns true whenever it has stored a result, even the empty one of a failed fetch, and false
// when nothing was due.
bool DiscordWidgetPass(AppState& app, DiscordWorkerState& state, std::int64_t now) {
  std::string guild;
  {
    // Held just for the copy, so that a slow request does not keep BuildDiscordCard waiting for
    // the lock.
    std::lock_guard<std::mutex> lock(app.discordLock);
    guild = app.discord.requestedGuildId;
  }
  if (guild.empty()) return false;
  // A fetch at 1000 ms blocks the same guild until 61000, but a different id is fetched on the
  // next pass.
  if (guild == state.lastGuild && now < state.nextFetchAt) return false;
  state.lastGuild = guild;
  // Set before the request, so a failure also waits the full interval instead of being retried
  // every second.
  state.nextFetchAt = now + kRefetchMs;
  // The id goes into the address as it is, so one that could reach another path (or break
  // the request line) is not fetched at all; Discord's ids are plain digits.
  std::string body;
  const bool ok =
      PathSafe(guild) && HttpGet(state.apiBase + "/api/guilds/" + guild + "/widget.json", body).ok;
  // A failed fetch empties the card until the next one succeeds.
  AppState::DiscordData fetched = ok ? ReadWidget(body) : AppState::DiscordData{};
  std::lock_guard<std::mutex> lock(app.discordLock);
  app.discord.guildName = std::move(fetched.guildName);
  app.discord.inviteLink = std::move(fetched.inviteLink);
  app.discord.presenceCount = fetched.presenceCount;
  app.discord.members = std::move(fetched.members);
  return true;
}

void DiscordWidgetWorker(AppState& app, const std::atomic<bool>& stop) {
  DiscordWidgetWorker(app, DefaultDiscordApiBase(), stop);
}

void DiscordWidgetWorker(AppState& app, std::string apiBase, const std::atomic<bool>& stop) {
  DiscordWorkerState state;
  state.apiBase = std::move(apiBase);
  while (!stop.load()) {
    DiscordWidgetPass(app, state, SteadyMs());
    // Sleeping one second in ten steps lets a stop request end the pause within about 100 ms; a
    // request in progress still has to finish first.
    for (int i = 0; i < 10 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

namespace {

std::string CardRml(const AppState& app, const AppState::DiscordData& data) {
  std::string rml = "<div class=\"dc-head\"><div class=\"dc-badge\">Discord</div><div class=\"dc-name\">";
  AppendEscapedRml(rml,
                   data.guildName.empty() ? std::string_view("Community") : std::string_view(data.guildName));
  rml += "</div></div>";
  if (data.presenceCount >= 0) {
    rml += "<div class=\"dc-online\"><span class=\"dc-dot\"></span><span>" +
           std::to_string(data.presenceCount) + " ";
    AppendEscapedRml(rml, Translate(app, "discord.online"));
    rml += "</span></div>";
  }
  if (!data.members.empty()) {
    rml += "<div class=\"dc-members\">";
    for (const AppState::DiscordMember& member : data.members) {
      rml += "<div class=\"dc-m";
      if (!member.status.empty()) {
        rml += ' ';
        // The status becomes a second class name inside the attribute, so it is escaped like the
        // visible text.
        AppendEscapedRml(rml, member.status);
      }
      rml += "\"><span class=\"st\"></span><span>";
      AppendEscapedRml(rml, member.userName);
      rml += "</span></div>";
    }
    rml += "</div>";
  }
  rml += "<div class=\"dc-join\" id=\"btn-discord\">";
  AppendEscapedRml(rml, Translate(app, "discord.join"));
  rml += "</div>";
  return rml;
}

}  // namespace

void BuildDiscordCard(AppState& app) {
  rml::Element* card = FindElement(app, "discord");
  if (!card) return;
  AppState::DiscordData data;
  {
    std::lock_guard<std::mutex> lock(app.discordLock);
    // Passed on before the signature check below, so a changed id reaches the worker even when the
    // card looks the same.
    app.discord.requestedGuildId = app.config.discordGuildId;
    data.guildName = app.discord.guildName;
    data.presenceCount = app.discord.presenceCount;
    data.members = app.discord.members;
  }
  const bool wanted = !app.config.discordGuildId.empty() || !app.config.discordUrl.empty();
  std::string rml = wanted ? CardRml(app, data) : std::string();
  // The markup itself serves as the signature. CardRml never returns empty text, so switching the
  // card on or off always changes it and the "on" class below is updated too.
  if (rml == app.discordSignature) return;
  app.discordSignature = std::move(rml);
  card->SetInnerRML(app.discordSignature);
  card->SetClass("on", wanted);
}

std::string DiscordJoinTarget(AppState& app) {
  {
    std::lock_guard<std::mutex> lock(app.discordLock);
    // The fetched invite comes before the configured address. It is copied while the lock is held,
    // because the worker may replace it at any moment.
    if (!app.discord.inviteLink.empty()) return app.discord.inviteLink;
  }
  return app.config.discordUrl;
}

}  // namespace qlm
