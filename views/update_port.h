// What the views may start of the launcher's updates. The launcher hands them a port over its
// update actions; tests hand them that one or a scripted one.
#pragma once

namespace qlm {

class UpdatePort {
 public:
  virtual ~UpdatePort() = default;
  // Starts a run with the configuration's update address unless one is running.
  virtual void StartUpdate() = 0;
};

// The port the views use; null until the launcher (or a test) sets one, and then no view
// starts an update.
void SetUpdatePort(UpdatePort* port);
UpdatePort* GetUpdatePort();

}  // namespace qlm
