// The views' port over the launcher's game-client manager.
#pragma once

#include "game/game_client_manager.h"
#include "views/game_clients_port.h"

namespace qlm {

// Forwards each port call straight to the manager and keeps no state of its own, so answers are as
// current as the manager's. It holds a reference without owning it: the manager must outlive the
// adapter.
class GameClientsAdapter final : public GameClientsPort {
 public:
  explicit GameClientsAdapter(GameClientManager& manager) : manager_(manager) {}
  std::vector<ClientSummary> ListClients() const override { return manager_.ListClients(); }
  std::size_t RunningCount() const override { return manager_.RunningCount(); }
  bool IsHosting() const override { return manager_.IsHosting(); }
  bool HostedWindowReady() const override { return manager_.HostedWindowReady(); }
  // The manager gives its view as a number; 1 counts as the client view here, and any other value
  // answers false.
  bool InClientView() const override { return manager_.View() == 1; }
  std::int32_t CurrentSlot() const override { return manager_.CurrentSlot(); }
  void RequestPlay() override { manager_.RequestPlay(); }
  void CloseClient(std::int32_t slot) override { manager_.CloseClient(slot); }
  void CloseAll() override { manager_.CloseAll(); }
  void FocusClient(std::int32_t slot) override { manager_.FocusClient(slot); }
  void ShowLauncherView() override { manager_.ShowLauncherView(); }

 private:
  GameClientManager& manager_;
};

}  // namespace qlm
