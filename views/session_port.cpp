/*
 * Holds the one session pointer the views share, without owning it.
 */
#include "views/session_port.h"

namespace qlm {

namespace {
SessionPort* currentSession = nullptr;
}  // namespace

void SetSessionPort(SessionPort* port) {
  currentSession = port;
}
SessionPort* GetSessionPort() {
  return currentSession;
}

}  // namespace qlm
