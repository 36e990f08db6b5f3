#include "platform/heap_policy.h"

namespace qlm {

// The Windows heap already gives blocks of about half a megabyte and more their own virtual
// allocation, released when freed, and decommits large free ranges itself.
void ReturnLargeBlocksWhenFreed() {}

}  // namespace qlm
