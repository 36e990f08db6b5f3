#include "unit/support/http_test_server.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/fs.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

extern char** environ;
#endif

namespace qlm::test {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Under wine a Unix path reaches the same file through drive Z:.
std::string LocalPath(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

std::string HttpTestServer::Generated(std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::uint64_t i = 0; i < size; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(GeneratedByte(i));
  return bytes;
}

HttpTestServer& HttpTestServer::Shared() {
  static HttpTestServer server;
  return server;
}

HttpTestServer::HttpTestServer() {
  const std::string base = Env("QLM_TEST_HTTP_BASE");
  if (!base.empty()) {
    base_ = base;
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
    const auto colon = base_.rfind(':');
    if (colon != std::string::npos) port_ = static_cast<std::uint16_t>(std::atoi(base_.c_str() + colon + 1));
    dir_ = LocalPath(Env("QLM_TEST_HTTP_DIR"));
    return;
  }
  Start({});
}

HttpTestServer::HttpTestServer(const std::vector<std::string>& extra) {
  Start(extra);
}

std::unique_ptr<HttpTestServer> HttpTestServer::StartNative(const std::vector<std::string>& extra) {
  return std::unique_ptr<HttpTestServer>(new HttpTestServer(extra));
}

#ifdef _WIN32

void HttpTestServer::Start(const std::vector<std::string>&) {
  why_ = "no update server: set QLM_TEST_HTTP_BASE and QLM_TEST_HTTP_DIR to a running qlm-updateserver";
}

HttpTestServer::~HttpTestServer() = default;

#else

void HttpTestServer::Start(const std::vector<std::string>& extra) {
  std::string program = Env("QLM_UPDATESERVER");
#ifdef QLM_UPDATESERVER_PROGRAM
  if (program.empty()) program = QLM_UPDATESERVER_PROGRAM;
#endif
  if (program.empty()) program = LauncherDirectory() + "/../tools/qlm-updateserver/qlm-updateserver";
  if (!FileExists(program)) {
    why_ = "qlm-updateserver not found at " + program;
    return;
  }
  std::string folder = Env("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  folder += "/qlm_updateserver_XXXXXX";
  if (!::mkdtemp(folder.data())) {
    why_ = "cannot create the served folder";
    return;
  }
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = {program,       folder,         "--listen",
                                   "127.0.0.1:0", "--fault-urls", "--exit-on-stdin-eof"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    why_ = "cannot start " + program;
    return;
  }
  pid_ = pid;
  input_ = in[1];
  // The first line names the port; give it ten seconds at most.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char c[128];
    const ssize_t n = ::read(out[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string prefix = "listening 127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) {
    why_ = "qlm-updateserver did not report its port";
    return;
  }
  port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + prefix.size()));
  base_ = "http://127.0.0.1:" + std::to_string(port_);
  dir_ = folder;
}

HttpTestServer::~HttpTestServer() {
  if (pid_ <= 0) return;
  ::close(input_);  // the server stops when its input closes
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

#endif

}  // namespace qlm::test
