// The launcher's own process among others: one launcher per user session, the elevated start
// on Windows, handing over to the launcher that already runs, starting a fresh copy of itself
// after a self-update, and opening web addresses in the user's browser.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace qlm {

// The one launcher of this user session. On Windows a mutex in the session's namespace; on
// Linux a lock file in the user's runtime folder, with a local socket beside it through which
// a second start asks this one to show its window.
class LauncherInstance {
 public:
  LauncherInstance() = default;
  ~LauncherInstance();
  LauncherInstance(const LauncherInstance&) = delete;
  LauncherInstance& operator=(const LauncherInstance&) = delete;

  // Whether another launcher holds the instance (or exists and cannot be opened by us).
  static bool AnotherIsRunning();
  // Takes the instance; false when another launcher holds it.
  bool Claim();
  // Lets go, so that a new launcher can claim while this one is closing.
  void Release();
  bool Claimed() const { return claimed_; }

  // Asks the running launcher to restore and raise its window. Windows broadcasts the show
  // message; Linux writes to the running launcher's socket.
  static void SignalRunning();
  // Linux: true once since the last call when a second start asked for the window. Windows
  // always false: the show message arrives through the window procedure instead.
  bool TakeShowRequest() { return showRequested_.exchange(false); }

  // The registered show message on Windows; 0 elsewhere.
  static std::uint32_t ShowMessageId();

  // Test seam: the folder of the lock and socket on Linux (default: XDG_RUNTIME_DIR, else
  // the system's temporary folder with the user id in the names).
  static void SetRuntimeFolderForTests(const std::string& folder);

 private:
  void Listen();

  bool claimed_ = false;
  std::uintptr_t handle_ = 0;  // Windows: the mutex; Linux: the lock file descriptor + 1
  int listenSocket_ = -1;
  std::thread listener_;
  std::atomic<bool> stopListening_{false};
  std::atomic<bool> showRequested_{false};
};

// Whether the process runs elevated. Linux has no such step: the launcher runs with the
// user's rights, which is all it needs there, so this is true.
bool ProcessIsElevated();
// Starts the launcher again elevated (the "runas" verb); nothing on Linux.
void RelaunchElevated();

// Starts the launcher's own executable with no arguments in its own folder, not tied to this
// process; false when it could not start.
bool StartLauncherCopy();

// Opens an http or https address in the user's browser; any other address (a local file or
// program) is refused, since the address comes from the network.
bool OpenWebAddress(const std::string& address);

inline bool IsWebAddress(const std::string& address) {
  auto startsWith = [&](const char* scheme) {
    std::size_t i = 0;
    for (; scheme[i]; ++i) {
      if (i >= address.size()) return false;
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return address.size() > i;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f || c == '"') return false;
  }
  return true;
}

}  // namespace qlm
