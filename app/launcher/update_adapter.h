// The views' port over the launcher's update actions.
#pragma once

#include "app/update_actions.h"
#include "views/update_port.h"

namespace qlm {

struct AppState;

class UpdateActionsAdapter final : public UpdatePort {
 public:
  explicit UpdateActionsAdapter(AppState& app) : app_(app) {}
  void StartUpdate() override { RunUpdate(app_); }

 private:
  AppState& app_;
};

}  // namespace qlm
