/*
 * Drives the launcher's overlays and per-frame lines with a loaded document and test ports for
 * session and clients, and checks what the document then shows. The Update functions suit a call
 * on each frame: they read the ports and app and act on a change, so some tests call them twice
 * with a marker text in between. HandleOverlayClick takes an element id and tells whether the
 * overlays used it. Settings clicks change app.settings in memory, and Save writes it to the
 * store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/views/views_b_support.h"
#include "views/discord_widget.h"
#include "views/overlay_views.h"
#include "views/view_helpers.h"

namespace qlm::test {
namespace {

using KickAndBanTest = OverlayViewsTest;

TEST_F(KickAndBanTest, AKickEndsTheClientsAndShowsItsReason) {
  struct Case {
    const char* reason;
    const char* body;
  };
  // An empty reason gets a default sentence; markup in a reason is escaped and shows as text.
  const std::vector<Case> cases = {
      {"Server restart", "Server restart"},
      {"", "You were disconnected by the server."},
      {"<i>bye</i> & \"later\"", "&lt;i&gt;bye&lt;/i&gt; &amp; &quot;later&quot;"},
  };
  for (const Case& c : cases) {
    // Two clients run, yet one call is expected: they are closed together, not one by one.
    clients.running = 2;
    clients.closeAllCalls = 0;
    Get("kick-ov")->SetClass("on", false);
    session.kickPending = true;
    session.kickReason = c.reason;
    UpdateKickAndBan(app);
    EXPECT_EQ(clients.closeAllCalls, 1) << c.reason;
    EXPECT_TRUE(HasClass("kick-ov", "on"));
    EXPECT_EQ(Inner("kick-title"), "Disconnected");
    EXPECT_EQ(Inner("kick-body"), c.body);
    // Taken once: the next frame shows nothing new.
    Get("kick-ov")->SetClass("on", false);
    UpdateKickAndBan(app);
    EXPECT_FALSE(HasClass("kick-ov", "on"));
    EXPECT_EQ(clients.closeAllCalls, 1);
  }
}

TEST_F(KickAndBanTest, ABanFillsTheOverlayOnceAndKeepsItShown) {
  struct Case {
    std::string reason;
    std::int64_t until;
    std::string shownReason, shownUntil;
  };
  // A missing reason shows as a dash, and an end of zero or below means permanent. 86400 * 365 is
  // 365 days after the epoch in seconds; its expected text comes from the formatter itself,
  // because it depends on the local time zone.
  const std::vector<Case> cases = {
      {"Cheating", 0, "Cheating", "Permanent"},
      {"", -5, "-", "Permanent"},
      {"<script>", 86400 * 365, "&lt;script&gt;", EscapeRml(FormatLocalTime(86400 * 365))},
  };
  for (const Case& c : cases) {
    // A fresh document and a cleared shownBan make each row a first showing; otherwise the overlay
    // would not be filled again.
    app.document = context.Load("", kOverlayBody);
    app.shownBan = false;
    clients.running = 1;
    clients.closeAllCalls = 0;
    session.banned = true;
    session.ban = {c.reason, c.until};
    UpdateKickAndBan(app);
    EXPECT_TRUE(HasClass("ban-ov", "on"));
    EXPECT_EQ(Inner("ban-reason"), c.shownReason);
    EXPECT_EQ(Inner("ban-until"), c.shownUntil);
    EXPECT_EQ(Inner("ban-hwid"), session.hwid);
    EXPECT_EQ(clients.closeAllCalls, 1);
    // Unlike a kick, the ban stays set in the session, so the next call sees it again; the marker
    // shows that the texts are not refilled, and the call count that the clients are not closed
    // twice.
    Get("ban-reason")->SetInnerRML("kept");
    UpdateKickAndBan(app);
    EXPECT_EQ(Inner("ban-reason"), "kept");
    EXPECT_EQ(clients.closeAllCalls, 1);
    session.banned = false;
    UpdateKickAndBan(app);
    EXPECT_FALSE(HasClass("ban-ov", "on"));
  }
}

using MessageOverlayTest = OverlayViewsTest;

TEST_F(MessageOverlayTest, ShowMessageFillsTheSharedOverlayAndOkHidesIt) {
  // Messages borrow the kick overlay, so the kick's OK button closes them too.
  InstallMessageOverlay(app);
  ASSERT_TRUE(app.messageOverlay);
  app.messageOverlay("Game did not start", "Main.exe: <missing>");
  EXPECT_TRUE(HasClass("kick-ov", "on"));
  EXPECT_EQ(Inner("kick-title"), "Game did not start");
  EXPECT_EQ(Inner("kick-body"), "Main.exe: &lt;missing&gt;");
  EXPECT_TRUE(HandleOverlayClick(app, "btn-kick-ok"));
  EXPECT_FALSE(HasClass("kick-ov", "on"));
}

using QuitConfirmationTest = OverlayViewsTest;

TEST_F(QuitConfirmationTest, CountsTheRunningClientsAndLeavesTheClientView) {
  struct Case {
    std::size_t running;
    bool clientView;
    const char* body;
  };
  // Only the row with a client view expects the switch back to the launcher.
  const std::vector<Case> cases = {
      {3, true, "3 game client(s) are running and will be closed too."},
      {1, false, "1 game client(s) are running and will be closed too."},
  };
  for (const Case& c : cases) {
    clients.running = c.running;
    clients.clientView = c.clientView;
    clients.launcherViewCalls = 0;
    ShowQuitConfirmation(app, true);
    EXPECT_TRUE(HasClass("quit-ov", "on"));
    EXPECT_EQ(Inner("quit-body"), c.body);
    EXPECT_EQ(clients.launcherViewCalls, c.clientView ? 1 : 0);
    EXPECT_TRUE(HandleOverlayClick(app, "btn-quit-cancel"));
    EXPECT_FALSE(HasClass("quit-ov", "on"));
    EXPECT_EQ(Inner("quit-body"), c.body) << "hiding leaves the text";
  }
}

using SettingsOverlayTest = OverlayViewsTest;

TEST_F(SettingsOverlayTest, ShowsTheRecordWithOutOfTableResolutionsAsTheDefaultRow) {
  struct Case {
    std::int32_t index;
    const char* label;
  };
  // The table runs from 0 to 10. Indexes 11, 42 and -1 lie outside it and take the label of the
  // default row, 8.
  const std::vector<Case> cases = {
      {0, "640x480"},    {8, "1920x1080"},  {9, "2560x1440 (2K)"}, {10, "3840x2160 (4K)"},
      {11, "1920x1080"}, {42, "1920x1080"}, {-1, "1920x1080"},
  };
  for (const Case& c : cases) {
    app.settings.resolutionIndex = c.index;
    RefreshSettingsOverlay(app);
    EXPECT_EQ(Inner("set-res"), c.label) << c.index;
  }
  app.settings.windowMode = true;
  app.settings.sound = false;
  app.settings.music = true;
  lang.SetCurrent("de");
  RefreshSettingsOverlay(app);
  EXPECT_EQ(Inner("set-window"), "ON");
  EXPECT_EQ(Inner("set-sound"), "OFF");
  EXPECT_EQ(Inner("set-music"), "ON");
  EXPECT_EQ(Inner("set-lang"), "Deutsch");
  // A current code the list lacks leaves the name alone.
  lang.SetLanguages({{"de", "<Deutsch>", ""}}, "de");
  RefreshSettingsOverlay(app);
  EXPECT_EQ(Inner("set-lang"), "&lt;Deutsch&gt;");
}

TEST_F(SettingsOverlayTest, ClicksChangeTheRecordAndOnlySaveStoresIt) {
  app.settings.resolutionIndex = 9;
  EXPECT_TRUE(HandleOverlayClick(app, "btn-settings"));
  EXPECT_TRUE(HasClass("settings-ov", "on"));
  EXPECT_EQ(Inner("set-res"), "2560x1440 (2K)");
  struct Step {
    const char* id;
    std::int32_t index;
    bool window, sound, music;
    const char* label;
  };
  // Starting at 9, one step up reaches the last row, 10, and the second has no effect. The
  // switches flip one field each, so set-music twice is back where it began. Each step builds on
  // the one before.
  const std::vector<Step> steps = {
      {"res-up", 10, false, true, false, "3840x2160 (4K)"},
      {"res-up", 10, false, true, false, "3840x2160 (4K)"},
      {"set-window", 10, true, true, false, "3840x2160 (4K)"},
      {"set-sound", 10, true, false, false, "3840x2160 (4K)"},
      {"set-music", 10, true, false, true, "3840x2160 (4K)"},
      {"set-music", 10, true, false, false, "3840x2160 (4K)"},
      {"res-dn", 9, true, false, false, "2560x1440 (2K)"},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(HandleOverlayClick(app, s.id));
    const LauncherSettings& settings = app.settings;
    EXPECT_EQ(settings.resolutionIndex, s.index) << s.id;
    EXPECT_EQ(settings.windowMode, s.window) << s.id;
    EXPECT_EQ(settings.sound, s.sound) << s.id;
    EXPECT_EQ(settings.music, s.music) << s.id;
    EXPECT_EQ(Inner("set-res"), s.label) << s.id;
    EXPECT_EQ(Inner("set-window"), s.window ? "ON" : "OFF");
  }
  EXPECT_TRUE(HandleOverlayClick(app, "settings-ov"));
  EXPECT_FALSE(HasClass("settings-ov", "on"));
  LauncherSettings stored;
  stored.storeLocation = app.settings.storeLocation;
  stored.legacyFolder = folder.path();
  stored.Load();
  // Nothing was stored, so the load gives the default row. The 9 lives on in app.settings, which
  // is why saving after reopening writes it without another change.
  EXPECT_EQ(stored.resolutionIndex, 8) << "closing without Save writes nothing";
  EXPECT_TRUE(HandleOverlayClick(app, "btn-settings"));
  EXPECT_TRUE(HandleOverlayClick(app, "btn-set-save"));
  EXPECT_FALSE(HasClass("settings-ov", "on"));
  stored.Load();
  EXPECT_EQ(stored.resolutionIndex, 9);
  EXPECT_TRUE(stored.windowMode);
  EXPECT_FALSE(stored.sound);
  // An id the overlays do not handle gives false, so a caller can tell that the click is still
  // open.
  EXPECT_FALSE(HandleOverlayClick(app, "btn-play"));
}

TEST_F(SettingsOverlayTest, StepButtonsStopAtTheEndsAndWalkBackFromBeyondThem) {
  app.settings.resolutionIndex = 0;
  Get("set-res")->SetInnerRML("untouched");
  HandleOverlayClick(app, "res-dn");
  EXPECT_EQ(app.settings.resolutionIndex, 0);
  EXPECT_EQ(Inner("set-res"), "untouched") << "no refresh without a change";
  // 12 lies beyond the table: up does nothing, and down goes one step at a time through 11,
  // labelled as the default row, to 10, the last real one.
  app.settings.resolutionIndex = 12;
  HandleOverlayClick(app, "res-up");
  EXPECT_EQ(app.settings.resolutionIndex, 12);
  HandleOverlayClick(app, "res-dn");
  EXPECT_EQ(app.settings.resolutionIndex, 11);
  EXPECT_EQ(Inner("set-res"), "1920x1080");
  HandleOverlayClick(app, "res-dn");
  EXPECT_EQ(Inner("set-res"), "3840x2160 (4K)");
}

using FrameLineTest = OverlayViewsTest;

TEST_F(FrameLineTest, GameFrameFollowsHosting) {
  struct Case {
    bool hosting, ready, bodyClass, loader;
  };
  // The loader shows while a client is hosted and its window is not ready; a ready window without
  // hosting changes nothing.
  const std::vector<Case> cases = {{true, false, true, true},
                                   {true, true, true, false},
                                   {false, false, false, false},
                                   {false, true, false, false}};
  for (const Case& c : cases) {
    clients.hosting = c.hosting;
    clients.windowReady = c.ready;
    UpdateGameFrame(app);
    EXPECT_EQ(app.document->IsClassSet("hosting"), c.bodyClass);
    EXPECT_EQ(HasClass("game-loader", "on"), c.loader);
  }
  // The test object still says hosting, so only the missing port can explain the cleared class.
  SetGameClientsPort(nullptr);
  clients.hosting = true;
  UpdateGameFrame(app);
  EXPECT_FALSE(app.document->IsClassSet("hosting"));
}

TEST_F(FrameLineTest, ProgressLineShowsWholePercentsAndTheEscapedStatus) {
  struct Case {
    std::int32_t progress;
    const char* status;
    const char* percent;
    const char* label;
  };
  // Progress is per mille and the percent is cut, not rounded: 999 shows 99%, so 100% has to wait
  // for 1000. The last row depends on the one before it, whose label it expects to find.
  const std::vector<Case> cases = {
      {1000, "", "100%", "Up to date"},
      {999, "Installing <2/3>", "99%", "Installing &lt;2/3&gt;"},
      {0, "", "0%", "Installing &lt;2/3&gt;"},  // an empty line keeps what was shown
  };
  for (const Case& c : cases) {
    app.patchProgress = c.progress;
    app.SetStatusText(c.status);
    UpdateProgressLine(app);
    EXPECT_EQ(Inner("patch-pct"), c.percent);
    EXPECT_TRUE(WidthIs("patch-fill", c.percent)) << c.percent;
    EXPECT_EQ(Inner("patch-label"), c.label);
  }
  ShowBootVersion(app);
  EXPECT_EQ(Inner("boot-ver"), "v1.0.0");
}

TEST_F(FrameLineTest, ViewsDoNothingWithoutADocument) {
  // The flags set below would give the views something to show. Play signature and boot start must
  // stay unset, or a document that came later would be taken as already handled.
  app.document = nullptr;
  session.online = true;
  session.kickPending = true;
  clients.hosting = true;
  UpdatePlayButton(app);
  UpdateBootScreen(app);
  UpdateKickAndBan(app);
  UpdateGameFrame(app);
  UpdateProgressLine(app);
  ShowQuitConfirmation(app, true);
  RefreshSettingsOverlay(app);
  EXPECT_TRUE(app.playSignature.empty());
  EXPECT_EQ(app.bootStartedAt, 0);
  EXPECT_EQ(clients.closeAllCalls, 1) << "a kick still ends the clients";
}

TEST_F(FrameLineTest, ASteadyFrameLeavesTheDocumentAlone) {
  session.online = false;
  clients.hosting = true;
  app.SetStatusText("Connecting…");
  app.config.discordGuildId = "5";
  app.discord.guildName = "Guild";
  app.discord.members = {{"Ann", "online"}};
  const auto frame = [&] {
    BuildDiscordCard(app);
    UpdateGameFrame(app);
    UpdateProgressLine(app);
    UpdatePlayButton(app);
    UpdateBootScreen(app);
    UpdateKickAndBan(app);
    context.context.Update();
  };
  now += 20000;  // deep into the retrying form, whose line changes once a second
  // These two frames build what is new and let it settle before the counters are read; the clock
  // stands still, so the third has nothing to change.
  frame();
  frame();
  rml::ElementDocument* document = app.document;
  // Counting removals also catches content replaced by the same text, which a comparison of texts
  // would miss.
  const std::uint64_t removals = document->RemovalCount();
  const std::uint64_t styles = document->StyleCount();
  frame();
  EXPECT_EQ(document->RemovalCount(), removals);
  EXPECT_EQ(document->StyleCount(), styles);
  EXPECT_FALSE(document->NeedsLayout());
}

}  // namespace
}  // namespace qlm::test
