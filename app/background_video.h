// The silent looping video behind the document. libvlc, loaded while the launcher runs,
// decodes into three memory buffers; the UI thread uploads the newest frame into one texture
// and draws it before the document. Without libvlc the document keeps its own background.
#pragma once

#include <memory>
#include <string>

#include "app/video_frames.h"

namespace qlm {

class Assets;

class BackgroundVideo {
 public:
  BackgroundVideo();
  ~BackgroundVideo();
  BackgroundVideo(const BackgroundVideo&) = delete;
  BackgroundVideo& operator=(const BackgroundVideo&) = delete;

  // Copies the video out of the assets into the temporary folder (reused when a file of
  // exactly its size is there already) and returns its path; empty on any failure.
  static std::string ExtractBackgroundVideo(const Assets& assets);

  bool Start(const std::string& path, int width, int height);
  void SetPaused(bool paused);
  // In window pixels, on the UI thread with the GL context current.
  void Draw(int x, int y, int width, int height);
  void Stop();
  bool HasPicture() const { return texture_ != 0; }

  // The library to load: "libvlc.dll" beside the launcher on Windows, "libvlc.so.5" on
  // Linux; QLM_LIBVLC overrides it (tests point it at nothing).
  static std::string LibraryPath();

  VideoFrames& Frames() { return frames_; }

 private:
  struct Player;
  std::unique_ptr<Player> player_;
  VideoFrames frames_;
  unsigned texture_ = 0;
  int width_ = 0, height_ = 0;
};

// The launcher's one video.
BackgroundVideo& Video();

}  // namespace qlm
