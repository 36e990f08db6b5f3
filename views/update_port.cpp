/*
 * Holds the update port pointer the views share, without owning it.
 */
#include "views/update_port.h"

namespace qlm {

namespace {
UpdatePort* currentUpdates = nullptr;
}  // namespace

void SetUpdatePort(UpdatePort* port) { currentUpdates = port; }
UpdatePort* GetUpdatePort() { return currentUpdates; }

}  // namespace qlm
