// What ChildProcess and ProcessJob do the same way on every target: handing the state over,
// forgetting it, and the answers that follow from Wait. Each backend supplies Wait, Terminate
// and Close, the parts that touch the native process.
#include <utility>

#include "platform/process.h"

namespace qlm {

ChildProcess::~ChildProcess() {
  Close();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    id_ = other.id_;
    exited_ = other.exited_;
    exitCode_ = other.exitCode_;
    terminated_ = other.terminated_;
    terminateCode_ = other.terminateCode_;
    jobLink_ = std::move(other.jobLink_);
    other.Reset();  // the native handle now belongs to this object alone
  }
  return *this;
}

void ChildProcess::Reset() {
  handle_ = 0;
  id_ = 0;
  exited_ = false;
  exitCode_ = 0;
  terminated_ = false;
  terminateCode_ = 0;
  jobLink_.reset();
}

bool ChildProcess::HasExited() {
  return Wait(0);
}

bool ChildProcess::ExitCode(std::uint32_t& code) {
  if (!HasExited()) return false;
  code = exitCode_;
  return true;
}

ProcessJob::~ProcessJob() {
  Close();
}

}  // namespace qlm
