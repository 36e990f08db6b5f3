#include <gtest/gtest.h>

#include <string>

#include "game/game_client_manager.h"
#include "platform/game_registry.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

// The layers key of the system on Windows (wine's own registry under test), the file-backed
// store in a test folder elsewhere. Values are named by each test's own program path.
struct LayersFixture {
  test::TempFolder folder{"layers"};
  std::string program = folder.Write("Game Folder/Main.exe", "MZ");
  std::string full = FullProgramPath(program);
  GameClientManager manager;
  CompatLayersKey key;

  LayersFixture() {
    manager.SetCompatStoreFolder(folder.Path("store"));
    EXPECT_TRUE(key.Open(folder.Path("store")));
    EXPECT_FALSE(full.empty());
  }
  ~LayersFixture() { key.Remove(full); }

  std::string Value() {
    std::string value;
    return key.Read(full, value) ? value : std::string("<missing>");
  }
};

TEST(GameCompatLayer, ValueEndsUpHoldingTheLayerOnce) {
  struct Row {
    const char* before;  // nullptr: no value
    const char* after;
  };
  const Row rows[] = {
      {nullptr, "DisableNXShowUI"},
      {"", "DisableNXShowUI"},
      {"DisableNXShowUI", "DisableNXShowUI"},
      {"disablenxshowui", "disablenxshowui"},
      {"HIGHDPIAWARE DISABLENXSHOWUI RUNASADMIN", "HIGHDPIAWARE DISABLENXSHOWUI RUNASADMIN"},
      {"~ RUNASADMIN", "~ RUNASADMIN DisableNXShowUI"},
      {"WIN98 HIGHDPIAWARE", "WIN98 HIGHDPIAWARE DisableNXShowUI"},
      {"DisableNXShowUIX", "DisableNXShowUIX DisableNXShowUI"},  // only whole parts count
      {"XDisableNXShowUI", "XDisableNXShowUI DisableNXShowUI"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before ? row.before : "(none)");
    LayersFixture f;
    if (row.before) {
      ASSERT_TRUE(f.key.Write(f.full, row.before));
    }
    EXPECT_TRUE(f.manager.ApplyCompatibilityLayer(f.program));
    EXPECT_EQ(f.Value(), row.after);
    EXPECT_TRUE(f.manager.ApplyCompatibilityLayer(f.program));  // a second run changes nothing
    EXPECT_EQ(f.Value(), row.after);
  }
}

TEST(GameCompatLayer, OverlongValueCountsAsEmpty) {
  LayersFixture f;
  ASSERT_TRUE(f.key.Write(f.full, std::string(2100, 'A')));  // more than 2046 bytes in either encoding
  EXPECT_TRUE(f.manager.ApplyCompatibilityLayer(f.program));
  EXPECT_EQ(f.Value(), "DisableNXShowUI");
}

TEST(GameCompatLayer, ValueIsNamedByTheFullPath) {
  LayersFixture f;
  EXPECT_TRUE(f.manager.ApplyCompatibilityLayer(f.program));
  std::string value;
  EXPECT_TRUE(f.key.Read(f.full, value));
  EXPECT_FALSE(f.key.Read(f.program + "x", value));
}

}  // namespace
}  // namespace qlm
