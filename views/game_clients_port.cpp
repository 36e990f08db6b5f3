/*
 * Holds the one GameClientsPort pointer that the setter replaces and the getter returns.
 */
#include "views/game_clients_port.h"

namespace qlm {

namespace {
GameClientsPort* currentPort = nullptr;
}  // namespace

void SetGameClientsPort(GameClientsPort* port) { currentPort = port; }
GameClientsPort* GetGameClientsPort() { return currentPort; }

}  // namespace qlm
