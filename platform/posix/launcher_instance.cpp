#include "platform/launcher_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/fs.h"

namespace qlm {

namespace {

std::mutex folderLock;
std::string folderOverride;

// The lock and the socket sit in the user's runtime folder, which only the user can enter;
// without one, the temporary folder with the user id in the names keeps users apart.
std::string BasePath() {
  std::lock_guard<std::mutex> guard(folderLock);
  if (!folderOverride.empty()) return folderOverride + "/quilmora-launcher";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/quilmora-launcher";
  return "/tmp/quilmora-launcher-" + std::to_string(getuid());
}

std::string LockPath() { return BasePath() + ".lock"; }
std::string SocketPath() { return BasePath() + ".sock"; }

int OpenLockFile() { return open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }

bool FillAddress(sockaddr_un& address, const std::string& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

constexpr char kShowRequest[] = "show\n";

}  // namespace

void LauncherInstance::SetRuntimeFolderForTests(const std::string& folder) {
  std::lock_guard<std::mutex> guard(folderLock);
  folderOverride = folder;
}

LauncherInstance::~LauncherInstance() { Release(); }

bool LauncherInstance::AnotherIsRunning() {
  const int fd = OpenLockFile();
  if (fd < 0) return false;  // no lock possible: nothing can hold it either
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // also drops the lock if we just took it
  return held;
}

bool LauncherInstance::Claim() {
  if (claimed_) return true;
  const int fd = OpenLockFile();
  if (fd < 0) return true;  // a runtime folder we cannot write must not stop the launcher
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  claimed_ = true;
  handle_ = static_cast<std::uintptr_t>(fd) + 1;

  // Holding the lock, any socket file left there belongs to a launcher that has ended.
  const std::string path = SocketPath();
  sockaddr_un address;
  if (!FillAddress(address, path)) return true;
  unlink(path.c_str());
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return true;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(sock, 4) != 0) {
    close(sock);
    return true;
  }
  listenSocket_ = sock;
  stopListening_ = false;
  listener_ = std::thread([this] { Listen(); });
  return true;
}

void LauncherInstance::Listen() {
  while (!stopListening_) {
    pollfd waiting{listenSocket_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int peer = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only the exact request counts; anything else on the socket is ignored.
    char buffer[sizeof kShowRequest] = {};
    pollfd reading{peer, POLLIN, 0};
    if (poll(&reading, 1, 500) > 0) {
      const ssize_t got = recv(peer, buffer, sizeof buffer - 1, 0);
      if (got == static_cast<ssize_t>(sizeof kShowRequest - 1) &&
          std::memcmp(buffer, kShowRequest, sizeof kShowRequest - 1) == 0) {
        showRequested_ = true;
      }
    }
    close(peer);
  }
}

void LauncherInstance::Release() {
  if (listener_.joinable()) {
    stopListening_ = true;
    listener_.join();
  }
  if (listenSocket_ >= 0) {
    close(listenSocket_);
    listenSocket_ = -1;
    unlink(SocketPath().c_str());
  }
  if (handle_) {
    close(static_cast<int>(handle_ - 1));
    handle_ = 0;
  }
  claimed_ = false;
}

void LauncherInstance::SignalRunning() {
  sockaddr_un address;
  if (!FillAddress(address, SocketPath())) return;
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return;
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)send(sock, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL);
  }
  close(sock);
}

std::uint32_t LauncherInstance::ShowMessageId() { return 0; }

bool ProcessIsElevated() { return true; }
void RelaunchElevated() {}

namespace {

// Starts argv in folder as a grandchild, so that it is not our child (no zombie, no
// parent-death tie) and outlives us. A close-on-exec pipe tells whether exec succeeded.
bool StartDetached(const char* const argv[], const std::string& folder) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    setsid();
    if (fork() != 0) _exit(0);
    // The new program starts as a fresh process would: the threads of this one may have
    // blocked or taken signals (the window library does), and exec would keep that.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
    int error = 0;
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      error = errno;
    } else {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
      }
      execvp(argv[0], const_cast<char* const*>(argv));
      error = errno;
    }
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace

bool StartLauncherCopy() {
  const std::string path = ExecutablePath();
  if (path.empty() || access(path.c_str(), X_OK) != 0) return false;
  const char* argv[] = {path.c_str(), nullptr};
  return StartDetached(argv, LauncherDirectory());
}

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  return StartDetached(argv, {});
}

}  // namespace qlm
