// Shared pieces of the home, rankings and rail view tests: a scripted session and game-client
// manager, an English text table, a stepped clock and a small launcher document.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "core/lang.h"
#include "rml/dom/element_document.h"
#include "unit/rml/rml_test_support.h"
#include "views/game_clients_port.h"
#include "views/session_port.h"

namespace qlm::test {

class ScriptedSession final : public SessionPort {
 public:
  bool online = false;
  bool connected = false;
  std::int32_t latency = -1;
  std::vector<std::int32_t> serverStates;
  std::vector<RankEntry> ranks;
  int ranksRequests = 0;

  bool Online() const override { return online; }
  bool Connected() const override { return connected; }
  std::int32_t LatencyMs() const override { return latency; }
  bool Banned() const override { return false; }
  bool PlayAllowed() const override { return true; }
  std::vector<std::int32_t> CopyServerStates() const override { return serverStates; }
  std::vector<RankEntry> CopyRanks() const override { return ranks; }
  BanDetails CopyBan() const override { return {}; }
  bool TakeKick(std::string&) override { return false; }
  void RequestRanks() override { ++ranksRequests; }
  void RequestLanguage(std::string) override {}
};

class ScriptedClients final : public GameClientsPort {
 public:
  std::vector<ClientSummary> clients;
  bool hosting = false;
  std::vector<std::int32_t> closed;

  std::vector<ClientSummary> ListClients() const override { return clients; }
  std::size_t RunningCount() const override { return clients.size(); }
  bool IsHosting() const override { return hosting; }
  bool HostedWindowReady() const override { return false; }
  bool InClientView() const override { return false; }
  std::int32_t CurrentSlot() const override { return 0; }
  void RequestPlay() override {}
  void CloseClient(std::int32_t slot) override { closed.push_back(slot); }
  void CloseAll() override {}
  void FocusClient(std::int32_t) override {}
  void ShowLauncherView() override {}
};

// The launcher's English texts the views use, and a second language that lacks most of them.
inline constexpr const char* kEnglishTexts = R"({
  "nav.home": "Home", "hero.eyebrow": "Season VI", "hero.tagline": "A world to explore",
  "news.tag.news": "News", "news.tag.update": "Update", "news.tag.event": "Event",
  "server.online": "Online", "server.offline": "Offline", "play.connecting": "Connecting…",
  "rail.clients": "Clients", "home.top": "Top players", "home.all": "All rankings",
  "inst.starting": "Starting…", "inst.login": "Logging in", "inst.charselect": "Selecting character",
  "inst.loading": "Entering the world", "inst.lv": "lv", "inst.client": "Client",
  "inst.close": "Close client", "inst.close_q": "Close?", "quit.body": "{n} clients are running.",
  "class.dk": "Dark Knight", "class.dw": "Dark Wizard", "class.elf": "Fairy Elf",
  "class.mg": "Magic Gladiator", "class.dl": "Dark Lord", "class.sum": "Summoner", "class.rf": "Rage Fighter",
  "rank.level": "Level", "rank.resets": "Resets", "rank.gresets": "Grand Resets", "rank.all": "All",
  "rank.empty": "No rankings yet"
})";
inline constexpr const char* kGermanTexts =
    R"({"server.online": "Verbunden", "rank.all": "Alle", "rail.clients": "Spiele",
        "home.top": "Top-Spieler", "home.all": "Ganze Rangliste"})";

// The elements the views fill, as the launcher document names them.
inline constexpr const char* kLauncherBody = R"(
  <div id="char-a" class="char show cls-dw"></div><div id="char-b" class="char cls-dl"></div>
  <div id="page-home" class="page on">
    <span id="eyebrow" i18n="hero.eyebrow">Season</span><div id="tagline" i18n="hero.tagline">Tag</div>
    <div id="home-cards"></div><div id="news"></div><div id="home-top"></div>
    <div id="class-label">Dark Knight</div>
    <div id="class-dots"><div class="cdot" cls="dw"></div><div class="cdot" cls="dl"></div><div class="cdot" cls="mg"></div><div class="cdot" cls="elf"></div><div class="cdot" cls="dk"></div></div>
  </div>
  <div id="page-rankings" class="page"><div id="rank-filter"></div><div id="rank-podium"></div><div id="rank-rows"><div class="rk-empty">Placeholder</div></div></div>
  <b id="stat-ping" class="g">-</b>
  <div id="party"><div id="btn-addclient" class="addpf">+</div></div>
  <div id="rail-clients"></div><div id="btn-rail-add" class="rl-add"></div><b id="rail-count">0 / 1</b>)";

// Local time is UTC while alive, so dates read the same on every machine; the zone the
// process had comes back afterwards.
class UtcZone {
 public:
  UtcZone() {
    if (const char* zone = std::getenv("TZ")) previous_ = zone;
    Set("UTC0");
  }
  ~UtcZone() {
    if (previous_) {
      Set(previous_->c_str());
    } else {
#ifdef _WIN32
      _putenv_s("TZ", "");
      _tzset();
#else
      unsetenv("TZ");
      tzset();
#endif
    }
  }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;

 private:
  static void Set(const char* zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone);
    _tzset();
#else
    setenv("TZ", zone, 1);
    tzset();
#endif
  }
  std::optional<std::string> previous_;
};

// A fresh application state per test, with a document, texts, a stepped clock and ports.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lang.SetLanguages({{"en", "English", ""}, {"de", "Deutsch", ""}}, "en");
    lang.MergeStrings("en", kEnglishTexts);
    lang.MergeStrings("de", kGermanTexts);
    app.lang = &lang;
    app.configApplied = true;
    app.clock = [this] { return now; };
    SetSessionPort(&session);
    SetGameClientsPort(&clients);
    Load(kLauncherBody);
  }
  void TearDown() override {
    SetSessionPort(nullptr);
    SetGameClientsPort(nullptr);
  }

  void Load(const std::string& body) { app.document = context.Load("", body); }
  rml::Element* Get(const char* id) { return app.document->GetElementById(id); }
  std::string Inner(const char* id) {
    rml::Element* element = Get(id);
    return element ? element->GetInnerRML() : std::string("<missing>");
  }
  // Tags the element's first child; a rebuild replaces it by one without the tag.
  void Tag(const char* id) { Get(id)->GetChild(0)->SetAttribute("test-seen", "1"); }
  bool StillTagged(const char* id) {
    rml::Element* first = Get(id)->GetChild(0);
    return first && first->HasAttribute("test-seen");
  }
  // The markup as the document keeps it, so expectations can be written as plain RML.
  static std::string Normal(const std::string& rml) {
    rml::Element scratch("div");
    scratch.SetInnerRML(rml);
    return scratch.GetInnerRML();
  }

  rml::test::TestContext context;
  Lang lang;
  ScriptedSession session;
  ScriptedClients clients;
  std::int64_t now = 1'000'000;
  AppState app;
};

}  // namespace qlm::test
