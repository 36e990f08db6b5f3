// OpenGL entry points beyond the 1.1 that every system's library exports (Windows' opengl32
// stops there): looked up by name in the current context.
#pragma once

namespace qlm {

// Null when the driver has no such entry point. Call with a GL context current.
void* GlProcAddress(const char* name);

}  // namespace qlm
