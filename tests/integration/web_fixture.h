// Real web servers for the update tests: nginx and tinyproxy from the Debian archive, started
// by tests/integration/web-servers.sh on free ports of 127.0.0.1 with private configurations,
// stopped when the object goes. Also the test CA that HTTPS through nginx is checked against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unit/support/child_process.h"

namespace qlm::test {

class WebServer {
 public:
  // nginx serving root (HTTPS when cert and key are given); work holds its files.
  bool StartNginx(const std::string& work, const std::string& root, const std::string& cert = {},
                  const std::string& key = {});
  // tinyproxy, a forward proxy that also tunnels CONNECT.
  bool StartProxy(const std::string& work);
  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://...".
  std::string Base() const;
  // Why the start failed: the script's output.
  std::string Output();

 private:
  bool Start(const std::vector<std::string>& arguments);
  ChildProcess process_;
  std::uint16_t port_ = 0;
  bool secure_ = false;
};

// Makes work/ca.crt and work/server.crt, work/server.key (for 127.0.0.1, signed by the CA).
bool MakeTestCertificates(const std::string& work);

}  // namespace qlm::test
