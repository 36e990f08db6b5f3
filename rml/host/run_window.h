// The launcher window's whole life: the window and its GL context, the document engine with
// the launcher's interfaces, the fonts and the document, and the frame loop, until the window
// closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/launcher_window.h"
#include "rml/api/context.h"
#include "rml/dom/element_document.h"
#include "rml/dom/event.h"

namespace qlm {

struct WindowDescription {
  std::string title;
  std::int32_t width = 0, height = 0;  // client size in 96-dpi pixels
  bool resizable = false;
  std::string documentPath;
  // Once, right after the document loaded.
  std::function<void(rml::Context&, rml::ElementDocument&)> onDocumentLoaded;
  // Every frame, before the context update.
  std::function<void(rml::Context&)> onFrame;
  // Every frame, after the frame is begun and before the document is drawn: draws what lies
  // under the document (it may be asked more than once a frame, each time confined to a part
  // of the window).
  std::function<void(rml::Context&)> onBeforeRender;
  // Once before each drawn frame, ahead of onBeforeRender: takes what lies under the document
  // for this frame (the newest video picture); true when it differs from the last frame's,
  // and the window is then composed whole. Without it, whatever onBeforeRender draws is taken
  // to change every frame.
  std::function<bool(rml::Context&)> takeUnder;
  // Sees the window's messages first (window, message, wParam, lParam, result out); true
  // when it handled one. On Linux the window's events arrive as the Win32 messages of
  // window_message.
  std::function<bool(NativeWindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t, std::intptr_t&)>
      onWindowMessage;
  std::int32_t frameTimerMs = 50;

  // The window frame controls, added to the document for "mousedown" and "click" before
  // onDocumentLoaded runs; not owned, may be null.
  rml::EventListener* windowControls = nullptr;
  // Where a press drags the window (the element under the point), for backends that ask
  // (Linux); Windows drags through the frame controls.
  std::function<bool(rml::Context&, int x, int y)> dragAreaTest;
  // The window exists; the launcher keeps its handle.
  std::function<void(NativeWindowHandle)> onWindowCreated;
  // A key press, before the document gets it; true swallows it.
  std::function<bool(rml::Context&, int key, int modifiers)> onKeyDown;
  // After the document is drawn and before the frame is presented (what ReadPixels sees).
  std::function<void(rml::Context&)> onFrameRendered;
  // After each presented frame.
  std::function<void(rml::Context&)> onFramePresented;
  // Asked each pass of the loop: true when the caller has something new to show that the
  // document does not know of (a video frame), so that a frame is drawn though nothing in
  // the document changed.
  std::function<bool()> frameWanted;
  // The launcher runs in its own folder with its embedded pak; tools that open files named
  // on their command line keep theirs.
  bool launcherFolderAndPak = true;
  // Tools load their own fonts and read through their own file interface (null: the
  // launcher's asset files).
  bool loadLauncherFonts = true;
  rml::FileInterface* files = nullptr;
};

// The fonts the launcher loads, in order, with their fallback flag.
const std::vector<std::pair<std::string, bool>>& LauncherFontList();

// 0 after a normal close; 1 when the window or its GL context cannot be made, 2 when the
// engine context cannot be created, 3 when the document cannot be loaded.
int RunWindow(const WindowDescription& description);

// Moves and sizes the launcher window (screen coordinates) and gives the engine context the
// new client size at once.
void MoveLauncherWindow(int x, int y, int width, int height);

}  // namespace qlm
