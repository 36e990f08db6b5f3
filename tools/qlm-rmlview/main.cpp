// qlm-rmlview: looks at RML documents without the launcher. It opens a document in the
// launcher's window, renders one frame of it to a PNG, or prints the laid-out box tree as
// text (--dump-layout), which tests compare against expected dumps.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rml/render/gl2/layered_frame.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "rml/host/run_window.h"
#include "rml/host/window_controls.h"
#include "core/assets.h"
#include "platform/launcher_window.h"
#include "rml/api/context.h"
#include "rml/api/core.h"
#include "rml/api/layout_dump.h"
#include "rml/host/frame_png.h"
#include "rml/assets_file_interface.h"
#include "rml/events/event_dispatch.h"
#include "rml/font/font_engine.h"
#include "rml/log.h"
#include "tools/common/options.h"


namespace rml = qlm::rml;

namespace {

// The defaults named here (1300x800, ratio 1, time 0) are also the initial values in Options, and
// nothing ties the two together, so a change to one needs the same change in the other.
// ParseArguments appends the text to its missing-value, unknown-option and nothing-to-do messages;
// for help, main prints it alone.
constexpr const char* kUsage =
    "usage: qlm-rmlview FILE                      open FILE in the launcher's window (F5 or R reloads)\n"
    "       qlm-rmlview --png OUT.png [options] FILE   render one frame offscreen and write a PNG\n"
    "       qlm-rmlview --dump-layout FILE [options]   print each box: tag#id.classes x y width height\n"
    "       qlm-rmlview --dump-list LIST [options]     the same for every file named in LIST (a path a\n"
    "                      line), each dump after a line \"== PATH\"; a file that fails gets \"== PATH\"\n"
    "                      and \"error: REASON\"\n"
    "       qlm-rmlview --embedded [--png OUT.png]     open ui/launcher.rml from the embedded asset pak\n"
    "options:\n"
    "  --size WxH          viewport size in pixels (default 1300x800)\n"
    "  --dp RATIO          density-independent pixel ratio (default 1; --dump-layout and --png)\n"
    "  --class ID=CLASS    set CLASS on the element with id ID first (repeatable)\n"
    "  --inner ID=FILE     replace the inner RML of element ID with FILE's contents (repeatable)\n"
    "  --hover X,Y         move the mouse to X,Y before the frame (--png)\n"
    "  --time SECONDS      advance animations by SECONDS before the frame (--png, default 0)\n"
    "  --changed-frames    draw every 60 Hz step of --time as the launcher's window does, redrawing\n"
    "                      only what changed, and write the last (--png; to compare with a whole frame)\n"
    "  --font PATH         load a font face; =FAMILY adds the family name it serves under;\n"
    "                      without any font, --dump-layout makes glyphs half the font size wide\n"
    "                      and the other modes load the launcher's fonts\n"
    "Relative paths are read from the current folder, as loose asset files (with --embedded,\n"
    "from the embedded pak, loose files beside the executable winning).\n";

// Returns the failing exit status, so that a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-rmlview: %s\n", message.c_str());
  return 1;
}

// Splits at the first x: "1300x800" gives w "1300" and h "800", while "1300x800x2" leaves h as
// "800x2", where strtol stops at the x and the size is refused. width and height are written only
// on success.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  // strtol needs a terminated string, which a string_view does not promise, hence the copies.
  const std::string w(text.substr(0, x)), h(text.substr(x + 1));
  char* endW = nullptr;
  char* endH = nullptr;
  const long wv = std::strtol(w.c_str(), &endW, 10), hv = std::strtol(h.c_str(), &endH, 10);
  // On an empty string strtol converts nothing and its end pointer already stands on the
  // terminator, so emptiness is tested separately. A number too large for long comes back as
  // LONG_MAX, which the 100000 limit refuses too, so the casts to int below cannot overflow.
  if (w.empty() || h.empty() || *endW || *endH || wv <= 0 || hv <= 0 || wv > 100000 || hv > 100000) return false;
  width = static_cast<int>(wv);
  height = static_cast<int>(hv);
  return true;
}

// Unlike a size, a point may be zero or negative: "-5,10" gives x -5 and y 10. Both parts must be
// present with nothing after the digits, and x and y stay untouched on refusal.
bool ParsePoint(std::string_view text, int& x, int& y) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string a(text.substr(0, comma)), b(text.substr(comma + 1));
  char* endA = nullptr;
  char* endB = nullptr;
  const long av = std::strtol(a.c_str(), &endA, 10), bv = std::strtol(b.c_str(), &endB, 10);
  if (a.empty() || b.empty() || *endA || *endB) return false;
  x = static_cast<int>(av);
  y = static_cast<int>(bv);
  return true;
}

// Only the first equals sign separates, so "menu=a=b.rml" gives "menu" and "a=b.rml", and a file
// name may contain the sign. Both halves must be non-empty: "menu=" and "=open" are refused and
// out is left alone.
bool SplitPair(const std::string& value, std::pair<std::string, std::string>& out) {
  const std::size_t eq = value.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) return false;
  out = {value.substr(0, eq), value.substr(eq + 1)};
  return true;
}

struct FontOption {
  // alias is empty when the option named no family.
  std::string path, alias;
  bool fallback = false;
};

struct Options {
  std::string file, pngOut, dumpList;
  bool dump = false, embedded = false, changedFrames = false;
  int width = 1300, height = 800;
  float dpRatio = 1;
  // Repeats are kept in the order they were added, because Prepare applies them one after another
  // and a later pair may act on the result of an earlier one.
  std::vector<std::pair<std::string, std::string>> classes, inner;
  // A flag of its own, because 0,0 is a valid point and cannot stand for "no hover".
  bool hover = false;
  int hoverX = 0, hoverY = 0;
  double time = 0;
  std::vector<FontOption> fonts;
};

// Empty on success, else the message to fail with.
std::string ParseArguments(int argc, char** argv, Options& o, bool& help) {
  using qlm::tools::OptionParser;
  // The option handlers answer with a string: empty accepts the value, and other text is the
  // message of the refusal.
  auto ok = [] { return std::string(); };
  // Builds the handler for a repeatable ID=VALUE option. The handler outlives this call, but into
  // refers to a vector inside o, so the reference stays good; wanted is copied because the callers
  // pass a temporary.
  auto pair = [](std::vector<std::pair<std::string, std::string>>& into, const std::string& wanted) {
    return [&into, wanted](const std::string& value) {
      std::pair<std::string, std::string> pair;
      if (!SplitPair(value, pair)) return wanted;
      into.push_back(pair);
      return std::string();
    };
  };
  auto font = [&o](bool fallback) {
    return [&o, fallback](const std::string& value) {
      // The family is optional here, so SplitPair does not fit. "a.ttf=Menu" gives path "a.ttf"
      // and alias "Menu"; without the sign eq is npos, and substr(0, npos) takes the whole value
      // as the path.
      const std::size_t eq = value.find('=');
      o.fonts.push_back({value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1), fallback});
      return std::string();
    };
  };
  OptionParser parser(std::string("missing value after %s\n") + kUsage, std::string("unknown option %s\n") + kUsage,
                      "--");
  parser.Flag("--embedded", o.embedded)
      .Flag("--changed-frames", o.changedFrames)
      .Value("--dump-layout",
             [&](const std::string& value) {
               o.dump = true;
               o.file = value;
               return ok();
             })
      .Value("--dump-list",
             [&](const std::string& value) {
               o.dump = true;
               o.dumpList = value;
               // The list's path also fills file, so that the nothing-to-do test below passes and
               // a further document word is refused. main takes the documents themselves from the
               // list's lines.
               o.file = value;
               return ok();
             })
      .Text("--png", o.pngOut)
      .Value("--size",
             [&](const std::string& value) {
               return ParseSize(value, o.width, o.height) ? ok() : "--size wants WxH, not " + value;
             })
      .Value("--dp",
             [&](const std::string& value) {
               char* end = nullptr;
               o.dpRatio = std::strtof(value.c_str(), &end);
               // The test on end refuses trailing text such as "1.5x". An empty value converts to
               // 0 and fails the first comparison, and a NaN fails both.
               return !*end && o.dpRatio > 0 && o.dpRatio < 16 ? ok() : "--dp wants a ratio, not " + value;
             })
      .Value("--class", pair(o.classes, "--class wants ID=CLASS"))
      .Value("--inner", pair(o.inner, "--inner wants ID=FILE"))
      .Value("--hover",
             [&](const std::string& value) {
               if (!ParsePoint(value, o.hoverX, o.hoverY)) return "--hover wants X,Y, not " + value;
               // Set only after both coordinates were read, so RenderPng can rely on them when it
               // sees the flag.
               o.hover = true;
               return ok();
             })
      .Value("--time",
             [&](const std::string& value) {
               char* end = nullptr;
               o.time = std::strtod(value.c_str(), &end);
               // The upper bound also limits RenderPng's loop, which takes 60 steps for each
               // second: just under 86400 seconds is about 5.2 million steps.
               return !*end && o.time >= 0 && o.time < 86400 ? ok() : "--time wants seconds, not " + value;
             })
      .Value("--font", font(false))
      .Value("--fallback-font", font(true))
      .Words([&](const std::string& word) {
        // --dump-layout and --dump-list fill file as well, so a word that follows either of them
        // counts as a second document and is refused.
        if (!o.file.empty()) return "one document at a time, not also " + word;
        o.file = word;
        return ok();
      });
  const OptionParser::Result parsed = parser.Parse(argc, argv);
  if (parsed.outcome == OptionParser::Outcome::Help) {
    // Help leaves the message empty, so main must look at help before it treats the empty message
    // as success.
    help = true;
    return {};
  }
  if (parsed.outcome == OptionParser::Outcome::Fault) return parsed.message;
  // Decided after parsing, so that --embedded may stand before or after a document and an explicit
  // document wins.
  if (o.embedded && o.file.empty()) o.file = "ui/launcher.rml";
  if (o.file.empty()) return std::string("nothing to do\n") + kUsage;
  return {};
}

// The document's elements get the requested classes and inner RML; false names what failed.
bool Prepare(rml::ElementDocument& document, const Options& o, rml::FileInterface& files, std::string& error) {
  // Classes go first and look only at the document as loaded: an ID that exists solely in an
  // --inner file is not found here.
  for (const auto& [id, name] : o.classes) {
    rml::Element* element = document.GetElementById(id);
    // The comma operator stores the message and then returns false.
    if (!element) return error = "--class: no element with id " + id, false;
    element->SetClass(name, true);
  }
  // Each ID is looked up when its turn comes, not in advance, since an earlier replacement may
  // have removed or added elements. A failure stops here and leaves the changes made so far in the
  // document.
  for (const auto& [id, path] : o.inner) {
    rml::Element* element = document.GetElementById(id);
    if (!element) return error = "--inner: no element with id " + id, false;
    std::string rml;
    if (!files.LoadFile(path, rml)) return error = "--inner: cannot read " + path, false;
    element->SetInnerRML(rml);
  }
  return true;
}

// Loads the fonts given on the command line, or the launcher's when there are none. A false result
// has already been reported, so callers just return 1. The global file interface must be set
// before the call, because the launcher's fonts are loaded without passing files.
bool LoadFonts(const Options& o, rml::FileInterface& files) {
  bool any = false;
  for (const FontOption& font : o.fonts) {
    if (!rml::GetFontEngine().LoadFontFace(files, font.path, font.fallback, font.alias)) {
      // Fail prints the message and returns 1, so the comparison yields false.
      return Fail(font.path + ": not a usable font") == 0;
    }
    any = true;
  }
  if (!any) {
    // Whichever of the launcher's fonts are at hand; a missing one is no news here.
    rml::LogSink previous = rml::SetLogSink([](rml::LogLevel, std::string_view) {});
    for (const auto& [path, fallback] : qlm::LauncherFontList()) rml::LoadFontFace(path, fallback);
    // The sink that main installed goes back in; without this, every later warning and error of
    // the engine would be dropped.
    rml::SetLogSink(std::move(previous));
  }
  return true;
}

// The clock the offscreen frame reads: it only moves when told.
class SteppedSystem final : public rml::SystemInterface {
 public:
  // In seconds. RenderPng alone moves it, and both the system interface and the context's time
  // source read it, so the two agree on the time.
  double now = 0;
  double GetElapsedTime() override { return now; }
};

// Draws one frame in a hidden window, which supplies the GL context, and writes it as a PNG. The
// window is declared before the renderer, so the renderer is destroyed while the window still
// exists.
int RenderPng(const Options& o, rml::FileInterface& files) {
  qlm::LauncherWindowOptions options;
  options.title = "qlm-rmlview";
  options.width = o.width;
  options.height = o.height;
  options.hidden = true;
  std::string error;
  std::unique_ptr<qlm::LauncherWindow> window = qlm::LauncherWindow::Create(options, error);
  if (!window) return Fail("cannot open an offscreen GL window: " + error);
  qlm::RenderInterface_GL2 renderer;
  SteppedSystem clock;
  // The interfaces are set before fonts and document are loaded, since both go through them.
  rml::SetFileInterface(&files);
  rml::SetRenderInterface(&renderer);
  rml::SetSystemInterface(&clock);
  if (!LoadFonts(o, files)) return 1;
  std::string rgba;
  {
    // The inner block ends the context, and the document with it, before the renderer's layers are
    // released and the interfaces are taken away. Only the pixels in rgba leave it.
    rml::Context context("main", window->ClientWidth(), window->ClientHeight());
    context.SetDensityIndependentPixelRatio(o.dpRatio);
    context.SetTimeSource([&clock] { return clock.now; });
    rml::ElementDocument* document = context.LoadDocument(o.file);
    if (!document) return Fail(o.file + ": cannot load the document");
    if (!Prepare(*document, o, files, error)) return Fail(error);
    document->Show();
    // Lays the document out once before the mouse moves, so that the hover finds elements at their
    // places; the second update then applies what the hover changed.
    context.Update();
    if (o.hover) {
      context.ProcessMouseMove(o.hoverX, o.hoverY);
      context.Update();
    }
    // Starts a frame in the order window, viewport, renderer. The size is asked of the window each
    // time rather than taken from the options.
    const auto begin = [&] {
      window->BeginFrame();
      renderer.SetViewport(window->ClientWidth(), window->ClientHeight());
      renderer.BeginFrame();
    };
    // Steps of a 60 Hz frame, so that what starts on the way (transitions, delayed
    // animations) starts when it would on screen.
    constexpr double kStep = 1.0 / 60;
    // The time is i * kStep rather than a running sum, so rounding errors do not pile up. For
    // --time 0.04 the loop visits 0, 0.0167 and 0.0333 and stops at 0.05; the frame at exactly
    // 0.04 follows after the loop. With time 0 the loop does not run.
    for (int i = 0; i * kStep < o.time; ++i) {
      // Step 0 was already updated above, with the clock still at 0.
      if (i > 0) {
        clock.now = i * kStep;
        context.Update();
      }
      if (o.changedFrames) {
        begin();
        if (!qlm::DrawChangedFrame(context, renderer, nullptr)) return Fail("the renderer has no layer");
        window->PresentFrame();
      }
    }
    clock.now = o.time;
    context.Update();
    // The last frame is drawn and read back without being presented, since a buffer swap may leave
    // the back buffer's contents undefined.
    begin();
    if (o.changedFrames) {
      if (!qlm::DrawChangedFrame(context, renderer, nullptr)) return Fail("the renderer has no layer");
    } else {
      // A whole frame starts from a cleared target, whereas DrawChangedFrame builds on what the
      // earlier steps drew.
      renderer.Clear();
      context.Render();
    }
    if (!window->ReadPixels(rgba)) return Fail("cannot read the frame back");
  }
  renderer.ReleaseLayers();
  rml::SetRenderInterface(nullptr);
  rml::SetSystemInterface(nullptr);
  // The size is the window's, the same one the context and the viewport used, not the requested
  // one, so that it matches the pixels read.
  if (!qlm::WritePremultipliedPng(o.pngOut, std::move(rgba), window->ClientWidth(), window->ClientHeight())) {
    return Fail(o.pngOut + ": cannot write");
  }
  return 0;
}

// Runs the interactive mode until the window closes. controls, error and the lambdas' captures are
// locals of this function, which is enough because RunWindow is called, and returns, while they
// live.
int OpenWindow(const Options& o, rml::FileInterface& files) {
  rml::SetFileInterface(&files);
  if (!LoadFonts(o, files)) return 1;
  // The actions look up the current window at each call, because it does not exist yet when they
  // are made, and do nothing when there is none.
  qlm::WindowControls controls(qlm::WindowFrameActions{
      [] { if (auto* w = qlm::LauncherWindow::Current()) w->RequestClose(); },
      [] { if (auto* w = qlm::LauncherWindow::Current()) w->Minimise(); },
      [] { if (auto* w = qlm::LauncherWindow::Current()) w->BeginDrag(); }});
  qlm::WindowDescription description;
  description.title = "qlm-rmlview " + o.file;
  description.width = o.width;
  description.height = o.height;
  description.documentPath = o.file;
  description.frameTimerMs = 50;
  description.launcherFolderAndPak = false;
  // LoadFonts has already loaded them, or the ones the user asked for instead.
  description.loadLauncherFonts = false;
  description.files = &files;
  description.windowControls = &controls;
  description.dragAreaTest = qlm::WindowControls::StartsDragAt;
  std::string error;
  description.onDocumentLoaded = [&](rml::Context&, rml::ElementDocument& document) {
    // Here a failed Prepare is only reported and the window stays open, so the file can be
    // corrected and reloaded; RenderPng gives up instead.
    if (!Prepare(document, o, files, error)) std::fprintf(stderr, "qlm-rmlview: %s\n", error.c_str());
  };
  // Designers edit loose files and look again without restarting.
  description.onKeyDown = [&](rml::Context& context, int key, int) {
    // kF1 + 4 is F5, as the function keys are numbered in a row. Other keys return false.
    if (key != qlm::keys::kF1 + 4 && key != 'R') return false;
    while (context.GetNumDocuments() > 0) context.UnloadDocument(context.GetDocument(0));
    rml::ElementDocument* document = context.LoadDocument(o.file);
    // The window is then empty, but the key still counts as used, and pressing it again after
    // correcting the file tries once more.
    if (!document) return true;
    // The reloaded document is a new object without listeners, so the window controls are attached
    // again.
    document->AddEventListener("mousedown", &controls);
    document->AddEventListener("click", &controls);
    if (!Prepare(*document, o, files, error)) std::fprintf(stderr, "qlm-rmlview: %s\n", error.c_str());
    document->Show();
    return true;
  };
  return qlm::RunWindow(description);
}

}  // namespace

int main(int argc, char** argv) {
  // Failures are reported once, by the tool; the engine's warnings still show.
  rml::SetLogSink([](rml::LogLevel level, std::string_view message) {
    if (level == rml::LogLevel::Warning || level == rml::LogLevel::Error) {
      // A string_view need not end in a zero, so the length goes along as the precision, which
      // printf expects as an int.
      std::fprintf(stderr, "qlm-rmlview: %s: %.*s\n", level == rml::LogLevel::Error ? "error" : "warning",
                   static_cast<int>(message.size()), message.data());
    }
  });
  Options o;
  bool help = false;
  const std::string problem = ParseArguments(argc, argv, o, help);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!problem.empty()) return Fail(problem);

  // --embedded reads the pak this executable carries; the other modes read the current folder.
  std::unique_ptr<qlm::Assets> loose;
  // The embedded pak is loaded into the shared Assets instance, and loose stays empty; otherwise
  // loose owns the folder's assets. It is declared at this level so that it outlives files, which
  // holds a bare pointer to it.
  if (o.embedded) {
    if (!qlm::Assets::Instance().LoadFromResource("ASSETS_PAK")) {
      return Fail("--embedded: this executable carries no asset pak (ASSETS_PAK)");
    }
  } else {
    loose = std::make_unique<qlm::Assets>(".");
  }
  qlm::AssetsFileInterface files(loose ? loose.get() : nullptr);

  if (o.dump) {
    // Tested before the PNG branch below, so that --png together with a dump is refused rather
    // than ignored.
    if (o.hover || o.time != 0 || !o.inner.empty() || !o.pngOut.empty()) {
      return Fail("--dump-layout takes --size, --dp, --class and --font only");
    }
    // A font engine of its own, holding only the fonts from the command line. The launcher's fonts
    // are not loaded, so the dump does not depend on which of them are at hand.
    qlm::rml::FontEngine fonts;
    for (const FontOption& font : o.fonts) {
      if (!fonts.LoadFontFace(files, font.path, font.fallback, font.alias)) return Fail(font.path + ": not a usable font");
    }
    qlm::rml::DumpRequest request;
    request.path = o.file;
    request.width = o.width;
    request.height = o.height;
    request.dpRatio = o.dpRatio;
    request.classes = o.classes;
    std::string out, error;
    if (o.dumpList.empty()) {
      if (!qlm::rml::DumpDocumentLayout(request, files, fonts, out, error)) return Fail(error);
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    // Many documents in one process: a browser comparison lays out thousands.
    std::ifstream list(o.dumpList);
    if (!list) return Fail(o.dumpList + ": cannot be read");
    for (std::string path; std::getline(list, path);) {
      if (path.empty()) continue;
      // Size, ratio and classes stay the same for the whole list; only the path changes.
      request.path = path;
      out.clear();
      std::string text = "== " + path + "\n";
      // The dump runs first and its result picks the text, so out and error are read after they
      // were filled. A document that fails is noted in the output and the list goes on, with exit
      // status 0 at the end.
      text += qlm::rml::DumpDocumentLayout(request, files, fonts, out, error) ? out : "error: " + error + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
  }
  if (!o.pngOut.empty()) return RenderPng(o, files);
  return OpenWindow(o, files);
}
