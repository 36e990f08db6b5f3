/*
 * Runs the launcher's single SDL2 window with an OpenGL context on X11. Create opens it and
 * ProcessEvents turns SDL events into WindowInput values for the caller's sink, offering some of
 * them to a message hook first in the form of Win32 messages. A frame goes from BeginFrame to one
 * of the two PresentFrame calls: a full swap, or a copy of the changed parts that leaves the back
 * buffer intact, which BackBufferAge then reports. A second X connection, opened after the first
 * presented frame of a shown window, tells IsShowing and TakeExposed whether drawing is
 * worthwhile.
 */
#include "platform/launcher_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "platform/gl_read_back.h"
#include "platform/posix/x11_display.h"

#include <X11/Xatom.h>

namespace qlm {

struct LauncherWindow::Impl {
  SDL_Window* window = nullptr;
  // Frames shown by copying parts of the back buffer (see PresentFrame), and the size the
  // back buffer had when it was last shown that way.
  bool copyLooked = false;
  // Has the signature of glXCopySubBufferMESA, with unsigned long standing for the GLX drawable.
  // It stays null where the extension is absent, and the partial PresentFrame then swaps instead.
  void (*copy)(Display*, unsigned long, int, int, int, int) = nullptr;
  // {0, 0} means that the back buffer holds no known frame; each full swap sets it back to that.
  std::pair<int, int> keptSize;
  SDL_GLContext gl = nullptr;
  int width = 0, height = 0;
  int dpi = 96;
  // Cleared by a close that the hook did not take; ProcessEvents reports it and sets it to true
  // again.
  bool running = true;
  bool minimised = false;
  WindowMessageHook hook;
  SDL_TimerID timer = 0;
  // Event number that SDL hands out at run time for the timer's ticks, so it cannot be a case
  // label in ProcessEvents.
  std::uint32_t timerEvent = 0;
  std::function<bool(int, int)> dragTest;
  // Indexed by the MouseCursor value, filled on first use by SetCursor and freed in the
  // destructor.
  SDL_Cursor* cursors[8] = {};

  // Whether the window can be seen, from a display connection of our own: SDL reports
  // neither covering windows nor the window manager's hidden state.
  struct Visibility {
    // Null until WatchVisibility succeeds. The three flags below then stay false, so a window that
    // cannot be watched counts as seen.
    Display* display = nullptr;
    ::Window window = 0;
    Atom wmState = 0, wmStateHidden = 0;
    bool covered = false;   // VisibilityFullyObscured
    bool unmapped = false;  // another desktop, on most window managers
    bool wmHidden = false;  // _NET_WM_STATE_HIDDEN
  } visibility;
  bool exposed = false;  // the system asked for the content again
  bool watchVisibility = false;  // a shown window, whose watch opens after its first frame
};

namespace {

// Does not own the window: Create sets it and the destructor clears it. While it is set, Create
// refuses a second window.
LauncherWindow* g_current = nullptr;

// Display dpi in 25 % steps, never below 96: X servers report odd physical sizes, and the
// document is laid out for those steps.
int DisplayDpi() {
  // The negated comparison also turns away NaN. One step is 24 dpi, and the added 0.1 lets a
  // display just short of a step reach it: 143 / 24 + 0.1 = 6.06 gives 6 steps or 144 dpi, while
  // 141 gives 5.98, so 5 steps or 120 dpi. The result is held between 96 and 384.
  float ddpi = 0;
  if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0)) return 96;
  const int steps = static_cast<int>(std::floor(ddpi / 24.0f + 0.1f));
  return steps < 4 ? 96 : (steps > 16 ? 384 : steps * 24);
}

// SDL's letter keycodes are the lower-case ASCII codes, so SDLK_c becomes 'C'; the ranges work
// because SDL numbers letters, digits and F1 to F12 without gaps. Left and right modifier keys
// fall together, as do the two Enter keys. An unmapped key gives 0.
int KeyFromSdl(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return keys::kF1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return keys::kBackspace;
    case SDLK_TAB: return keys::kTab;
    case SDLK_RETURN: case SDLK_KP_ENTER: return keys::kReturn;
    case SDLK_ESCAPE: return keys::kEscape;
    case SDLK_SPACE: return keys::kSpace;
    case SDLK_PAGEUP: return keys::kPageUp;
    case SDLK_PAGEDOWN: return keys::kPageDown;
    case SDLK_END: return keys::kEnd;
    case SDLK_HOME: return keys::kHome;
    case SDLK_LEFT: return keys::kLeft;
    case SDLK_UP: return keys::kUp;
    case SDLK_RIGHT: return keys::kRight;
    case SDLK_DOWN: return keys::kDown;
    case SDLK_INSERT: return keys::kInsert;
    case SDLK_DELETE: return keys::kDelete;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return keys::kShift;
    case SDLK_LCTRL: case SDLK_RCTRL: return keys::kControl;
    case SDLK_LALT: case SDLK_RALT: return keys::kAlt;
    default: return 0;
  }
}

// Each KMOD mask covers the left and the right key. Lock states such as Caps Lock are dropped,
// which lets the Alt+F4 test in ProcessEvents compare for equality.
int ModifiersFromSdl(Uint16 mod) {
  int out = 0;
  if (mod & KMOD_CTRL) out |= key_modifiers::kCtrl;
  if (mod & KMOD_SHIFT) out |= key_modifiers::kShift;
  if (mod & KMOD_ALT) out |= key_modifiers::kAlt;
  if (mod & KMOD_GUI) out |= key_modifiers::kMeta;
  return out;
}

// Packs two values as a Win32 lParam does, the first in the low 16 bits: 1280 and 720 give
// 0x02D00500. Masking keeps a negative coordinate out of the other half, so -1 and 5 give
// 0x0005FFFF; a reader must sign-extend each half.
std::intptr_t PackPair(int low, int high) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(high) & 0xFFFF) << 16 |
                                    (static_cast<std::uint32_t>(low) & 0xFFFF));
}

// SDL calls this with the Impl pointer registered in SetDragAreaTest. That pointer stays good
// because the Impl lives on the heap until the destructor has removed the hit test.
SDL_HitTestResult SDLCALL HitTest(SDL_Window*, const SDL_Point* point, void* data) {
  auto* impl = static_cast<LauncherWindow::Impl*>(data);
  if (impl->dragTest && impl->dragTest(point->x, point->y)) return SDL_HITTEST_DRAGGABLE;
  return SDL_HITTEST_NORMAL;
}

// SDL runs timer callbacks on a thread of its own, so this only queues an event and leaves the
// hook to ProcessEvents. The event number travels in the pointer value itself, so there is no
// object to keep alive. Returning the interval makes the timer repeat.
Uint32 SDLCALL TimerTick(Uint32 interval, void* data) {
  SDL_Event event{};
  event.type = static_cast<Uint32>(reinterpret_cast<std::uintptr_t>(data));
  SDL_PushEvent(&event);
  return interval;
}

// SDL counts left 1, middle 2, right 3; the result is left 0, right 1, middle 2. Extra buttons
// move down by one, so 4 becomes 3.
int ButtonFromSdl(Uint8 button) {
  if (button == SDL_BUTTON_RIGHT) return 1;
  if (button == SDL_BUTTON_MIDDLE) return 2;
  return button == SDL_BUTTON_LEFT ? 0 : button - 1;
}

// Selects the events that tell whether the window shows, on a connection of our own (each
// client has its own event mask on a window, so SDL's stays as it is).
void WatchVisibility(LauncherWindow::Impl& impl) {
  // SDL checks the version in this struct before filling it in, so it must be set before the call.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(impl.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  LauncherWindow::Impl::Visibility& v = impl.visibility;
  v.display = posix::OpenDisplay(DisplayString(info.info.x11.display));
  if (!v.display) return;
  v.window = info.info.x11.window;
  v.wmState = XInternAtom(v.display, "_NET_WM_STATE", False);
  v.wmStateHidden = XInternAtom(v.display, "_NET_WM_STATE_HIDDEN", False);
  // The three masks match the events in PollVisibility: covering, mapping and unmapping, and
  // changes of the window manager's state property.
  XSelectInput(v.display, v.window, VisibilityChangeMask | StructureNotifyMask | PropertyChangeMask);
  XFlush(v.display);
}

// Asks the server for the whole state list, because a PropertyNotify event says only that the
// property changed. Up to 64 atoms are read; a missing property or one of another type counts as
// not hidden.
bool HasHiddenState(LauncherWindow::Impl::Visibility& v) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool hidden = false;
  if (XGetWindowProperty(v.display, v.window, v.wmState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_ATOM && format == 32) {
      // Xlib returns format 32 data as an array of longs, even where a long has 64 bits, so
      // reading it as Atom is right on both.
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) hidden = hidden || atoms[i] == v.wmStateHidden;
    }
    XFree(data);
  }
  return hidden;
}

// Takes what arrived on the watching connection; a window that shows again asks for a frame.
void PollVisibility(LauncherWindow::Impl& impl) {
  LauncherWindow::Impl::Visibility& v = impl.visibility;
  if (!v.display) return;
  // XPending returns 0 when nothing has arrived, so XNextEvent never blocks here.
  while (XPending(v.display) > 0) {
    XEvent event;
    XNextEvent(v.display, &event);
    // Compared for each event, so that a window covered and uncovered within one batch still asks
    // for a frame. Partial covering counts as seen.
    const bool wasSeen = !v.covered && !v.unmapped && !v.wmHidden;
    switch (event.type) {
      case VisibilityNotify: v.covered = event.xvisibility.state == VisibilityFullyObscured; break;
      case UnmapNotify: v.unmapped = true; break;
      case MapNotify: v.unmapped = false; break;
      case PropertyNotify:
        if (event.xproperty.atom == v.wmState) v.wmHidden = HasHiddenState(v);
        break;
      default: break;
    }
    // All three reasons must be gone: a window that is mapped again but still fully covered asks
    // for nothing yet.
    if (!wasSeen && !v.covered && !v.unmapped && !v.wmHidden) impl.exposed = true;
  }
}

}  // namespace

std::unique_ptr<LauncherWindow> LauncherWindow::Create(const LauncherWindowOptions& options, std::string& error) {
  if (g_current) {
    error = "Failed to create window: one exists already";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    error = std::string("Failed to create window: ") + SDL_GetError();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // A window scaled past the display's usable area (150 % on a 1920 x 1080 laptop) would put
  // its controls off-screen: it is drawn smaller instead. Hidden windows keep their exact
  // size for offscreen frames.
  int x = SDL_WINDOWPOS_CENTERED_DISPLAY(0), y = SDL_WINDOWPOS_CENTERED_DISPLAY(0);
  // Hidden windows stay at 96 dpi, so offscreen frames have the same size whatever display is
  // attached.
  impl->dpi = options.hidden ? 96 : DisplayDpi();
  SDL_Rect usable{};
  if (!options.hidden && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    const WindowFit fit = FitWindowToWorkArea(options.width, options.height, impl->dpi,
                                              {usable.x, usable.y, usable.w, usable.h});
    impl->dpi = fit.dpi;
    x = fit.window.x;
    y = fit.window.y;
  }
  impl->width = ScaleForDpi(options.width, impl->dpi);
  impl->height = ScaleForDpi(options.height, impl->dpi);
  // SDL chooses the X visual when it creates the window, so these attributes must be set before
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  impl->window = SDL_CreateWindow(options.title.c_str(), x, y, impl->width, impl->height, flags);
  if (!impl->window) {
    error = std::string("Failed to create window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
    return nullptr;
  }
  impl->gl = SDL_GL_CreateContext(impl->window);
  // The attributes are only requests and the driver may grant less, so the stencil depth is read
  // back from the real context.
  int stencil = 0;
  if (impl->gl) SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
  if (!impl->gl || stencil < 8 || SDL_GL_MakeCurrent(impl->window, impl->gl) != 0) {
    error = !impl->gl ? std::string("Failed to create OpenGL rendering context: ") + SDL_GetError()
            : stencil < 8 ? std::string("Failed to choose 32-bit pixel format")
                          : std::string("Failed to make rendering context current");
    // From here a failure must undo the context, the window and the subsystems in that order, as
    // no LauncherWindow exists yet whose destructor would do it.
    if (impl->gl) SDL_GL_DeleteContext(impl->gl);
    SDL_DestroyWindow(impl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
    return nullptr;
  }
  // Offscreen frames are read back at once; a shown window follows the display's refresh.
  SDL_GL_SetSwapInterval(options.hidden ? 0 : 1);
  impl->timerEvent = SDL_RegisterEvents(1);
  // The window may not have been given the size asked for, so the real one is read back.
  SDL_GetWindowSize(impl->window, &impl->width, &impl->height);
  SDL_StartTextInput();
  // Only noted here; the first PresentFrame opens the watch.
  impl->watchVisibility = !options.hidden;
  std::unique_ptr<LauncherWindow> window(new LauncherWindow(std::move(impl)));
  g_current = window.get();
  return window;
}

LauncherWindow::LauncherWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LauncherWindow* LauncherWindow::Current() { return g_current; }

// The timer, the hit test and the watching connection go first, since they refer to the window or
// the Impl. The context is released before it is deleted, and the video subsystem ends last
// because the calls before it need it.
LauncherWindow::~LauncherWindow() {
  g_current = nullptr;
  SDL_StopTextInput();
  if (impl_->timer) SDL_RemoveTimer(impl_->timer);
  SDL_SetWindowHitTest(impl_->window, nullptr, nullptr);
  if (impl_->visibility.display) XCloseDisplay(impl_->visibility.display);
  SDL_GL_MakeCurrent(impl_->window, nullptr);
  SDL_GL_DeleteContext(impl_->gl);
  SDL_DestroyWindow(impl_->window);
  for (SDL_Cursor* cursor : impl_->cursors) {
    if (cursor) SDL_FreeCursor(cursor);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
}

namespace {

// Offers a window event to the hook as its Win32 counterpart; true when the hook handled it.
bool OfferToHook(LauncherWindow::Impl& impl, NativeWindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam) {
  // Without a hook nothing is handled, so a close request takes its default course and ends the
  // run.
  if (!impl.hook) return false;
  // A copy, so that a hook that replaces itself is not destroyed while it runs.
  const WindowMessageHook hook = impl.hook;
  std::intptr_t result = 0;
  return hook(WindowMessage{handle, message, wParam, lParam}, result);
}

void HandleWindowEvent(LauncherWindow::Impl& impl, NativeWindowHandle handle, const SDL_WindowEvent& e,
                       const std::function<void(const WindowInput&)>& sink) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      // Stored before the hook and the sink are called, so that both see the new size through
      // ClientWidth and ClientHeight.
      impl.width = e.data1;
      impl.height = e.data2;
      OfferToHook(impl, handle, window_message::kSize, window_message::kSizeRestored, PackPair(e.data1, e.data2));
      WindowInput input;
      input.kind = WindowInput::Kind::Resized;
      input.x = e.data1;
      input.y = e.data2;
      sink(input);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      impl.minimised = true;
      OfferToHook(impl, handle, window_message::kSize, window_message::kSizeMinimised, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
      impl.exposed = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
      impl.minimised = false;
      impl.exposed = true;
      // SDL sends no size with this event, so the last known one is passed on.
      OfferToHook(impl, handle, window_message::kSize, window_message::kSizeRestored,
                  PackPair(impl.width, impl.height));
      break;
    case SDL_WINDOWEVENT_MOVED:
      OfferToHook(impl, handle, window_message::kMove, 0, PackPair(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
      const int dpi = DisplayDpi();
      // Rounding to steps means that many display changes leave the dpi as it was; the sink hears
      // only of a real change and has to do any resizing itself.
      if (dpi != impl.dpi) {
        impl.dpi = dpi;
        WindowInput input;
        input.kind = WindowInput::Kind::DpiChanged;
        input.dpi = dpi;
        sink(input);
      }
      break;
    }
    case SDL_WINDOWEVENT_CLOSE:
      if (!OfferToHook(impl, handle, window_message::kClose, 0, 0)) impl.running = false;
      break;
    default:
      break;
  }
}

}  // namespace

// Waits up to timeoutMs for the first event only, then drains the queue without waiting; zero or
// less just polls. A close does not cut this short, so the events behind it still reach the sink.
bool LauncherWindow::ProcessEvents(int timeoutMs, const std::function<void(const WindowInput&)>& sink) {
  Impl& impl = *impl_;
  const NativeWindowHandle handle = NativeHandle();
  SDL_Event event;
  bool have = timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) != 0 : SDL_PollEvent(&event) != 0;
  while (have) {
    WindowInput input;
    switch (event.type) {
      case SDL_QUIT:
        if (!OfferToHook(impl, handle, window_message::kClose, 0, 0)) impl.running = false;
        break;
      case SDL_WINDOWEVENT:
        HandleWindowEvent(impl, handle, event.window, sink);
        break;
      case SDL_MOUSEMOTION:
        // The hook's answer is ignored here: the sink gets the motion even when the hook handled
        // it.
        OfferToHook(impl, handle, window_message::kMouseMove, 0, PackPair(event.motion.x, event.motion.y));
        input.kind = WindowInput::Kind::MouseMove;
        input.x = event.motion.x;
        input.y = event.motion.y;
        sink(input);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        input.kind = event.type == SDL_MOUSEBUTTONDOWN ? WindowInput::Kind::MouseDown : WindowInput::Kind::MouseUp;
        input.x = event.button.x;
        input.y = event.button.y;
        input.button = ButtonFromSdl(event.button.button);
        sink(input);
        break;
      case SDL_MOUSEWHEEL:
        input.kind = WindowInput::Kind::MouseWheel;
        // SDL counts turning away from the user as positive and reverses the sign for a flipped
        // wheel. Undoing both makes positive mean towards the user: a normal +1 and a flipped -1
        // both give -1.
        input.wheel = static_cast<float>(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? event.wheel.y
                                                                                         : -event.wheel.y);
        sink(input);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Alt+F4 asks to close, as Windows turns it into WM_CLOSE; a desktop without a window
        // manager (or one that leaves it to the application) would otherwise ignore it.
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F4 &&
            ModifiersFromSdl(event.key.keysym.mod) == key_modifiers::kAlt && !event.key.repeat) {
          if (!OfferToHook(impl, handle, window_message::kClose, 0, 0)) impl.running = false;
          break;
        }
        // The match above is exact, so Ctrl+Alt+F4, the auto-repeat of a held F4 and its release
        // all arrive here as ordinary keys. A key without a mapping is still delivered, with key
        // 0.
        input.kind = event.type == SDL_KEYDOWN ? WindowInput::Kind::KeyDown : WindowInput::Kind::KeyUp;
        input.key = KeyFromSdl(event.key.keysym.sym);
        input.modifiers = ModifiersFromSdl(event.key.keysym.mod);
        sink(input);
        break;
      case SDL_TEXTINPUT:
        input.kind = WindowInput::Kind::TextInput;
        input.text = event.text.text;
        sink(input);
        break;
      default:
        if (event.type == impl.timerEvent) {
          OfferToHook(impl, handle, window_message::kTimer, kFrameTimerId, 0);
        }
        break;
    }
    have = SDL_PollEvent(&event) != 0;
  }
  // The watching connection does not wake SDL's wait, so it is read on each call even when no
  // event came. A window that is uncovered while idle is therefore noticed once the timeout has
  // passed.
  PollVisibility(impl);
  const bool running = impl.running;
  // A close is reported by a single false. A caller that decides to stay open can simply call
  // again.
  impl.running = true;
  return running;
}

void LauncherWindow::BeginFrame() { SDL_GL_MakeCurrent(impl_->window, impl_->gl); }
void LauncherWindow::PresentFrame() {
  SDL_GL_SwapWindow(impl_->window);
  // After a swap the content of the back buffer is undefined, so the next frame must be drawn in
  // full.
  impl_->keptSize = {};
  // A second display connection costs a round trip or more on a busy server: not before the
  // first frame shows.
  if (std::exchange(impl_->watchVisibility, false)) WatchVisibility(*impl_);
}
namespace {

using CopySubBuffer = void (*)(Display*, unsigned long, int, int, int, int);

// GLX's copy of a part of the back buffer to the window, where the server's GLX has it: the
// back buffer is then never swapped and keeps the last frame.
CopySubBuffer LookUpSubBufferCopy(Display* display) {
  using QueryExtensions = const char* (*)(Display*, int);
  auto extensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  // The extension string has to be checked, because GLX may return a non-null address even for a
  // function the server does not support.
  const char* names = extensions ? extensions(display, DefaultScreen(display)) : nullptr;
  if (!names || !std::strstr(names, "GLX_MESA_copy_sub_buffer")) return nullptr;
  return reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
}

struct GlxTarget {
  Display* display = nullptr;
  unsigned long drawable = 0;
};

// Asks GLX for what is current on this thread, so BeginFrame must have run. Both fields are empty
// when the functions are not found or no GLX context is current. The addresses are looked up once
// and kept.
GlxTarget CurrentGlxTarget() {
  using CurrentDisplay = Display* (*)();
  using CurrentDrawable = unsigned long (*)();
  static const auto display = reinterpret_cast<CurrentDisplay>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
  static const auto drawable = reinterpret_cast<CurrentDrawable>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
  return {display ? display() : nullptr, drawable ? drawable() : 0};
}

}  // namespace

void LauncherWindow::PresentFrame(const std::vector<Rect>& changed) {
  const GlxTarget target = CurrentGlxTarget();
  // The lookup counts as done only once there is a display to ask; until then each call tries
  // again.
  if (!impl_->copyLooked && target.display) {
    impl_->copyLooked = true;
    impl_->copy = LookUpSubBufferCopy(target.display);
  }
  const CopySubBuffer copy = target.drawable ? impl_->copy : nullptr;
  if (!copy) {
    PresentFrame();
    return;
  }
  // Pixels outside these rectangles stay as the window shows them, so the list must cover
  // everything that differs from the last frame.
  for (const Rect& r : changed) {
    // Clipped to the client area; a rectangle that ends up empty is skipped. With a height of 600,
    // rows 10 to 110 from the top are copied as 100 rows starting at GL row 490.
    const int left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int right = std::min(r.right, impl_->width), bottom = std::min(r.bottom, impl_->height);
    // GL's rows count from the bottom.
    if (right > left && bottom > top) copy(target.display, target.drawable, left, impl_->height - bottom, right - left, bottom - top);
  }
  impl_->keptSize = {impl_->width, impl_->height};
  if (std::exchange(impl_->watchVisibility, false)) WatchVisibility(*impl_);
}

// Follows the buffer age convention: 1 means the buffer holds the previous frame and only changes
// need drawing, 0 means its content is unknown. A resize gives 0 until the next partial present,
// because the sizes then differ.
int LauncherWindow::BackBufferAge() {
  // Only a back buffer that was never swapped since the last frame, at the same size, holds it.
  const bool kept = impl_->keptSize == std::pair<int, int>{impl_->width, impl_->height};
  return impl_->copy && kept ? 1 : 0;
}

int LauncherWindow::ClientWidth() const { return impl_->width; }
int LauncherWindow::ClientHeight() const { return impl_->height; }
// A hidden window counts as minimised too, so IsShowing is false for offscreen windows.
bool LauncherWindow::IsMinimised() const {
  return (SDL_GetWindowFlags(impl_->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}
bool LauncherWindow::IsShowing() {
  if (IsMinimised()) return false;
  // Reads the newest state first; this may also set the flag that TakeExposed returns.
  PollVisibility(*impl_);
  const Impl::Visibility& v = impl_->visibility;
  return !v.covered && !v.unmapped && !v.wmHidden;
}
// Reading clears the flag, so several exposures between two calls ask for one frame.
bool LauncherWindow::TakeExposed() { return std::exchange(impl_->exposed, false); }
int LauncherWindow::Dpi() const { return impl_->dpi; }
bool LauncherWindow::PerMonitorDpi() const { return true; }

NativeWindowHandle LauncherWindow::NativeHandle() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(impl_->window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<NativeWindowHandle>(info.info.x11.window);
}

void LauncherWindow::SetMessageHook(WindowMessageHook hook) { impl_->hook = std::move(hook); }

// Replaces a running timer; zero or less only stops it. A tick already in the queue can still
// reach the hook afterwards.
void LauncherWindow::SetFrameTimer(int intervalMs) {
  if (impl_->timer) SDL_RemoveTimer(impl_->timer);
  impl_->timer = 0;
  if (intervalMs > 0) {
    impl_->timer = SDL_AddTimer(static_cast<Uint32>(intervalMs), TimerTick,
                                reinterpret_cast<void*>(static_cast<std::uintptr_t>(impl_->timerEvent)));
  }
}

bool LauncherWindow::SetIconResource(int) { return false; }

void LauncherWindow::SetDragAreaTest(std::function<bool(int, int)> test) {
  impl_->dragTest = std::move(test);
  // An empty test takes the callback away, and SDL then treats the whole window as ordinary
  // content.
  SDL_SetWindowHitTest(impl_->window, impl_->dragTest ? HitTest : nullptr, impl_.get());
}

// The hit test starts drags on Linux before the press reaches the document.
void LauncherWindow::BeginDrag() {}

void LauncherWindow::Move(int x, int y, int width, int height) {
  SDL_SetWindowPosition(impl_->window, x, y);
  SDL_SetWindowSize(impl_->window, width, height);
  // Read back at once, so that the client size is right before the size event has gone through
  // ProcessEvents.
  SDL_GetWindowSize(impl_->window, &impl_->width, &impl_->height);
}

void LauncherWindow::Minimise() { SDL_MinimizeWindow(impl_->window); }

void LauncherWindow::RestoreAndRaise() {
  // Restoring is limited to a minimised window because SDL_RestoreWindow would also undo a
  // maximised one.
  if (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(impl_->window);
  SDL_RaiseWindow(impl_->window);
}

void LauncherWindow::AllowMessageFromOtherProcesses(std::uint32_t) {}

// Queues the same event as a close by the window manager, so the hook can still refuse it. Nothing
// happens until the next ProcessEvents.
void LauncherWindow::RequestClose() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = SDL_GetWindowID(impl_->window);
  SDL_PushEvent(&event);
}

void LauncherWindow::SetCursor(MouseCursor shape) {
  SDL_SystemCursor id;
  switch (shape) {
    case MouseCursor::Arrow: id = SDL_SYSTEM_CURSOR_ARROW; break;
    case MouseCursor::Move: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case MouseCursor::Pointer: id = SDL_SYSTEM_CURSOR_HAND; break;
    case MouseCursor::Resize: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case MouseCursor::Cross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case MouseCursor::Text: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case MouseCursor::Unavailable: id = SDL_SYSTEM_CURSOR_NO; break;
    default: return;
  }
  // The value serves as an index, so each shape let through above must be below the size of the
  // array. If creation fails, the present cursor stays and the next call tries again.
  SDL_Cursor*& cursor = impl_->cursors[static_cast<int>(shape)];
  if (!cursor) cursor = SDL_CreateSystemCursor(id);
  if (cursor) SDL_SetCursor(cursor);
}

void LauncherWindow::SetClipboardText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::string LauncherWindow::GetClipboardText() {
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  // SDL allocated the text, so SDL has to free it; the copy is made before that.
  SDL_free(text);
  return out;
}

void LauncherWindow::StartTextInput() { SDL_StartTextInput(); }
void LauncherWindow::StopTextInput() { SDL_StopTextInput(); }

bool LauncherWindow::ReadPixels(std::string& rgba) { return ReadBackBuffer(impl_->width, impl_->height, rgba); }

bool SetWorkingFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

void WriteDebugMessage(const std::string& text) { std::fputs(text.c_str(), stderr); }

namespace {
// Atomic, so it can be switched on one thread while another reports an error.
std::atomic<bool> errorBoxesQuiet{false};
}  // namespace

void SetErrorBoxesQuiet(bool quiet) { errorBoxesQuiet.store(quiet); }

void ShowErrorBox(const std::string& text) {
  // Written before the quiet check, so the message reaches stderr even when no box is shown. The
  // box itself blocks until the user closes it.
  std::fprintf(stderr, "Quilmora: %s\n", text.c_str());
  if (errorBoxesQuiet.load()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quilmora", text.c_str(), nullptr);
}

}  // namespace qlm
