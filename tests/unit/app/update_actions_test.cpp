/*
 * Runs the launcher's update start and its client file check on a bare AppState, with no window or
 * views. The outcome is read from the state's fields, the returned value and a callback that
 * stands in for the overlay. The file check compares a program in a temporary folder with the hash
 * saved in the patch state beside it.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/app_state.h"
#include "app/update_actions.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "update/patch_state.h"
#include "unit/support/temp_folder.h"

namespace {

// The failed status is a marker: a run that really started would be expected to change it, so
// finding it untouched shows the call returned early.
TEST(UpdateAppState, AStartWhileARunIsGoingDoesNothing) {
  qlm::AppState app;
  app.updateRunning = true;
  app.updateState = qlm::UpdateStatus::kFailed;
  app.config.updatesBaseUrl = "http://127.0.0.1:1";
  qlm::RunUpdate(app);
  EXPECT_EQ(app.updateState.load(), qlm::UpdateStatus::kFailed);
  EXPECT_TRUE(app.updateRunning.load());
}

TEST(UpdateAppState, TheFileCheckFollowsTheConfigurationAndShowsTheOverlay) {
  // The check takes the game folder's patch state and files; a private folder for them keeps
  // runs of this test beside each other apart.
  qlm::test::TempFolder folder;
  const std::string state = folder.Path(qlm::PatchState::kFileName);
  const std::string program = folder.Path("qlm_app_check_probe.exe");
  qlm::PatchState s;
  // The saved hash is that of "expected" while the file holds "changed", so the two disagree until
  // the file is rewritten near the end.
  s.expected["qlm_app_check_probe.exe"] = qlm::Sha256::HashHex("expected");
  ASSERT_TRUE(s.Save(state));
  ASSERT_TRUE(qlm::WriteFileAtomic(program, "changed", 7));

  qlm::AppState app;
  std::string shown;
  app.config.updatesBaseUrl = "http://127.0.0.1:1";
  app.config.autoUpdate = false;
  app.updateState = qlm::UpdateStatus::kFinished;
  // Options are derived from app again on each call, so the switch of autoUpdate below takes
  // effect.
  const auto check = [&] {
    qlm::FileCheckOptions options = qlm::FileCheckOptionsFor(app);
    options.clientDir = folder.path();
    return qlm::VerifyClientFiles(app, options);
  };
  EXPECT_TRUE(check());
  app.config.autoUpdate = true;
  EXPECT_FALSE(check());  // no overlay yet: the views have not set one
  EXPECT_EQ(app.updateState.load(), qlm::UpdateStatus::kIdle);
  EXPECT_EQ(app.StatusText(), "guard.repairing");
  app.messageOverlay = [&](const std::string& title, const std::string& body) { shown = title + "|" + body; };
  EXPECT_FALSE(check());
  EXPECT_EQ(shown, "guard.title|guard.modified");
  ASSERT_TRUE(qlm::WriteFileAtomic(program, "expected", 8));
  EXPECT_TRUE(check());
}

}  // namespace
