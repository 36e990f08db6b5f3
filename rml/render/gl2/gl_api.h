// The OpenGL names the renderer and the video use, beyond what every system's header has.
#pragma once

#include "platform/gl.h"

// Part of OpenGL 1.2; Windows' header stops at 1.1.
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
