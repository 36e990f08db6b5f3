// The operator's side of the service's control socket: one command a line, answered by any
// number of lines and a last one that starts with "ok " or "error ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace qlm::test {

class ControlClient {
 public:
  bool Connect(std::uint16_t port);
  // The answer's lines, the final "ok"/"error" line last; empty when none came in time.
  std::vector<std::string> Command(const std::string& line);

 private:
  TcpSocket socket_;
  std::string buffer_;
};

}  // namespace qlm::test
