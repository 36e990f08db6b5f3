// The real development service as a child process on 127.0.0.1 with a free port, with
// bounded waits on its log and its operator commands on standard input.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/launcher_session.h"
#include "session_helpers.h"
#include "unit/support/child_process.h"

namespace qlm::test {

std::string SampleDir();
std::string ServiceProgram();
std::string ProbeProgram();

// The text after the log line's time stamp.
std::string LogBody(const std::string& line);

class ServiceProcess {
 public:
  ServiceProcess() = default;
  // Stops the service; a sanitizer report in its output fails the test that ran it.
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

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

}  // namespace qlm::test
