// qlm-service as an operator runs it for a small server: an exact session limit, bans and the
// play switch kept across a restart, rankings that follow their source, one log line per
// session event.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/socket.h"
#include "qlm/profile.h"
#include "service_fixture.h"
#include "session_helpers.h"

namespace qlm::test {
namespace {

// A temporary directory that disappears with the object. Declare it before the services that use
// its files: locals are destroyed in reverse order, so the processes are stopped before the
// directory is removed.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char path[] = "/tmp/qlm_service_op_XXXXXX";
    dir_ = ::mkdtemp(path) ? path : "";
  }
  ~Scratch() {
    // The error_code overload reports a failed removal without throwing, which matters inside a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    EXPECT_TRUE(WriteFileAtomic(path, text.data(), text.size()));
    return path;
  }

 private:
  std::string dir_;
};

std::string Address(const ServiceProcess& service) {
  return "127.0.0.1:" + std::to_string(service.Port());
}

// Runs qlm-probe to its end and returns its output lines.
std::vector<std::string> Probe(const ServiceProcess& service, const std::string& hwid) {
  ChildProcess probe;
  EXPECT_TRUE(probe.Start(ProbeProgram(), {Address(service), "--hwid", hwid, "--timeout", "5000"}));
  probe.Wait(kPatience);
  // Returns once the reader has seen the end of the output: every line is in.
  probe.WaitForLine([](const std::string&) { return false; }, kPatience);
  return probe.Lines();
}

// Compares whole lines, so "rankings 2" is not satisfied by "rankings 20".
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Opens twelve connections more than the limit allows, 13 for a limit of 1 and 19 for a limit of
// 7, so exactly twelve must be refused in both rounds. The sockets stay open in the vector until
// the round ends, which keeps the admitted sessions occupying their places while they are counted.
TEST(ServiceOperation, SessionLimitHoldsExactlyUnderABurst) {
  for (const int limit : {1, 7}) {
    ServiceProcess service;
    ASSERT_TRUE(service.Start({"--max-sessions", std::to_string(limit)}));
    // Connections that never say hello stay sessions until their idle time-out: a burst of
    // them arrives faster than any connection thread starts.
    std::vector<TcpSocket> sockets(limit + 12);
    for (auto& s : sockets) ASSERT_TRUE(s.Connect("127.0.0.1", service.Port(), 2000));
    ASSERT_GE(service.WaitLog({"refused addr=127.0.0.1:", "session limit"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return service.Matching("refused addr=").size() == 12u; }, kPatience));
    // The admitted ones log their connect from their own threads, possibly after the refusals.
    EXPECT_TRUE(WaitUntil(
        [&] { return service.Matching(" connect addr=").size() == static_cast<std::size_t>(limit); }, kPatience));
    // The third count comes from the service's own session list, after the refusals and connects
    // in the log have been counted.
    const std::vector<std::string> list = service.ListLines();
    EXPECT_EQ(list.size(), static_cast<std::size_t>(limit)) << "limit " << limit;
  }
}

// Issues three bans, lifts one and turns play off, then kills the service. The second process can
// know the two remaining bans and the switch only from the state file, so each command must have
// saved its change by itself.
TEST(ServiceOperation, BansAndThePlaySwitchSurviveARestart) {
  Scratch scratch;
  const std::string state = scratch.Path("state.json");
  const std::string banned = "1A1A1A1A-1B1B1B1B-1C1C1C1C-1D1D1D1D", timed = "2A2A2A2A-2B2B2B2B-2C2C2C2C-2D2D2D2D";
  {
    ServiceProcess service;
    ASSERT_TRUE(service.Start({"--state", state}));
    // An until value of 0 makes the ban permanent, as the probe's output below confirms; "+3600"
    // on the next ban gives it an end instead.
    ASSERT_EQ(service.Command("ban " + banned + " 0 Botting in the arena").rfind("ok ban", 0), 0u);
    ASSERT_EQ(service.Command("ban " + timed + " +3600 Cool down").rfind("ok ban", 0), 0u);
    ASSERT_EQ(service.Command("ban 3A3A3A3A-3B3B3B3B-3C3C3C3C-3D3D3D3D 0 Mistake").rfind("ok ban", 0), 0u);
    ASSERT_EQ(service.Command("unban 3A3A3A3A-3B3B3B3B-3C3C3C3C-3D3D3D3D").rfind("ok unban", 0), 0u);
    ASSERT_EQ(service.Command("play off").rfind("ok play", 0), 0u);
  }  // killed, not asked to quit: nothing is saved at the end
  ServiceProcess restarted;
  ASSERT_TRUE(restarted.Start({"--state", state}));
  // Searched without waiting: the summary has to be in the log by the time Start has seen the
  // listening line.
  EXPECT_FALSE(restarted.Matching("state " + state + ": 2 ban(s), play off").empty());
  const auto first = Probe(restarted, banned);
  EXPECT_TRUE(Has(first, "banned reason=\"Botting in the arena\" until=permanent"));
  const auto second = Probe(restarted, timed);
  bool coolDown = false;
  // The end time depends on when the ban was issued, so only the text up to "until=" is compared.
  for (const auto& l : second) coolDown = coolDown || l.rfind("banned reason=\"Cool down\" until=", 0) == 0;
  EXPECT_TRUE(coolDown);
  // A hwid without a ban still comes online but is refused play, which shows that the switch was
  // restored separately from the bans.
  const auto other = Probe(restarted, "4A4A4A4A-4B4B4B4B-4C4C4C4C-4D4D4D4D");
  EXPECT_TRUE(Has(other, "online yes"));
  EXPECT_TRUE(Has(other, "play refused"));
}

// For each damaged text the service must exit with code 2, say that the file is damaged and leave
// its content exactly as it was, so that an operator can still repair it.
TEST(ServiceOperation, ADamagedStateFileStopsTheStartAndIsKept) {
  Scratch scratch;
  const char* damaged[] = {
      "{\"play\": true, \"bans\": {",                                  // cut short
      "{\"play\": 1, \"bans\": {}}",                                   // play is no switch
      "{\"play\": true, \"bans\": {\"1A1A\": {\"reason\": \"x\"}}}",  // a ban without until
      "[]",
  };
  for (const char* text : damaged) {
    const std::string path = scratch.Write("state.json", text);
    ChildProcess service;
    // Uses ChildProcess directly because ServiceProcess::Start waits for a listening line, and
    // this start is expected to end without one.
    ASSERT_TRUE(service.Start(ServiceProgram(), {"--listen", "127.0.0.1:0", "--control", "off", "--state", path}));
    EXPECT_EQ(service.Wait(kPatience), 2) << text;
    // The exit may be seen before the reader has collected the last line.
    EXPECT_GE(service.WaitForLine([](const std::string& l) { return l.find("is damaged") != std::string::npos; },
                                  kPatience),
              0)
        << text;
    std::string after;
    ASSERT_TRUE(ReadWholeFile(path, after));
    EXPECT_EQ(after, text);
  }
}

// Covers both rankings sources, first a file and then a command. The row count tells which content
// is being served: 2 for rows2, 3 for rows3. The two texts also differ in form, a bare array and
// an object with a "list" member.
TEST(ServiceOperation, RankingsFollowTheirFileAndTheirCommand) {
  Scratch scratch;
  const std::string rows2 = R"([{"n":"Ayla","c":1,"l":80,"r":1,"m":0,"k":3},{"n":"Bo","c":2,"l":70,"r":2,"m":0,"k":1}])";
  const std::string rows3 =
      R"({"list":[{"n":"A","c":1,"l":1,"r":1,"m":0,"k":0},{"n":"B","c":1,"l":1,"r":2,"m":0,"k":0},{"n":"C","c":1,"l":1,"r":3,"m":0,"k":0}]})";
  const std::string file = scratch.Write("ranks.json", rows2);
  {
    ServiceProcess service;
    ASSERT_TRUE(service.Start({"--rankings", file}));
    EXPECT_TRUE(Has(Probe(service, "5A5A5A5A-5B5B5B5B-5C5C5C5C-5D5D5D5D"), "rankings 2"));
    scratch.Write("ranks.json", rows3);
    // The service notices the new file in its own time, so the probe has to wait for this line or
    // it could still be given the old two rows.
    ASSERT_GE(service.WaitLog({"rankings: 3 row(s) from " + file}), 0);
    EXPECT_TRUE(Has(Probe(service, "5A5A5A5A-5B5B5B5B-5C5C5C5C-5D5D5D5D"), "rankings 3"));
    // A broken file keeps the rankings served.
    scratch.Write("ranks.json", "[{\"n\":");
    ASSERT_GE(service.WaitLog({"rankings: " + file + ": not read"}), 0);
    EXPECT_TRUE(Has(Probe(service, "5A5A5A5A-5B5B5B5B-5C5C5C5C-5D5D5D5D"), "rankings 3"));
  }
  // The file was left broken by the first half; the command below prints it, so it needs valid
  // rows again before the second service starts.
  scratch.Write("ranks.json", rows2);
  const std::string flag = scratch.Path("fail");
  // The command fails while the flag file exists.
  const std::string command = "test ! -e '" + flag + "' && cat '" + file + "'";
  ServiceProcess service;
  ASSERT_TRUE(service.Start({"--rankings-command", command, "--rankings-every", "1"}));
  EXPECT_TRUE(Has(Probe(service, "6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D"), "rankings 2"));
  // The content is empty because the command tests only whether the file exists.
  scratch.Write("fail", "");
  ASSERT_GE(service.WaitLog({"rankings: command: the command failed", "the previous rankings stay"}), 0);
  EXPECT_TRUE(Has(Probe(service, "6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D"), "rankings 2"));
  ::unlink(flag.c_str());
  // Three rows make a fresh success distinguishable from the two rows kept during the failure.
  scratch.Write("ranks.json", rows3);
  ASSERT_GE(service.WaitLog({"rankings: 3 row(s) from the command"}), 0);
  EXPECT_TRUE(Has(Probe(service, "6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D"), "rankings 3"));
}

// Drives one launcher through two sessions, the first ended by a kick and the second by a ban,
// then checks the log for each event.
TEST(ServiceOperation, EverySessionEventIsOneLineWithHwidAndAddress) {
  ServiceProcess service;
  ASSERT_TRUE(service.Start());
  const std::string hwid = "7A7A7A7A-7B7B7B7B-7C7C7C7C-7D7D7D7D";
  ChildProcess probe;
  // With --watch the probe stays on after coming online and connects again after the kick, which
  // produces session #2.
  ASSERT_TRUE(probe.Start(ProbeProgram(), {Address(service), "--watch", "--for", "30000", "--hwid", hwid}));
  ASSERT_GE(probe.WaitForLine([](const std::string& l) { return l == "online yes"; }, kPatience), 0);
  ASSERT_EQ(service.Command("kick " + hwid + " Server restart").rfind("ok kick", 0), 0u);
  // The ban must wait until the second session is online; issued earlier, it could miss that
  // session and the "#2 ban" line would not appear.
  ASSERT_GE(service.WaitLog({"#2 online "}), 0);
  ASSERT_EQ(service.Command("ban " + hwid + " 0 Botting").rfind("ok ban", 0), 0u);
  ASSERT_GE(service.WaitLog({"#2 close "}), 0);
  probe.Terminate();

  // Stops at the colon because the client's port differs from run to run.
  const std::string who = "hwid=" + hwid + " addr=127.0.0.1:";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"#1 online ", ""},          {"#1 kick ", " reason=Server restart"}, {"#1 close ", " why=kicked"},
      {"#2 online ", ""},          {"#2 ban ", " until=0 reason=Botting"}, {"#2 close ", " why=banned"},
  };
  // The identity must follow the event name directly, while the detail may stand anywhere in the
  // line. An empty detail is found in every string, so the online events have no further demand.
  for (const auto& [event, detail] : expected) {
    const auto lines = service.Matching(event);
    ASSERT_EQ(lines.size(), 1u) << event;
    EXPECT_NE(lines[0].find(event + who), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(detail), std::string::npos) << lines[0];
  }
  EXPECT_EQ(service.Matching("#1 connect addr=127.0.0.1:").size(), 1u);
  EXPECT_EQ(service.Matching("#2 connect addr=127.0.0.1:").size(), 1u);
  // The shared secret never reaches the log, nor does any 64-digit key.
  EXPECT_TRUE(service.Matching(profile::kAuthSecret).empty());
  // An empty fragment matches every line, so this walks through the whole log.
  for (const auto& line : service.Matching("")) EXPECT_EQ(line.find("key="), std::string::npos) << line;
}

}  // namespace
}  // namespace qlm::test
