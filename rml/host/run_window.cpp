#include "rml/host/run_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "rml/render/gl2/layered_frame.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "core/assets.h"
#include "platform/fs.h"
#include "platform/system_fonts.h"
#include "rml/api/core.h"
#include "rml/assets_file_interface.h"
#include "rml/log.h"
#include "rml/system_interface.h"

namespace qlm {

namespace {

// The clock, the cursor and the clipboard, from the launcher window.
class LauncherSystemInterface final : public rml::SystemInterface {
 public:
  explicit LauncherSystemInterface(LauncherWindow& window) : window_(window) {}
  double GetElapsedTime() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void SetMouseCursor(const std::string& name) override { window_.SetCursor(MouseCursorForName(name)); }
  void SetClipboardText(const std::string& text) override { window_.SetClipboardText(text); }
  void GetClipboardText(std::string& text) override { text = window_.GetClipboardText(); }

 private:
  LauncherWindow& window_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What MoveLauncherWindow and the hooks reach while RunWindow runs.
LauncherWindow* g_window = nullptr;
rml::Context* g_context = nullptr;

// The engine's interfaces are process-wide; they are put back as they were when RunWindow ends.
struct EngineInterfaces {
  rml::FileInterface* files = rml::GetFileInterface();
  rml::RenderInterface* renderer = rml::GetRenderInterface();
  rml::SystemInterface* system = rml::GetSystemInterface();
  ~EngineInterfaces() {
    rml::SetFileInterface(files);
    rml::SetRenderInterface(renderer);
    rml::SetSystemInterface(system);
  }
};

void ChangeToLauncherFolder() {
  const std::string path = ExecutablePath();
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) SetWorkingFolder(path.substr(0, slash));
}

float DpRatio(const LauncherWindow& window) {
  // Without per-monitor awareness the window is at 96 dpi, unless it had to be drawn smaller
  // to fit the screen.
  return window.PerMonitorDpi() || window.Dpi() < 96 ? static_cast<float>(window.Dpi()) / 96.0f : 1.0f;
}

void LoadLauncherFonts() {
  bool any = false;
  for (const auto& [path, fallback] : LauncherFontList()) any = rml::LoadFontFace(path, fallback) || any;
  if (!any) rml::Log(rml::LogLevel::Warning, "No fonts loaded from assets/fonts.");
}

// Input from the window to the engine context.
void HandleInput(const WindowDescription& description, rml::Context& context, RenderInterface_GL2& renderer,
                 const WindowInput& input) {
  using Kind = WindowInput::Kind;
  switch (input.kind) {
    case Kind::MouseMove: context.ProcessMouseMove(input.x, input.y); break;
    case Kind::MouseDown:
      context.ProcessMouseMove(input.x, input.y);
      context.ProcessMouseButtonDown(input.button);
      break;
    case Kind::MouseUp:
      context.ProcessMouseMove(input.x, input.y);
      context.ProcessMouseButtonUp(input.button);
      break;
    case Kind::MouseWheel: context.ProcessMouseWheel(input.wheel); break;
    case Kind::KeyDown:
      if (description.onKeyDown && description.onKeyDown(context, input.key, input.modifiers)) break;
      context.ProcessKeyDown(input.key, input.modifiers);
      break;
    case Kind::KeyUp: context.ProcessKeyUp(input.key, input.modifiers); break;
    case Kind::TextInput: context.ProcessTextInput(input.text); break;
    case Kind::Resized:
      renderer.SetViewport(input.x, input.y);
      context.SetDimensions(input.x, input.y);
      break;
    case Kind::DpiChanged: context.SetDensityIndependentPixelRatio(static_cast<float>(input.dpi) / 96.0f); break;
  }
}

void RenderFrame(rml::Context& context) {
  // The engine draws through the render interface set above.
  context.Render();
}

using Clock = std::chrono::steady_clock;
constexpr double kMinFrameSeconds = 1.0 / 60;
constexpr double kUnseenFrameSeconds = 0.05;

// The document is drawn into the renderer's layer only where it changed and laid over the
// window's picture (the video, drawn by the hook); without the layer it is drawn whole.
void DrawDocument(const WindowDescription& description, rml::Context& context, RenderInterface_GL2& renderer,
                  KeptWindow& kept) {
  const auto under = [&] {
    if (description.onBeforeRender) description.onBeforeRender(context);
  };
  if (description.takeUnder) {
    kept.underChanged = description.takeUnder(context);
  } else {
    kept.underChanged = static_cast<bool>(description.onBeforeRender);
  }
  if (DrawChangedFrame(context, renderer, under, &kept)) return;
  kept.drawn.assign(1, rml::PaintRegion{0, 0, context.GetWidth(), context.GetHeight()});
  renderer.Clear();
  under();
  RenderFrame(context);
}

// `whole`: the window's picture is composed again everywhere (it was exposed or resized).
void DrawFrame(const WindowDescription& description, LauncherWindow& window, rml::Context& context,
               RenderInterface_GL2& renderer, KeptWindow& kept, bool whole) {
  window.BeginFrame();
  renderer.SetViewport(window.ClientWidth(), window.ClientHeight());
  renderer.BeginFrame();
  kept.age = whole ? 0 : window.BackBufferAge();
  DrawDocument(description, context, renderer, kept);
  if (description.onFrameRendered) description.onFrameRendered(context);
  std::vector<LauncherWindow::Rect> shown;
  for (const rml::PaintRegion& r : kept.drawn) shown.push_back({r.left, r.top, r.right, r.bottom});
  window.PresentFrame(shown);
  if (description.onFramePresented) description.onFramePresented(context);
}

// Frames until the window's running flag drops; the frame after a close request is drawn.
// A frame is drawn only when it could be seen and would differ from the one shown: the
// document changed, the system asked for the content, the window just became visible, or the
// caller has something new (a video frame).
void FrameLoop(const WindowDescription& description, LauncherWindow& window, rml::Context& context,
               RenderInterface_GL2& renderer) {
  bool dimensionsDirty = true;
  bool inputSeen = false;
  const auto sink = [&](const WindowInput& input) {
    inputSeen = true;
    HandleInput(description, context, renderer, input);
  };
  bool running = true;
  bool shownBefore = false;  // the last pass drew, or could have
  KeptWindow kept;
  int keptWidth = 0, keptHeight = 0;
  Clock::time_point lastFrame{};
  while (running) {
    if (dimensionsDirty) {
      context.SetDimensions(window.ClientWidth(), window.ClientHeight());
      context.SetDensityIndependentPixelRatio(DpRatio(window));
      dimensionsDirty = false;
    }
    double delay = context.GetNextUpdateDelay();
    if (delay < 0 || delay > 10) delay = 10;
    // While something animates, frames come no faster than the display shows them: without a
    // vertical sync to wait in (a virtual display, some drivers) the loop would otherwise
    // draw as fast as the processor allows. Input still wakes the wait at once.
    const double sinceLastFrame = std::chrono::duration<double>(Clock::now() - lastFrame).count();
    // A window nobody sees (minimised, covered, on another desktop) needs no frames for its
    // animations, and the callback (downloads, the session, the clients) keeps the pace of the
    // window timer.
    const bool showing = window.IsShowing();
    const bool animating = showing && delay < kMinFrameSeconds;
    delay = std::max(delay, showing ? kMinFrameSeconds - sinceLastFrame : kUnseenFrameSeconds);
    inputSeen = false;
    running = window.ProcessEvents(static_cast<int>(delay * 1000), sink);
    // While animations set the pace, a wake-up that brought no input (the window timer) earns
    // no frame of its own: the next paced frame comes soon enough.
    while (animating && running && !inputSeen) {
      const double left = kMinFrameSeconds - std::chrono::duration<double>(Clock::now() - lastFrame).count();
      if (left < 0.001) break;
      running = window.ProcessEvents(static_cast<int>(std::ceil(left * 1000)), sink);
    }
    lastFrame = Clock::now();
    if (description.onFrame) description.onFrame(context);
    context.Update();
    if (!window.IsShowing()) {
      shownBefore = false;
      continue;
    }
    // Both are asked every pass, so that neither keeps a request for a later frame.
    const bool exposed = window.TakeExposed();
    const bool wanted = description.frameWanted && description.frameWanted();
    if (!running || !shownBefore || exposed || wanted || context.NeedsRender()) {
      const bool resized = window.ClientWidth() != keptWidth || window.ClientHeight() != keptHeight;
      keptWidth = window.ClientWidth();
      keptHeight = window.ClientHeight();
      DrawFrame(description, window, context, renderer, kept, exposed || resized || !shownBefore);
    }
    shownBefore = true;
  }
}

}  // namespace

const std::vector<std::pair<std::string, bool>>& LauncherFontList() {
  static const std::vector<std::pair<std::string, bool>> fonts = [] {
    std::vector<std::pair<std::string, bool>> list = {
        {"assets/fonts/LatoLatin-Regular.ttf", true},
        {"assets/fonts/LatoLatin-Bold.ttf", false},
        {"assets/fonts/Cardo-Bold.ttf", false},
        {"assets/fonts/DejaVuSans.ttf", true},
    };
    for (const std::string& path : SystemFallbackFontPaths()) list.emplace_back(path, true);
    return list;
  }();
  return fonts;
}

int RunWindow(const WindowDescription& description) {
  if (description.launcherFolderAndPak) {
    ChangeToLauncherFolder();
    if (!Assets::Instance().LoadFromResource("ASSETS_PAK")) {
      WriteDebugMessage("Quilmora: no embedded asset pak; using loose files if present.\n");
    }
  }
  LauncherWindowOptions options;
  options.title = description.title;
  options.width = description.width;
  options.height = description.height;
  options.resizable = description.resizable;
  std::string error;
  std::unique_ptr<LauncherWindow> window = LauncherWindow::Create(options, error);
  if (!window) {
    rml::Log(rml::LogLevel::Error, error);
    ShowErrorBox("Failed to open the window / OpenGL context.");
    return 1;
  }
  g_window = window.get();
  if (description.onWindowCreated) description.onWindowCreated(window->NativeHandle());
  if (description.onWindowMessage) {
    window->SetMessageHook([&description](const WindowMessage& m, std::intptr_t& result) {
      return description.onWindowMessage(m.window, m.message, m.wParam, m.lParam, result);
    });
  }
  if (description.frameTimerMs > 0) window->SetFrameTimer(description.frameTimerMs);
  window->SetIconResource(101);

  EngineInterfaces previous;
  static AssetsFileInterface files;
  RenderInterface_GL2 renderer;
  LauncherSystemInterface system(*window);
  rml::SetFileInterface(description.files ? description.files : &files);
  rml::SetRenderInterface(&renderer);
  rml::SetSystemInterface(&system);
  if (description.loadLauncherFonts) LoadLauncherFonts();

  int result = 0;
  {
    auto context = std::make_unique<rml::Context>("main", description.width, description.height);
    g_context = context.get();
    rml::ElementDocument* document = context->LoadDocument(description.documentPath);
    if (!document) {
      ShowErrorBox("Failed to load UI document:\n" + description.documentPath);
      result = 3;
    } else {
      if (description.windowControls) {
        document->AddEventListener("mousedown", description.windowControls);
        document->AddEventListener("click", description.windowControls);
      }
      if (description.dragAreaTest) {
        rml::Context* ctx = context.get();
        window->SetDragAreaTest([&description, ctx](int x, int y) { return description.dragAreaTest(*ctx, x, y); });
      }
      if (description.onDocumentLoaded) description.onDocumentLoaded(*context, *document);
      document->Show();
      FrameLoop(description, *window, *context, renderer);
    }
    // No hook may run once the context is gone.
    window->SetFrameTimer(0);
    window->SetMessageHook(nullptr);
    window->SetDragAreaTest(nullptr);
    g_context = nullptr;
  }
  renderer.ReleaseLayers();
  g_window = nullptr;
  window.reset();
  return result;
}

void MoveLauncherWindow(int x, int y, int width, int height) {
  if (!g_window) return;
  g_window->Move(x, y, width, height);
  if (g_context) g_context->SetDimensions(g_window->ClientWidth(), g_window->ClientHeight());
}

}  // namespace qlm
