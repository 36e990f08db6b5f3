/*
 * Runs qlm-service as a child process and reads its behaviour back from its output. Start fills in
 * default arguments and learns the port from the listening line, so Port means something only
 * after Start has returned true. The searches compare text with the time stamp removed. Line
 * indexes tie the calls together: a line count taken before an action limits a later search to
 * what followed it.
 */
#include "service_fixture.h"

namespace qlm::test {

std::string SampleDir() {
  return QLM_SERVICE_SAMPLE_DIR;
}
std::string ServiceProgram() {
  return QLM_SERVICE_PROGRAM;
}
std::string ProbeProgram() {
  return QLM_PROBE_PROGRAM;
}

// The length test comes first because it guards both index reads and substr. "12:34:56.789 ok
// list" gives "ok list"; a line without that shape comes back whole.
std::string LogBody(const std::string& line) {
  // "HH:MM:SS.mmm " in front of every line the service writes.
  return line.size() >= 13 && line[2] == ':' && line[8] == '.' ? line.substr(13) : line;
}

// Stops the process before reading its lines, so output written up to the end can be scanned too.
ServiceProcess::~ServiceProcess() {
  process_.Terminate();
  for (const std::string& line : process_.Lines()) {
    if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos) {
      ADD_FAILURE() << "qlm-service: " << line;
    }
  }
}

bool ServiceProcess::Start(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--control", "off", "--verbose"};
  auto given = [&](const char* option) {
    for (const auto& a : arguments) {
      if (a == option) return true;
    }
    return false;
  };
  // An option counts as given only when a whole argument equals its name. The caller's arguments
  // follow the defaults.
  if (!given("--config")) args.insert(args.end(), {"--config", SampleDir() + "/config.json"});
  if (!given("--rankings") && !given("--rankings-command")) args.insert(args.end(), {"--rankings", SampleDir() + "/rankings.json"});
  if (!given("--lang")) args.insert(args.end(), {"--lang", SampleDir() + "/lang"});
  args.insert(args.end(), arguments.begin(), arguments.end());
  if (!process_.Start(ServiceProgram(), args)) return false;
  // ListeningPort yields 0 for other lines, so the first nonzero result marks the service as
  // listening.
  const int line =
      process_.WaitForLine([](const std::string& l) { return ListeningPort(LogBody(l)) != 0; }, kPatience);
  if (line < 0) return false;
  port_ = ListeningPort(LogBody(process_.Lines()[static_cast<std::size_t>(line)]));
  return true;
}

int ServiceProcess::WaitLog(const std::vector<std::string>& fragments, std::size_t from,
                            std::chrono::milliseconds timeout) {
  return process_.WaitForLine(
      [&](const std::string& line) {
        const std::string body = LogBody(line);
        for (const auto& f : fragments) {
          if (body.find(f) == std::string::npos) return false;
        }
        return true;
      },
      timeout, from);
}

std::vector<std::string> ServiceProcess::Matching(const std::string& fragment, std::size_t from) {
  std::vector<std::string> found;
  const std::vector<std::string> lines = process_.Lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string body = LogBody(lines[i]);
    if (body.find(fragment) != std::string::npos) found.push_back(body);
  }
  return found;
}

std::string ServiceProcess::Command(const std::string& line) {
  // Counted before the write, so the answer to an earlier command cannot be taken for this one.
  const std::size_t from = LineCount();
  if (!process_.WriteLine(line)) return {};
  const int at = process_.WaitForLine(
      [](const std::string& l) {
        const std::string body = LogBody(l);
        return body.rfind("ok ", 0) == 0 || body.rfind("error ", 0) == 0;
      },
      kPatience, from);
  return at < 0 ? std::string() : LogBody(process_.Lines()[static_cast<std::size_t>(at)]);
}

std::vector<std::string> ServiceProcess::ListLines() {
  // The rows are collected as soon as the answer is in, which relies on the service printing them
  // before "ok list".
  const std::size_t from = LineCount();
  if (Command("list").rfind("ok list", 0) != 0) return {};
  return Matching("list #", from);
}

}  // namespace qlm::test
