// The update server the HTTP and patcher tests talk to: a real qlm-updateserver on 127.0.0.1.
// On Linux the tests start the native one themselves (the program beside the test build, or
// QLM_UPDATESERVER). Under wine they use the native one that the test script started, named by
// QLM_TEST_HTTP_BASE ("http://127.0.0.1:PORT") and QLM_TEST_HTTP_DIR (the folder it serves,
// as a Unix path or a Windows one); without them those tests are skipped.
//
// The server runs with --fault-urls: a URL path may start with fault prefixes such as
// "/-/status=404/", "/-/nolength/", "/-/cut=N/", "/-/reset/", "/-/delay=MS/", "/-/gen=N/" and
// "/-/redirect/REST" (see qlm-updateserver --help).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unit/support/child_process.h"

namespace qlm::test {

class HttpTestServer {
 public:
  // One server for the whole test program, started on first use and stopped at exit.
  static HttpTestServer& Shared();
  // A native server of this test's own with extra options (such as --tls or --redirect), in
  // a folder of its own; check Available(). Not on Windows.
  static std::unique_ptr<HttpTestServer> StartNative(const std::vector<std::string>& extra);

  bool Available() const { return !base_.empty(); }
  const std::string& WhyUnavailable() const { return why_; }
  // "http://127.0.0.1:PORT", without a trailing "/".
  const std::string& Base() const { return base_; }
  // The folder it serves, in this program's path form; files written there are served at once.
  const std::string& Dir() const { return dir_; }
  std::string Url(const std::string& path) const { return base_ + path; }
  std::uint16_t Port() const { return port_; }
  // Whether this program started the server (and so may rely on its own options).
  bool Native() const { return process_.Running(); }

  // Byte i of a "/-/gen=N/" body.
  static unsigned char GeneratedByte(std::uint64_t i) {
    return static_cast<unsigned char>((static_cast<std::uint32_t>(i) * 2654435761u) >> 24);
  }
  static std::string Generated(std::uint64_t size);

  ~HttpTestServer();

 private:
  HttpTestServer();
  explicit HttpTestServer(const std::vector<std::string>& extra);
  void Start(const std::vector<std::string>& extra);

  std::string base_;
  std::string dir_;
  std::string why_;
  std::uint16_t port_ = 0;
  ChildProcess process_;
};

// Without a server to talk to, the current test is skipped under wine (where the test script
// provides one) and fails natively (where the tests start it themselves).
#ifdef _WIN32
#define QLM_REQUIRE_HTTP_TEST_SERVER(server)                              \
  do {                                                                    \
    if (!(server).Available()) GTEST_SKIP() << (server).WhyUnavailable(); \
  } while (0)
#else
#define QLM_REQUIRE_HTTP_TEST_SERVER(server)                              \
  do {                                                                    \
    if (!(server).Available()) GTEST_FAIL() << (server).WhyUnavailable(); \
  } while (0)
#endif

}  // namespace qlm::test
