/*
 * Sends one command over a loopback connection and gathers lines until the closing one. Bytes
 * received beyond a line stay buffered between reads and calls.
 */
#include "control_client.h"

namespace qlm::test {

bool ControlClient::Connect(std::uint16_t port) {
  return StartNetworking() && socket_.Connect("127.0.0.1", port, 3000);
}

std::vector<std::string> ControlClient::Command(const std::string& line) {
  std::vector<std::string> answer;
  const std::string text = line + "\n";
  if (!socket_.SendAll(text.data(), text.size())) return answer;
  const std::int64_t deadline = SteadyMilliseconds() + 15000;
  for (;;) {
    std::size_t newline;
    // One read may bring several lines or part of one.
    while ((newline = buffer_.find('\n')) != std::string::npos) {
      answer.push_back(buffer_.substr(0, newline));
      buffer_.erase(0, newline + 1);
      const std::string& last = answer.back();
      if (last.rfind("ok ", 0) == 0 || last.rfind("error ", 0) == 0) return answer;
    }
    // The 15 seconds cover the whole answer, so each read gets only what remains.
    const std::int64_t left = deadline - SteadyMilliseconds();
    if (left <= 0) return {};
    char chunk[4096];
    std::size_t received = 0;
    if (socket_.ReceiveSome(chunk, sizeof chunk, static_cast<int>(left), received) != SocketStatus::Ok)
      return {};
    buffer_.append(chunk, received);
  }
}

}  // namespace qlm::test
