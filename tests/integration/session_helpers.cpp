/*
 * Gives session tests a clock they can shift, ready-made launcher settings and a polling wait with
 * a deadline. The clock adds an offset to steady time and counts its readings.
 */
#include "session_helpers.h"

#include <thread>

#include "platform/socket.h"
#include "qlm/profile.h"

namespace qlm::test {

// The returned function captures this, so the TestClock must outlive every session that uses it.
SessionClock TestClock::Function() {
  return [this] {
    readings_.fetch_add(1);
    return SteadyMilliseconds() + offset_.load();
  };
}

bool TestClock::WaitReadings(std::uint64_t count) {
  const std::uint64_t target = readings_.load() + count;
  return WaitUntil([&] { return readings_.load() >= target; });
}

SessionSettings TestSettings(std::uint16_t port, const std::string& hwid) {
  SessionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.hwid = hwid;
  settings.cpuid = "0123456789ABCDEF";
  settings.country = "DE";
  settings.secret = profile::kAuthSecret;
  return settings;
}

// The condition is tested before the deadline, so even a zero timeout checks it once.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               const std::function<void()>& tick) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (tick) tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace qlm::test
