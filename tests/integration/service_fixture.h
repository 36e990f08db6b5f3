// The real development service as a child process on 127.0.0.1 with a free port, and the
// helpers the session tests share: a clock the test can move on, bounded waits on the
// session's published state and on the service's log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "net/launcher_session.h"

namespace qlm::test {

inline constexpr std::chrono::milliseconds kPatience{15000};  // a bound against hangs, not a measure

std::string SampleDir();
std::string ServiceProgram();
std::string ProbeProgram();

// Steady time plus an offset the test moves forward.
class TestClock {
 public:
  SessionClock Function();
  void Advance(std::int64_t ms) { offset_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> offset_{0};
};

// The text after the log line's time stamp.
std::string LogBody(const std::string& line);

class ServiceProcess {
 public:
  // Starts qlm-service with the sample files unless arguments name others; false when it does
  // not come up.
  bool Start(const std::vector<std::string>& arguments = {});
  std::uint16_t Port() const { return port_; }

  // Index of the first log line from `from` on whose body contains every fragment; -1 when
  // none arrives in time.
  int WaitLog(const std::vector<std::string>& fragments, std::size_t from = 0,
              std::chrono::milliseconds timeout = kPatience);
  // Log bodies from `from` on that contain the fragment.
  std::vector<std::string> Matching(const std::string& fragment, std::size_t from = 0);
  std::size_t LineCount() { return process_.Lines().size(); }

  // Sends an operator command on standard input and returns its answer line ("ok ..." or
  // "error ..."), empty when none came.
  std::string Command(const std::string& line);
  std::vector<std::string> ListLines();

  ChildProcess& Process() { return process_; }

 private:
  ChildProcess process_;
  std::uint16_t port_ = 0;
};

SessionSettings TestSettings(std::uint16_t port, const std::string& hwid);

// Polls condition every 10 ms for at most timeout, calling tick (if any) between polls.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience,
               const std::function<void()>& tick = nullptr);

}  // namespace qlm::test
