// The server configuration the launcher service delivers: texts of the home page, news, game
// servers, classes, languages, the Discord community, the program to start, the client limit
// and whether updates run by themselves. Reading never fails on content: wrong types and
// missing keys keep the current values, surplus elements are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace qlm {

struct NewsItem {
  std::string title;
  std::string body;
  std::string tag;        // the news kind: "news", "update", "event", "maintenance", ...
  std::int64_t date = 0;  // seconds since 1970-01-01 UTC; 0 when absent
};

struct LanguageInfo {
  std::string code;
  std::string name;
  std::string flag;
  std::string url;
  std::string rev;  // compared with the local table's version to decide on a fetch
};

struct ServerEntry {
  std::string name;
  std::string tag;
  std::string host;
  std::int32_t port = 55901;
};

class LauncherConfig {
 public:
  static constexpr std::size_t kMaxNews = 30;
  static constexpr std::size_t kMaxServers = 16;
  static constexpr std::size_t kMaxModules = 128;
  // Flags in the ribbon, one text table each: enough for any real server, and a list of
  // thousands cannot slow every frame or fill the memory.
  static constexpr std::size_t kMaxLanguages = 32;
  static constexpr std::int32_t kMinInstances = 1;
  static constexpr std::int32_t kMaxInstances = 10;
  static constexpr std::int32_t kDefaultServerPort = 55901;

  std::string tagline = "Season VI - Isveth";
  std::string heroText;
  std::string startFile = "Main.exe";
  std::string startArg = "Updater";
  std::string updatesBaseUrl;  // empty: no update source
  bool autoUpdate = true;
  std::int32_t maxInstances = 3;
  std::string discordUrl;
  std::string discordGuildId;
  std::string patchNotes;
  std::vector<NewsItem> news;
  std::vector<LanguageInfo> languages;
  // Languages offered with a code beyond the first kMaxLanguages, which were left out.
  std::size_t languagesLeftOut = 0;
  std::vector<ServerEntry> servers;
  // Class indices 1 dk, 2 dw, 3 elf, 4 mg, 5 dl, 6 sum, 7 rf, in the order to show them.
  std::vector<std::int32_t> classes = {2, 5, 4, 3, 1};
  std::vector<std::string> cheatModules;
  std::vector<std::string> trustedModules;
  std::string defaultLanguage = "en";

  // Every field back to its default.
  void Reset();

  // Reads a configuration object over the current values; false, changing nothing, when
  // object is not a JSON object.
  bool Read(const JsonValue& object);
};

}  // namespace qlm
