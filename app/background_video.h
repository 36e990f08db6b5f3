// The silent looping video behind the document. libvlc, loaded while the launcher runs,
// decodes into three memory buffers; the UI thread uploads the newest frame into one texture
// and draws it before the document. Without libvlc the document keeps its own background.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/video_frames.h"

namespace qlm {

class Assets;

class BackgroundVideo {
 public:
  BackgroundVideo();
  ~BackgroundVideo();
  BackgroundVideo(const BackgroundVideo&) = delete;
  BackgroundVideo& operator=(const BackgroundVideo&) = delete;

  // Copies the video out of the assets into the user's private folder and returns its path;
  // empty on any failure. A copy already there is reused only when it is a plain file of this
  // user with the video's size and the hash recorded beside it is the video's.
  static std::string ExtractBackgroundVideo(const Assets& assets);

  // Loading libvlc and creating its instance (a scan of all its plugins) take longer than a
  // frame, so Start only hands that work to a thread of its own and returns: true when it
  // did, false when already started or given nothing to play. That thread begins once the
  // frame drawn after the start was shown. A start that fails there leaves the object
  // started but without a picture, silently.
  bool Start(const std::string& path, int width, int height);
  // Kept and applied to the player as soon as it exists.
  void SetPaused(bool paused);
  // For a window nobody has seen for a while: the player stops, which frees its decoder and
  // its pictures and ends the repainting a paused player keeps up (the same picture, converted
  // and copied a dozen times a second). Out of rest it plays again from the start, paused if
  // a pause is wanted; the texture keeps the last picture until a new one arrives. libvlc's
  // stop waits for its threads, so both happen on a thread of their own.
  void SetResting(bool resting);
  // Once before each drawn frame, on the UI thread with the GL context current: the newest
  // decoded picture goes into the texture; true when there was one.
  bool TakePicture();
  // The texture's picture, in window pixels, on the UI thread with the GL context current.
  void Draw(int x, int y, int width, int height);
  // Waits for a start still under way; afterwards no libvlc thread runs.
  void Stop();
  bool HasPicture() const { return texture_ != 0; }
  // True once the player exists and was told to play.
  bool Playing() const;

  // The library to load: "libvlc.dll" beside the launcher on Windows, "libvlc.so.5" on
  // Linux, unless overridden.
  static std::string LibraryPath();
  // Only tests override it (to point it at nothing); an empty path restores the default.
  // Called before Start, on the UI thread.
  static void OverrideLibraryPath(std::string path);

  VideoFrames& Frames() { return frames_; }

 private:
  struct Player;
  void StartPlayer(const std::string& library, const std::string& path);
  bool Cancelled() const;
  void ApplyRest(bool resting);

  // How long the starting thread waits for the first frame to be shown before it begins.
  static constexpr int kLongestWaitForFrameMs = 500;

  bool started_ = false;  // UI thread only
  int drawsSinceStart_ = 0;  // UI thread only
  std::thread starter_;
  std::thread restChanger_;  // the last change of rest, joined before the next and at Stop
  // Guards what the starting thread hands over: the player, and the wishes the UI thread
  // expressed before it existed.
  mutable std::mutex playerLock_;
  std::unique_ptr<Player> player_;
  bool pauseWanted_ = false;
  bool restWanted_ = false;
  bool cancelled_ = false;
  bool mayBegin_ = false;
  std::condition_variable beginSignal_;
  VideoFrames frames_;
  unsigned texture_ = 0;
  int width_ = 0, height_ = 0;
};

// The launcher's one video.
BackgroundVideo& Video();

}  // namespace qlm
