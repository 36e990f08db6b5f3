// The launcher's five settings: its own language and the four game options the game client
// reads from its settings key, where the launcher keeps them too.
#pragma once

#include <cstdint>
#include <string>

namespace qlm {

struct ResolutionRow {
  std::int32_t width;
  std::int32_t height;
  const char* label;
};

inline constexpr std::int32_t kResolutionRows = 11;
inline constexpr std::int32_t kDefaultResolution = 8;
extern const ResolutionRow kResolutions[kResolutionRows];

// The label the settings overlay shows: an index outside the table shows the default row.
const char* ResolutionLabel(std::int32_t index);

struct LauncherSettings {
  std::string language = "en";
  std::int32_t resolutionIndex = kDefaultResolution;
  bool windowMode = false;
  bool sound = true;
  bool music = false;
  // Cap on the bandwidth of updates, bytes per second shared by all their downloads; 0: none.
  std::uint32_t updateMaxRate = 0;

  // Where the values live: empty for the game's own key (see platform/settings_store.h), and
  // the folder of the legacy launcher.json, empty for the launcher's own folder. Tests set both.
  std::string storeLocation;
  std::string legacyFolder;

  // Reads the key, then migrates and deletes a legacy launcher.json. Never fails as a whole.
  void Load();
  // Writes the game values and the launcher's own (language, update cap); true when the
  // language was written.
  bool Save();
  // The game values alone ("LangSelection" included).
  void SaveGameValues();
};

}  // namespace qlm
