// A child process for the tests and benchmarks that run the project's programs: its standard
// input is a pipe we write lines to, its standard output (and standard error, unless it is
// left to the test's own) a pipe whose lines are collected in the background. POSIX only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qlm::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  enum class Errors { Collected, Inherited };
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             Errors errors = Errors::Collected);
  bool WriteLine(const std::string& line);
  // Closes our end of its standard input.
  void CloseInput();

  // The first output line from index from on that matches, waiting at most timeout; the index
  // of the line, or -1.
  int WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
                  std::size_t from = 0);
  std::vector<std::string> Lines();

  // Waits for the exit; the exit code, or -1 when it did not end in time or was killed.
  int Wait(std::chrono::milliseconds timeout);
  void Terminate();  // SIGTERM, then SIGKILL if it lingers
  bool Running() const { return pid_ > 0; }

 private:
  void ReadOutput();

  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int exitCode_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool outputClosed_ = false;
};

// The port of the line "listening 127.0.0.1:PORT" that the project's servers print once they
// listen; 0 for any other line.
std::uint16_t ListeningPort(const std::string& line);

}  // namespace qlm::test
