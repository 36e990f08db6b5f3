#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/posix/key_store_files.h"

extern char** environ;

namespace qlm {

namespace {

// One value per line: name, type ("dword" or "sz") and the value's bytes, separated by tabs.
// A dword is written in decimal; other bytes are kept as they are except '%' and control
// bytes (the terminating zero included), which are written as %XX so each value is one line.
struct StoredValue {
  std::string name;
  bool isString = false;
  std::string bytes;
};
using Values = std::vector<StoredValue>;

constexpr char kFileName[] = "game-settings";

using posix::EscapeBytes;
using posix::UnescapeBytes;

std::string DwordBytes(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

Values LoadValues(const std::string& file) {
  Values values;
  std::string text;
  if (!ReadWholeFile(file, text)) return values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const auto first = line.find('\t');
    if (first == std::string_view::npos) continue;
    const auto second = line.find('\t', first + 1);
    if (second == std::string_view::npos) continue;
    StoredValue value;
    value.name = UnescapeBytes(line.substr(0, first));
    const std::string_view type = line.substr(first + 1, second - first - 1);
    const std::string_view data = line.substr(second + 1);
    if (type == "dword") {
      char* stop = nullptr;
      const std::string digits(data);
      const unsigned long long n = std::strtoull(digits.c_str(), &stop, 10);
      if (digits.empty() || *stop != '\0' || n > 0xffffffffull) continue;
      value.bytes = DwordBytes(static_cast<std::uint32_t>(n));
    } else if (type == "sz") {
      value.isString = true;
      value.bytes = UnescapeBytes(data);
    } else {
      continue;
    }
    values.push_back(std::move(value));
  }
  return values;
}

bool SaveValues(const std::string& file, const Values& values) {
  std::string text;
  for (const StoredValue& value : values) {
    text += EscapeBytes(value.name);
    if (value.isString) {
      text += "\tsz\t" + EscapeBytes(value.bytes);
    } else {
      std::uint32_t n = 0;
      for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value.bytes[i]);
      text += "\tdword\t" + std::to_string(n);
    }
    text += '\n';
  }
  return WriteFileAtomic(file, text.data(), text.size());
}

using posix::DefaultFolder;

const StoredValue* Find(const Values& values, const char* name) {
  for (const StoredValue& value : values)
    if (value.name == name) return &value;
  return nullptr;
}

bool Put(const std::string& file, StoredValue next) {
  Values values = LoadValues(file);
  for (StoredValue& value : values) {
    if (value.name == next.name) {
      value = std::move(next);
      return SaveValues(file, values);
    }
  }
  values.push_back(std::move(next));
  return SaveValues(file, values);
}

// Players who run the game through Wine can have the values copied into that prefix's
// registry, where the game looks for them: QLM_GAME_WINEPREFIX names the prefix, and the
// runner is QLM_WINDOWS_RUNNER (or "wine") as for starting the game. The whole store goes in
// as one UTF-16 .reg file through "reg import", in a detached process so that Save never waits on
// Wine; each import holds a lock on the store while it runs, so imports happen one after the
// other and the last one brings the newest file.
std::string RegFile(const Values& values) {
  static const char kHex[] = "0123456789abcdef";
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Webzen\\Mu\\Config]\r\n";
  for (const StoredValue& value : values) {
    text += '"';
    for (const char c : value.name) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += "\"=";
    if (!value.isString) {
      std::uint32_t n = 0;
      for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value.bytes[i]);
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08x", n);
      text += std::string("dword:") + digits;
    } else {
      // UTF-16 bytes with the terminating zero, so any text survives the file's encoding.
      std::u16string wide = Utf8ToUtf16(value.bytes.substr(0, value.bytes.find('\0')));
      wide.push_back(u'\0');
      text += "hex(1):";
      for (std::size_t i = 0; i < wide.size(); ++i) {
        for (const unsigned byte :
             {static_cast<unsigned>(wide[i] & 0xff), static_cast<unsigned>(wide[i] >> 8)}) {
          if (text.back() != ':') text += ',';
          text += kHex[byte >> 4];
          text += kHex[byte & 15];
        }
      }
    }
    text += "\r\n";
  }
  // A version 5 file is UTF-16 with its byte order mark; only then does "reg import" read
  // hex(1) data as UTF-16. The text above is plain ASCII, so each byte widens as it is.
  std::string wide = "\xff\xfe";
  for (const char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

void MirrorIntoWinePrefix(const std::string& file) {
  const char* prefix = std::getenv("QLM_GAME_WINEPREFIX");
  if (!prefix || !*prefix) return;
  const char* runnerVar = std::getenv("QLM_WINDOWS_RUNNER");
  const std::string runner = runnerVar && *runnerVar ? runnerVar : "wine";
  const std::string regFile = file + ".reg";
  const std::string text = RegFile(LoadValues(file));
  if (!WriteFileAtomic(regFile, text.data(), text.size())) return;
  // Everything the child needs is built before the fork: it may only make plain system calls.
  const std::string lockFile = file + ".lock";
  const std::string prefixVar = std::string("WINEPREFIX=") + prefix;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "WINEPREFIX=", 11) != 0) env.emplace_back(*e);
  env.push_back(prefixVar);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string args[] = {runner, "reg", "import", regFile};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  // execvpe is not in every libc: the places of the runner on PATH are listed here.
  std::vector<std::string> candidates;
  if (runner.find('/') != std::string::npos) {
    candidates.push_back(runner);
  } else {
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      candidates.push_back((end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + runner);
      start = end + 1;
    }
  }
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    // The intermediate child exits at once; the grandchild is adopted and reaped by init.
    if (::fork() != 0) ::_exit(0);
    // This process holds the lock (never handed to Wine, whose server may outlive the import)
    // until the import it starts has ended.
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const pid_t import = ::fork();
    if (import == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      for (const std::string& candidate : candidates) ::execve(candidate.c_str(), argv, envp.data());
      ::_exit(127);
    }
    if (import > 0) {
      int ignored = 0;
      ::waitpid(import, &ignored, 0);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace

GameSettingsKey::GameSettingsKey(std::string location) : location_(std::move(location)) {}

GameSettingsKey::~GameSettingsKey() {
  Close();
}

bool GameSettingsKey::Open(bool forWrite) {
  Close();
  const std::string folder = location_.empty() ? DefaultFolder() : location_;
  if (folder.empty() || !CreateDirectories(folder)) return false;
  const std::string file = folder + "/" + kFileName;
  // Like the registry, opening creates the key when it is missing.
  if (!FileExists(file) && !WriteFileAtomic(file, "", 0)) return false;
  file_ = file;
  writable_ = forWrite;
  return true;
}

void GameSettingsKey::Close() {
  if (!file_.empty() && dirty_) MirrorIntoWinePrefix(file_);
  file_.clear();
  writable_ = false;
  dirty_ = false;
}

bool GameSettingsKey::ReadDword(const char* name, std::uint32_t& value) {
  if (file_.empty()) return false;
  const Values values = LoadValues(file_);
  const StoredValue* found = Find(values, name);
  if (!found || found->bytes.size() > 4) return false;
  unsigned char buffer[4] = {};
  std::memcpy(buffer, found->bytes.data(), found->bytes.size());
  value = static_cast<std::uint32_t>(buffer[0]) | static_cast<std::uint32_t>(buffer[1]) << 8 |
          static_cast<std::uint32_t>(buffer[2]) << 16 | static_cast<std::uint32_t>(buffer[3]) << 24;
  return true;
}

bool GameSettingsKey::ReadString(const char* name, std::size_t limit, std::string& text, bool& isString) {
  if (file_.empty()) return false;
  const Values values = LoadValues(file_);
  const StoredValue* found = Find(values, name);
  if (!found || found->bytes.size() > limit) return false;
  isString = found->isString;
  text = found->bytes.substr(0, found->bytes.find('\0'));
  return true;
}

bool GameSettingsKey::WriteDword(const char* name, std::uint32_t value) {
  if (file_.empty() || !writable_) return false;
  dirty_ = true;
  return Put(file_, StoredValue{name, false, DwordBytes(value)});
}

bool GameSettingsKey::WriteString(const char* name, std::string_view text) {
  std::string bytes(text);
  bytes.push_back('\0');
  return WriteRawString(name, bytes);
}

bool GameSettingsKey::WriteRawString(const char* name, std::string_view bytes) {
  if (file_.empty() || !writable_) return false;
  dirty_ = true;
  return Put(file_, StoredValue{name, true, std::string(bytes)});
}

bool GameSettingsKey::DeleteKey(const std::string& location) {
  const std::string folder = location.empty() ? DefaultFolder() : location;
  if (folder.empty()) return false;
  return RemoveFile(folder + "/" + kFileName);
}

}  // namespace qlm
