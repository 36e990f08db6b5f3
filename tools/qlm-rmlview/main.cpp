// qlm-rmlview: looks at RML documents without the launcher. --dump-layout prints the laid-out
// box tree as text, which tests compare against expected dumps.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/assets.h"
#include "rml/api/layout_dump.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "rml/log.h"

namespace {

constexpr const char* kUsage =
    "usage: qlm-rmlview --dump-layout FILE [--size WxH] [--dp RATIO] [--class ID=CLASS ...]\n"
    "                   [--font PATH[=FAMILY]] [--fallback-font PATH[=FAMILY]]\n"
    "  --dump-layout FILE  load FILE and print each box: tag#id.classes x y width height\n"
    "  --size WxH          viewport size in pixels (default 1300x800)\n"
    "  --dp RATIO          density-independent pixel ratio (default 1)\n"
    "  --class ID=CLASS    set CLASS on the element with id ID before layout (repeatable)\n"
    "  --font PATH         load a font face; =FAMILY adds the family name it serves under;\n"
    "                      without any font, glyphs are half the font size wide\n"
    "Relative paths are read from the current folder, as loose asset files.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-rmlview: %s\n", message.c_str());
  return 1;
}

bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  const std::string w(text.substr(0, x)), h(text.substr(x + 1));
  char* endW = nullptr;
  char* endH = nullptr;
  const long wv = std::strtol(w.c_str(), &endW, 10), hv = std::strtol(h.c_str(), &endH, 10);
  if (w.empty() || h.empty() || *endW || *endH || wv <= 0 || hv <= 0 || wv > 100000 || hv > 100000) return false;
  width = static_cast<int>(wv);
  height = static_cast<int>(hv);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Failures are reported once, by the tool; the engine's warnings still show.
  qlm::rml::SetLogSink([](qlm::rml::LogLevel level, std::string_view message) {
    if (level == qlm::rml::LogLevel::Warning) {
      std::fprintf(stderr, "qlm-rmlview: warning: %.*s\n", static_cast<int>(message.size()), message.data());
    }
  });
  qlm::rml::DumpRequest request;
  qlm::Assets store(".");
  qlm::AssetsFileInterface files(&store);
  qlm::rml::FontEngine fonts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!hasValue) return Fail("missing value after " + std::string(arg) + "\n" + kUsage);
    const std::string value = argv[++i];
    if (arg == "--dump-layout") {
      request.path = value;
    } else if (arg == "--size") {
      if (!ParseSize(value, request.width, request.height)) return Fail("--size wants WxH, not " + value);
    } else if (arg == "--dp") {
      char* end = nullptr;
      request.dpRatio = std::strtof(value.c_str(), &end);
      if (*end || !(request.dpRatio > 0 && request.dpRatio < 16)) return Fail("--dp wants a ratio, not " + value);
    } else if (arg == "--class") {
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) return Fail("--class wants ID=CLASS");
      request.classes.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--font" || arg == "--fallback-font") {
      const std::size_t eq = value.find('=');
      const std::string path = value.substr(0, eq);
      const std::string alias = eq == std::string::npos ? "" : value.substr(eq + 1);
      if (!fonts.LoadFontFace(files, path, arg == "--fallback-font", alias)) return Fail(path + ": not a usable font");
    } else {
      return Fail("unknown option " + std::string(arg) + "\n" + kUsage);
    }
  }
  if (request.path.empty()) return Fail(std::string("nothing to do\n") + kUsage);
  std::string out, error;
  if (!qlm::rml::DumpDocumentLayout(request, files, fonts, out, error)) return Fail(error);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
