/*
 * Holds the one AppState, built on the first App() call.
 */
#include "app/app_state.h"

namespace qlm {

AppState& App() {
  static AppState state;
  return state;
}

void SetStatusText(std::string text) { App().SetStatusText(std::move(text)); }

}  // namespace qlm
