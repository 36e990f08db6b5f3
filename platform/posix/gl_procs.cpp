/*
 * Looks up an OpenGL function's address by name through SDL.
 */
#include "platform/gl_procs.h"

#include <SDL2/SDL.h>

namespace qlm {

void* GlProcAddress(const char* name) {
  return SDL_GL_GetProcAddress(name);
}

}  // namespace qlm
