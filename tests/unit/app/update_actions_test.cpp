#include <gtest/gtest.h>

#include <string>

#include "state/app_state.h"
#include "app/update_actions.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "update/patch_state.h"

namespace {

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
  // The check reads the patch state beside the executable, which the tests never write; a
  // state written there for this test makes the comparison real.
  const std::string state = qlm::LauncherPath(qlm::PatchState::kFileName);
  const std::string program = qlm::LauncherPath("qlm_app_check_probe.exe");
  qlm::PatchState s;
  s.expected["qlm_app_check_probe.exe"] = qlm::Sha256::HashHex("expected");
  ASSERT_TRUE(s.Save(state));
  ASSERT_TRUE(qlm::WriteFileAtomic(program, "changed", 7));

  qlm::AppState app;
  std::string shown;
  app.config.updatesBaseUrl = "http://127.0.0.1:1";
  app.config.autoUpdate = false;
  app.updateState = qlm::UpdateStatus::kFinished;
  EXPECT_TRUE(qlm::VerifyClientFiles(app));
  app.config.autoUpdate = true;
  EXPECT_FALSE(qlm::VerifyClientFiles(app));  // no overlay yet: the views have not set one
  EXPECT_EQ(app.updateState.load(), qlm::UpdateStatus::kIdle);
  EXPECT_EQ(app.StatusText(), "guard.repairing");
  app.messageOverlay = [&](const std::string& title, const std::string& body) { shown = title + "|" + body; };
  EXPECT_FALSE(qlm::VerifyClientFiles(app));
  EXPECT_EQ(shown, "guard.title|guard.modified");
  ASSERT_TRUE(qlm::WriteFileAtomic(program, "expected", 8));
  EXPECT_TRUE(qlm::VerifyClientFiles(app));
  qlm::RemoveFile(program);
  qlm::RemoveFile(state);
}

}  // namespace
