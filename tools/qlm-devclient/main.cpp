// qlm-devclient: a stand-in for the game client during development. It publishes its
// instance record, walks through the client's phases with a character, keeps its progress
// counter moving (or frozen), shows a captioned window of the client size asked for (or the
// whole screen), and exits with a chosen code after a chosen time or when its window closes.
// Like the game, it refuses to run (exit 19535) unless its start argument is "Updater".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/game_registry.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "tools/common/options.h"
#include "tools/qlm-devclient/dev_window.h"

namespace {

constexpr int kWrongArgument = 19535;
constexpr std::uint32_t kMagic = 0x5349554D;
// Bytes 0 to 67 hold the fields written below; the rest, up to 352, is filler.
constexpr std::size_t kSectionSize = 352;

// The option handlers write straight into this struct, so the last word on a setting wins:
// "--level 5" in the environment and "--level 9" on the command line give 9.
struct Options {
  std::string argument;
  bool haveArgument = false;
  int recordVersion = 4;  // 0: no record
  bool badMagic = false;
  std::string nick = "DevHero";
  int level = 1;
  int classId = 1;
  int phaseMs = 1500;
  int holdPhase = 4;
  bool freezeProgress = false;
  int exitCode = 0;
  long exitAfterMs = -1;  // -1: until ended
  bool windowed = true;
  // Tells an explicit choice from the default above; while it is false, main replaces windowed
  // with the game's setting.
  bool windowedGiven = false;
  bool showWindow = true;
  bool restoreCaption = false;
  long hangWindowAfterMs = -1;  // -1: always answer
  std::string hangWindowWhen;   // a file whose appearance makes the window hang
  std::string caption = "Quilmora Dev Client";
  int width = 1024;
  int height = 768;
  // 0 stands for the client's own window.
  long recordWindow = 0;
  long recordWindowAfterMs = 0;
  std::string reportCwd;
};

void Usage() {
  std::puts(
      "usage: qlm-devclient [options] Updater\n"
      "A development stand-in for the game client. Options may also come from the\n"
      "environment variable QLM_DEVCLIENT_ARGS (space-separated, read first).\n"
      "  --record-version N   publish a record of version 2, 3 or 4 (default 4); 0: none\n"
      "  --bad-magic          publish the record with a wrong magic number\n"
      "  --nick NAME          character name (default DevHero)\n"
      "  --level N            character level (default 1)\n"
      "  --class N            character class (default 1)\n"
      "  --phase-ms N         time spent in each phase (default 1500)\n"
      "  --hold-phase N       last phase to reach, 1 to 4 (default 4)\n"
      "  --freeze-progress    never change the progress counter\n"
      "  --exit-code N        exit code when the time is up (default 0)\n"
      "  --exit-after-ms N    exit after this time (default: run until ended)\n"
      "  --windowed 0|1       run in a window or full screen (default: the game's WindowMode\n"
      "                       setting); the record says the same\n"
      "  --fullscreen         the same as --windowed 0\n"
      "  --width N --height N client size of the window and in the record (default 1024 x 768)\n"
      "  --window             show the window (the default)\n"
      "  --no-window          show no window\n"
      "  --caption TEXT       the window's caption (default \"Quilmora Dev Client\")\n"
      "  --restore-caption    put the caption back whenever it is removed\n"
      "  --hang-window-after-ms N  stop handling window events after this time, like a hung game\n"
      "  --hang-window-when FILE   stop handling window events once FILE exists\n"
      "  --record-window N    the window handle the record names (default: its own window)\n"
      "  --record-window-after-ms N  name that window only after this time (default 0)\n"
      "  --report-cwd FILE    write the current folder into FILE (a path relative to it)\n"
      "Exits 19535 when the start argument is not Updater.");
}

// Takes what strtol takes in base 10, leading blanks and a sign included, but the text must end
// where the number does: "-1" passes, "12x" and "" do not. value is overwritten even when the
// result is false.
bool ParseInt(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0';
}

bool Apply(const std::vector<std::string>& args, Options& options, bool& help) {
  using qlm::tools::OptionParser;
  // Numbers may be negative here (-1 turns a time off); any that strtol reads whole.
  auto number = [](const std::string& name, auto& target) {
    // The name is copied, the target is held by reference: it has to outlive the parser, which it
    // does because options belongs to the caller of Apply.
    return [name, &target](const std::string& text) {
      long value = 0;
      if (!ParseInt(text, value)) return name + " needs a number";
      // target is deduced as a reference, so the reference is stripped to get the type to cast to.
      target = static_cast<std::remove_reference_t<decltype(target)>>(static_cast<int>(value));
      return std::string();
    };
  };
  // Makes a flag action that stores a fixed value, so that --window and --no-window can write the
  // same variable and the later one wins.
  auto set = [](auto& target, auto value) { return [&target, value] { target = value; }; };
  // A number option that is last says the same as one with a wrong value; a text option that
  // is last fails without a word.
  OptionParser parser("", "unknown option %s", "--");
  // The parser puts the option's name in for %s, which gives the same text as the handlers' own
  // message.
  const std::string needsNumber = "%s needs a number";
  parser.Value("--record-version", number("--record-version", options.recordVersion), needsNumber)
      .Flag("--bad-magic", options.badMagic)
      .Text("--nick", options.nick)
      .Value("--level", number("--level", options.level), needsNumber)
      .Value("--class", number("--class", options.classId), needsNumber)
      .Value("--phase-ms", number("--phase-ms", options.phaseMs), needsNumber)
      .Value("--hold-phase", number("--hold-phase", options.holdPhase), needsNumber)
      .Flag("--freeze-progress", options.freezeProgress)
      .Value("--exit-code", number("--exit-code", options.exitCode), needsNumber)
      .Value("--exit-after-ms", number("--exit-after-ms", options.exitAfterMs), needsNumber)
      .Value("--windowed",
             [&](const std::string& text) {
               long on = 1;
               if (!ParseInt(text, on)) return std::string("--windowed needs a number");
               // Zero means full screen and every other number, negative ones too, means a window.
               options.windowed = static_cast<int>(on) != 0;
               options.windowedGiven = true;
               return std::string();
             },
             needsNumber)
      .Value("--width", number("--width", options.width), needsNumber)
      .Value("--height", number("--height", options.height), needsNumber)
      .Value("--record-window", number("--record-window", options.recordWindow), needsNumber)
      .Value("--record-window-after-ms", number("--record-window-after-ms", options.recordWindowAfterMs), needsNumber)
      .Text("--report-cwd", options.reportCwd)
      .Flag("--fullscreen",
            [&] {
              // Both fields change together; without windowedGiven, main would overwrite the
              // choice with the stored setting.
              options.windowed = false;
              options.windowedGiven = true;
            })
      .Flag("--restore-caption", options.restoreCaption)
      .Flag("--window", set(options.showWindow, true))
      .Flag("--no-window", set(options.showWindow, false))
      .Value("--hang-window-after-ms", number("--hang-window-after-ms", options.hangWindowAfterMs), needsNumber)
      .Text("--hang-window-when", options.hangWindowWhen)
      .Text("--caption", options.caption)
      .Words([&](const std::string& word) {
        // Each plain word replaces the one before, so the last one on the line is the start
        // argument that main checks.
        options.argument = word;
        options.haveArgument = true;
        return std::string();
      });
  // The usage is asked for wherever --help stands; the rest of the line is still checked.
  parser.Flag("--help", set(help, true)).Flag("-h", set(help, true));
  // With the list of help names emptied, Parse has no word to stop at for help, and --help runs as
  // an ordinary flag. What remains is Run or Fault, and a fault with an empty message prints
  // nothing.
  const OptionParser::Result parsed = parser.HelpNames({}).Parse(args);
  if (parsed.outcome == OptionParser::Outcome::Run) return true;
  if (!parsed.message.empty()) std::fprintf(stderr, "qlm-devclient: %s\n", parsed.message.c_str());
  return false;
}

// Stores the lowest byte first whatever the machine's own order: 0x0102 becomes 02 01 00 00. It
// also needs no alignment of the address.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The client's window as the options shape it; none without a window system, where the
// client runs without one.
std::unique_ptr<devclient::DevWindow> OpenClientWindow(const Options& options) {
  // Null is a normal result here: the callers then record the sizes asked for and a window handle
  // of 0, unless --record-window names one.
  if (!options.showWindow) return nullptr;
  devclient::WindowOptions shape;
  shape.caption = options.caption;
  shape.width = options.width;
  shape.height = options.height;
  shape.fullScreen = !options.windowed;
  shape.restoreCaption = options.restoreCaption;
  return devclient::OpenWindow(shape);
}

// Creates the instance record and fills its fixed part; null when it cannot be created.
std::uint8_t* PublishRecord(qlm::InstanceSectionWriter& section, const Options& options,
                            devclient::DevWindow* window) {
  // The section goes by this process's id. The pointer returned is the section's own memory, so
  // the section must stay open for as long as RunPhases writes through it.
  if (!section.Create(qlm::CurrentProcessId(), kSectionSize)) return nullptr;
  std::uint8_t* record = section.Data();
  // Fields that RunPhases fills, such as the phase at 44 and the progress at 64, read as zero
  // until its first pass. The filler that follows starts with 0xC4 at byte 68.
  std::memset(record, 0, kSectionSize);
  // Bytes past the common part are never zero, so a reader that copies too much shows.
  for (std::size_t i = 68; i < kSectionSize; ++i) record[i] = static_cast<std::uint8_t>(0x80 | (i & 0x7F));
  Put32(record + 4, static_cast<std::uint32_t>(options.recordVersion));
  Put32(record + 52, options.windowed ? 1 : 0);
  int width = options.width, height = options.height;
  // In full screen the real client area replaces the sizes asked for; if it cannot be read,
  // ClientSize leaves the option values standing.
  if (window && !options.windowed) window->ClientSize(width, height);
  Put32(record + 56, static_cast<std::uint32_t>(width));
  Put32(record + 60, static_cast<std::uint32_t>(height));
  // The magic is stored after the other fixed fields and is zero until then, so a record still
  // being filled does not carry it.
  Put32(record + 0, options.badMagic ? kMagic + 1 : kMagic);
  return record;
}

// Walks through the phases, keeping the record current, until the time is up or the window
// is closed.
void RunPhases(const Options& options, devclient::DevWindow* window, std::uint8_t* record) {
  const std::uint32_t ownWindow = window ? window->Handle() : 0;
  const std::uint32_t namedWindow =
      options.recordWindow ? static_cast<std::uint32_t>(options.recordWindow) : ownWindow;
  // A steady clock keeps the phases in step when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  std::uint32_t progress = 1;
  int phase = 0;
  for (;;) {
    const long elapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    // Checked before the record is touched: with --exit-after-ms 0 the loop ends at once and the
    // phase in the record stays 0.
    if (options.exitAfterMs >= 0 && elapsed >= options.exitAfterMs) break;
    // With the default 1500 ms, phase 1 lasts until 1499, phase 2 starts at 1500, phase 3 at 3000
    // and phase 4 at 4500, where holdPhase stops it. The inner max keeps a phase time of 0 from
    // dividing by zero.
    const int wanted =
        std::min(options.holdPhase, 1 + static_cast<int>(elapsed / std::max(options.phaseMs, 1)));
    if (wanted != phase) phase = wanted;
    if (record) {
      // The character appears from phase 3 on, so with --hold-phase 2 these fields stay zero. The
      // word at 8 is set after the name, level and class it goes with.
      if (phase >= 3) {
        // At most 15 bytes of the name are copied, so the field always ends in a zero; a longer
        // name is cut.
        char nick[16] = {};
        std::strncpy(nick, options.nick.c_str(), sizeof nick - 1);
        std::memcpy(record + 12, nick, sizeof nick);
        Put32(record + 28, static_cast<std::uint32_t>(options.level));
        Put32(record + 32, static_cast<std::uint32_t>(options.classId));
        Put32(record + 8, 1);
      }
      Put32(record + 44, static_cast<std::uint32_t>(phase));
      // Until the chosen time has passed the record names no window, even though one may already
      // be on the screen.
      Put32(record + 48, elapsed >= options.recordWindowAfterMs ? namedWindow : 0);
      // Counted up before it is stored, so a moving counter shows 2 on the first pass and a frozen
      // one stays at 1.
      if (!options.freezeProgress) ++progress;
      Put32(record + 64, progress);
    }
    // A hang by time lasts, since elapsed just grows; a hang by file ends when the file is
    // removed, as it is looked up on every pass. The record keeps moving in both cases.
    const bool hung = (options.hangWindowAfterMs >= 0 && elapsed >= options.hangWindowAfterMs) ||
                      (!options.hangWindowWhen.empty() && std::filesystem::exists(options.hangWindowWhen));
    if (window && !hung) {
      // Pump also paces the loop by waiting up to 20 ms for events; without a window, or during a
      // hang, the sleep below takes its place.
      if (!window->Pump(20)) break;  // closed: the game ends with its window
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

// Exit codes: 2 for a fault in the options, 0 after the usage, 19535 for a wrong start argument, 3
// when the record cannot be created, otherwise the chosen code.
int main(int argc, char** argv) {
  Options options;
  bool help = false;
  std::vector<std::string> args;
  if (const char* env = std::getenv("QLM_DEVCLIENT_ARGS")) {
    // Words are split at white space and quotes have no meaning, so a caption with a blank in it
    // has to come from the command line.
    std::istringstream words(env);
    for (std::string word; words >> word;) args.push_back(word);
  }
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  if (!Apply(args, options, help)) return 2;
  if (help) {
    Usage();
    return 0;
  }
  if (!options.haveArgument || options.argument != "Updater") return kWrongArgument;

  if (!options.reportCwd.empty()) {
    // With the error_code form a failure does not throw; it gives an empty path, and the report is
    // then written empty.
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    std::ofstream(options.reportCwd, std::ios::binary) << here;
  }

  if (!options.windowedGiven) options.windowed = qlm::ReadWindowModeSetting();
  // The window comes before the record, because PublishRecord may measure it and RunPhases puts
  // its handle into the record.
  std::unique_ptr<devclient::DevWindow> window = OpenClientWindow(options);
  qlm::InstanceSectionWriter section;
  std::uint8_t* record = nullptr;
  // For version 0 record stays null, and RunPhases then walks through the phases without writing
  // them.
  if (options.recordVersion != 0) {
    record = PublishRecord(section, options, window.get());
    if (!record) {
      std::fprintf(stderr, "qlm-devclient: cannot create the instance record\n");
      return 3;
    }
  }
  RunPhases(options, window.get(), record);
  // The window goes first and the record after it, so the record is still published while the
  // window is being destroyed.
  window.reset();
  section.Close();
  return options.exitCode;
}
