#include "app/background_video.h"

#include <chrono>
#include <iterator>
#include <system_error>
#include <utility>

#include "rml/render/gl2/gl_api.h"
#include "core/assets.h"
#include "core/hex.h"
#include "core/sha256.h"
#include "platform/dynamic_library.h"
#include "platform/fs.h"
#include "platform/user_files.h"

// Texture environment combiners, part of OpenGL 1.3; Windows' header stops at 1.1.
#ifndef GL_COMBINE
#define GL_COMBINE 0x8570
#define GL_COMBINE_RGB 0x8571
#define GL_COMBINE_ALPHA 0x8572
#define GL_SOURCE0_RGB 0x8580
#define GL_SOURCE0_ALPHA 0x8588
#define GL_PRIMARY_COLOR 0x8577
#endif

namespace qlm {

namespace {

// libvlc's entry points, declared from its documented C signatures.
struct VlcInstance;
struct VlcMedia;
struct VlcPlayer;
using LockCallback = void* (*)(void* opaque, void** planes);
using UnlockCallback = void (*)(void* opaque, void* picture, void* const* planes);
using DisplayCallback = void (*)(void* opaque, void* picture);

struct VlcApi {
  VlcInstance* (*newInstance)(int, const char* const*) = nullptr;
  VlcMedia* (*mediaNewPath)(VlcInstance*, const char*) = nullptr;
  void (*mediaAddOption)(VlcMedia*, const char*) = nullptr;
  VlcPlayer* (*playerNewFromMedia)(VlcMedia*) = nullptr;
  void (*mediaRelease)(VlcMedia*) = nullptr;
  void (*playerRelease)(VlcPlayer*) = nullptr;
  void (*playerStop)(VlcPlayer*) = nullptr;
  void (*release)(VlcInstance*) = nullptr;
  void (*setCallbacks)(VlcPlayer*, LockCallback, UnlockCallback, DisplayCallback, void*) = nullptr;
  void (*setFormat)(VlcPlayer*, const char*, unsigned, unsigned, unsigned) = nullptr;
  int (*play)(VlcPlayer*) = nullptr;
  void (*setPause)(VlcPlayer*, int) = nullptr;
  void (*setMute)(VlcPlayer*, int) = nullptr;  // optional
};

template <typename T>
bool Resolve(const DynamicLibrary& library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(library.Symbol(name));
  return slot != nullptr;
}

bool ResolveAll(const DynamicLibrary& library, VlcApi& api) {
  const bool required = Resolve(library, "libvlc_new", api.newInstance) &&
                        Resolve(library, "libvlc_media_new_path", api.mediaNewPath) &&
                        Resolve(library, "libvlc_media_add_option", api.mediaAddOption) &&
                        Resolve(library, "libvlc_media_player_new_from_media", api.playerNewFromMedia) &&
                        Resolve(library, "libvlc_media_release", api.mediaRelease) &&
                        Resolve(library, "libvlc_media_player_release", api.playerRelease) &&
                        Resolve(library, "libvlc_media_player_stop", api.playerStop) &&
                        Resolve(library, "libvlc_release", api.release) &&
                        Resolve(library, "libvlc_video_set_callbacks", api.setCallbacks) &&
                        Resolve(library, "libvlc_video_set_format", api.setFormat) &&
                        Resolve(library, "libvlc_media_player_play", api.play) &&
                        Resolve(library, "libvlc_media_player_set_pause", api.setPause);
  Resolve(library, "libvlc_audio_set_mute", api.setMute);
  return required;
}

// Loaded once and kept until the process is gone, never unloaded, not even by the exit's static
// destructors: a thread that used it may still be ending after its join returned (wine releases
// a thread's thread-local storage only then, and the library's own per-thread data with it).
DynamicLibrary& Library() {
  static DynamicLibrary* const library = new DynamicLibrary;
  return *library;
}

void* OnLock(void* opaque, void** planes) {
  *planes = static_cast<VideoFrames*>(opaque)->Lock();
  return nullptr;
}
void OnUnlock(void*, void*, void* const*) {}
void OnDisplay(void* opaque, void*) { static_cast<VideoFrames*>(opaque)->Display(); }

}  // namespace

struct BackgroundVideo::Player {
  VlcApi api;
  VlcInstance* instance = nullptr;
  VlcPlayer* player = nullptr;
};

BackgroundVideo::BackgroundVideo() = default;
BackgroundVideo::~BackgroundVideo() { Stop(); }

BackgroundVideo& Video() {
  static BackgroundVideo video;
  return video;
}

namespace {
std::string& LibraryOverride() {
  static std::string path;
  return path;
}
}  // namespace

void BackgroundVideo::OverrideLibraryPath(std::string path) { LibraryOverride() = std::move(path); }

std::string BackgroundVideo::LibraryPath() {
  if (!LibraryOverride().empty()) return LibraryOverride();
  return VideoLibraryPath();
}

std::string BackgroundVideo::ExtractBackgroundVideo(const Assets& assets) {
  std::string bytes;
  if (!assets.ReadFile("assets/video/background.mp4", bytes) || bytes.empty()) return {};
  // libvlc parses whatever it finds there, so the folder is one only this user can write into.
  const std::string folder = UserPrivateFolder();
  if (folder.empty()) return {};
  const std::string path = folder + "qlm_launcher_bg_" + std::to_string(bytes.size()) + ".mp4";
  // The copy's hash is kept beside it when written, so that a later start compares 64 bytes
  // instead of reading the whole copy back.
  const std::string hashPath = path + ".sha256";
  const Sha256Digest digest = Sha256::Hash(bytes.data(), bytes.size());
  const std::string hash = HexEncode(digest.data(), digest.size());
  std::string recorded;
  if (IsOwnRegularFile(path, bytes.size()) && ReadOwnFile(hashPath, hash.size(), recorded) && recorded == hash) {
    return path;
  }
  // Written beside and renamed, so a crash never leaves a short file under the final name.
  RemoveFile(hashPath);
  if (!WriteOwnFileAtomic(path, bytes.data(), bytes.size())) return {};
  WriteOwnFileAtomic(hashPath, hash.data(), hash.size());  // when missing, the next start writes the copy again
  return path;
}

bool BackgroundVideo::Start(const std::string& path, int width, int height) {
  if (started_ || path.empty() || width <= 0 || height <= 0) return false;
  started_ = true;
  width_ = width;
  height_ = height;
  drawsSinceStart_ = 0;
  {
    std::lock_guard<std::mutex> guard(playerLock_);
    cancelled_ = false;
    mayBegin_ = false;
  }
  try {
    starter_ = std::thread(&BackgroundVideo::StartPlayer, this, LibraryPath(), path);
  } catch (const std::system_error&) {
    started_ = false;  // no thread to be had: no video, like any other failure
    return false;
  }
  return true;
}

namespace {

void ReleasePlayer(const VlcApi& api, VlcInstance* instance, VlcPlayer* player) {
  if (player) {
    api.playerStop(player);
    api.playerRelease(player);
  }
  if (instance) api.release(instance);
}

}  // namespace

void BackgroundVideo::StartPlayer(const std::string& library, const std::string& path) {
  auto state = std::make_unique<Player>();
  // Scanning libvlc's plugins beside the UI thread's first frame slows that frame even on
  // another core (CPU, and the loader's lock for hundreds of libraries), so the scan waits
  // until a frame was shown, or a moment when none is drawn.
  {
    std::unique_lock<std::mutex> guard(playerLock_);
    beginSignal_.wait_for(guard, std::chrono::milliseconds(kLongestWaitForFrameMs),
                          [this] { return mayBegin_ || cancelled_; });
  }
  if (!Library().Load(library) || !ResolveAll(Library(), state->api)) return;
  const VlcApi& api = state->api;
  // Stop may be waiting already: the slow instance is then not made at all.
  if (Cancelled()) return;
  // Beyond the five the launcher always gives: no audio output at all (the player otherwise
  // opens one, muted, for its volume control: the system's sound server, its libraries and a
  // thread), and no text renderer (one is made with every video output for titles and
  // subtitles, and its font library scans the system's fonts). "none" ends libvlc's module
  // search, so a build without either module starts the same.
  const char* const arguments[] = {"--no-audio", "--no-video-title-show", "--quiet",           "--no-osd",
                                   "--no-stats", "--aout=none",           "--text-renderer=none"};
  state->instance = api.newInstance(static_cast<int>(std::size(arguments)), arguments);
  VlcMedia* media = state->instance ? api.mediaNewPath(state->instance, path.c_str()) : nullptr;
  if (!media) {
    ReleasePlayer(api, state->instance, nullptr);
    return;
  }
  api.mediaAddOption(media, ":input-repeat=65535");
  // A 720p background needs little: by default the decoder runs one thread per core, each
  // holding frames of its own, and reads 300 ms ahead of a file that is local anyway. One
  // thread keeps the 24 frames a second with a core to spare.
  api.mediaAddOption(media, ":avcodec-threads=1");
  api.mediaAddOption(media, ":file-caching=150");
  // No subtitles to look for or draw, and no hardware decoder to probe: the probe loads the
  // GPU's video libraries (megabytes each) for a frame that ends in memory anyway. Unknown
  // input options are ignored, so older libvlc builds lose nothing.
  api.mediaAddOption(media, ":no-spu");
  api.mediaAddOption(media, ":no-sub-autodetect-file");
  api.mediaAddOption(media, ":avcodec-hw=none");
  // The background is an MP4 with H.264: named first, the demuxer and decoder are not found by
  // opening every module that might take the file (playlist and script readers, disc readers,
  // picture decoders, each a library to load). "any" keeps the usual search as the fallback.
  api.mediaAddOption(media, ":demux=mp4,any");
  api.mediaAddOption(media, ":codec=avcodec,any");
  state->player = api.playerNewFromMedia(media);
  api.mediaRelease(media);
  if (!state->player) {
    ReleasePlayer(api, state->instance, nullptr);
    return;
  }
  if (api.setMute) api.setMute(state->player, 1);
  frames_.Allocate(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
  api.setCallbacks(state->player, OnLock, OnUnlock, OnDisplay, &frames_);
  api.setFormat(state->player, "RV32", static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                static_cast<unsigned>(width_) * 4);
  if (Cancelled() || api.play(state->player) != 0) {
    ReleasePlayer(api, state->instance, state->player);
    frames_.Free();
    return;
  }
  // A pause asked for while the player did not exist yet is applied now, under the lock, so
  // that none asked for meanwhile is lost; so is a rest (a window hidden since the start).
  std::lock_guard<std::mutex> guard(playerLock_);
  if (restWanted_) {
    api.playerStop(state->player);
  } else if (pauseWanted_) {
    api.setPause(state->player, 1);
  }
  player_ = std::move(state);
}

bool BackgroundVideo::Cancelled() const {
  std::lock_guard<std::mutex> guard(playerLock_);
  return cancelled_;
}

bool BackgroundVideo::Playing() const {
  std::lock_guard<std::mutex> guard(playerLock_);
  return player_ != nullptr;
}

void BackgroundVideo::SetPaused(bool paused) {
  if (!started_) return;
  std::lock_guard<std::mutex> guard(playerLock_);
  pauseWanted_ = paused;
  if (player_) player_->api.setPause(player_->player, paused ? 1 : 0);
}

void BackgroundVideo::SetResting(bool resting) {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> guard(playerLock_);
    if (restWanted_ == resting) return;
    restWanted_ = resting;
  }
  // A stop takes milliseconds; the change before this one has long finished when the window
  // changes its state again.
  if (restChanger_.joinable()) restChanger_.join();
  restChanger_ = std::thread(&BackgroundVideo::ApplyRest, this, resting);
}

void BackgroundVideo::ApplyRest(bool resting) {
  // The player goes only in Stop, after this thread was joined; the lock is not held during
  // libvlc's calls, so a pause asked for meanwhile never waits for them.
  VlcApi api;
  VlcPlayer* player = nullptr;
  {
    std::lock_guard<std::mutex> guard(playerLock_);
    if (!player_ || restWanted_ != resting) return;  // not made yet, or already changed back
    api = player_->api;
    player = player_->player;
  }
  if (resting) {
    api.playerStop(player);
    return;
  }
  if (api.play(player) != 0) return;
  std::lock_guard<std::mutex> guard(playerLock_);
  if (pauseWanted_) api.setPause(player, 1);
}

void BackgroundVideo::Stop() {
  if (started_) {
    {
      std::lock_guard<std::mutex> guard(playerLock_);
      cancelled_ = true;
    }
    beginSignal_.notify_all();
    // libvlc's own calls cannot be interrupted; a start under way ends first.
    if (starter_.joinable()) starter_.join();
    if (restChanger_.joinable()) restChanger_.join();
    std::unique_ptr<Player> state;
    {
      std::lock_guard<std::mutex> guard(playerLock_);
      state = std::move(player_);
      pauseWanted_ = false;
      restWanted_ = false;
    }
    // The player stops before the buffers go, so no callback can write into freed memory.
    if (state) ReleasePlayer(state->api, state->instance, state->player);
    frames_.Free();
    started_ = false;
  }
  if (texture_) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
    texture_ = 0;
  }
}

bool BackgroundVideo::TakePicture() {
  if (!started_) return false;
  // The second frame since the start comes after the first frame was presented.
  if (drawsSinceStart_ < 2 && ++drawsSinceStart_ == 2) {
    {
      std::lock_guard<std::mutex> guard(playerLock_);
      mayBegin_ = true;
    }
    beginSignal_.notify_all();
  }
  const std::uint8_t* frame = frames_.TakeNewest();
  if (!frame) return false;
  {
    if (!texture_) {
      GLuint name = 0;
      glGenTextures(1, &name);
      if (!name) return false;
      texture_ = name;
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      // Stored with the frame's own four bytes a pixel: into a three-channel texture Mesa's
      // software renderer converts every pixel of every upload, about ten times the cost of
      // the plain copy it makes here. The padding byte is never shown: the texture
      // environment below takes only the colour from the texture.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame);
    } else {
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, frame);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void BackgroundVideo::Draw(int x, int y, int width, int height) {
  if (!texture_ || width <= 0 || height <= 0) return;

  const CoverCrop crop = CoverCropFor(width, height, width_, height_);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(x + width), bottom = static_cast<float>(y + height);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // Colour replaced by the texture's, alpha kept from the fragment: what a three-channel
  // texture gives with plain replacement.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
  glDisable(GL_BLEND);
  glBegin(GL_QUADS);
  glTexCoord2f(crop.u0, crop.v0);
  glVertex2f(left, top);
  glTexCoord2f(crop.u1, crop.v0);
  glVertex2f(right, top);
  glTexCoord2f(crop.u1, crop.v1);
  glVertex2f(right, bottom);
  glTexCoord2f(crop.u0, crop.v1);
  glVertex2f(left, bottom);
  glEnd();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace qlm
