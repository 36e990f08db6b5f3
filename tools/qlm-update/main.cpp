// qlm-update: runs, without a window, the update run the launcher runs over a folder (the
// archive patcher, then the manifest updater with its sealed patch state when the server has
// no archive list), printing the progress and each status text as the launcher shows them.
// Exits 0 when the folder is up to date at the end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/lang.h"
#include "platform/fs.h"
#include "platform/resource.h"
#include "tools/common/options.h"
#include "update/orchestration.h"

namespace {

constexpr char kUsage[] =
    "usage: qlm-update DIR --base-url URL [--launcher PATH] [--lang FILE.json] [--max-rate BYTES]\n"
    "Brings the game folder DIR up to date from the update address URL exactly as the launcher\n"
    "does, printing the progress and the status line. --launcher names the launcher executable\n"
    "that an archive may replace (default: DIR/QuilmoraLauncher.exe); --lang takes the texts\n"
    "from a language file instead of the built-in English ones; --max-rate caps the bandwidth of\n"
    "all downloads together, in bytes per second (a suffix k, M or G multiplies by 1024s).\n"
    "Exit code 0: up to date.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-update: %s\n", message.c_str());
  return 1;
}

// "5000000", "512k", "5M", "1G".
bool ParseRate(const std::string& text, std::uint64_t& rate) {
  std::uint64_t scale = 1;
  std::string digits = text;
  if (!digits.empty()) {
    const char unit = digits.back();
    if (unit == 'k' || unit == 'K') scale = 1024;
    if (unit == 'm' || unit == 'M') scale = 1024 * 1024;
    if (unit == 'g' || unit == 'G') scale = 1024 * 1024 * 1024;
    if (scale != 1) digits.pop_back();
  }
  if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  rate = std::stoull(digits) * scale;
  return rate > 0;
}

// The status texts: from the language file when one is given, else the built-in English ones.
// 0, or the exit code of a failure.
int LoadTexts(const std::string& langFile, qlm::Lang& lang) {
  std::string texts;
  if (!langFile.empty()) {
    if (!qlm::ReadWholeFile(langFile, texts)) return Fail("cannot read " + langFile);
  } else {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (qlm::FindEmbeddedResource("LANG_EN", data, size)) texts.assign(reinterpret_cast<const char*>(data), size);
  }
  if (!texts.empty() && !lang.MergeStrings("en", texts)) return Fail("the language texts are not valid");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, base, launcher, langFile;
  std::uint64_t maxRate = 0;
  using qlm::tools::OptionParser;
  OptionParser parser("", "unknown option %s", "--");
  parser.Text("--base-url", base, "--base-url needs URL")
      .Text("--launcher", launcher, "--launcher needs PATH")
      .Text("--lang", langFile, "--lang needs FILE.json")
      .Value(
          "--max-rate",
          [&](const std::string& text) {
            return ParseRate(text, maxRate) ? std::string() : std::string("--max-rate needs a number of bytes per second");
          },
          "--max-rate needs a number of bytes per second")
      .Words([&](const std::string& word) {
        if (!dir.empty()) return "unexpected argument " + word;
        dir = word;
        return std::string();
      });
  const auto parsed = parser.Parse(argc, argv);
  if (parsed.outcome == OptionParser::Outcome::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed.outcome == OptionParser::Outcome::Fault) return Fail(parsed.message);
  if (dir.empty() || base.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!qlm::DirectoryExists(dir)) return Fail(dir + " is not a folder");

  qlm::Lang lang;
  if (const int code = LoadTexts(langFile, lang); code != 0) return code;

  qlm::UpdateStatus status;
  qlm::UpdateRunOptions options;
  options.baseUrl = base;
  options.clientDir = dir;
  options.launcherPath = launcher.empty() ? dir + qlm::PathSeparator() + "QuilmoraLauncher.exe" : launcher;
  options.lang = &lang;
  options.maxBytesPerSecond = maxRate;
  // Every status line as the launcher would show it, with its percentage; a line repeated
  // with only a new percentage (a download's chunks) is printed once per whole ten percent.
  std::string shownText;
  int shownTens = -1;
  options.onStatus = [&](const std::string& text, std::int32_t permille) {
    const int percent = permille / 10;
    if (text == shownText && percent / 10 == shownTens) return;
    std::printf("%3d%%  %s\n", percent, text.c_str());
    std::fflush(stdout);
    shownText = text;
    shownTens = percent / 10;
  };
  status.updateRunning = true;
  status.updateState = qlm::UpdateStatus::kRunning;
  std::thread worker([&] { qlm::RunUpdateWorker(status, options); });
  worker.join();
  if (status.restartRequested.load()) std::printf("the launcher executable was replaced; it restarts next\n");
  if (status.updateState.load() != qlm::UpdateStatus::kFinished) {
    std::fprintf(stderr, "qlm-update: %s\n", status.StatusText().c_str());
    return 1;
  }
  return 0;
}
