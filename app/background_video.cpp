#include "app/background_video.h"

#include <cstdlib>

#include "app/gl_api.h"
#include "core/assets.h"
#include "platform/dynamic_library.h"
#include "platform/fs.h"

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

// Loaded once and kept: unloading a library whose threads may linger is not worth the risk.
DynamicLibrary& Library() {
  static DynamicLibrary library;
  return library;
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

std::string BackgroundVideo::LibraryPath() {
  const char* chosen = std::getenv("QLM_LIBVLC");
  if (chosen) return chosen;
#if defined(_WIN32)
  return LauncherPath("libvlc.dll");
#else
  return "libvlc.so.5";
#endif
}

std::string BackgroundVideo::ExtractBackgroundVideo(const Assets& assets) {
  std::string bytes;
  if (!assets.ReadFile("assets/video/background.mp4", bytes) || bytes.empty()) return {};
  const std::string folder = TemporaryFolder();
  if (folder.empty()) return {};
  const std::string path = folder + "qlm_launcher_bg_" + std::to_string(bytes.size()) + ".mp4";
  const FileInfo info = GetFileInfo(path);
  if (info.exists && !info.isDirectory && info.size == bytes.size()) return path;
  // Written beside and renamed, so a crash never leaves a short file under the final name.
  if (!WriteFileAtomic(path, bytes.data(), bytes.size())) return {};
  return path;
}

bool BackgroundVideo::Start(const std::string& path, int width, int height) {
  if (player_ || path.empty() || width <= 0 || height <= 0) return false;
  auto state = std::make_unique<Player>();
  if (!Library().Load(LibraryPath()) || !ResolveAll(Library(), state->api)) return false;
  player_ = std::move(state);
  width_ = width;
  height_ = height;
  frames_.Allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);

  VlcApi& api = player_->api;
  const char* const arguments[] = {"--no-audio", "--no-video-title-show", "--quiet", "--no-osd", "--no-stats"};
  player_->instance = api.newInstance(5, arguments);
  VlcMedia* media = player_->instance ? api.mediaNewPath(player_->instance, path.c_str()) : nullptr;
  if (!media) {
    Stop();
    return false;
  }
  api.mediaAddOption(media, ":input-repeat=65535");
  player_->player = api.playerNewFromMedia(media);
  api.mediaRelease(media);
  if (!player_->player) {
    Stop();
    return false;
  }
  if (api.setMute) api.setMute(player_->player, 1);
  api.setCallbacks(player_->player, OnLock, OnUnlock, OnDisplay, &frames_);
  api.setFormat(player_->player, "RV32", static_cast<unsigned>(width), static_cast<unsigned>(height),
                static_cast<unsigned>(width) * 4);
  if (api.play(player_->player) != 0) {
    Stop();
    return false;
  }
  return true;
}

void BackgroundVideo::SetPaused(bool paused) {
  if (player_ && player_->player) player_->api.setPause(player_->player, paused ? 1 : 0);
}

void BackgroundVideo::Stop() {
  if (player_) {
    // The player stops before the buffers go, so no callback can write into freed memory.
    if (player_->player) {
      player_->api.playerStop(player_->player);
      player_->api.playerRelease(player_->player);
    }
    if (player_->instance) player_->api.release(player_->instance);
    player_.reset();
    frames_.Free();
  }
  if (texture_) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
    texture_ = 0;
  }
}

void BackgroundVideo::Draw(int x, int y, int width, int height) {
  if (!player_ || width <= 0 || height <= 0) return;
  if (const std::uint8_t* frame = frames_.TakeNewest()) {
    if (!texture_) {
      GLuint name = 0;
      glGenTextures(1, &name);
      if (!name) return;
      texture_ = name;
      glBindTexture(GL_TEXTURE_2D, name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame);
    } else {
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, frame);
    }
  }
  if (!texture_) return;

  const CoverCrop crop = CoverCropFor(width, height, width_, height_);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(x + width), bottom = static_cast<float>(y + height);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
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
