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

// Steady time plus an offset the test moves forward. It counts its readings, so that a test
// can wait until the worker has looked at the time again and decided (to wait, say).
class TestClock {
 public:
  SessionClock Function();
  void Advance(std::int64_t ms) { offset_.fetch_add(ms); }
  std::uint64_t Readings() const { return readings_.load(); }
  // Returns once the clock was read `count` more times than now (false after the patience).
  bool WaitReadings(std::uint64_t count);

 private:
  std::atomic<std::int64_t> offset_{0};
  std::atomic<std::uint64_t> readings_{0};
};

SessionSettings TestSettings(std::uint16_t port, const std::string& hwid);

// Polls condition every 10 ms for at most timeout, calling tick (if any) between polls.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience,
               const std::function<void()>& tick = nullptr);

}  // namespace qlm::test
