/*
 * Detects a launcher already running in the logon session through a named mutex whose mere
 * existence is the signal; the code here never waits on it. Claim creates the mutex and keeps its
 * handle until Release or the destructor, while AnotherIsRunning only probes for it. SignalRunning
 * broadcasts a registered message to reach the running launcher. The free functions check
 * elevation, start the launcher again and hand web addresses to the shell.
 */
#include "platform/launcher_instance.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/fs.h"
#include "platform/text.h"

namespace qlm {

namespace {

constexpr wchar_t kMutexName[] = L"Local\\Quilmora.Launcher";

std::wstring Wide(const std::string& text) {
  const std::u16string w = Utf8ToUtf16(text);
  return std::wstring(w.begin(), w.end());
}

// The launcher's own path as the system reports it, at most MAX_PATH characters.
std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that does not fit returns n == MAX_PATH, cut short; it becomes empty, as on failure
  // (0).
  return std::wstring(path, n < MAX_PATH ? n : 0);
}

}  // namespace

void LauncherInstance::SetRuntimeFolderForTests(const std::string&) {}

LauncherInstance::~LauncherInstance() { Release(); }

bool LauncherInstance::AnotherIsRunning() {
  HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName);
  if (existing) {
    CloseHandle(existing);
    return true;
  }
  // A mutex of an elevated launcher that we may not open still means one runs.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

bool LauncherInstance::Claim() {
  if (claimed_) return true;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  // Read before any other call can overwrite it. For an existing name CreateMutexW still returns a
  // handle, which would keep the name alive if left open.
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    if (mutex) CloseHandle(mutex);
    return false;
  }
  // No mutex at all (out of resources) must not keep the launcher from starting.
  handle_ = reinterpret_cast<std::uintptr_t>(mutex);
  claimed_ = true;
  return true;
}

void LauncherInstance::Release() {
  if (handle_) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = 0;
  }
  claimed_ = false;
}

void LauncherInstance::Listen() {}

std::uint32_t LauncherInstance::ShowMessageId() {
  // Windows gives every process in the session the same id for the same string.
  static const UINT id = RegisterWindowMessageW(L"Quilmora.Launcher.Show");
  return id;
}

void LauncherInstance::SignalRunning() {
  // Windows may otherwise refuse to let the running launcher bring its window to the front.
  AllowSetForegroundWindow(ASFW_ANY);
  PostMessageW(HWND_BROADCAST, ShowMessageId(), 0, 0);
}

bool ProcessIsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
}

void RelaunchElevated() {
  const std::wstring path = OwnPath();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = L"runas";
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

bool StartLauncherCopy() {
  // The quotes keep a path with spaces in one piece; CreateProcessW needs a writable buffer, hence
  // data().
  std::wstring commandLine = L"\"" + OwnPath() + L"\"";
  const std::wstring folder = Wide(LauncherDirectory());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return false;
  }
  // Closing these handles does not end the new process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool OpenWebAddress(const std::string& address) {
  // The shell's open verb would also start programs and files, so other text stops here.
  if (!IsWebAddress(address)) return false;
  const std::wstring wide = Wide(address);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32.
  return result > 32;
}

}  // namespace qlm
