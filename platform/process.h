// Child processes: starting a program in a folder, watching it, ending it, and a group that
// ends every member when the launcher ends (a kill-on-close job on Windows; on Linux each
// child's own process group, with a parent-death signal for the crash and kill cases).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qlm {

// The bits of an exit code a parent can observe: all 32 on Windows, the low 8 of a POSIX exit
// status elsewhere (a Windows program run through wine keeps only those as well).
std::uint32_t ExitCodeMask();

class ProcessJob;

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // closes the handle; the process keeps running
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Valid() const { return id_ != 0; }
  std::uint32_t Id() const { return id_; }

  // True once the process has ended (a zero time-out wait).
  bool HasExited();
  // Waits up to timeoutMs; true when the process has ended.
  bool Wait(std::uint32_t timeoutMs);
  // The exit code of an ended process; false while it runs. A process this object ended with
  // Terminate reports the code given there; on Linux one killed by another signal reports
  // 128 + the signal number.
  bool ExitCode(std::uint32_t& code);
  // Ends the process (on Linux with its process group) with the given exit code.
  bool Terminate(std::uint32_t exitCode);
  // Forgets the process without ending it.
  void Close();

 private:
  friend class ProcessJob;
  friend bool StartProcess(const std::string&, const std::string&, const std::string&, ProcessJob*,
                           ChildProcess&, std::uint32_t&);
  // Forgets every field without touching the native process.
  void Reset();

  std::uintptr_t handle_ = 0;  // Windows: the process handle
  std::uint32_t id_ = 0;
  bool exited_ = false;
  std::uint32_t exitCode_ = 0;
  bool terminated_ = false;
  std::uint32_t terminateCode_ = 0;
  std::shared_ptr<void> jobLink_;  // Linux: the job the process group was entered in
};

// Every process put into the job ends when the job is closed, and, on both targets, when the
// launcher process itself ends in any way.
class ProcessJob {
 public:
  ProcessJob() = default;
  ~ProcessJob();
  ProcessJob(const ProcessJob&) = delete;
  ProcessJob& operator=(const ProcessJob&) = delete;

  // Windows: an unnamed job object with the single limit "kill on job close".
  bool Create();
  bool Valid() const { return created_; }
  bool Assign(ChildProcess& process);
  // Ends every process still in the job.
  void Close();

 private:
  bool created_ = false;
  std::uintptr_t handle_ = 0;
  std::shared_ptr<void> members_;  // Linux: the process groups entered
};

// Starts program with the one argument, in workingDirectory, with the launcher's environment
// and no inherited handles, and puts it into job (when given and valid) before it runs its
// first instruction. On Windows a program that needs elevation is started through the shell
// instead (then it may run briefly before it is in the job). On Linux a Windows program (an
// ".exe" name or an "MZ" header) starts through the runner named by QLM_WINDOWS_RUNNER, or
// "wine" when unset; the argument is passed as one argument, never through a shell. On failure
// error receives the system's error number.
bool StartProcess(const std::string& program, const std::string& argument,
                  const std::string& workingDirectory, ProcessJob* job, ChildProcess& process,
                  std::uint32_t& error);

// Whether a process with this id exists and has not ended (a zombie counts as ended).
bool ProcessIsRunning(std::uint32_t processId);

// The id of the running process.
std::uint32_t CurrentProcessId();

// What a command run by RunCommand came to.
enum class CommandOutcome {
  Exited,         // it ended by itself; exitCode holds its code
  CannotStart,    // the shell could not be started
  TimedOut,       // still running at the time-out: ended, with everything it started
  OutputTooLarge  // printed more than the bound: ended at once, output dropped
};

struct CommandResult {
  CommandOutcome outcome = CommandOutcome::CannotStart;
  std::uint32_t exitCode = 0;  // with Exited; on Linux a command ended by a signal gives 128 + it
  std::string output;          // its standard output, whole when it Exited
};

// Runs an operator's command line through the system's shell ("/bin/sh -c" on Linux,
// "cmd.exe /c" on Windows) and takes its standard output, at most maxOutput bytes of it, for at
// most timeoutMs. The line is handed to the shell as it is, so it must come from whoever runs
// this program, never from the network. Standard input is empty; standard error is this
// program's. A command that outlives the time-out or prints too much is ended together with the
// processes it started.
CommandResult RunCommand(const std::string& commandLine, std::uint32_t timeoutMs, std::size_t maxOutput);

// What one bounded read of standard input came to.
enum class InputRead { Data, TimedOut, Ended };
// Reads between 1 and capacity bytes of standard input, waiting at most timeoutMs for them, so
// that a reader can look at other things between reads. Ended: its end, or it cannot be read.
// A console gives whole lines only: until Enter it times out.
InputRead ReadStandardInput(char* data, std::size_t capacity, int timeoutMs, std::size_t& received);

// Raises this process's limit of open files and sockets to the most an unprivileged process may
// have, and returns the limit now in force.
std::uint64_t RaiseOpenFileLimit();

}  // namespace qlm
