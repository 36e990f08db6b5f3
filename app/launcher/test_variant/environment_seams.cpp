/*
 * Turns environment variables into the overrides the launcher asks its seams for, and passes the
 * frame hooks on to the test probe. Read has to run before the getters are used; it stops at the
 * first bad value with the reason in error, and an unset variable leaves its default.
 */
#include "app/launcher/test_variant/environment_seams.h"

#include <charconv>
#include <cstdlib>

#include "app/launcher/test_probe.h"

namespace qlm {

namespace {

// A whole decimal number in [low, high]; no sign, no spaces, nothing after it.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use: "80x" gives 80 but fails stop == end. A
  // number too large for long long sets failure.
  return failure == std::errc() && stop == end && value >= low && value <= high;
}

std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Unset differs from empty: Read skips an unset variable but refuses an empty one.
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool EnvironmentSeams::Read(std::string& error, const Lookup& lookup) {
  const Lookup get = lookup ? lookup : Lookup(FromEnvironment);
  long long number = 0;
  if (const auto port = get("QLM_TEST_SERVICE_PORT")) {
    if (!ParseNumber(*port, 1, 65535, number)) {
      error = "QLM_TEST_SERVICE_PORT must be a port from 1 to 65535, not \"" + *port + "\"";
      return false;
    }
    // The range check makes this narrowing lossless, as 65535 is the largest 16-bit value.
    port_ = static_cast<std::uint16_t>(number);
  }
  // Read by the probe itself when the frames come; checked here so that a typo stops the start.
  if (const auto after = get("QLM_SCREENSHOT_AFTER_MS")) {
    // The upper bound, 86,400,000, also fits the long the probe parses it into.
    if (!ParseNumber(*after, 0, 24LL * 3600 * 1000, number)) {
      error = "QLM_SCREENSHOT_AFTER_MS must be a count of milliseconds up to a day, not \"" + *after + "\"";
      return false;
    }
  }
  if (const auto quiet = get("QLM_NO_MESSAGE_BOX")) {
    if (*quiet != "0" && *quiet != "1") {
      error = "QLM_NO_MESSAGE_BOX must be 0 or 1, not \"" + *quiet + "\"";
      return false;
    }
    quiet_ = *quiet == "1";
  }
  if (const auto library = get("QLM_LIBVLC")) {
    if (library->empty()) {
      error = "QLM_LIBVLC must name a library";
      return false;
    }
    videoLibrary_ = *library;
  }
  return true;
}

void EnvironmentSeams::Frame(rml::Context& context, rml::ElementDocument* document) {
  TestProbeFrame(context, document);
}

void EnvironmentSeams::Rendered() { TestProbePresented(); }

bool EnvironmentSeams::WantsFrame() const { return TestProbeWantsFrame(); }

}  // namespace qlm
