// Reads arbitrary JSON text as a server configuration. Besides never crashing, the result
// must keep every limit the rest of the launcher relies on, whatever the service sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "net/launcher_config.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckLimits(const qlm::LauncherConfig& config) {
  Require(config.maxInstances >= 1 && config.maxInstances <= 10);
  Require(config.news.size() <= qlm::LauncherConfig::kMaxNews);
  for (const auto& item : config.news) Require(!item.title.empty());
  Require(config.servers.size() <= qlm::LauncherConfig::kMaxServers);
  for (const auto& server : config.servers) Require(!server.name.empty());
  for (const auto& language : config.languages) Require(!language.code.empty());
  Require(config.cheatModules.size() <= qlm::LauncherConfig::kMaxModules);
  Require(config.trustedModules.size() <= qlm::LauncherConfig::kMaxModules);
  Require(!config.classes.empty() && config.classes.size() <= 7);
  for (std::size_t i = 0; i < config.classes.size(); ++i) {
    Require(config.classes[i] >= 1 && config.classes[i] <= 7);
    Require(std::count(config.classes.begin(), config.classes.end(), config.classes[i]) == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qlm::JsonValue value;
  if (!value.Parse(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

  qlm::LauncherConfig config;
  const bool read = config.Read(value);
  Require(read == value.IsObject());
  CheckLimits(config);

  // Reading the same object again over the result gives a record within the same limits
  // (lists that were kept or replaced must not grow without bound).
  config.Read(value);
  CheckLimits(config);

  // The session's form: reset, then read the "config" member, whatever it is.
  config.Reset();
  config.Read(value.Find("config"));
  CheckLimits(config);
  return 0;
}
