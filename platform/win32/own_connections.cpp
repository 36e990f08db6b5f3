// Windows keeps no list of a process's sockets by their addresses that a program may walk, and
// the only user of these, the development update server, runs on Linux alone: nothing is found.
#include "platform/own_connections.h"

namespace qlm {

bool ResetOwnConnection(std::uint16_t, std::uint16_t) {
  return false;
}

bool EndOwnConnectionSending(std::uint16_t, std::uint16_t) {
  return false;
}

}  // namespace qlm
