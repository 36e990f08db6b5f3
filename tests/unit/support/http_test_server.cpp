/*
 * Provides the update server for tests, either one already running and named by the environment or
 * one started here as a child process. Start makes a temporary folder, runs the program on it and
 * learns the port from its output. base_ is filled in only once the server is known, so an empty
 * base_ means unavailable and why_ holds the reason. The destructor stops and cleans up only what
 * this object started.
 */
#include "unit/support/http_test_server.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/fs.h"

#ifndef _WIN32
#include <chrono>
#include <filesystem>
#include <system_error>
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
  // "/tmp/www/" becomes "Z:\tmp\www": drive first, then the slashes, then the trailing separator.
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
  // The constructor is private, so std::make_unique could not call it.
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
  // The program is looked for in order: the environment, the path set at build time, then a place
  // relative to the launcher's directory.
  if (program.empty()) program = LauncherDirectory() + "/../tools/qlm-updateserver/qlm-updateserver";
  if (!FileExists(program)) {
    why_ = "qlm-updateserver not found at " + program;
    return;
  }
  std::string folder = Env("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  // mkdtemp replaces the six X's in place, so folder afterwards holds the real, unique name.
  folder += "/qlm_updateserver_XXXXXX";
  if (!::mkdtemp(folder.data())) {
    why_ = "cannot create the served folder";
    return;
  }
  // Port 0 lets the system pick a free port, so several servers can run side by side; the real
  // number comes from the server's first matching line.
  std::vector<std::string> args = {folder, "--listen", "127.0.0.1:0", "--fault-urls", "--exit-on-stdin-eof"};
  args.insert(args.end(), extra.begin(), extra.end());
  // The server's own complaints go to the test's standard error.
  if (!process_.Start(program, args, ChildProcess::Errors::Inherited)) {
    why_ = "cannot start " + program;
    return;
  }
  // The first line names the port; give it ten seconds at most.
  const int line = process_.WaitForLine([](const std::string& l) { return ListeningPort(l) != 0; },
                                        std::chrono::seconds(10));
  if (line < 0) {
    why_ = "qlm-updateserver did not report its port";
    return;
  }
  // The index is still valid here because lines are only ever appended.
  port_ = ListeningPort(process_.Lines()[static_cast<std::size_t>(line)]);
  base_ = "http://127.0.0.1:" + std::to_string(port_);
  dir_ = folder;
}

HttpTestServer::~HttpTestServer() {
  if (!process_.Running()) return;
  process_.CloseInput();  // the server stops when its input closes
  // The server gets one second to stop by itself. Its folder is removed only afterwards, when it
  // no longer serves from it.
  if (process_.Wait(std::chrono::seconds(1)) == -1) process_.Terminate();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

#endif

}  // namespace qlm::test
