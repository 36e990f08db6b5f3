// Frames handed from the decoder's threads to the UI thread through three buffers: the
// decoder writes one, the newest finished frame waits in another, the UI shows the third.
// The lock is held only to hand out a buffer or swap two indices, so the decoder never waits
// for an upload.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qlm {

class VideoFrames {
 public:
  void Allocate(std::size_t frameBytes);
  void Free();
  bool Allocated() const { return !buffers_[0].empty(); }

  // Decoder side: the memory of the frame about to be written.
  void* Lock();
  // Decoder side: the frame written since Lock is complete.
  void Display();

  // UI side: when a finished frame waits, makes it the shown buffer and returns it;
  // otherwise null (the shown buffer stays as it was).
  const std::uint8_t* TakeNewest();

  struct Indices {
    int write, ready, shown;
    bool newFrame;
  };
  Indices Peek();
  // The longest time the lock was held, in nanoseconds (for the benchmark).
  std::uint64_t LongestHoldNs() const { return longestHoldNs_.load(std::memory_order_relaxed); }
  // Frames the decoder finished since the object was made (to measure the frame rate).
  std::uint64_t Delivered() const { return delivered_.load(std::memory_order_relaxed); }

 private:
  std::mutex frameLock_;
  std::array<std::vector<std::uint8_t>, 3> buffers_;
  int writeIndex_ = 0, readyIndex_ = 1, shownIndex_ = 2;
  bool newFrame_ = false;
  std::atomic<std::uint64_t> longestHoldNs_{0};
  std::atomic<std::uint64_t> delivered_{0};
};

// The part of a frame shown when it covers a rectangle without distortion: texture
// coordinates, the overflow cropped evenly from both sides.
struct CoverCrop {
  float u0, u1, v0, v1;
};
CoverCrop CoverCropFor(int targetWidth, int targetHeight, int videoWidth, int videoHeight);

}  // namespace qlm
