/*
 * Loads and saves the launcher's settings through the settings key, and carries over the language
 * from an older JSON file. Values that are missing or unreadable leave the fields as they were, so
 * the defaults survive a partial key. Load reads the key first and the old file second, and calls
 * Save itself when that file supplies a language.
 */
#include "state/launcher_settings.h"

#include "core/json.h"
#include "platform/fs.h"
#include "platform/settings_store.h"

namespace qlm {

// The row number is what gets stored as "Resolution", so reordering rows would change the meaning
// of saved settings. Row 8, the default, is 1920x1080.
const ResolutionRow kResolutions[kResolutionRows] = {
    {640, 480, "640x480"},          {800, 600, "800x600"},          {1024, 768, "1024x768"},
    {1280, 1024, "1280x1024"},      {1366, 768, "1366x768"},        {1440, 900, "1440x900"},
    {1600, 900, "1600x900"},        {1680, 1050, "1680x1050"},      {1920, 1080, "1920x1080"},
    {2560, 1440, "2560x1440 (2K)"}, {3840, 2160, "3840x2160 (4K)"},
};

const char* ResolutionLabel(std::int32_t index) {
  if (index < 0 || index >= kResolutionRows) index = kDefaultResolution;
  return kResolutions[index].label;
}

namespace {

// The launcher language value is read with room for 15 bytes: a code of 14 characters and
// its zero fit, anything longer is refused by the read itself.
constexpr std::size_t kLanguageLimit = 15;

// Any nonzero number counts as true, and a failed read leaves the field alone.
void ReadFlag(GameSettingsKey& key, const char* name, bool& field) {
  std::uint32_t value = 0;
  if (key.ReadDword(name, value)) field = value != 0;
}

std::string LegacyPath(const LauncherSettings& settings) {
  if (settings.legacyFolder.empty()) return LauncherPath("launcher.json");
  return settings.legacyFolder + PathSeparator() + "launcher.json";
}

}  // namespace

void LauncherSettings::Load() {
  {
    // The block destroys this key object before Save, further down, opens the same location for
    // writing.
    GameSettingsKey key(storeLocation);
    if (key.Open(false)) {
      std::uint32_t value = 0;
      // The number is kept without a range check; 4294967295 becomes -1, for which ResolutionLabel
      // shows the default row.
      if (key.ReadDword("Resolution", value)) resolutionIndex = static_cast<std::int32_t>(value);
      ReadFlag(key, "WindowMode", windowMode);
      ReadFlag(key, "SoundOnOff", sound);
      ReadFlag(key, "MusicOnOff", music);
    }
  }
  {
    GameSettingsKey key(storeLocation);
    if (key.Open(false)) {
      std::string text;
      bool isString = false;
      if (key.ReadString("LauncherLanguage", kLanguageLimit, text, isString) && isString && !text.empty())
        language = text;
      std::uint32_t rate = 0;
      if (key.ReadDword("LauncherUpdateMaxRate", rate)) updateMaxRate = rate;
    }
  }
  const std::string legacy = LegacyPath(*this);
  std::string bytes;
  if (!ReadWholeFile(legacy, bytes)) return;
  JsonValue root;
  if (root.Parse(bytes)) {
    const JsonValue& code = root.Find("language");
    // Read after the key, so a language found here replaces the one the key gave.
    if (code.IsString() && !code.text.empty()) {
      language = code.text;
      Save();
    }
  }
  // Whatever it held, the old file has served its purpose.
  RemoveFile(legacy);
}

void LauncherSettings::SaveGameValues() {
  GameSettingsKey key(storeLocation);
  if (!key.Open(true)) return;
  key.WriteDword("Resolution", static_cast<std::uint32_t>(resolutionIndex));
  key.WriteDword("WindowMode", windowMode ? 1 : 0);
  key.WriteDword("SoundOnOff", sound ? 1 : 0);
  key.WriteDword("MusicOnOff", music ? 1 : 0);
  // The game's own language selection stays English; the launcher translates itself.
  key.WriteString("LangSelection", "Eng");
}

// The result reflects the language alone: the outcome of writing the game values or the update cap
// is not reported.
bool LauncherSettings::Save() {
  SaveGameValues();
  GameSettingsKey key(storeLocation);
  if (!key.Open(true)) return false;
  key.WriteDword("LauncherUpdateMaxRate", updateMaxRate);
  return key.WriteString("LauncherLanguage", language);
}

}  // namespace qlm
