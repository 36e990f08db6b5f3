// Every tests/layout/NAME.rml is laid out in an 800x600 viewport and its dump compared with
// NAME.expected, numbers within 0.05 px (the browser the expectations came from works in
// sixty-fourths of a pixel), or 0.5 px in a document with text, whose font metrics the browser
// rounds to whole pixels. Text is set in the launcher's body face, as family QlmText.
// QLM_REBASELINE=1 writes the engine's dumps as the expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/assets.h"
#include "platform/fs.h"
#include "rml/api/layout_dump.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// Empty when the dumps agree, else the first line that differs.
std::string Compare(const std::string& got, const std::string& want) {
  const double tolerance = want.find("#text ") != std::string::npos ? 0.5 : 0.05;
  std::istringstream g(got), w(want);
  std::string gl, wl;
  for (int line = 1;; ++line) {
    const bool hasG = static_cast<bool>(std::getline(g, gl)), hasW = static_cast<bool>(std::getline(w, wl));
    if (!hasG && !hasW) return {};
    if (hasG != hasW) return "line " + std::to_string(line) + ": got \"" + (hasG ? gl : "") + "\", want \"" +
                             (hasW ? wl : "") + "\"";
    const std::vector<std::string> a = Tokens(gl), b = Tokens(wl);
    bool same = a.size() == b.size() && gl.find_first_not_of(' ') == wl.find_first_not_of(' ');
    for (std::size_t i = 0; same && i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      char* endA = nullptr;
      char* endB = nullptr;
      const double x = std::strtod(a[i].c_str(), &endA), y = std::strtod(b[i].c_str(), &endB);
      same = i > 0 && *endA == 0 && *endB == 0 && std::fabs(x - y) <= tolerance;
    }
    if (!same) return "line " + std::to_string(line) + ": got \"" + gl + "\", want \"" + wl + "\"";
  }
}

TEST(RmlLayoutFixtures, MatchTheirExpectedDumps) {
  const std::filesystem::path dir = std::filesystem::path(QLM_SOURCE_DIR) / "tests" / "layout";
  std::vector<std::filesystem::path> documents;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".rml") documents.push_back(entry.path());
  }
  std::sort(documents.begin(), documents.end());
  ASSERT_FALSE(documents.empty()) << "no fixtures in " << dir.string();
  const bool rebaseline = std::getenv("QLM_REBASELINE") != nullptr;
  Assets store(".");
  AssetsFileInterface files(&store);
  FontEngine fonts;
  ASSERT_TRUE(fonts.LoadFontFace(files, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf", false, "QlmText"))
      << "fonts-lato is not installed";
  for (const std::filesystem::path& document : documents) {
    SCOPED_TRACE(document.filename().string());
    DumpRequest request;
    request.path = document.string();
    request.width = 800;
    request.height = 600;
    std::string dump, error, expected;
    ASSERT_TRUE(DumpDocumentLayout(request, files, fonts, dump, error)) << error;
    std::filesystem::path expectedPath = document;
    expectedPath.replace_extension(".expected");
    if (rebaseline) {
      ASSERT_TRUE(WriteFileAtomic(expectedPath.string(), dump.data(), dump.size()));
      continue;
    }
    ASSERT_TRUE(ReadWholeFile(expectedPath.string(), expected)) << expectedPath.string();
    EXPECT_EQ(Compare(dump, expected), "");
  }
}

}  // namespace
}  // namespace qlm::rml
