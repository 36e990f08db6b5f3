#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace qlm {

namespace {

// The process groups of one job; a group leaves when its leader has been reaped, so that a
// later close never signals a group id the system has handed out again.
struct JobMembers {
  std::mutex mutex;
  std::set<pid_t> groups;
};

void LeaveJob(const std::shared_ptr<void>& link, pid_t group) {
  if (!link) return;
  auto* members = static_cast<JobMembers*>(link.get());
  std::lock_guard<std::mutex> lock(members->mutex);
  members->groups.erase(group);
}

bool LooksLikeWindowsProgram(const std::string& path) {
  if (path.size() >= 4) {
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".exe") return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[2] = {0, 0};
  const ssize_t n = ::read(fd, header, 2);
  ::close(fd);
  return n == 2 && header[0] == 'M' && header[1] == 'Z';
}

void CloseFrom(int first, int keep) {
  // Only async-signal-safe work here: we are between fork and exec.
#ifdef SYS_close_range
  if (keep < first) {
    if (::syscall(SYS_close_range, first, ~0u, 0) == 0) return;
  } else {
    if ((keep == first || ::syscall(SYS_close_range, first, keep - 1, 0) == 0) &&
        ::syscall(SYS_close_range, keep + 1, ~0u, 0) == 0)
      return;
  }
#endif
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = first; fd < (limit > 0 ? limit : 1024); ++fd)
    if (fd != keep) ::close(fd);
}

}  // namespace

std::uint32_t ExitCodeMask() {
  return 0xFFu;
}

std::uint32_t CurrentProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

bool ChildProcess::Wait(std::uint32_t timeoutMs) {
  if (!Valid()) return true;
  if (exited_) return true;
  std::uint32_t waited = 0;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (r == static_cast<pid_t>(id_)) {
      exited_ = true;
      if (WIFEXITED(status)) {
        exitCode_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
      } else if (WIFSIGNALED(status)) {
        exitCode_ = (terminated_ && WTERMSIG(status) == SIGKILL)
                        ? terminateCode_
                        : 128u + static_cast<std::uint32_t>(WTERMSIG(status));
      }
      LeaveJob(jobLink_, static_cast<pid_t>(id_));
      jobLink_.reset();
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Not our child any more (reaped elsewhere): it has ended, its code is lost.
      exited_ = true;
      exitCode_ = 0;
      return true;
    }
    if (waited >= timeoutMs) return false;
    ::usleep(5000);
    waited += 5;
  }
}

bool ChildProcess::Terminate(std::uint32_t exitCode) {
  if (!Valid() || HasExited()) return false;
  if (!terminated_) {
    terminated_ = true;
    terminateCode_ = exitCode;
  }
  const pid_t pid = static_cast<pid_t>(id_);
  ::kill(-pid, SIGKILL);  // the client and whatever it started in its group
  return ::kill(pid, SIGKILL) == 0 || errno == ESRCH;
}

void ChildProcess::Close() {
  // An unreaped child stays a zombie until this process ends; that is the price of not
  // blocking here, and it keeps its id from being reused while anything may still name it.
  if (jobLink_ && exited_) LeaveJob(jobLink_, static_cast<pid_t>(id_));
  Reset();
}

bool ProcessJob::Create() {
  if (created_) return true;
  members_ = std::make_shared<JobMembers>();
  created_ = true;
  return true;
}

bool ProcessJob::Assign(ChildProcess& process) {
  if (!created_ || !process.Valid()) return false;
  auto* members = static_cast<JobMembers*>(members_.get());
  {
    std::lock_guard<std::mutex> lock(members->mutex);
    members->groups.insert(static_cast<pid_t>(process.Id()));
  }
  process.jobLink_ = members_;
  return true;
}

void ProcessJob::Close() {
  if (!created_) return;
  auto* members = static_cast<JobMembers*>(members_.get());
  {
    std::lock_guard<std::mutex> lock(members->mutex);
    for (const pid_t group : members->groups) {
      ::kill(-group, SIGKILL);
      ::kill(group, SIGKILL);
    }
    members->groups.clear();
  }
  members_.reset();
  handle_ = 0;  // only Windows keeps a job handle
  created_ = false;
}

bool StartProcess(const std::string& program, const std::string& argument,
                  const std::string& workingDirectory, ProcessJob* job, ChildProcess& process,
                  std::uint32_t& error) {
  process.Close();
  error = 0;
  std::vector<std::string> args;
  if (LooksLikeWindowsProgram(program)) {
    const char* runner = std::getenv("QLM_WINDOWS_RUNNER");
    args.push_back(runner && *runner ? runner : "wine");
  }
  args.push_back(program);
  args.push_back(argument);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string folder = workingDirectory;

  // The child reports a failed chdir or exec through this pipe; a clean exec closes it.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = static_cast<std::uint32_t>(errno);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = static_cast<std::uint32_t>(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setpgid(0, 0);
    // Dies with the thread that started it; the launcher starts clients on its UI thread,
    // which lives as long as the launcher does.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int failure = 0;
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    CloseFrom(3, pipeFds[1]);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      failure = errno;
    } else {
      if (args.size() == 3)
        ::execvp(argv[0], argv.data());
      else
        ::execv(argv[0], argv.data());
      failure = errno;
    }
    ssize_t ignored = ::write(pipeFds[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
  ::close(pipeFds[1]);
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  process.id_ = static_cast<std::uint32_t>(pid);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    process.Wait(UINT32_MAX);
    process.Close();
    error = static_cast<std::uint32_t>(failure);
    return false;
  }
  if (job && job->Valid()) job->Assign(process);
  return true;
}

bool ProcessIsRunning(std::uint32_t processId) {
  if (processId == 0) return false;
  std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
  if (!stat) return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

namespace {

std::int64_t MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left.count() : 0;
}

// Reaps the shell, waiting until the deadline; false when it still runs then.
bool ReapBy(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // not ours to wait for: nothing left to do
    if (r == 0 && MsLeft(deadline) == 0) return false;
    if (r == 0) ::usleep(2000);
  }
}

}  // namespace

CommandResult RunCommand(const std::string& commandLine, std::uint32_t timeoutMs, std::size_t maxOutput) {
  CommandResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const char* argv[] = {"sh", "-c", commandLine.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. Its own group, so that a time-out
    // ends whatever the shell started too.
    ::setpgid(0, 0);
    if (::dup2(out[1], 1) < 0 || (empty >= 0 && ::dup2(empty, 0) < 0)) ::_exit(127);
    CloseFrom(3, -1);
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  if (empty >= 0) ::close(empty);
  if (pid < 0) {
    ::close(out[0]);
    return result;
  }
  ::setpgid(pid, pid);  // also here, so the group exists before a time-out signals it

  bool ended = false;  // the output reached its end
  result.outcome = CommandOutcome::Exited;
  char buffer[8192];
  while (!ended) {
    pollfd entry{out[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(MsLeft(deadline), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (MsLeft(deadline) > 0) continue;
      result.outcome = CommandOutcome::TimedOut;
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
    } else if (result.output.size() + static_cast<std::size_t>(n) > maxOutput) {
      result.outcome = CommandOutcome::OutputTooLarge;
      break;
    } else {
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  int status = 0;
  // The shell may close its output before it ends; it still has until the deadline.
  if (result.outcome == CommandOutcome::Exited && !ReapBy(pid, deadline, status))
    result.outcome = CommandOutcome::TimedOut;
  if (result.outcome != CommandOutcome::Exited) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ReapBy(pid, std::chrono::steady_clock::time_point::max(), status);
    result.output.clear();
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status)) result.exitCode = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return result;
}

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

InputRead ReadStandardInput(char* data, std::size_t capacity, int timeoutMs, std::size_t& received) {
  received = 0;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&input, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return InputRead::TimedOut;
  if (ready < 0) return InputRead::Ended;
  const ssize_t n = ::read(STDIN_FILENO, data, capacity);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return InputRead::TimedOut;
  if (n <= 0) return InputRead::Ended;
  received = static_cast<std::size_t>(n);
  return InputRead::Data;
}

}  // namespace qlm
