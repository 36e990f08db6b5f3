// Helpers of the session tests that run on every target: a clock the test moves on, the
// settings of a test launcher and bounded waits on the session's published state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "net/launcher_session.h"

namespace qlm::test {

inline constexpr std::chrono::milliseconds kPatience{15000};  // a bound against hangs, not a measure

// Steady time plus an offset the test moves forward.
class TestClock {
 public:
  SessionClock Function();
  void Advance(std::int64_t ms) { offset_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> offset_{0};
};

SessionSettings TestSettings(std::uint16_t port, const std::string& hwid);

// Polls condition every 10 ms for at most timeout, calling tick (if any) between polls.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience,
               const std::function<void()>& tick = nullptr);

}  // namespace qlm::test
