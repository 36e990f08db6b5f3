/*
 * Checks what decides whether the player may start the game, how the play button shows it, and how
 * the boot screen moves on. PlayGate turns session, configuration and update state into one
 * answer, and UpdatePlayButton puts it on the button and status line unless its signature says
 * nothing changed. UpdateBootScreen keeps phase and start time in app: phase 0 shows the screen, 1
 * is done, 2 is gone, and a long outage leads back to 0. The tests move the clock, now, by hand
 * and call once per frame they need.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher/update_adapter.h"
#include "unit/views/views_b_support.h"
#include "views/overlay_views.h"

namespace qlm::test {
namespace {

using PlayGateTest = OverlayViewsTest;

TEST_F(PlayGateTest, FirstMatchingConditionWins) {
  struct Case {
    bool banned, online, allowed, autoUpdate;
    const char* url;
    std::int32_t state;
    std::int32_t gate;
  };
  // Several rows meet more than one condition, which fixes the order: banned, not connected, play
  // not allowed, updating, failed, ready. The second row is banned, offline, not allowed and
  // updating, and still reads as blocked.
  const std::vector<Case> cases = {
      {true, true, true, false, "", 2, kPlayBlocked},
      {true, false, false, true, "http://u", 1, kPlayBlocked},
      {false, false, true, false, "", 2, kPlayNotConnected},
      {false, true, false, true, "http://u", 1, kPlayDisabled},
      {false, true, true, false, "", 1, kPlayUpdating},  // a run counts even when not required
      {false, true, true, true, "http://u", 3, kPlayUpdateFailed},
      {false, true, true, true, "http://u", 0, kPlayUpdating},
      {false, true, true, true, "http://u", 2, kPlayReady},
      {false, true, true, false, "http://u", 3, kPlayReady},  // not required: a failure does not block
      {false, true, true, true, "", 0, kPlayReady},           // no address: nothing to wait for
  };
  for (const Case& c : cases) {
    session.banned = c.banned;
    session.online = c.online;
    session.playAllowed = c.allowed;
    app.config.autoUpdate = c.autoUpdate;
    app.config.updatesBaseUrl = c.url;
    app.updateState = c.state;
    EXPECT_EQ(PlayGate(app), c.gate) << c.banned << c.online << c.allowed << c.autoUpdate << c.url << c.state;
  }
  SetSessionPort(nullptr);
  EXPECT_EQ(PlayGate(app), kPlayNotConnected);
}

using PlayButtonTest = OverlayViewsTest;

TEST_F(PlayButtonTest, FaceAndStatusLineFollowTheGate) {
  struct Case {
    std::size_t running;
    bool banned, online, allowed;
    std::int32_t state;
    const char* label;
    const char* cls;
    const char* status;  // the status line afterwards; it starts as "(before)"
  };
  // Running clients put Resume first, even offline. While an update runs or has failed the status
  // line keeps its text, as the last two rows expect. Rows with state 0 turn autoUpdate off, so no
  // update is waited for and the first one can read Play.
  const std::vector<Case> cases = {
      {0, false, true, true, 0, "Play", "", "Up to date · game is current"},
      {2, false, false, true, 0, "Resume", "resume", "Up to date · game is current"},
      {0, false, false, true, 0, "Connecting…", "off", "Connecting to Quilmora…"},
      {0, true, true, true, 0, "Blocked", "off", "Access blocked"},
      {0, false, true, false, 0, "Play disabled", "off", "Play disabled"},
      {0, false, true, true, 1, "Updating…", "off", "(before)"},
      {0, false, true, true, 3, "Retry update", "retry", "(before)"},
  };
  app.config.updatesBaseUrl = "http://127.0.0.1:1/";
  for (const Case& c : cases) {
    clients.running = c.running;
    session.banned = c.banned;
    session.online = c.online;
    session.playAllowed = c.allowed;
    // Required update: states 0 and 1 mean updating, 3 failed; the ready row uses 2 instead.
    app.config.autoUpdate = c.state != 0;
    app.updateState = c.state;
    app.SetStatusText("(before)");
    UpdatePlayButton(app);
    EXPECT_EQ(Inner("btn-play"), c.label);
    // Testing all three classes also catches one left over from the row before.
    for (const char* cls : {"resume", "off", "retry"})
      EXPECT_EQ(HasClass("btn-play", cls), std::string(cls) == c.cls) << c.label << " " << cls;
    EXPECT_TRUE(HasClass("btn-play", "play")) << "the document's own class stays";
    EXPECT_EQ(app.StatusText(), c.status) << c.label;
  }
}

TEST_F(PlayButtonTest, ResumeWithAPendingUpdateLeavesTheStatusLine) {
  app.config.autoUpdate = true;
  app.config.updatesBaseUrl = "http://127.0.0.1:1/";
  app.updateState = UpdateStatus::kRunning;
  app.SetStatusText("Installing 3/9");
  clients.running = 1;
  // Resume otherwise writes its own status line, as in the table above; with a pending update that
  // would overwrite the progress text.
  UpdatePlayButton(app);
  EXPECT_EQ(Inner("btn-play"), "Resume");
  EXPECT_EQ(app.StatusText(), "Installing 3/9");
}

TEST_F(PlayButtonTest, AnUnchangedFaceLeavesTheButtonAlone) {
  session.online = true;
  UpdatePlayButton(app);
  ASSERT_EQ(Inner("btn-play"), "Play");
  // The marker survives as long as playSignature matches; clearing the signature is how a rebuild
  // is forced when the texts have changed but the state has not.
  Get("btn-play")->SetInnerRML("touched");
  UpdatePlayButton(app);
  EXPECT_EQ(Inner("btn-play"), "touched");
  // A cleared signature (a language change) rebuilds with the same face.
  app.playSignature.clear();
  UpdatePlayButton(app);
  EXPECT_EQ(Inner("btn-play"), "Play");
  session.online = false;
  UpdatePlayButton(app);
  EXPECT_EQ(Inner("btn-play"), "Connecting…");
}

TEST_F(PlayButtonTest, TranslatedLabelsAreEscaped) {
  lang.MergeStrings("en", R"({"play": "<b>Go</b> & \"win\""})");
  session.online = true;
  UpdatePlayButton(app);
  // A single text child means that the label was escaped: otherwise its b tag would have become an
  // element.
  EXPECT_EQ(Get("btn-play")->GetNumChildren(), 1);
  EXPECT_TRUE(Get("btn-play")->GetChild(0)->IsText());
  EXPECT_EQ(Get("btn-play")->GetChild(0)->GetText(), "<b>Go</b> & \"win\"");
}

using BootScreenTest = OverlayViewsTest;

// One step of a boot screen script: what happens, then what the screen shows.
struct BootStep {
  std::int64_t at;  // ms after the start
  bool online;
  bool banned;
  std::int32_t updateState;
  std::int32_t progress;
  const char* status;  // boot-status afterwards
  const char* width;   // boot-fill width afterwards, null when not checked
  bool offline, done, gone;
  std::int32_t phase;
};

void ApplyStep(AppState& app, OverlaySession& session, const BootStep& step) {
  session.online = step.online;
  session.banned = step.banned;
  app.updateState = step.updateState;
  app.patchProgress = step.progress;
}

TEST_F(BootScreenTest, PhasesFollowTheSessionOnTheClock) {
  const std::int64_t start = now;
  // Offline the bar creeps from 8% to 30% over 8 s: at 4000 ms it is 8 + 22 / 2 = 19. Past 8000 ms
  // the retrying form counts whole seconds, so 12999 gives 12s. Online the update fills the rest,
  // and 500 per mille gives 30 + 70 / 2 = 65. The screen is done at 15000 and gone once more than
  // 500 ms have passed, at 15501 but not yet at 15500.
  const std::vector<BootStep> steps = {
      {0, false, false, 0, 1000, "Connecting to Quilmora…", "8%", false, false, false, 0},
      {4000, false, false, 0, 1000, "Connecting to Quilmora…", "19%", false, false, false, 0},
      {8000, false, false, 0, 1000, "Connecting to Quilmora…", "30%", false, false, false, 0},
      {8001, false, false, 0, 1000, "Can't reach the server — retrying (8s)", "30%", true, false, false, 0},
      {12999, false, false, 0, 1000, "Can't reach the server — retrying (12s)", "30%", true, false, false, 0},
      {13000, true, false, 1, 0, "Checking game files…", "30%", false, false, false, 0},
      {14000, true, false, 1, 500, "Checking game files…", "65%", false, false, false, 0},
      {15000, true, false, 2, 1000, "Ready", "100%", false, true, false, 1},
      {15500, true, false, 2, 1000, "Ready", nullptr, false, true, false, 1},
      {15501, true, false, 2, 1000, "Ready", nullptr, false, true, true, 2},
  };
  for (const BootStep& step : steps) {
    now = start + step.at;
    ApplyStep(app, session, step);
    UpdateBootScreen(app);
    const std::string at = "at " + std::to_string(step.at);
    EXPECT_EQ(Inner("boot-status"), step.status) << at;
    if (step.width) {
      EXPECT_TRUE(WidthIs("boot-fill", step.width)) << at << " " << step.width;
    }
    EXPECT_EQ(HasClass("boot", "offline"), step.offline) << at;
    EXPECT_EQ(HasClass("boot", "done"), step.done) << at;
    EXPECT_EQ(HasClass("boot", "gone"), step.gone) << at;
    EXPECT_EQ(app.bootPhase, step.phase) << at;
  }
}

TEST_F(BootScreenTest, FinishesNoSoonerThanTheMinimumShowingTime) {
  struct Case {
    bool banned;
    std::int32_t state;
    const char* status;
    const char* width;
  };
  // A failed update ends the screen just as a finished one does; a ban ends it as well, without
  // changing line or bar.
  const std::vector<Case> cases = {
      {false, 2, "Ready", "100%"},
      {false, 3, "Update failed — you can retry from the launcher", "100%"},
      {true, 0, "Connecting…", "8%"},  // banned: the line keeps what the document showed
  };
  for (const Case& c : cases) {
    // A new document needs phase and start reset with it; a start of 0 makes the next frame take
    // the current time.
    app.document = context.Load("", kOverlayBody);
    app.bootPhase = 0;
    app.bootStartedAt = 0;
    session.online = true;
    session.banned = c.banned;
    app.config.autoUpdate = false;
    app.updateState = c.state;
    const std::int64_t start = now;
    UpdateBootScreen(app);  // the first frame sets the start
    // One millisecond short of the 1400 ms minimum, the screen must stay although there is nothing
    // left to wait for.
    now = start + 1399;
    UpdateBootScreen(app);
    EXPECT_FALSE(HasClass("boot", "done")) << c.status;
    EXPECT_EQ(Inner("boot-status"), c.status);
    EXPECT_TRUE(WidthIs("boot-fill", c.width)) << c.status;
    now = start + 1400;
    UpdateBootScreen(app);
    EXPECT_TRUE(HasClass("boot", "done")) << c.status;
    EXPECT_EQ(app.bootPhase, 1);
    now += 10000;
  }
}

TEST_F(BootScreenTest, ReturnsInItsRetryingFormAfterFiveSecondsOffline) {
  session.online = true;
  UpdateBootScreen(app);
  now += 1400;
  UpdateBootScreen(app);
  now += 501;
  UpdateBootScreen(app);
  ASSERT_EQ(app.bootPhase, 2);
  clients.clientView = true;
  session.online = false;
  UpdateBootScreen(app);  // the outage starts here
  // The outage counts from the first offline frame: after 4999 ms the screen is still away, at
  // 5000 ms it is back.
  now += 4999;
  UpdateBootScreen(app);
  EXPECT_TRUE(HasClass("boot", "gone"));
  now += 1;
  UpdateBootScreen(app);
  EXPECT_FALSE(HasClass("boot", "gone"));
  EXPECT_FALSE(HasClass("boot", "done"));
  EXPECT_TRUE(HasClass("boot", "offline"));
  // It returns straight in the retrying form, and the count begins at 8 s although the outage is 5
  // s old, as if the first wait had already run out.
  EXPECT_EQ(Inner("boot-status"), "Can't reach the server — retrying (8s)");
  EXPECT_EQ(app.bootPhase, 0);
  EXPECT_EQ(clients.launcherViewCalls, 1);
  EXPECT_FALSE(clients.clientView);
}

TEST_F(BootScreenTest, StaysGoneWhileAClientRunsOrTheLinkReturnsInTime) {
  session.online = true;
  // Frames at 0, 1400 and 2800 ms: the first sets the start, the second is done, the third is
  // gone.
  for (int i = 0; i < 3; ++i) {
    UpdateBootScreen(app);
    now += 1400;
  }
  ASSERT_EQ(app.bootPhase, 2);
  session.online = false;
  clients.running = 1;
  // Frames at 0, 3, 6 and 9 s go well past the 5 s limit; the running client holds the screen off.
  for (int i = 0; i < 4; ++i, now += 3000) UpdateBootScreen(app);
  EXPECT_EQ(app.bootPhase, 2);
  clients.running = 0;
  UpdateBootScreen(app);
  now += 4000;
  session.online = true;
  UpdateBootScreen(app);  // back in time: the outage is forgotten
  session.online = false;
  // The next frame is the first to see this second outage, so it is 4 s old at the last call.
  // Counted from the first outage it would be 12 s and would bring the screen back.
  now += 4000;
  UpdateBootScreen(app);
  now += 4000;
  UpdateBootScreen(app);
  EXPECT_EQ(app.bootPhase, 2);
  EXPECT_TRUE(HasClass("boot", "gone"));
}

TEST_F(BootScreenTest, TheProgressLineShowsUnderTheBarWhileTheUpdateRuns) {
  struct Step {
    bool online;
    std::int32_t updateState;
    std::int32_t progress;   // per mille
    const char* statusLine;  // what the update last wrote
    const char* detail;      // boot-detail afterwards
    const char* status;      // boot-status afterwards: unchanged by the detail
  };
  // The detail needs a running update with a status line, and adds the cut percent after two
  // spaces: 451 per mille gives 45%. Before and after the run it stays empty, whatever the line
  // says.
  const Step steps[] = {
      // A line left from before (a failed start, say) is not the update's.
      {false, 0, 0, "Max clients reached (3).", "", "Connecting to Quilmora…"},
      {true, 1, 1000, "", "", "Checking game files…"},
      {true, 1, 451, "Updating  02-maps.zip", "Updating  02-maps.zip  45%", "Checking game files…"},
      {true, 1, 800, "Installing  02-maps.zip", "Installing  02-maps.zip  80%", "Checking game files…"},
      {true, 2, 1000, "Game is up to date", "", "Ready"},
  };
  for (const Step& step : steps) {
    session.online = step.online;
    app.updateState = step.updateState;
    app.patchProgress = step.progress;
    app.SetStatusText(step.statusLine);
    UpdateBootScreen(app);
    EXPECT_EQ(Inner("boot-detail"), step.detail) << step.statusLine;
    EXPECT_EQ(Inner("boot-status"), step.status) << step.statusLine;
  }
}

TEST_F(BootScreenTest, StartsTheBootTimeUpdateOnceOnline) {
  app.config.autoUpdate = true;
  app.config.updatesBaseUrl = "http://127.0.0.1:1/";
  app.document = nullptr;  // it starts even without the screen
  // The launcher's own port, so that the run is a real one.
  UpdateActionsAdapter updates(app);
  // The adapter is a local object, so the run has to end before the test does; hence the wait
  // below.
  SetUpdatePort(&updates);
  UpdateBootScreen(app);
  EXPECT_EQ(app.updateState.load(), UpdateStatus::kIdle);
  session.online = true;
  UpdateBootScreen(app);
  // Not compared with the running state: against a closed port the run may already have failed by
  // now.
  EXPECT_NE(app.updateState.load(), UpdateStatus::kIdle);
  // Let the run (against a closed port) end before the next test.
  for (int i = 0; i < 500 && app.updateRunning.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait gives up after 500 times 10 ms, 5 s, so a run that hangs is reported here.
  EXPECT_FALSE(app.updateRunning.load());
  EXPECT_EQ(app.updateState.load(), UpdateStatus::kFailed);
}

}  // namespace
}  // namespace qlm::test
