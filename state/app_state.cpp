#include "state/app_state.h"

#include <chrono>

namespace qlm {

AppState& App() {
  static AppState state;
  return state;
}

void SetStatusText(std::string text) { App().SetStatusText(std::move(text)); }

std::int64_t TickCount64() {
  const AppState& app = App();
  if (app.clock) return app.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace qlm
