// Writing what the window shows as a PNG, for the viewer's offscreen renders and for the
// screenshots tests and the demo take of a running launcher.
#pragma once

#include <string>

namespace qlm {

// rgba: width * height premultiplied pixels, top row first. False when the file cannot be
// written.
bool WritePremultipliedPng(const std::string& path, std::string rgba, int width, int height);

}  // namespace qlm
