// The system's OpenGL 1.1 header, for code that does not include <windows.h>: on Windows the
// header needs the calling-convention macros that <windows.h> would define, so they are given
// here.
#pragma once

#if defined(_WIN32)
#ifndef APIENTRY
#define APIENTRY __stdcall
#endif
#ifndef WINGDIAPI
#define WINGDIAPI __declspec(dllimport)
#endif
#endif
#include <GL/gl.h>
