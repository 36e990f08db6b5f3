#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace {

#ifndef _WIN32
// Sets TZ for one test and puts back what was there.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

std::string Text(const std::tm& t) {
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &t);
  return std::string(text, n);
}

// Zones written as POSIX rules, so the test needs no time zone database.
TEST(LocalTime, FollowsTheZoneInTz) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 0, "1970-01-01 00:00:00 UTC"},
      // Central Europe: +1 in winter, +2 from the last Sunday of March 01:00 UTC.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1700000000, "2023-11-14 23:13:20 CET"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1688000000, "2023-06-29 02:53:20 CEST"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1679792399, "2023-03-26 01:59:59 CET"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1679792400, "2023-03-26 03:00:00 CEST"},
      // West of Greenwich, before 1970 and after 2038, and half an hour off the hour.
      {"EST5", -86400, "1969-12-30 19:00:00 EST"},
      {"EST5", 4102444800, "2099-12-31 19:00:00 EST"},
      {"IST-5:30", 1700000000, "2023-11-15 03:43:20 IST"},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    std::tm local{};
    ASSERT_TRUE(qlm::ToLocalTime(c.seconds, local)) << c.zone << " " << c.seconds;
    EXPECT_EQ(Text(local), c.text) << c.zone << " " << c.seconds;
  }
}
#endif

TEST(LocalTime, AMomentOutsideTheCalendarFailsAndLeavesTheResultAlone) {
  std::tm local{};
  local.tm_year = 42;
  EXPECT_FALSE(qlm::ToLocalTime(std::numeric_limits<std::int64_t>::max(), local));
  EXPECT_EQ(local.tm_year, 42);
}

}  // namespace
