/*
 * Applies a received JSON configuration on top of the values already held. Read hands each key to
 * a helper that checks its type; most helpers leave the field alone when the key is missing or
 * mistyped, while the language list is rebuilt each time. The lists are bounded here, by a maximum
 * count or by the set of valid values, so their users need not limit them again. Values survive
 * from one Read to the next unless Reset is called in between.
 */
#include "net/launcher_config.h"

#include <algorithm>

#include "net/json_fields.h"

namespace qlm {

namespace {

// An empty string is still a string and overwrites the field; only a missing or mistyped member
// keeps it.
void ReadString(const JsonValue& object, const char* key, std::string& field) {
  const JsonValue& member = object.Find(key);
  if (member.IsString()) field = member.text;
}

// An empty array clears the news, whereas a missing or mistyped member keeps the current items.
void ReadNews(const JsonValue& member, std::vector<NewsItem>& news) {
  if (!member.IsArray()) return;
  news.clear();
  // The limit applies to positions in the array, not to accepted items: of 40 elements whose first
  // 5 lack a title, 25 are kept.
  const std::size_t count = std::min(member.entries.size(), LauncherConfig::kMaxNews);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& element = member.entries[i].value;
    NewsItem item;
    item.title = StringMember(element, "title");
    if (item.title.empty()) continue;  // still counted toward the limit
    item.body = StringMember(element, "body");
    item.tag = StringMember(element, "tag");
    item.date = Int64Member(element, "date", 0);
    news.push_back(std::move(item));
  }
}

// Always replaced: a configuration without languages offers none.
void ReadLanguages(const JsonValue& member, std::vector<LanguageInfo>& languages, std::size_t& leftOut) {
  languages.clear();
  leftOut = 0;
  if (!member.IsArray()) return;
  for (const JsonEntry& entry : member.entries) {
    const JsonValue& element = entry.value;
    LanguageInfo language;
    language.code = StringMember(element, "code");
    if (language.code.empty()) continue;
    // Unlike the news, only languages with a code count toward the limit: 35 of them give 32 kept
    // and 3 left out, and elements without a code change neither number.
    if (languages.size() == LauncherConfig::kMaxLanguages) {
      ++leftOut;
      continue;
    }
    language.name = StringMember(element, "name");
    language.flag = StringMember(element, "flag");
    language.url = StringMember(element, "url");
    language.rev = StringMember(element, "rev");
    languages.push_back(std::move(language));
  }
}

// Empty texts and elements of other types are skipped but use up one of the kMaxModules positions.
void ReadModules(const JsonValue& member, std::vector<std::string>& modules) {
  if (!member.IsArray()) return;
  modules.clear();
  const std::size_t count = std::min(member.entries.size(), LauncherConfig::kMaxModules);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& element = member.entries[i].value;
    if (element.IsString() && !element.text.empty()) modules.push_back(element.text);
  }
}

// Keeps the first occurrence of each index from 1 to 7, in the order received: [2, 2, 9, "x", 5.7]
// gives 2, 5.
void ReadClasses(const JsonValue& member, std::vector<std::int32_t>& classes) {
  if (!member.IsArray() || member.entries.empty()) return;
  std::vector<std::int32_t> picked;
  for (const JsonEntry& entry : member.entries) {
    const JsonValue& element = entry.value;
    // Non-numbers become 0, which the range check below rejects.
    const std::int32_t index = element.IsNumber() ? TruncateToInt32(element.number) : 0;
    if (index < 1 || index > 7) continue;
    if (std::find(picked.begin(), picked.end(), index) != picked.end()) continue;
    picked.push_back(index);
  }
  // A list without one valid index keeps the current classes, so reading never leaves the
  // selection empty.
  if (!picked.empty()) classes = std::move(picked);
}

void ReadServers(const JsonValue& member, std::vector<ServerEntry>& servers) {
  if (!member.IsArray()) return;
  servers.clear();
  const std::size_t count = std::min(member.entries.size(), LauncherConfig::kMaxServers);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& element = member.entries[i].value;
    ServerEntry server;
    server.name = StringMember(element, "name");
    if (server.name.empty()) continue;
    server.tag = StringMember(element, "tag");
    server.host = StringMember(element, "host");
    // A missing or non-numeric port gives the default; the server is kept as long as it has a
    // name.
    server.port = Int32Member(element, "port", LauncherConfig::kDefaultServerPort);
    servers.push_back(std::move(server));
  }
}

}  // namespace

void LauncherConfig::Reset() {
  *this = LauncherConfig();
}

bool LauncherConfig::Read(const JsonValue& object) {
  if (!object.IsObject()) return false;
  ReadString(object, "tagline", tagline);
  ReadString(object, "heroText", heroText);
  ReadString(object, "startFile", startFile);
  ReadString(object, "startArg", startArg);
  ReadString(object, "updatesBaseUrl", updatesBaseUrl);
  // Passing the current value as the fallback is what keeps it when the member is missing or
  // mistyped.
  autoUpdate = BoolMember(object, "autoUpdate", autoUpdate);
  maxInstances = Int32Member(object, "maxInstances", maxInstances);
  ReadString(object, "discordUrl", discordUrl);
  ReadString(object, "discordGuildId", discordGuildId);
  ReadString(object, "patchNotes", patchNotes);
  ReadNews(object.Find("news"), news);
  ReadLanguages(object.Find("languages"), languages, languagesLeftOut);
  ReadServers(object.Find("servers"), servers);
  ReadClasses(object.Find("classes"), classes);
  ReadModules(object.Find("cheatModules"), cheatModules);
  ReadModules(object.Find("trustedModules"), trustedModules);
  ReadString(object, "defaultLanguage", defaultLanguage);
  // Applied after the reading, so it covers received and retained values alike: 0 becomes 1 and 50
  // becomes 10.
  maxInstances = std::clamp(maxInstances, kMinInstances, kMaxInstances);
  return true;
}

}  // namespace qlm
