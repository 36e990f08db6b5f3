// Shared by the SIMD SHA-256 kernels only.
#pragma once

#include "core/sha256.h"

// Windows only promises 4-byte stack alignment on 32-bit x86, and threads started by the
// system may call in with exactly that; realign before spilling SSE registers.
#if defined(__i386__)
#define QLM_SIMD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define QLM_SIMD_ENTRY
#endif

#define QLM_INLINE inline __attribute__((always_inline))
