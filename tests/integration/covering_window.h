// Another program's window over the whole screen of the test's X display, for as long as the
// object lives (or until Remove): a launcher under it is fully covered.
#pragma once

#include <memory>

class CoveringWindow {
 public:
  CoveringWindow();
  ~CoveringWindow();
  CoveringWindow(const CoveringWindow&) = delete;
  CoveringWindow& operator=(const CoveringWindow&) = delete;
  bool Made() const;
  void Remove();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
