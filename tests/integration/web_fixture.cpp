/*
 * Runs the web servers script as a child process and reads from its output the port that Base()
 * puts into the URL; certificates come from a separate, blocking run of the same script.
 */
#include "web_fixture.h"

#include <cstdlib>

namespace qlm::test {

namespace {
constexpr auto kStartTime = std::chrono::seconds(20);
}

bool WebServer::Start(const std::vector<std::string>& arguments) {
  if (!process_.Start(QLM_WEB_SERVERS_SCRIPT, arguments)) return false;
  // Zero means a line names no port, so other output is passed over until the time runs out.
  const int line =
      process_.WaitForLine([](const std::string& l) { return ListeningPort(l) != 0; }, kStartTime);
  if (line < 0) return false;
  port_ = ListeningPort(process_.Lines()[static_cast<std::size_t>(line)]);
  return true;
}

bool WebServer::StartNginx(const std::string& work, const std::string& root, const std::string& cert,
                           const std::string& key) {
  // The certificate alone picks the scheme; without it key is ignored.
  secure_ = !cert.empty();
  std::vector<std::string> arguments = {"nginx", work, root};
  if (secure_) {
    arguments.push_back(cert);
    arguments.push_back(key);
  }
  return Start(arguments);
}

bool WebServer::StartProxy(const std::string& work) { return Start({"proxy", work}); }

std::string WebServer::Base() const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string WebServer::Output() {
  std::string text;
  for (const std::string& l : process_.Lines()) text += l + "\n";
  return text;
}

bool MakeTestCertificates(const std::string& work) {
  // Single quotes keep spaces intact, so neither path may contain one.
  const std::string command = std::string("'") + QLM_WEB_SERVERS_SCRIPT + "' ca '" + work + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace qlm::test
