// The little the views ask of the game-client manager. The launcher hands them its manager
// through an adapter; tests hand them a scripted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/game_client_manager.h"

namespace qlm {

class GameClientsPort {
 public:
  virtual ~GameClientsPort() = default;
  virtual std::vector<ClientSummary> ListClients() const = 0;
  virtual std::size_t RunningCount() const = 0;
  // A windowed client is shown inside the launcher's window.
  virtual bool IsHosting() const = 0;
  virtual bool HostedWindowReady() const = 0;
  // The launcher shows a client rather than its own pages.
  virtual bool InClientView() const = 0;
  virtual std::int32_t CurrentSlot() const = 0;
  virtual void RequestPlay() = 0;
  virtual void CloseClient(std::int32_t slot) = 0;
  virtual void CloseAll() = 0;
  virtual void FocusClient(std::int32_t slot) = 0;
  virtual void ShowLauncherView() = 0;
};

// The port the views use; null until the launcher (or a test) sets one, and then every view
// acts as if no client runs.
void SetGameClientsPort(GameClientsPort* port);
GameClientsPort* GetGameClientsPort();

}  // namespace qlm
