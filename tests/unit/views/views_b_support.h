// Shared pieces of the boot, play, overlay, language, settings and Discord view tests: a
// scripted session and game-client manager, the English texts these views use, a stepped
// clock, a settings store in a fresh folder and a small document with the ids they fill.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "core/lang.h"
#include "platform/process.h"
#include "platform/settings_store.h"
#include "rml/dom/element_document.h"
#include "rml/style/declaration.h"
#include "unit/rml/rml_test_support.h"
#include "unit/support/temp_folder.h"
#include "views/game_clients_port.h"
#include "views/session_port.h"
#include "views/update_port.h"

namespace qlm::test {

// Tests set the public fields and the views read them through SessionPort. Nothing changes by
// itself: a request is at most recorded, and an answer comes only if the test has put it there.
class OverlaySession final : public SessionPort {
 public:
  bool online = false;
  bool banned = false;
  bool playAllowed = true;
  bool kickPending = false;
  std::string kickReason;
  BanDetails ban;
  std::string hwid = "0A1B-2C3D-4E5F-6071";
  // The codes asked for, in order of the calls and with repeats kept, so a test can also check
  // that nothing was requested twice.
  std::vector<std::string> languageRequests;
  std::vector<LanguageReply> replies;

  bool Online() const override { return online; }
  // Follows the same field as Online(), so the two can't differ in these tests.
  bool Connected() const override { return online; }
  std::int32_t LatencyMs() const override { return -1; }
  bool Banned() const override { return banned; }
  bool PlayAllowed() const override { return playAllowed; }
  std::vector<std::int32_t> CopyServerStates() const override { return {}; }
  std::vector<RankEntry> CopyRanks() const override { return {}; }
  BanDetails CopyBan() const override { return ban; }
  // Hands out a pending kick once: the flag is cleared, and the next call returns false until a
  // test sets it again. Without a pending kick, reason is left untouched.
  bool TakeKick(std::string& reason) override {
    if (!kickPending) return false;
    kickPending = false;
    reason = kickReason;
    return true;
  }
  void RequestRanks() override {}
  // Records the code and makes no reply. A test that wants the language to arrive fills replies
  // itself.
  void RequestLanguage(std::string code) override { languageRequests.push_back(std::move(code)); }
  // Moving from the vector leaves it empty, so each reply is delivered a single time.
  std::vector<LanguageReply> TakeLanguageReplies() override { return std::move(replies); }
  std::string Hwid() const override { return hwid; }
};

// Keeps a number in place of real clients. Opening, focusing and closing a single client do
// nothing; CloseAll and ShowLauncherView change the state and count their calls.
class OverlayClients final : public GameClientsPort {
 public:
  std::size_t running = 0;
  bool hosting = false;
  bool windowReady = false;
  bool clientView = false;
  int closeAllCalls = 0;
  int launcherViewCalls = 0;

  // As many default-made summaries as there are running clients, so the list and RunningCount()
  // agree. With running at 2 the views see two entries without any details.
  std::vector<ClientSummary> ListClients() const override { return std::vector<ClientSummary>(running); }
  std::size_t RunningCount() const override { return running; }
  bool IsHosting() const override { return hosting; }
  bool HostedWindowReady() const override { return windowReady; }
  bool InClientView() const override { return clientView; }
  std::int32_t CurrentSlot() const override { return 0; }
  void RequestPlay() override {}
  void CloseClient(std::int32_t) override {}
  // The clients are gone at once, with no closing phase in between. The hosting, windowReady and
  // clientView fields stay as the test set them.
  void CloseAll() override {
    ++closeAllCalls;
    running = 0;
  }
  void FocusClient(std::int32_t) override {}
  void ShowLauncherView() override {
    ++launcherViewCalls;
    clientView = false;
  }
};

// The literal needs its own delimiter: the retry text ends in a bracket followed by a quote, which
// would close a plain raw string early. {s} and {n} are places for numbers.
inline constexpr const char* kOverlayTexts = R"json({
  "play": "Play", "play.resume": "Resume", "play.connecting": "Connecting…", "play.updating": "Updating…",
  "play.retry": "Retry update", "play.disabled": "Play disabled", "play.banned": "Blocked",
  "patch.up_to_date": "Up to date · game is current",
  "boot.connecting": "Connecting to Quilmora…", "boot.retrying": "Can't reach the server — retrying ({s}s)",
  "boot.checking": "Checking game files…", "boot.ready": "Ready",
  "boot.update_failed": "Update failed — you can retry from the launcher",
  "kick.title": "Disconnected", "kick.body": "You were disconnected by the server.",
  "ban.title": "Access blocked", "ban.permanent": "Permanent",
  "quit.body": "{n} game client(s) are running and will be closed too.",
  "discord.online": "online", "discord.join": "Join our Discord", "set.title": "Settings"
})json";

// The elements these views fill, named as in the launcher document.
inline constexpr const char* kOverlayBody = R"(
  <div id="ribbon"><div id="langsel" class="langsel"></div></div>
  <div id="discord"></div>
  <div id="btn-play" class="play" i18n="play">Play</div>
  <div id="patch-label" i18n="patch.up_to_date">Up to date</div><div id="patch-pct">100%</div><div id="patch-fill"></div>
  <div id="game-loader"></div>
  <div id="kick-ov"><h3 id="kick-title">Disconnected</h3><p id="kick-body"></p><div id="btn-kick-ok">OK</div></div>
  <div id="ban-ov"><b id="ban-reason">-</b><b id="ban-until">-</b><b id="ban-hwid">-</b></div>
  <div id="quit-ov"><p id="quit-body"></p><div id="btn-quit-cancel">Keep playing</div></div>
  <div id="settings-ov"><div id="settings-card"><h3 i18n="set.title">Settings</h3>
    <div id="set-res">1920x1080</div><div id="res-dn">-</div><div id="res-up">+</div>
    <div id="set-window">OFF</div><div id="set-sound">ON</div><div id="set-music">OFF</div><div id="set-lang">English</div>
    <div id="btn-set-save">Save</div><div id="btn-set-close">x</div></div></div>
  <div id="boot" drag="1"><div id="boot-fill"></div><div id="boot-status">Connecting…</div><div id="boot-detail"></div><div id="boot-ver"></div></div>)";

// A fresh application state per test, with a document, texts, a stepped clock, ports and a
// settings store of its own.
class OverlayViewsTest : public ::testing::Test {
 protected:
  // Fixtures derived from this one must call it before they touch app. The document is loaded
  // last, when texts, clock, settings and ports are already in place.
  void SetUp() override {
    lang.SetLanguages({{"en", "English", ""}, {"de", "Deutsch", ""}}, "en");
    // Only "en" gets texts here; "de" is listed without any.
    lang.MergeStrings("en", kOverlayTexts);
    app.lang = &lang;
    app.config.autoUpdate = false;  // no update run unless a test asks for one
    app.configApplied = true;
    // Reads the member at each call, so time stands still until a test changes now.
    app.clock = [this] { return now; };
    // Without these two paths the application's settings would not be tied to this test's own
    // store and folder.
    app.settings.storeLocation = StoreLocation();
    app.settings.legacyFolder = folder.path();
    app.shippedLanguages = lang.Snapshot();
    SetSessionPort(&session);
    SetGameClientsPort(&clients);
    app.document = context.Load("", kOverlayBody);
  }
  // The ports are set through free functions and point to members of this fixture, so they must be
  // cleared before the members go. The update port is cleared as well, in case a test has set one.
  void TearDown() override {
    SetSessionPort(nullptr);
    SetGameClientsPort(nullptr);
    SetUpdatePort(nullptr);
#ifdef _WIN32
    // The registry key lies outside the temporary folder and has to be deleted separately.
    GameSettingsKey::DeleteKey(StoreLocation());
#endif
  }

  // Each test's own settings store: a fresh folder on Linux, a subkey of the tests on Windows.
  std::string StoreLocation() const {
#ifdef _WIN32
    // A key of this process's own: tests run side by side share the one registry.
    return "SOFTWARE\\QuilmoraTests\\" + std::to_string(CurrentProcessId()) + "\\Mu\\Config";
#else
    return folder.path();
#endif
  }

  // Gives null for an unknown id, so a test that uses the element directly must check it first.
  rml::Element* Get(const char* id) {
    return app.document->GetElementById(id);
  }
  // "<missing>" keeps an absent element apart from one that is there but empty, which gives "".
  std::string Inner(const char* id) {
    rml::Element* element = Get(id);
    return element ? element->GetInnerRML() : std::string("<missing>");
  }
  // A missing element also gives false, so an expected false doesn't prove that the element
  // exists.
  bool HasClass(const char* id, const char* cls) {
    rml::Element* element = Get(id);
    return element && element->IsClassSet(cls);
  }
  // Whether the element's own width property is exactly this value.
  bool WidthIs(const char* id, const char* value) {
    rml::Element* element = Get(id);
    const auto property = rml::FindProperty("width");
    // The expected text goes through the style parser, so parsed values are compared and not their
    // spelling.
    const auto expected = rml::ParsePropertyValue(*property, value);
    if (!element || !expected) return false;
    // Looks at inline declarations alone: a width that comes from a style sheet doesn't count, and
    // without an inline width the answer is false.
    for (const auto& declaration : element->GetInlineDeclarations())
      if (declaration.id == *property) return declaration.value == *expected;
    return false;
  }

  // Members are destroyed in reverse order. The folder comes first and app last, so what app
  // points to, such as lang, outlives it.
  TempFolder folder{"viewsb"};
  rml::test::TestContext context;
  Lang lang;
  OverlaySession session;
  OverlayClients clients;
  std::int64_t now = 1'000'000;
  AppState app;
};

}  // namespace qlm::test
