/*
 * Checks how EnvironmentSeams reads its settings and refuses bad ones. Read asks a callback for
 * each variable, so the tests answer from a map and leave the real process environment alone. One
 * test runs a table of settings through acceptance or refusal; the other reads accepted values
 * back through the accessors and compares them with a plain LauncherSeams.
 */
#include "app/launcher/test_variant/environment_seams.h"

#include <gtest/gtest.h>

#include <map>

namespace qlm {
namespace {

struct Case {
  std::map<std::string, std::string> environment;
  bool accepted;
  // Looked for only when the row is refused, so accepted rows leave it empty.
  std::string errorMentions;
};

TEST(EnvironmentSeamsTest, ValuesOutOfTheirRangeAreRefusedWithTheirName) {
  // The port rows sit on both sides of each limit: 1 and 65535 pass, 0 and 65536 do not. Trailing
  // letters, a leading space and a number too long for the type are refused as well.
  const Case cases[] = {
      {{}, true, ""},
      {{{"QLM_TEST_SERVICE_PORT", "1"}}, true, ""},
      {{{"QLM_TEST_SERVICE_PORT", "65535"}}, true, ""},
      {{{"QLM_TEST_SERVICE_PORT", "0"}}, false, "QLM_TEST_SERVICE_PORT"},
      {{{"QLM_TEST_SERVICE_PORT", "65536"}}, false, "QLM_TEST_SERVICE_PORT"},
      {{{"QLM_TEST_SERVICE_PORT", "-1"}}, false, "QLM_TEST_SERVICE_PORT"},
      {{{"QLM_TEST_SERVICE_PORT", "43120x"}}, false, "\"43120x\""},
      {{{"QLM_TEST_SERVICE_PORT", " 80"}}, false, "QLM_TEST_SERVICE_PORT"},
      {{{"QLM_TEST_SERVICE_PORT", ""}}, false, "QLM_TEST_SERVICE_PORT"},
      {{{"QLM_TEST_SERVICE_PORT", "99999999999999999999"}}, false, "QLM_TEST_SERVICE_PORT"},
      {{{"QLM_SCREENSHOT_AFTER_MS", "0"}}, true, ""},
      {{{"QLM_SCREENSHOT_AFTER_MS", "soon"}}, false, "QLM_SCREENSHOT_AFTER_MS"},
      {{{"QLM_NO_MESSAGE_BOX", "yes"}}, false, "QLM_NO_MESSAGE_BOX"},
      {{{"QLM_LIBVLC", ""}}, false, "QLM_LIBVLC"},
  };
  for (const Case& c : cases) {
    EnvironmentSeams seams;
    std::string error;
    // nullopt means not set, which is not the same as set but empty: no variables at all is
    // accepted, an empty port is refused.
    const bool accepted = seams.Read(error, [&](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    // A row holds at most one variable, so the first entry names it; an empty map has no first
    // entry to read.
    const std::string label = c.environment.empty() ? "(nothing)" : c.environment.begin()->first + "=" + c.environment.begin()->second;
    EXPECT_EQ(accepted, c.accepted) << label << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.errorMentions), std::string::npos) << label << ": " << error;
    }
  }
}

TEST(EnvironmentSeamsTest, AcceptedValuesReachTheLauncher) {
  const std::map<std::string, std::string> environment = {
      {"QLM_TEST_SERVICE_PORT", "40001"}, {"QLM_NO_MESSAGE_BOX", "1"}, {"QLM_LIBVLC", "none.so"}};
  EnvironmentSeams seams;
  std::string error;
  ASSERT_TRUE(seams.Read(error, [&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  })) << error;
  EXPECT_EQ(seams.ServicePort(), std::optional<std::uint16_t>(40001));
  EXPECT_TRUE(seams.QuietErrorBoxes());
  EXPECT_EQ(seams.VideoLibrary(), "none.so");

  // The product's seams change nothing.
  const LauncherSeams none;
  EXPECT_FALSE(none.ServicePort().has_value());
  EXPECT_FALSE(none.QuietErrorBoxes());
  EXPECT_TRUE(none.VideoLibrary().empty());
}

}  // namespace
}  // namespace qlm
