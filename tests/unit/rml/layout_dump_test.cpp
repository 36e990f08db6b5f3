/*
 * Runs the layout dump on fixture documents and compares the text, character for character, with
 * stored files. A second test covers the failure path, where the call returns false and the error
 * names what was not found.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/assets.h"
#include "platform/fs.h"
#include "rml/api/layout_dump.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_provider.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// Each fixture is a small document and, beside it, the dump qlm-rmlview prints for it.
struct DumpCase {
  const char* document;
  const char* expected;
  int width, height;
  // Pairs of element id and class to switch on before the dump, which shows states the document
  // does not start in.
  std::vector<std::pair<std::string, std::string>> classes;
};

TEST(RmlLayoutDump, MatchesTheExpectedDumps) {
  const std::string dir = std::string(QLM_SOURCE_DIR) + "/tests/fixtures/rml/dump/";
  const DumpCase cases[] = {
      {"blocks.rml", "blocks.txt", 1300, 800, {}},
      {"hud.rml", "hud.txt", 1300, 800, {}},
      {"hud.rml", "hud-settings-600x400.txt", 600, 400, {{"settings-ov", "on"}, {"page-rankings", "on"}}},
  };
  Assets store(".");
  AssetsFileInterface files(&store);
  FixedFontProvider fonts;
  for (const DumpCase& c : cases) {
    DumpRequest request;
    request.path = dir + c.document;
    request.width = c.width;
    request.height = c.height;
    request.classes = c.classes;
    std::string dump, error, expected;
    ASSERT_TRUE(DumpDocumentLayout(request, files, fonts, dump, error)) << error;
    ASSERT_TRUE(ReadWholeFile(dir + c.expected, expected)) << c.expected;
    // No tolerance here: a change in number formatting fails as surely as a moved box.
    EXPECT_EQ(dump, expected) << c.expected;
  }
}

TEST(RmlLayoutDump, ReportsMissingDocumentsAndElements) {
  Assets store(".");
  AssetsFileInterface files(&store);
  FixedFontProvider fonts;
  DumpRequest request;
  std::string dump, error;
  test::LogCapture log;
  request.path = std::string(QLM_SOURCE_DIR) + "/tests/fixtures/rml/dump/none.rml";
  EXPECT_FALSE(DumpDocumentLayout(request, files, fonts, dump, error));
  EXPECT_NE(error.find("none.rml"), std::string::npos);
  request.path = std::string(QLM_SOURCE_DIR) + "/tests/fixtures/rml/dump/hud.rml";
  // The document itself now exists, so the failure can only come from the unknown id.
  request.classes = {{"no-such-id", "on"}};
  EXPECT_FALSE(DumpDocumentLayout(request, files, fonts, dump, error));
  EXPECT_NE(error.find("no-such-id"), std::string::npos);
}

}  // namespace
}  // namespace qlm::rml
