// The development service stopped while launchers and an operator are still connected: the
// run ends every connection and joins every thread of its own before it returns, so nothing of
// it runs on while the process ends. Real service, real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "tools/qlm-service/service.h"

namespace {

using qlm::SocketStatus;
using qlm::TcpSocket;

// Reads a control reply up to its closing "ok ..." or "error ..." line; empty when none came.
std::string Reply(TcpSocket& socket) {
  std::string text;
  const std::int64_t deadline = qlm::SteadyMilliseconds() + 10000;
  while (qlm::SteadyMilliseconds() < deadline) {
    const std::size_t last = text.rfind('\n', text.empty() ? 0 : text.size() - 2);
    const std::string lastLine = text.substr(last == std::string::npos ? 0 : last + 1);
    if (!text.empty() && text.back() == '\n' && (lastLine.rfind("ok", 0) == 0 || lastLine.rfind("error", 0) == 0))
      return text;
    char chunk[512];
    std::size_t received = 0;
    if (socket.ReceiveSome(chunk, sizeof chunk, 1000, received) == SocketStatus::Ok) text.append(chunk, received);
  }
  return {};
}

std::string Command(TcpSocket& control, const std::string& line) {
  const std::string text = line + "\n";
  if (!control.SendAll(text.data(), text.size())) return {};
  return Reply(control);
}

// Whether the peer ended the connection within the time: end of stream or a reset.
bool Ended(TcpSocket& socket, int timeoutMs) {
  const std::int64_t deadline = qlm::SteadyMilliseconds() + timeoutMs;
  for (;;) {
    char byte;
    std::size_t received = 0;
    const auto left = static_cast<int>(deadline - qlm::SteadyMilliseconds());
    if (left <= 0) return false;
    const SocketStatus status = socket.ReceiveSome(&byte, 1, left, received);
    if (status == SocketStatus::Closed || status == SocketStatus::Error) return true;
    if (status == SocketStatus::TimedOut) return false;
  }
}

TEST(ServiceStop, AQuitEndsEveryOpenConnectionAndReturnsOnlyOnceItsThreadsAreJoined) {
  ASSERT_TRUE(qlm::StartNetworking());
  qlm::service::ServiceOptions options;
  options.listenPort = 0;
  options.controlPort = 0;
  // The rankings file's watcher is one more thread that has to end with the stop.
  options.rankingsFile = std::string(QLM_SOURCE_DIR) + "/tools/qlm-service/sample/rankings.json";
  // Without the stop, a silent launcher would keep its connection this long.
  options.idleTimeoutMs = 120000;

  std::promise<std::pair<std::uint16_t, std::uint16_t>> ports;
  std::promise<int> exitCode;
  auto finished = exitCode.get_future();
  std::thread service([&] {
    exitCode.set_value(qlm::service::RunService(options, false, [&](std::uint16_t port, std::uint16_t control) {
      ports.set_value({port, control});
    }));
  });
  const auto [port, controlPort] = ports.get_future().get();

  // Launchers that wait in different places: one connected and silent, one half-way through
  // a frame's length, one half-way through a frame; and an operator who stays connected.
  std::vector<TcpSocket> launchers(3);
  for (TcpSocket& s : launchers) ASSERT_TRUE(s.Connect("127.0.0.1", port, 5000));
  ASSERT_TRUE(launchers[1].SendAll("\x40", 1));  // the length is two bytes, little end first
  ASSERT_TRUE(launchers[2].SendAll("\x40\x00{\"type\":", 10));
  TcpSocket watcher, control;
  ASSERT_TRUE(watcher.Connect("127.0.0.1", controlPort, 5000));
  ASSERT_TRUE(control.Connect("127.0.0.1", controlPort, 5000));
  std::string list;
  for (int i = 0; i < 100 && list.find("ok list 3 session(s)") == std::string::npos; ++i) {
    list = Command(watcher, "list");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(list.find("ok list 3 session(s)"), std::string::npos) << list;

  EXPECT_EQ(Command(control, "quit").substr(0, 2), "ok");
  const bool returned = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) {
    // Hung in the join: the connections are closed from here so that the thread can end.
    for (TcpSocket& s : launchers) s.Close();
    watcher.Close();
    control.Close();
    service.join();
    FAIL() << "the service did not return after quit";
  }
  service.join();
  EXPECT_EQ(finished.get(), 0);
  // Every connection was ended by the service itself (without the stop the launchers' would
  // stay open for minutes).
  for (std::size_t i = 0; i < launchers.size(); ++i) EXPECT_TRUE(Ended(launchers[i], 2000)) << "launcher " << i;
  EXPECT_TRUE(Ended(watcher, 2000));
  EXPECT_TRUE(Ended(control, 2000));
}

}  // namespace
