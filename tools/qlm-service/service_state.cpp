/*
 * Keeps what the sessions of a running service share: the content read from files, the bans and
 * the play switch, the registered sessions, the open sockets and the stop flag. LoadContent and
 * ParseState build a complete value before handing it over, so a failed read leaves the caller's
 * value as it was. Execute runs one command line: kick and reload only set flags on session
 * records, while ban, unban and play change the state and then call SaveState. mutex_ guards
 * content, bans and sessions, stopMutex_ guards the stop flag and the sockets, and saveMutex_ is
 * taken before mutex_ where both are needed.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "core/lang.h"
#include "net/json_fields.h"
#include "net/launcher_config.h"
#include "platform/fs.h"
#include "service.h"

namespace qlm::service {

namespace {

// Members of the configuration file that carry the service's own credentials. Launchers
// never use them, so they are withheld rather than sent to every player's machine.
constexpr const char* kWithheldMembers[] = {"tcpPassword", "ftpUser",  "ftpPassword",
                                            "rankDsn",     "rankUser", "rankPass"};

bool ReadJsonFile(const std::string& path, const char* what, JsonValue& value, std::string& error) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    error = std::string(what) + ": cannot read " + path;
    return false;
  }
  std::string detail;
  if (!value.Parse(text, &detail)) {
    error = std::string(what) + ": " + path + ": " + detail;
    return false;
  }
  return true;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The text after the first n words, trimmed.
std::string RestAfter(const std::string& line, std::size_t n) {
  // Each round skips the blanks before a word and then the word itself. For "ban ab12 +60 too
  // loud" and n = 3, pos ends just after "+60" and the result is "too  loud", with its inner
  // spacing kept, which joining the split words would lose.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return {};
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return {};
  }
  const std::size_t start = line.find_first_not_of(" \t", pos);
  if (start == std::string::npos) return {};
  const std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(start, end - start + 1);
}

// Changes ASCII letters only, whatever the locale. Ban keys are stored in this form, so every
// lookup in bans_ has to go through it too.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Leaves value alone on failure. A leading plus is accepted and then lost ("+60" gives 60), so a
// caller that gives the plus a meaning must look at the text itself.
bool ParseInt64(const std::string& text, std::int64_t& value) {
  // At most 18 digits, so the value cannot overflow.
  if (text.empty() || text.size() > 19) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Refuses a sign with no digits after it, and 19 digits without a sign, which the length check
  // above lets through.
  if (i == text.size() || text.size() - i > 18) return false;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Logger::Line(const std::string& text) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The remainder of a day in milliseconds gives the time of day in UTC: 3723004 prints as
  // 01:02:03.004.
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 86400000;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02lld:%02lld:%02lld.%03lld ", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  // Taken only for the output, so that lines from several threads do not mix. The stamp is made
  // before it, so two neighbouring lines may carry stamps slightly out of order.
  std::lock_guard<std::mutex> guard(mutex_);
  std::cout << stamp << text << '\n' << std::flush;
}

// Reads STEP:KIND or STEP:KIND:COUNT, with a count of 1 when none is given. "getcfg:delay500:3"
// gives step getcfg, kind Delay with delayMs 500, and three uses. On failure some members of fault
// may already be set, so the caller must discard it.
bool ParseFault(const std::string& text, Fault& fault) {
  const std::size_t first = text.find(':');
  if (first == std::string::npos) return false;
  fault.step = text.substr(0, first);
  static const char* const kSteps[] = {"hello", "auth", "getcfg", "ping", "getranks", "getlang"};
  if (std::none_of(std::begin(kSteps), std::end(kSteps), [&](const char* s) { return fault.step == s; }))
    return false;
  const std::size_t second = text.find(':', first + 1);
  const std::string kind =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  int count = 1;
  if (second != std::string::npos) {
    std::int64_t n = 0;
    // Everything after the second colon has to be the number, so a further colon, as in
    // "ping:close:2:3", is refused here.
    if (!ParseInt64(text.substr(second + 1), n) || n < 1 || n > 1000000) return false;
    count = static_cast<int>(n);
  }
  using K = Fault::Kind;
  static const std::pair<const char*, K> kKinds[] = {
      {"close", K::Close},   {"silent", K::Silent},         {"garbage", K::Garbage},
      {"badtag", K::BadTag}, {"unexpected", K::Unexpected}, {"short", K::Short},
      {"key40", K::Key40},   {"keyodd", K::KeyOdd},         {"keynonhex", K::KeyNonHex}};
  bool known = false;
  for (const auto& [name, value] : kKinds) {
    if (kind == name) {
      fault.kind = value;
      known = true;
    }
  }
  // The delay carries its milliseconds in the same word, so it cannot be matched by the table.
  // "delay" without digits fails, because ParseInt64 refuses an empty text.
  if (!known && kind.rfind("delay", 0) == 0) {
    std::int64_t ms = 0;
    if (!ParseInt64(kind.substr(5), ms) || ms < 0 || ms > 600000) return false;
    fault.kind = K::Delay;
    fault.delayMs = static_cast<int>(ms);
    known = true;
  }
  if (!known) return false;
  // The counter is shared by all copies of this fault, so a use taken through one copy counts for
  // the others.
  fault.remaining = std::make_shared<std::atomic<int>>(count);
  return true;
}

// Works on a local Content and moves it out only at the end. Reload relies on this: a broken file
// gives an error while the old content stays in service.
bool LoadContent(const ServiceOptions& options, Content& content, std::string& error) {
  Content loaded;
  if (!options.configFile.empty()) {
    if (!ReadJsonFile(options.configFile, "config", loaded.config, error)) return false;
    if (!loaded.config.IsObject()) {
      error = "config: " + options.configFile + ": not a JSON object";
      return false;
    }
  }
  auto& members = loaded.config.entries;
  // Only top-level members are compared, by exact name. This has to happen before the content is
  // handed over, since Config() returns the object as it stands here.
  members.erase(std::remove_if(members.begin(), members.end(),
                               [](const JsonEntry& e) {
                                 return std::any_of(std::begin(kWithheldMembers), std::end(kWithheldMembers),
                                                    [&](const char* name) { return e.key == name; });
                               }),
                members.end());

  // Each offered language gets the version of its file, computed as the launcher does, so a
  // launcher fetches the texts exactly when its own copy differs.
  if (!options.langDir.empty() && loaded.config.Find("languages").IsArray()) {
    for (JsonEntry& entry : loaded.config.Member("languages").entries) {
      const std::string code = StringMember(entry.value, "code");
      // The code becomes part of a file name, so one such as "../x" is passed over instead of
      // leading out of langDir.
      if (code.empty() || code.find_first_of("/\\.") != std::string::npos) continue;
      std::string text;
      // A language without a readable file is no error: its entry stays in the configuration with
      // no version set here, and Language() returns false for it. A file that is there but
      // malformed fails the whole load.
      if (!ReadWholeFile(options.langDir + "/" + code + ".json", text)) continue;
      JsonValue strings;
      if (!strings.Parse(text) || !strings.IsObject()) {
        error = "lang: " + options.langDir + "/" + code + ".json: not a JSON object";
        return false;
      }
      // The version is taken from the file's text as read, not from the parsed strings, so a
      // change of spacing alone is also a change of the input.
      entry.value.Member("rev") = JsonValue(LanguageVersion(text));
      loaded.languages[code] = std::move(strings);
    }
  }

  if (!options.rankingsFile.empty()) {
    std::string text;
    if (!ReadWholeFile(options.rankingsFile, text)) {
      error = "rankings: cannot read " + options.rankingsFile;
      return false;
    }
    if (!ParseRankings(text, loaded.ranks, error)) {
      error = "rankings: " + options.rankingsFile + ": " + error;
      return false;
    }
  }

  // The servers are counted through the launcher's own configuration reader, so ServerStates()
  // yields one state for each server that this reader accepts.
  LauncherConfig seen;
  seen.Read(loaded.config);
  loaded.serverCount = seen.servers.size();
  content = std::move(loaded);
  return true;
}

// Accepts a bare array of rows or an object holding the array under "list". The rows themselves
// are not checked, and ranks is written only on success.
bool ParseRankings(const std::string& text, JsonValue& ranks, std::string& error) {
  JsonValue value;
  std::string detail;
  if (!value.Parse(text, &detail)) {
    error = detail;
    return false;
  }
  // The list is a part of value, so it is copied into a new JsonValue first; value can then be
  // overwritten without destroying what it is being given.
  if (value.IsObject()) value = JsonValue(value.Find("list"));
  if (!value.IsArray()) {
    error = "expected an array of rows";
    return false;
  }
  ranks = std::move(value);
  return true;
}

// One malformed ban fails the whole text, and state then keeps its earlier contents.
bool ParseState(const std::string& text, StoredState& state, std::string& error) {
  JsonValue root;
  std::string detail;
  if (!root.Parse(text, &detail)) {
    error = "not JSON (" + detail + ")";
    return false;
  }
  const JsonValue& play = root.Find("play");
  const JsonValue& bans = root.Find("bans");
  if (!root.IsObject() || !play.IsBool() || !bans.IsObject()) {
    error = "expected an object with \"play\" (true or false) and \"bans\" (an object)";
    return false;
  }
  StoredState loaded;
  loaded.play = play.boolean;
  const std::int64_t now = UnixNow();
  for (const JsonEntry& entry : bans.entries) {
    const JsonValue& until = entry.value.Find("until");
    const JsonValue& reason = entry.value.Find("reason");
    if (entry.key.empty() || !until.IsNumber() || !reason.IsString()) {
      error = "ban \"" + entry.key.substr(0, 64) + "\" needs a number \"until\" and a text \"reason\"";
      return false;
    }
    const auto seconds = static_cast<std::int64_t>(until.number);
    // Zero or less means permanent and is kept. With now = 1000, an end of 1000 is dropped and
    // 1001 is kept, the same boundary FindBan uses.
    if (seconds > 0 && seconds <= now) continue;  // served its time while the service was down
    // Keys that differ only in case fall together here, and the later one wins.
    loaded.bans[Upper(entry.key)] = Ban{reason.text, seconds};
  }
  state = std::move(loaded);
  return true;
}

// Writes the shape ParseState reads; a member renamed here must be renamed there as well.
std::string FormatState(const StoredState& state) {
  JsonValue root = JsonValue::MakeObject();
  root.Member("play") = JsonValue(state.play);
  JsonValue& bans = root.Member("bans");
  bans = JsonValue::MakeObject();
  for (const auto& [hwid, ban] : state.bans) {
    JsonValue& entry = bans.Member(hwid);
    entry.Member("until") = JsonValue(ban.until);
    entry.Member("reason") = JsonValue(ban.reason);
  }
  return root.Dump(true);
}

ServiceState::ServiceState(ServiceOptions options, Content content)
    : options_(std::move(options)), content_(std::move(content)) {}

// Replaces the bans and the play switch together and writes nothing to the state file.
void ServiceState::Restore(StoredState stored) {
  std::lock_guard<std::mutex> guard(mutex_);
  bans_ = std::move(stored.bans);
  play_ = stored.play;
}

// Callers must have released mutex_, because it is locked again below and is not recursive.
// Without a state file there is nothing to write, which counts as success.
bool ServiceState::SaveState() {
  if (options_.stateFile.empty()) return true;
  // The snapshot is taken under the writer's lock, so the last write holds the newest state.
  std::lock_guard<std::mutex> writer(saveMutex_);
  StoredState snapshot;
  {
    // Held only for the copy, so sessions asking for bans or content do not wait for the disk.
    std::lock_guard<std::mutex> guard(mutex_);
    snapshot.bans = bans_;
    snapshot.play = play_;
  }
  const std::string text = FormatState(snapshot);
  return WriteFileAtomic(options_.stateFile, text.data(), text.size());
}

// Returns null when maxSessions records are registered. The check and the insertion share one
// lock, so two connections cannot both take the last place.
std::shared_ptr<SessionRecord> ServiceState::TryRegister(const std::string& peer) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (sessions_.size() >= static_cast<std::size_t>(options_.maxSessions)) return nullptr;
  auto record = std::make_shared<SessionRecord>();
  record->peer = peer;
  record->id = nextId_++;
  sessions_[record->id] = record;
  return record;
}

void ServiceState::Unregister(int id) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Drops only the map's share of the record; a session still holding its pointer can go on using
  // it. An unknown id does nothing.
  sessions_.erase(id);
}

void ServiceState::RequestStop() {
  std::lock_guard<std::mutex> guard(stopMutex_);
  // Set under the same lock TrackSocket takes, so a socket is either already in the map and shut
  // down below, or refused afterwards. None slips in between.
  stop_ = true;
  // A receive or send waiting on any of them returns at once; each owner then closes its own.
  for (const auto& [token, handle] : openSockets_) {
    TcpSocket borrowed(handle);
    borrowed.ShutdownBoth();
    // Gives the handle up again, so that borrowed does not close a socket that belongs to another
    // thread.
    borrowed.Release();
  }
  stopChanged_.notify_all();
}

bool ServiceState::StopRequested() {
  std::lock_guard<std::mutex> guard(stopMutex_);
  return stop_;
}

// Sleeps for up to ms milliseconds and returns true as soon as a stop is requested. The condition
// is also tested before waiting, so a stop requested earlier returns at once.
bool ServiceState::WaitForStop(int ms) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return stopChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

// False means the service is already stopping; token is then not set and the socket is not
// tracked.
bool ServiceState::TrackSocket(SocketHandle handle, int& token) {
  std::lock_guard<std::mutex> guard(stopMutex_);
  if (stop_) return false;
  token = nextSocketToken_++;
  openSockets_[token] = handle;
  return true;
}

// Call this before closing the socket. The system may give a closed handle's value to a new
// socket, and RequestStop would then shut down the wrong one.
void ServiceState::ForgetSocket(int token) {
  std::lock_guard<std::mutex> guard(stopMutex_);
  openSockets_.erase(token);
}

void OwnedThreads::Start(std::function<void()> work) {
  auto entry = std::make_shared<Entry>();
  std::lock_guard<std::mutex> guard(mutex_);
  // The thread's own share keeps the flag alive whatever order the joins come in.
  entry->thread = std::thread([entry, work = std::move(work)] {
    work();
    // Set as the last step, so joining an entry marked done waits only for the thread to wind up.
    entry->done = true;
  });
  entries_.push_back(std::move(entry));
}

// Collects the finished entries under the lock and joins them after releasing it. Threads still at
// work are left in the list, so this does not wait for them.
void OwnedThreads::JoinFinished() {
  std::list<std::shared_ptr<Entry>> finished;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      // Taken before the splice, which moves the node into the other list; stepping on from it
      // afterwards would walk through finished instead of entries_.
      auto next = std::next(it);
      if ((*it)->done) finished.splice(finished.end(), entries_, it);
      it = next;
    }
  }
  for (const auto& entry : finished) entry->thread.join();
}

// Must not be called from one of the owned threads, which would end up joining itself. Returns
// once a pass finds the list empty.
void OwnedThreads::JoinAll() {
  for (;;) {
    std::list<std::shared_ptr<Entry>> all;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (entries_.empty()) return;
      // Taking the entries out of the shared list leaves each one to a single caller, so no thread
      // is joined twice.
      all.swap(entries_);
    }
    // Outside the lock: a thread being joined may still start another.
    for (const auto& entry : all) entry->thread.join();
  }
}

std::size_t OwnedThreads::Count() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Includes threads that have finished but have not been joined yet.
  return entries_.size();
}

std::size_t ServiceState::SessionCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return sessions_.size();
}

// Accepts hwid in any letter case and leaves ban alone when it returns false.
bool ServiceState::FindBan(const std::string& hwid, Ban& ban) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = bans_.find(Upper(hwid));
  if (it == bans_.end()) return false;
  if (it->second.until > 0 && it->second.until <= UnixNow()) {
    // Removed from memory only. The state file may keep the entry until the next save, and
    // ParseState skips it if it is loaded before that.
    bans_.erase(it);  // served its time
    return false;
  }
  ban = it->second;
  return true;
}

JsonValue ServiceState::Config() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Returns a copy made under the lock, so a session can go on using it while Reload replaces the
  // content.
  return content_.config;
}

JsonValue ServiceState::Ranks() {
  std::lock_guard<std::mutex> guard(mutex_);
  return content_.ranks;
}

void ServiceState::SetRanks(JsonValue ranks) {
  std::lock_guard<std::mutex> guard(mutex_);
  content_.ranks = std::move(ranks);
}

bool ServiceState::Language(const std::string& code, JsonValue& strings) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = content_.languages.find(code);
  if (it == content_.languages.end()) return false;
  strings = it->second;
  return true;
}

bool ServiceState::PlayAllowed() {
  std::lock_guard<std::mutex> guard(mutex_);
  return play_;
}

JsonValue ServiceState::ServerStates() {
  std::lock_guard<std::mutex> guard(mutex_);
  // States set by the srv command are sent as given, even when their number differs from that of
  // the configured servers. Without them each server counts as 1, so three servers give [1,1,1].
  if (srvOverride_) return srv_;
  JsonValue states = JsonValue::MakeArray();
  for (std::size_t i = 0; i < content_.serverCount; ++i) states.Append(JsonValue(1));
  return states;
}

// Takes one use of the first fault for this step that has any left; several faults for one step
// are thus used up in their listed order. It needs no lock, since the counters are atomic.
bool ServiceState::TakeFault(const std::string& step, Fault& fault) {
  for (const Fault& candidate : options_.faults) {
    if (candidate.step != step) continue;
    int left = candidate.remaining->load();
    // A failed exchange reloads left, so the loop ends either with one use taken or with none
    // remaining. If two threads both see 1, one swaps in 0 and the other then reads 0 and moves on
    // to the next fault.
    while (left > 0 && !candidate.remaining->compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) {
      fault = candidate;
      return true;
    }
  }
  return false;
}

std::vector<std::string> ServiceState::List() {
  std::vector<std::string> lines;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& [id, s] : sessions_) {
    std::string line = "list #" + std::to_string(id) + " peer=" + s->peer + " phase=" + s->phase +
                       " hwid=" + s->hwid + " cpuid=" + s->cpuid + " account=" + s->account +
                       " country=" + s->country + " ver=" + s->ver + " rtt=" + std::to_string(s->rttMs) +
                       "ms pings=" + std::to_string(s->pings) + " clients=[";
    for (std::size_t i = 0; i < s->instances.size(); ++i) {
      const AgentInstance& c = s->instances[i];
      if (i) line += ", ";
      line += "slot " + std::to_string(c.slot) + " status " + std::to_string(c.status) + " " + c.nick +
              " level " + std::to_string(c.level) + " class " + std::to_string(c.classId);
    }
    line += "] events=[";
    // The parentheses are needed because + binds more tightly than the conditional.
    for (std::size_t i = 0; i < s->events.size(); ++i) line += (i ? " | " : "") + s->events[i];
    lines.push_back(line + "]");
  }
  lines.push_back("ok list " + std::to_string(sessions_.size()) + " session(s)");
  return lines;
}

// The split words select the command, while the raw line goes along so that a reason keeps its
// spacing. quit is only ever set to true, so the caller must start it as false. A blank line gives
// no answer at all.
std::vector<std::string> ServiceState::Execute(const std::string& line, bool& quit) {
  const std::vector<std::string> words = Split(line);
  if (words.empty()) return {};
  const std::string& command = words[0];
  if (command == "list") return List();
  if (command == "help") {
    return {
        "commands: kick HWID REASON | ban HWID UNTIL REASON (UNTIL: unix seconds, +SECONDS, 0 permanent) |",
        "          unban HWID | play on|off | srv [STATE...] | reload | list | quit"};
  }
  if (command == "quit") {
    quit = true;
    return {"ok quit"};
  }
  if (command == "kick" && words.size() >= 2) return Kick(words, line);
  if (command == "ban" && words.size() >= 3) return BanCommand(words, line);
  if (command == "unban" && words.size() == 2) return Unban(Upper(words[1]));
  if (command == "play" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) return Play(words[1] == "on");
  if (command == "srv") return Srv(words);
  if (command == "reload" && words.size() == 1) return Reload();
  // Also reached by known commands with the wrong number of words, such as "kick" alone or "reload
  // now".
  return {"error unknown or incomplete command: " + command + " (try help)"};
}

// Marks the sessions and closes nothing itself. Several sessions may share one hwid and all are
// marked; finding none still answers ok, with a count of 0.
std::vector<std::string> ServiceState::Kick(const std::vector<std::string>& words, const std::string& line) {
  const std::string hwid = Upper(words[1]);
  const std::string reason = RestAfter(line, 2);
  int count = 0;
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& [id, s] : sessions_) {
    if (Upper(s->hwid) != hwid) continue;
    s->kickPending = true;
    s->kickReason = reason;
    ++count;
  }
  return {"ok kick " + hwid + " " + std::to_string(count) + " session(s) at their next ping"};
}

std::vector<std::string> ServiceState::BanCommand(const std::vector<std::string>& words, const std::string& line) {
  std::int64_t until = 0;
  if (!ParseInt64(words[2], until)) return {"error ban: UNTIL must be unix seconds, +SECONDS or 0"};
  // ParseInt64 has dropped the plus, so the text is checked again: "+3600" at time 1000 gives
  // 4600. "+0" ends at the current second, which FindBan treats as served, whereas a plain 0 is
  // permanent.
  if (words[2][0] == '+') until += UnixNow();
  const std::string hwid = Upper(words[1]);
  {
    // The scope ends before SaveState, which locks mutex_ itself. An earlier ban for the same hwid
    // is replaced, and sessions already running are not touched.
    std::lock_guard<std::mutex> guard(mutex_);
    bans_[hwid] = Ban{RestAfter(line, 3), until};
  }
  if (!SaveState()) return {"error ban: in force, but the state file " + options_.stateFile + " could not be written"};
  return {"ok ban " + hwid + " until=" + std::to_string(until) + (until <= 0 ? " (permanent)" : "")};
}

// Expects hwid already in upper case, as Execute passes it.
std::vector<std::string> ServiceState::Unban(const std::string& hwid) {
  bool had = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    had = bans_.erase(hwid) > 0;
  }
  // Nothing has changed in this case, so the state file is not written.
  if (!had) return {"error unban: " + hwid + " is not banned"};
  if (!SaveState()) return {"error unban: done, but the state file " + options_.stateFile + " could not be written"};
  return {"ok unban " + hwid};
}

std::vector<std::string> ServiceState::Play(bool on) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    play_ = on;
  }
  const std::string word = on ? "on" : "off";
  // The switch is already in effect here; a failed write means only that the file does not hold
  // it.
  if (!SaveState()) return {"error play: switched, but the state file " + options_.stateFile + " could not be written"};
  return {"ok play " + word};
}

// "srv 1 0 x" sets the states [1,0,"x"], and "srv" alone returns to the configured servers.
// StoredState has no place for them, so they do not outlast the process.
std::vector<std::string> ServiceState::Srv(const std::vector<std::string>& words) {
  std::lock_guard<std::mutex> guard(mutex_);
  srvOverride_ = words.size() > 1;
  srv_ = JsonValue::MakeArray();
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::int64_t state = 0;
    // A word that is no number is passed on as text; launchers show it as unknown.
    srv_.Append(ParseInt64(words[i], state) ? JsonValue(state) : JsonValue(words[i]));
  }
  return {srvOverride_ ? "ok srv " + srv_.Dump() : "ok srv follows the configured servers"};
}

std::vector<std::string> ServiceState::Reload() {
  Content content;
  std::string error;
  // The files are read before the lock is taken, so sessions are not held up by the disk.
  if (!LoadContent(options_, content, error)) return {"error reload: " + error};
  std::lock_guard<std::mutex> guard(mutex_);
  // Rankings from a command stay until its next run; the files hold none of them.
  if (!options_.rankingsCommand.empty()) content.ranks = std::move(content_.ranks);
  // The content is swapped and the sessions are flagged under one lock, so a session that sees its
  // flag under that lock finds the new content in place.
  content_ = std::move(content);
  for (auto& [id, s] : sessions_) s->reloadPending = true;
  return {"ok reload " + std::to_string(sessions_.size()) + " session(s) at their next ping"};
}

}  // namespace qlm::service
