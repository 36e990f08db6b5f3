/*
 * Builds RML strings and toggles style classes so that the home page follows the configuration,
 * the session and the game clients. The Build functions mostly replace markup, while the Update
 * functions change elements already there, so the client count and server line must be updated
 * after BuildHomeCards has made their elements. AppState carries what the calls share: the
 * signature of the last cards, the shown ping, and the carousel's list, position, next layer and
 * time stamp. BuildClassDots fills the list that ShowClass and UpdateClassRotation walk, and both
 * do nothing while it is empty.
 */
#include "views/home_view.h"

#include <array>

#include "state/app_state.h"
#include "core/lang.h"
#include "rml/dom/element_document.h"
#include "views/class_tables.h"
#include "views/game_clients_port.h"
#include "views/session_port.h"
#include "views/view_helpers.h"

namespace qlm {

namespace {

constexpr std::size_t kNewsShown = 3;
constexpr std::size_t kNewsBodyBytes = 140;
constexpr std::int64_t kRotationStepMs = 7000;
constexpr std::int64_t kDotClickHoldMs = 8000;

// At most limit bytes of text, shortened further so that no UTF-8 character is split.
std::string_view CutUtf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The byte at limit is the first one dropped. If it is a continuation byte, the cut would fall
  // inside a character, so end moves back to that character's lead byte: with a two-byte character
  // at offsets 139 and 140 and a limit of 140, end becomes 139 and the whole character goes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string ServerName(const AppState& app) {
  const std::string& name = app.serverDisplayName;
  return name.empty() ? std::string("Server 1") : name;
}

// A configured limit of zero or below counts as 1.
std::int32_t ClientLimit(const AppState& app) {
  return app.config.maxInstances < 1 ? 1 : app.config.maxInstances;
}

std::size_t RunningClients() {
  const GameClientsPort* clients = GetGameClientsPort();
  return clients ? clients->RunningCount() : 0;
}

// Appends up to three news items and then the patch notes as a banner. With neither, rml stays as
// it was, which BuildHero relies on to switch the panel off.
void AppendNews(const AppState& app, std::string& rml, const LauncherConfig& config) {
  const std::size_t shown = config.news.size() < kNewsShown ? config.news.size() : kNewsShown;
  for (std::size_t i = 0; i < shown; ++i) {
    const NewsItem& item = config.news[i];
    // The tag serves both as a style class and as a translation key, so an untagged item gets
    // t-news and news.tag.news.
    const std::string tag = item.tag.empty() ? std::string("news") : item.tag;
    rml += "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-";
    AppendEscapedRml(rml, tag);
    rml += "\">";
    AppendEscapedRml(rml, Translate(app, "news.tag." + tag));
    rml += "</span><span class=\"np-date\">";
    // Only the first ten characters are shown. The formatted text is a temporary that lives until
    // the end of this statement, long enough for the view into it.
    AppendEscapedRml(rml, std::string_view(FormatLocalTime(item.date)).substr(0, 10));
    rml += "</span></div><div class=\"np-title\">";
    AppendEscapedRml(rml, item.title);
    rml += "</div>";
    // Only the first item shows its body. It is cut before escaping, so the cut cannot split an
    // escape sequence.
    if (i == 0 && !item.body.empty()) {
      rml += "<div class=\"np-body\">";
      AppendEscapedRml(rml, CutUtf8(item.body, kNewsBodyBytes));
      rml += "</div>";
    }
    rml += "</div>";
  }
  if (!config.patchNotes.empty()) {
    rml += "<div class=\"nbanner\"><span class=\"nd\"></span><span>";
    AppendEscapedRml(rml, config.patchNotes);
    rml += "</span></div>";
  }
}

// stateClass must not be null, since its first character is read; an empty string leaves the card
// without a state class. Names and texts are escaped here, so callers pass them raw.
void AppendServerCard(std::string& rml, const ServerEntry& server, const char* stateClass,
                      const std::string& text) {
  rml += "<div class=\"card srvcard";
  if (*stateClass) {
    rml += ' ';
    rml += stateClass;
  }
  rml +=
      "\"><div class=\"live\"><div class=\"ring\"></div><div class=\"core\"></div></div><div "
      "class=\"ct\"><b>";
  AppendEscapedRml(rml, server.name);
  rml += "</b>";
  if (!server.tag.empty()) {
    rml += "<span class=\"stag\">";
    AppendEscapedRml(rml, server.tag);
    rml += "</span>";
  }
  rml += "<i>";
  AppendEscapedRml(rml, text);
  rml += "</i></div></div>";
}

std::string LanguageCode(const AppState& app) {
  const Lang* lang = app.lang;
  return lang ? lang->CurrentCode() : std::string();
}

}  // namespace

void BuildHero(AppState& app) {
  if (!app.document || !app.configApplied) return;
  const LauncherConfig& config = app.config;
  SetText(app, "eyebrow", config.tagline.empty() ? Translate(app, "hero.eyebrow") : config.tagline);
  SetText(app, "tagline", config.heroText.empty() ? Translate(app, "hero.tagline") : config.heroText);
  if (rml::Element* news = FindElement(app, "news")) {
    std::string rml;
    AppendNews(app, rml, config);
    news->SetInnerRML(rml);
    // Patch notes alone are enough to turn the panel on, but "feed" and "newsfeed" depend on there
    // being news items.
    news->SetClass("on", !rml.empty());
    news->SetClass("feed", !config.news.empty());
    app.document->SetClass("newsfeed", !config.news.empty());
  }
  SetText(app, "srv-name", ServerName(app));
}

void BuildHomeCards(AppState& app, bool online) {
  rml::Element* cards = FindElement(app, "home-cards");
  if (!cards) return;
  const SessionPort* session = GetSessionPort();
  const std::vector<std::int32_t> states =
      session ? session->CopyServerStates() : std::vector<std::int32_t>{};

  // The language code is only part of the signature: it forces a rebuild on a language switch even
  // if the translated texts happen to match. textStart marks where the markup begins, so the code
  // is left out of what the element gets.
  std::string rml = LanguageCode(app);
  const std::size_t textStart = rml.size();
  rml += "<div class=\"card\"><div class=\"ct\"><b id=\"home-clients\"></b><i>";
  AppendEscapedRml(rml, Translate(app, "rail.clients"));
  rml += "</i></div></div>";
  const std::vector<ServerEntry>& servers = app.config.servers;
  // Without configured servers a single card with fixed ids is built, and UpdateServerLine fills
  // in its line and state later. Cards of configured servers have no ids; their state is written
  // into the markup, so a change of state alters the signature and rebuilds them.
  if (servers.empty()) {
    rml +=
        "<div class=\"card srvcard\" id=\"srv-card\"><div class=\"live\"><div class=\"ring\"></div>"
        "<div class=\"core\"></div></div><div class=\"ct\"><b id=\"srv-name\"></b><i "
        "id=\"srv-online\"></i></div></div>";
  } else {
    const std::string connecting = online ? std::string() : Translate(app, "play.connecting");
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (!online) {
        AppendServerCard(rml, servers[i], "", connecting);
        continue;
      }
      // States are matched to servers by position. A server past the end of the list gets -1 and,
      // like any value other than 0 and 1, shows "...".
      const std::int32_t state = i < states.size() ? states[i] : -1;
      if (state == 1) {
        AppendServerCard(rml, servers[i], "up", Translate(app, "server.online"));
      } else if (state == 0) {
        AppendServerCard(rml, servers[i], "off", Translate(app, "server.offline"));
      } else {
        AppendServerCard(rml, servers[i], "", "...");
      }
    }
  }
  // Replacing equal markup would empty the client count and the server line, which are filled in
  // separately.
  if (rml == app.homeCardsSignature) return;
  cards->SetInnerRML(std::string_view(rml).substr(textStart));
  SetText(app, "srv-name", ServerName(app));
  // The string is moved away here, so this has to come after its last use.
  app.homeCardsSignature = std::move(rml);
}

std::string OnlineStatusText(const AppState& app, bool online) {
  return Translate(app, online ? "server.online" : "play.connecting");
}

// The ids used here exist only in the card that BuildHomeCards makes when no servers are
// configured.
void UpdateServerLine(const AppState& app, bool online) {
  if (!Document(app)) return;
  SetTextIfChanged(FindElement(app, "srv-online"), OnlineStatusText(app, online));
  rml::Element* card = FindElement(app, "srv-card");
  // Both classes are checked: a card just built carries neither, and offline must show "down".
  if (card && (card->IsClassSet("up") != online || card->IsClassSet("down") == online)) {
    card->SetClass("up", online);
    card->SetClass("down", !online);
  }
}

void UpdateClientsCount(const AppState& app) {
  if (!Document(app)) return;
  SetTextIfChanged(FindElement(app, "home-clients"),
                   std::to_string(RunningClients()) + " / " + std::to_string(ClientLimit(app)));
}

// Rebuilds the block on each call. Without a session or ranks the markup is empty, which clears
// the block and takes its "on" class away.
void BuildTopPlayers(const AppState& app) {
  rml::Element* top = FindElement(app, "home-top");
  if (!top) return;
  const SessionPort* session = GetSessionPort();
  const std::vector<RankEntry> ranks = session ? session->CopyRanks() : std::vector<RankEntry>{};
  std::string rml;
  if (!ranks.empty()) {
    rml += "<div class=\"ht-head\"><span>";
    AppendEscapedRml(rml, Translate(app, "home.top"));
    rml += "</span><span class=\"ht-more\" page=\"rankings\">";
    AppendEscapedRml(rml, Translate(app, "home.all"));
    rml += "</span></div>";
    for (std::size_t i = 0; i < ranks.size() && i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      rml += "<div class=\"ht-row m" + n + "\"><span class=\"ht-medal\">" + n +
             "</span><span class=\"ht-name\">";
      AppendEscapedRml(rml, ranks[i].name);
      rml += "</span><span class=\"ht-val\">" + std::to_string(ranks[i].resets) + " / " +
             std::to_string(ranks[i].grandResets) + "</span></div>";
    }
  }
  top->SetInnerRML(rml);
  top->SetClass("on", !rml.empty());
}

// Turns the configured class indexes into keys and drops those without one. An empty result or an
// unchanged list returns early, so the current dots and rotation carry on undisturbed.
void BuildClassDots(AppState& app) {
  if (!app.document) return;
  std::vector<std::string> keys;
  for (const std::int32_t index : app.config.classes) {
    const std::string_view key = ClassKeyForIndex(index);
    if (!key.empty()) keys.emplace_back(key);
  }
  if (keys.empty() || keys == app.carouselCodes) return;
  app.carouselCodes = std::move(keys);
  if (rml::Element* dots = FindElement(app, "class-dots")) {
    std::string rml;
    for (const std::string& key : app.carouselCodes)
      rml += "<div class=\"cdot\" cls=\"" + EscapeRml(key) + "\"></div>";
    dots->SetInnerRML(rml);
  }
  // No position counts as shown now. Should ShowClass return early, the next rotation step still
  // computes (-1 + 1) % size = 0, the first class.
  app.carouselIndex = -1;
  ShowClass(app, std::string(app.carouselCodes.front()), false);
}

// Two layers, char-a and char-b, take turns: one gets the new class and is shown while the other
// is hidden, and carouselNextIsB tells which is next. A key that is not in the list counts as
// position 0.
void ShowClass(AppState& app, std::string_view key, bool firstShow) {
  if (!app.document || app.carouselCodes.empty()) return;
  std::int32_t position = 0;
  for (std::size_t i = 0; i < app.carouselCodes.size(); ++i) {
    if (app.carouselCodes[i] == key) {
      position = static_cast<std::int32_t>(i);
      break;
    }
  }
  rml::Element* incoming = FindElement(app, app.carouselNextIsB ? "char-b" : "char-a");
  rml::Element* outgoing = FindElement(app, app.carouselNextIsB ? "char-a" : "char-b");
  if (!incoming || !outgoing) return;
  // A dot click on the class already shown skips the fade but still restarts the timer below.
  if (position != app.carouselIndex || !firstShow) {
    // The layer may still carry the class of its last turn, so the other keys are cleared as the
    // matching one is set.
    for (std::int32_t index = 1; index <= kClassIndexCount; ++index) {
      const std::string_view each = ClassKeyForIndex(index);
      incoming->SetClass("cls-" + std::string(each), each == key);
    }
    incoming->SetClass("show", true);
    outgoing->SetClass("show", false);
    app.carouselNextIsB = !app.carouselNextIsB;
    app.carouselIndex = position;
  }
  // The hold puts the stamp in the future: a click at 100000 stores 108000, and with the 7000 ms
  // step the rotation moves on at 115000, 15 seconds after the click.
  app.carouselSwitchedAt = TickCount64(app) + (firstShow ? kDotClickHoldMs : 0);
  SetText(app, "class-label", Translate(app, "class." + std::string(key)));
  if (rml::Element* dots = FindElement(app, "class-dots")) {
    for (int i = 0; i < dots->GetNumChildren(); ++i) {
      rml::Element* dot = dots->GetChild(i);
      // i counts text nodes too, yet it matches the position because BuildClassDots writes the
      // dots with nothing between them.
      if (!dot->IsText()) SetClassIfChanged(dot, "on", i == position);
    }
  }
}

void UpdateClassRotation(AppState& app) {
  if (!app.document || app.carouselCodes.empty()) return;
  const GameClientsPort* clients = GetGameClientsPort();
  // The stamp stays as it is while a client is hosted, so an overdue step is taken on the first
  // call after hosting ends.
  if (clients && clients->IsHosting()) return;
  if (app.carouselSwitchedAt == 0) {
    app.carouselSwitchedAt = TickCount64(app);
    ShowClass(app, std::string(app.carouselCodes.front()), true);
    // Replaces the longer hold that ShowClass has just stored, so the opening class stays for the
    // ordinary 7 seconds.
    app.carouselSwitchedAt = TickCount64(app);
    return;
  }
  if (TickCount64(app) - app.carouselSwitchedAt < kRotationStepMs) return;
  // Wraps from the last class to the first: with 4 classes, index 3 gives (3 + 1) % 4 = 0.
  const std::size_t next = static_cast<std::size_t>(app.carouselIndex + 1) % app.carouselCodes.size();
  ShowClass(app, std::string(app.carouselCodes[next]), false);
}

void UpdatePing(AppState& app) {
  if (!app.document) return;
  const SessionPort* session = GetSessionPort();
  const std::int32_t value = session && session->Connected() ? session->LatencyMs() : -1;
  if (value == app.shownPing) return;
  app.shownPing = value;
  rml::Element* ping = FindElement(app, "stat-ping");
  if (!ping) return;
  ping->SetInnerRML(value < 0 ? std::string("-") : std::to_string(value) + " ms");
  // A latency of 0 to 79 ms gets "g" and 80 ms or more gets "w"; -1 clears both, so the dash has
  // neither.
  SetClassIfChanged(ping, "g", value >= 0 && value < 80);
  SetClassIfChanged(ping, "w", value >= 80);
}

}  // namespace qlm
