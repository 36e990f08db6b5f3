#include "platform/process.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace qlm {

namespace {

std::wstring Wide(const std::string& text) {
  const std::u16string w = Utf8ToUtf16(text);
  return std::wstring(w.begin(), w.end());
}

constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

HANDLE AsHandle(std::uintptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

}  // namespace

std::uint32_t ExitCodeMask() {
  return 0xFFFFFFFFu;
}

std::uint32_t CurrentProcessId() {
  return GetCurrentProcessId();
}

bool ChildProcess::Wait(std::uint32_t timeoutMs) {
  if (!handle_) return true;
  if (exited_) return true;
  if (WaitForSingleObject(AsHandle(handle_), timeoutMs == UINT32_MAX ? INFINITE : timeoutMs) != WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  if (GetExitCodeProcess(AsHandle(handle_), &code)) exitCode_ = code;
  exited_ = true;
  return true;
}

bool ChildProcess::Terminate(std::uint32_t exitCode) {
  if (!handle_ || exited_) return false;
  terminated_ = true;
  terminateCode_ = exitCode;
  return TerminateProcess(AsHandle(handle_), exitCode) != 0;
}

void ChildProcess::Close() {
  if (handle_) CloseHandle(AsHandle(handle_));
  Reset();
}

bool ProcessJob::Create() {
  if (created_) return true;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = 0x2000;  // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
    CloseHandle(job);
    return false;
  }
  handle_ = reinterpret_cast<std::uintptr_t>(job);
  created_ = true;
  return true;
}

bool ProcessJob::Assign(ChildProcess& process) {
  if (!created_ || !process.handle_) return false;
  return AssignProcessToJobObject(AsHandle(handle_), AsHandle(process.handle_)) != 0;
}

void ProcessJob::Close() {
  if (!created_) return;
  CloseHandle(AsHandle(handle_));  // kill on close ends every member
  handle_ = 0;
  created_ = false;
}

bool StartProcess(const std::string& program, const std::string& argument,
                  const std::string& workingDirectory, ProcessJob* job, ChildProcess& process,
                  std::uint32_t& error) {
  process.Close();
  error = 0;
  const std::wstring path = Wide(program);
  const std::wstring arg = Wide(argument);
  const std::wstring folder = Wide(workingDirectory);
  std::wstring line = L"\"" + path + L"\" " + arg;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;  // 68 bytes on this target
  PROCESS_INFORMATION info{};
  const bool inJob = job && job->Valid();
  if (CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    process.handle_ = reinterpret_cast<std::uintptr_t>(info.hProcess);
    process.id_ = info.dwProcessId;
    if (inJob) job->Assign(process);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return true;
  }
  DWORD failure = GetLastError();
  if (failure == kElevationRequired) {
    SHELLEXECUTEINFOW shell{};
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS;
    shell.lpVerb = L"open";
    shell.lpFile = path.c_str();
    shell.lpParameters = arg.c_str();
    shell.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&shell) && shell.hProcess) {
      process.handle_ = reinterpret_cast<std::uintptr_t>(shell.hProcess);
      process.id_ = GetProcessId(shell.hProcess);
      if (inJob) job->Assign(process);
      return true;
    }
    failure = GetLastError();
    if (failure == 0) failure = kElevationRequired;
  }
  error = failure;
  return false;
}

bool ProcessIsRunning(std::uint32_t processId) {
  if (processId == 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

namespace {

// The shell the system names (ComSpec), or cmd.exe in the system folder.
std::wstring ShellPath() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return buffer;
  n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"cmd.exe";
  return std::wstring(buffer, n) + L"\\cmd.exe";
}

struct Handles {
  std::vector<HANDLE> open;
  ~Handles() {
    for (HANDLE h : open)
      if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  HANDLE Keep(HANDLE h) {
    open.push_back(h);
    return h;
  }
};

}  // namespace

CommandResult RunCommand(const std::string& commandLine, std::uint32_t timeoutMs, std::size_t maxOutput) {
  CommandResult result;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  Handles handles;
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  handles.Keep(readEnd);
  handles.Keep(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE empty = handles.Keep(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr));
  // A job with "kill on close", so that a time-out ends whatever the shell started too.
  HANDLE job = handles.Keep(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = 0x2000;  // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  }

  // /s keeps the quotes of the command as written: cmd.exe takes the line between the first
  // and the last quote as it stands.
  const std::wstring shell = ShellPath();
  std::wstring line = L"\"" + shell + L"\" /d /s /c \"" + Wide(commandLine) + L"\"";
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = empty;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(shell.c_str(), buffer.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info))
    return result;
  handles.Keep(info.hProcess);
  if (job) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  // Only the child holds the write end now, so the pipe breaks when it (and what it started) ends.
  CloseHandle(writeEnd);
  handles.open[1] = nullptr;

  result.outcome = CommandOutcome::Exited;
  char chunk[8192];
  for (;;) {
    // An anonymous pipe has no waitable read: look, read what is there, or sleep a little.
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer closed
    if (available > 0) {
      DWORD n = 0;
      if (!ReadFile(readEnd, chunk, std::min<DWORD>(available, sizeof chunk), &n, nullptr) || n == 0) break;
      if (result.output.size() + n > maxOutput) {
        result.outcome = CommandOutcome::OutputTooLarge;
        break;
      }
      result.output.append(chunk, n);
      continue;
    }
    if (GetTickCount64() >= deadline) {
      result.outcome = CommandOutcome::TimedOut;
      break;
    }
    Sleep(5);
  }
  if (result.outcome == CommandOutcome::Exited) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(info.hProcess, left) != WAIT_OBJECT_0) result.outcome = CommandOutcome::TimedOut;
  }
  if (result.outcome != CommandOutcome::Exited) {
    if (job) TerminateJobObject(job, 1);
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    result.output.clear();
    return result;
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  result.exitCode = code;
  return result;
}

// Windows sockets and files are kernel handles with no per-process limit below the system's own
// (about sixteen million), so there is nothing to raise; the C runtime's limit of stdio streams
// applies to neither. The figure returned is that handle limit.
std::uint64_t RaiseOpenFileLimit() {
  return 1u << 24;
}

namespace {

// Whether a console's pending input holds a pressed Enter: only then does a read of it return
// without waiting for more.
bool ConsoleHasLine(HANDLE input) {
  INPUT_RECORD records[128];
  DWORD count = 0;
  if (!PeekConsoleInputW(input, records, 128, &count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& r = records[i];
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
      return true;
  }
  return false;
}

}  // namespace

InputRead ReadStandardInput(char* data, std::size_t capacity, int timeoutMs, std::size_t& received) {
  received = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputRead::Ended;
  const DWORD type = GetFileType(input);
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1 << 16));
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  if (type == FILE_TYPE_PIPE) {
    // A pipe cannot be waited on: it is looked at until something is there or the time is up.
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return InputRead::Ended;
      if (available > 0) {
        wanted = std::min(wanted, available);
        break;
      }
      if (GetTickCount64() >= deadline) return InputRead::TimedOut;
      Sleep(20);
    }
  } else if (type == FILE_TYPE_CHAR) {
    for (;;) {
      if (ConsoleHasLine(input)) break;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return InputRead::TimedOut;
      WaitForSingleObject(input, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)));
    }
  }
  DWORD n = 0;
  if (!ReadFile(input, data, wanted, &n, nullptr) || n == 0) return InputRead::Ended;
  received = n;
  return InputRead::Data;
}

}  // namespace qlm
