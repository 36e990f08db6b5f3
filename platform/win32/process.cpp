#include "platform/process.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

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

}  // namespace qlm
