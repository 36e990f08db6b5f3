// The one translation unit that compiles stb_rect_pack (Debian's libstb-dev).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wconversion"
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#pragma GCC diagnostic pop
