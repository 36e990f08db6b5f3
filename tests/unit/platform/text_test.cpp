#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(TextConversion, RoundTripsWellFormedText) {
  const Utf8Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Main.exe", u"Main.exe"},
      {"two-byte", "Espa\xC3\xB1ol", u"Espa\u00F1ol"},
      {"three-byte", "\xE2\x80\xA6 \xE2\x80\x94", u"\u2026 \u2014"},
      {"astral", "\xF0\x9F\x8E\xAE!", u"\U0001F3AE!"},
      {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qlm::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(qlm::Utf16ToUtf8(c.utf16), c.utf8) << c.name;
  }
}

TEST(TextConversion, IllFormedInputBecomesReplacementCharacters) {
  const Utf8Case cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated lead at end", "ok\xC3", u"ok\uFFFD"},
      {"lead before ascii", "\xC3(", u"\uFFFD("},
  };
  for (const auto& c : cases) EXPECT_EQ(qlm::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
  // An encoded surrogate is refused; converters differ in how many replacements they emit.
  const std::u16string surrogate = qlm::Utf8ToUtf16("\xED\xA0\x80");
  ASSERT_FALSE(surrogate.empty());
  for (char16_t unit : surrogate) EXPECT_EQ(unit, u'\uFFFD');
  // An unpaired surrogate cannot be written as UTF-8.
  EXPECT_EQ(qlm::Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
