/*
 * Supplies millisecond ticks; steady_clock's origin is arbitrary, so only differences between
 * readings carry meaning.
 */
#include "state/app_state.h"

#include <chrono>

namespace qlm {

std::int64_t TickCount64(const AppState& app) {
  if (app.clock) return app.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace qlm
