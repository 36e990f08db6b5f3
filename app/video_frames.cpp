#include "app/video_frames.h"

#include <chrono>
#include <utility>

namespace qlm {

namespace {

// Measures how long the frame lock is held; cheap enough to keep in the product.
class TimedHold {
 public:
  TimedHold(std::mutex& lock, std::atomic<std::uint64_t>& longest) : guard_(lock), longest_(longest),
        start_(std::chrono::steady_clock::now()) {}
  ~TimedHold() {
    const auto held = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    const auto ns = static_cast<std::uint64_t>(held.count());
    if (ns > longest_.load(std::memory_order_relaxed)) longest_.store(ns, std::memory_order_relaxed);
  }

 private:
  std::lock_guard<std::mutex> guard_;
  std::atomic<std::uint64_t>& longest_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Buffers are filled and freed outside the lock; under it they are only swapped, so the UI
// never waits for megabytes of memory to be cleared.
void VideoFrames::Allocate(std::size_t frameBytes) {
  std::array<std::vector<std::uint8_t>, 3> fresh;
  for (auto& buffer : fresh) buffer.assign(frameBytes, 0);
  TimedHold hold(frameLock_, longestHoldNs_);
  buffers_.swap(fresh);
  writeIndex_ = 0;
  readyIndex_ = 1;
  shownIndex_ = 2;
  newFrame_ = false;
}

void VideoFrames::Free() {
  std::array<std::vector<std::uint8_t>, 3> old;
  TimedHold hold(frameLock_, longestHoldNs_);
  buffers_.swap(old);
  newFrame_ = false;
}

void* VideoFrames::Lock() {
  TimedHold hold(frameLock_, longestHoldNs_);
  return buffers_[writeIndex_].data();
}

void VideoFrames::Display() {
  TimedHold hold(frameLock_, longestHoldNs_);
  std::swap(writeIndex_, readyIndex_);
  newFrame_ = true;
  delivered_.fetch_add(1, std::memory_order_relaxed);
}

const std::uint8_t* VideoFrames::TakeNewest() {
  int shown;
  {
    TimedHold hold(frameLock_, longestHoldNs_);
    if (!newFrame_) return nullptr;
    std::swap(readyIndex_, shownIndex_);
    newFrame_ = false;
    shown = shownIndex_;
  }
  // The decoder writes only writeIndex, which the swap above never hands to the UI.
  return buffers_[shown].data();
}

VideoFrames::Indices VideoFrames::Peek() {
  std::lock_guard<std::mutex> guard(frameLock_);
  return {writeIndex_, readyIndex_, shownIndex_, newFrame_};
}

CoverCrop CoverCropFor(int targetWidth, int targetHeight, int videoWidth, int videoHeight) {
  CoverCrop crop{0, 1, 0, 1};
  if (targetWidth <= 0 || targetHeight <= 0 || videoWidth <= 0 || videoHeight <= 0) return crop;
  const double t = static_cast<double>(targetWidth) / targetHeight;
  const double v = static_cast<double>(videoWidth) / videoHeight;
  if (t > v) {
    const double cut = (1 - v / t) / 2;
    crop.v0 = static_cast<float>(cut);
    crop.v1 = static_cast<float>(1 - cut);
  } else {
    const double cut = (1 - t / v) / 2;
    crop.u0 = static_cast<float>(cut);
    crop.u1 = static_cast<float>(1 - cut);
  }
  return crop;
}

}  // namespace qlm
