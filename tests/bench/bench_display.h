// A display for benchmarks that need a real window: the session's own, or a private Xvfb
// started for the run (and stopped with it) when there is none.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qlm::bench {

struct Display {
  std::string pidFile;
  Display() {
    if (std::getenv("DISPLAY")) return;
    pidFile = "/tmp/qlm-bench-xvfb-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".pid";
    for (int n = 151; n < 200; ++n) {
      const std::string number = std::to_string(n), socket = "/tmp/.X11-unix/X" + number;
      if (std::ifstream(socket) || std::ifstream("/tmp/.X" + number + "-lock")) continue;
      const std::string start =
          "Xvfb :" + number + " -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 & echo $! > " + pidFile;
      if (std::system(start.c_str()) != 0) return;
      setenv("DISPLAY", (":" + number).c_str(), 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      for (int i = 0; i < 50 && !std::ifstream(socket); ++i) std::system("sleep 0.1");
      return;
    }
  }
  ~Display() {
    if (pidFile.empty()) return;
    std::system(("kill $(cat " + pidFile + ") 2>/dev/null; rm -f " + pidFile).c_str());
  }
};


}  // namespace qlm::bench
