/*
 * Runs a program with pipes on its standard streams and gathers what it prints. Start spawns the
 * child and a reader thread, which cuts the output into lines and appends them to lines_ under
 * mutex_. WaitForLine and Lines read that list under the same lock, and changed_ wakes the waiter
 * when output arrives or ends. pid_ is positive from a successful Start until Wait has collected
 * the exit status, and Terminate and the destructor rely on that.
 */
#include "unit/support/child_process.h"

#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace qlm::test {

std::uint16_t ListeningPort(const std::string& line) {
  const std::string prefix = "listening 127.0.0.1:";
  if (line.compare(0, prefix.size(), prefix) != 0) return 0;
  char* end = nullptr;
  const long port = std::strtol(line.c_str() + prefix.size(), &end, 10);
  const bool digits = end != line.c_str() + prefix.size();
  return digits && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

#ifndef _WIN32

ChildProcess::~ChildProcess() {
  // The order matters: the child's end closes its side of the output pipe, so the reader meets end
  // of file and can be joined. output_ is closed last because the reader uses it until then.
  Terminate();
  if (input_ >= 0) ::close(input_);
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) ::close(output_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         Errors errors) {
  int in[2], out[2];
  // Close-on-exec keeps our pipe ends out of the child. If it inherited the write end of its own
  // input, it would never see end of file after CloseInput. The copies made by dup2 below do not
  // carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (errors == Errors::Collected) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> args = arguments;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The child has its own copies by now. If we kept out[1] open, ReadOutput would never see end of
  // file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  pid_ = pid;
  input_ = in[1];
  output_ = out[0];
  reader_ = std::thread(&ChildProcess::ReadOutput, this);
  return true;
}

void ChildProcess::ReadOutput() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    std::lock_guard<std::mutex> guard(mutex_);
    // A read can end in the middle of a line: "ab\ncd" stores "ab" and keeps "cd" in partial until
    // its newline comes.
    while ((newline = partial.find('\n')) != std::string::npos) {
      lines_.push_back(partial.substr(0, newline));
      partial.erase(0, newline + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  outputClosed_ = true;
  changed_.notify_all();
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (input_ < 0) return false;
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(input_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

int ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                              std::chrono::milliseconds timeout, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> guard(mutex_);
  // The index survives each wakeup, so a line is tested once. match runs with mutex_ held and must
  // not call Lines or WaitForLine on this object.
  for (std::size_t i = from;;) {
    for (; i < lines_.size(); ++i) {
      if (match(lines_[i])) return static_cast<int>(i);
    }
    if (outputClosed_) return -1;
    if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) {
      for (; i < lines_.size(); ++i) {
        if (match(lines_[i])) return static_cast<int>(i);
      }
      return -1;
    }
  }
}

std::vector<std::string> ChildProcess::Lines() {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // A child ended by a signal also gives -1, the same value as a timeout; only pid_ tells the
      // two apart, as Terminate does.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitCode_;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Terminate() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (Wait(std::chrono::milliseconds(3000)) == -1 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::milliseconds(3000));
  }
}

#else

// The Windows tests start no program of their own: the test script starts their servers.
ChildProcess::~ChildProcess() = default;
bool ChildProcess::Start(const std::string&, const std::vector<std::string>&, Errors) { return false; }

#endif

}  // namespace qlm::test
