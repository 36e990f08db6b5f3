#include "platform/heap_policy.h"

#include <malloc.h>

namespace qlm {

void ReturnLargeBlocksWhenFreed() {
  // glibc raises its threshold for mapping a block of its own to the size of each mapped
  // block freed (up to 32 MB), so that after the first decoded picture every later one lands
  // in the heap and its pages stay resident when freed; a fixed threshold keeps them apart.
  // 128 KiB is glibc's own starting value: nothing drawn every frame is that large.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace qlm
