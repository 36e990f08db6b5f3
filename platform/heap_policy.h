// How the process's allocator gives memory back, set once at start before the threads.
#pragma once

namespace qlm {

// Large blocks (decoded pictures, glyph and upload buffers, the GL driver's textures) are
// returned to the system when freed, instead of staying resident in the heap for the life of
// a process that players leave open for hours.
void ReturnLargeBlocksWhenFreed();

}  // namespace qlm
