/*
 * Checks that launcher settings survive the trip through the settings store, and that odd stored
 * data does no harm. Each test starts without a key and gets its LauncherSettings from Fresh(), so
 * two objects can share values only through the store. Some tests save and then look at the raw
 * values with StoredText and StoredNumber; others write raw values through GameSettingsKey and
 * look at what Load makes of them. Two more tests, built everywhere but on Windows, cover the file
 * that holds the store and its import into a Wine prefix.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>
#endif

#include "platform/fs.h"
#include "platform/settings_store.h"
#include "unit/views/views_b_support.h"
#include "state/launcher_settings.h"

namespace qlm::test {
namespace {

class SettingsStoreTest : public OverlayViewsTest {
 protected:
  // The base class prepares the folder and the store location, so it runs first. Deleting the key
  // guarantees that a missing value in a test is really missing.
  void SetUp() override {
    OverlayViewsTest::SetUp();
    GameSettingsKey::DeleteKey(StoreLocation());
  }
  // Settings at their defaults, tied to this test's store and legacy folder. Both locations must
  // be set before Load or Save is called, as those work on them.
  LauncherSettings Fresh() const {
    LauncherSettings settings;
    settings.storeLocation = StoreLocation();
    settings.legacyFolder = folder.path();
    return settings;
  }
  std::string Legacy() const { return folder.Path("launcher.json"); }
  // A value as stored: its text when it is a string of at most limit bytes, else "<none>".
  std::string StoredText(const char* name, std::size_t limit = 64) {
    GameSettingsKey key(StoreLocation());
    std::string text;
    bool isString = false;
    if (!key.Open(false) || !key.ReadString(name, limit, text, isString) || !isString) return "<none>";
    return text;
  }
  // The 64-bit result leaves room for -1 as "missing": a stored 0xffffffff comes back as
  // 4294967295 and can't be mistaken for it.
  std::int64_t StoredNumber(const char* name) {
    GameSettingsKey key(StoreLocation());
    std::uint32_t value = 0;
    if (!key.Open(false) || !key.ReadDword(name, value)) return -1;
    return value;
  }
};

TEST_F(SettingsStoreTest, WithoutAKeyTheDefaultsStand) {
  LauncherSettings settings = Fresh();
  settings.Load();
  EXPECT_EQ(settings.language, "en");
  EXPECT_EQ(settings.resolutionIndex, 8);
  EXPECT_FALSE(settings.windowMode);
  EXPECT_TRUE(settings.sound);
  EXPECT_FALSE(settings.music);
  EXPECT_EQ(settings.updateMaxRate, 0u) << "no cap on updates";
  EXPECT_EQ(StoredNumber("Resolution"), -1) << "loading writes no value";
}

TEST_F(SettingsStoreTest, SaveWritesEveryValueInItsRegistryForm) {
  LauncherSettings settings = Fresh();
  // Each value differs from its default, for example 3 against 8 and "pl" against "en", so the
  // load further down can't pass by falling back on defaults.
  settings.language = "pl";
  settings.resolutionIndex = 3;
  settings.windowMode = true;
  settings.sound = false;
  settings.music = true;
  settings.updateMaxRate = 5000000;
  EXPECT_TRUE(settings.Save());
  EXPECT_EQ(StoredNumber("LauncherUpdateMaxRate"), 5000000);
  EXPECT_EQ(StoredNumber("Resolution"), 3);
  EXPECT_EQ(StoredNumber("WindowMode"), 1);
  EXPECT_EQ(StoredNumber("SoundOnOff"), 0);
  EXPECT_EQ(StoredNumber("MusicOnOff"), 1);
  // LangSelection holds "Eng" although the language is "pl"; the launcher's own choice goes to
  // LauncherLanguage.
  EXPECT_EQ(StoredText("LangSelection", 4), "Eng");
  EXPECT_EQ(StoredText("LangSelection", 3), "<none>") << "four bytes with the terminating zero";
  EXPECT_EQ(StoredText("LauncherLanguage", 3), "pl");
  LauncherSettings loaded = Fresh();
  loaded.Load();
  EXPECT_EQ(loaded.language, "pl");
  EXPECT_EQ(loaded.resolutionIndex, 3);
  EXPECT_TRUE(loaded.windowMode);
  EXPECT_FALSE(loaded.sound);
  EXPECT_TRUE(loaded.music);
  EXPECT_EQ(loaded.updateMaxRate, 5000000u);
}

TEST_F(SettingsStoreTest, StoredValuesAreReadAsTheGameWritesThem) {
  // One set of raw stored values and what Load must make of it. With languageAsNumber set, the
  // language text is not used and a number is stored under its name.
  struct Case {
    const char* what;
    std::uint32_t resolution, window;
    std::string language;
    bool languageAsNumber;
    std::int32_t loadedResolution;
    bool loadedWindow;
    std::string loadedLanguage;
  };
  // Fourteen characters and the terminating zero make 15 bytes, the longest language that Load
  // takes. One character more and the default "en" stays.
  const std::vector<Case> cases = {
      {"any non-zero is on", 8, 5, "de", false, 8, true, "de"},
      {"out of the table is kept", 42, 0, "fr", false, 42, false, "fr"},
      {"fourteen characters fit", 1, 1, "abcdefghijklmn", false, 1, true, "abcdefghijklmn"},
      {"fifteen do not", 1, 1, "abcdefghijklmno", false, 1, true, "en"},
      {"twenty do not", 1, 1, "abcdefghijklmnopqrst", false, 1, true, "en"},
      {"empty is ignored", 1, 1, "", false, 1, true, "en"},
      {"not a string", 1, 1, "", true, 1, true, "en"},
  };
  for (const Case& c : cases) {
    // Without this, a language stored by the case before could show up in the next one.
    GameSettingsKey::DeleteKey(StoreLocation());
    {
      // The inner block ends this key's life before Load opens the same store.
      GameSettingsKey key(StoreLocation());
      ASSERT_TRUE(key.Open(true));
      key.WriteDword("Resolution", c.resolution);
      key.WriteDword("WindowMode", c.window);
      if (c.languageAsNumber) {
        key.WriteDword("LauncherLanguage", 0x6564);  // "de" as bytes, but a number
      } else {
        key.WriteString("LauncherLanguage", c.language);
      }
    }
    LauncherSettings settings = Fresh();
    settings.Load();
    EXPECT_EQ(settings.resolutionIndex, c.loadedResolution) << c.what;
    EXPECT_EQ(settings.windowMode, c.loadedWindow) << c.what;
    EXPECT_EQ(settings.language, c.loadedLanguage) << c.what;
    EXPECT_TRUE(settings.sound) << "a missing value keeps its default";
    // Writing back shows what was normalised: a window value of 5 went through a bool and returns
    // as 1, while resolution 42 returns unchanged.
    settings.SaveGameValues();
    EXPECT_EQ(StoredNumber("WindowMode"), c.loadedWindow ? 1 : 0) << c.what;
    EXPECT_EQ(StoredNumber("Resolution"), c.loadedResolution) << c.what;
  }
}

TEST_F(SettingsStoreTest, ALegacyFileIsMigratedOnceAndDeleted) {
  struct Case {
    const char* content;
    std::string language;  // loaded and stored language; empty: nothing stored
  };
  const std::vector<Case> cases = {
      {R"({"language": "de", "volume": 3})", "de"},
      {"[]", ""},
      {"{broken", ""},
      {R"({"language": ""})", ""},
      {R"({"language": 7})", ""},
  };
  // Every case starts with no key and a new legacy file. A usable language is taken over and
  // stored; broken JSON, a wrong root type and an empty or numeric language store nothing.
  for (const Case& c : cases) {
    GameSettingsKey::DeleteKey(StoreLocation());
    ASSERT_TRUE(WriteFileAtomic(Legacy(), c.content, std::string(c.content).size()));
    LauncherSettings settings = Fresh();
    settings.windowMode = true;  // stands for whatever the key held before
    settings.Load();
    // The file goes even when its content is of no use, so the next start doesn't meet it again.
    EXPECT_FALSE(FileExists(Legacy())) << c.content;
    EXPECT_EQ(settings.language, c.language.empty() ? "en" : c.language) << c.content;
    EXPECT_EQ(StoredText("LauncherLanguage"), c.language.empty() ? "<none>" : c.language) << c.content;
    EXPECT_EQ(StoredText("LangSelection"), c.language.empty() ? "<none>" : "Eng") << c.content;
    // A successful migration saves the whole object, so windowMode set in memory lands in the
    // store as 1. After a failed one not even this value is written, hence -1.
    EXPECT_EQ(StoredNumber("WindowMode"), c.language.empty() ? -1 : 1) << c.content;
  }
  // The last case left neither a file nor a stored value, so anything found now would have been
  // written by this Load.
  LauncherSettings settings = Fresh();
  settings.Load();  // no file: nothing happens
  EXPECT_EQ(StoredText("LauncherLanguage"), "<none>");
}

TEST_F(SettingsStoreTest, StringValuesKeepEveryByteAndTheirLimits) {
  GameSettingsKey key(StoreLocation());
  ASSERT_TRUE(key.Open(true));
  // Tab and line break are also what separates fields and lines in the file store, so they must
  // come back intact. The literal is split because "\x7fe" would be read as one hex escape.
  const std::string odd =
      "a\tb\nc%d\r\x7f"
      "e";
  ASSERT_TRUE(key.WriteString("Odd", odd));
  ASSERT_TRUE(key.WriteRawString("Unterminated", "xyz"));
  ASSERT_TRUE(key.WriteDword("Count", 0xfffffffeu));
  // A second key on the same store sees the values while the writing key is still open.
  GameSettingsKey reader(StoreLocation());
  ASSERT_TRUE(reader.Open(false));
  std::string text;
  bool isString = false;
  // The text has 10 bytes, so a limit of 11 just holds it with its terminating zero, and the limit
  // of 10 below is refused.
  EXPECT_TRUE(reader.ReadString("Odd", odd.size() + 1, text, isString));
  EXPECT_EQ(text, odd);
  EXPECT_TRUE(isString);
  EXPECT_FALSE(reader.ReadString("Odd", odd.size(), text, isString));
  // Stored without a terminating zero, the value still reads as "xyz".
  EXPECT_TRUE(reader.ReadString("Unterminated", 4, text, isString));
  EXPECT_EQ(text, "xyz");
  std::uint32_t value = 0;
  EXPECT_TRUE(reader.ReadDword("Count", value));
  EXPECT_EQ(value, 0xfffffffeu);
  EXPECT_FALSE(reader.ReadDword("Odd", value)) << "longer than four bytes";
  EXPECT_FALSE(reader.ReadDword("Missing", value));
  EXPECT_FALSE(reader.WriteDword("Count", 1)) << "opened for reading only";
}

#ifndef _WIN32
TEST_F(SettingsStoreTest, TheFileStoreIsReplacedWholeAndSurvivesDamage) {
  GameSettingsKey key(StoreLocation());
  ASSERT_TRUE(key.Open(true));
  const std::string file = folder.Path("game-settings");
  EXPECT_TRUE(FileExists(file)) << "opening creates the key";
  ASSERT_TRUE(key.WriteDword("Resolution", 4));
  EXPECT_FALSE(FileExists(file + ".tmp"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(file, bytes));
  // A stored line is name, type and value with tabs between. The good SoundOnOff line stands after
  // two damaged ones, and its 0 differs from the default, so the test notices if reading stops at
  // the first bad line.
  bytes += "garbage line\nWindowMode\tdword\tnot-a-number\nSoundOnOff\tdword\t0\nX\tqword\t1\n";
  ASSERT_TRUE(WriteFileAtomic(file, bytes.data(), bytes.size()));
  LauncherSettings settings = Fresh();
  settings.Load();
  EXPECT_EQ(settings.resolutionIndex, 4);
  EXPECT_FALSE(settings.windowMode);
  EXPECT_FALSE(settings.sound);
}

TEST_F(SettingsStoreTest, AWinePrefixGetsTheSameValuesThroughRegImport) {
  const std::string prefix = folder.Path("prefix");
  ASSERT_TRUE(CreateDirectories(prefix));
  // Stands in for wine: keeps its prefix, its arguments and a copy of the file it was given.
  const std::string runner = folder.Path("runner.sh");
  const std::string script =
      "#!/bin/sh\ncp \"$3\" \"$WINEPREFIX/import.reg\" && echo \"$WINEPREFIX|$*\" > \"$WINEPREFIX/out.tmp\" "
      "&& "
      "mv \"$WINEPREFIX/out.tmp\" \"$WINEPREFIX/import.txt\"\n";
  ASSERT_TRUE(WriteFileAtomic(runner, script.data(), script.size()));
  ASSERT_EQ(::chmod(runner.c_str(), 0755), 0);
  ::setenv("QLM_GAME_WINEPREFIX", prefix.c_str(), 1);
  ::setenv("QLM_WINDOWS_RUNNER", runner.c_str(), 1);
  LauncherSettings settings = Fresh();
  settings.language = "de";
  settings.resolutionIndex = 42;
  // The result is kept until the variables are unset: a failing ASSERT returns at once and would
  // leave them set for the tests that follow.
  const bool saved = settings.Save();
  ::unsetenv("QLM_GAME_WINEPREFIX");
  ::unsetenv("QLM_WINDOWS_RUNNER");
  ASSERT_TRUE(saved);
  // The imports run detached; wait (bounded) for the one that carries the language too.
  std::string reg, text;
  // At most 200 rounds of 25 ms, about five seconds. A file that is not there yet just costs
  // another round.
  for (int i = 0; i < 200 && text.find("LauncherLanguage") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::string args;
    if (!ReadWholeFile(prefix + "/import.txt", args) || !ReadWholeFile(prefix + "/import.reg", reg)) continue;
    text.clear();
    // Starts behind the two-byte mark and keeps the low byte of each pair; a lone last byte is
    // ignored.
    for (std::size_t at = 2; at + 1 < reg.size(); at += 2) text += reg[at];  // UTF-16 of ASCII
  }
  ASSERT_GE(reg.size(), 2u);
  EXPECT_EQ(reg.substr(0, 2), "\xff\xfe") << "a version 5 file is UTF-16";
  std::string args;
  ReadWholeFile(prefix + "/import.txt", args);
  EXPECT_EQ(args, prefix + "|reg import " + folder.Path("game-settings") + ".reg\n");
  // Resolution 42 is 0x2a. The hex(1) values are strings as little-endian UTF-16 with a
  // terminating zero, so "de" becomes 64,00,65,00,00,00.
  for (const char* line :
       {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Webzen\\Mu\\Config]\r\n",
        "\"Resolution\"=dword:0000002a\r\n", "\"SoundOnOff\"=dword:00000001\r\n",
        "\"LangSelection\"=hex(1):45,00,6e,00,67,00,00,00\r\n",
        "\"LauncherLanguage\"=hex(1):64,00,65,00,00,00\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}
#endif

}  // namespace
}  // namespace qlm::test
