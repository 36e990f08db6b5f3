/*
 * Hashes a growing file on a second thread: the writer raises a byte mark under the mutex, and the
 * thread reads up to it in file order. Finish sets the last mark, joins the thread and only then
 * reads the digests, which need no lock for that reason.
 */
#include "update/download_digests.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/crc32.h"
#include "core/hex.h"
#include "platform/random_access_file.h"

namespace qlm::zippatch {

namespace {
constexpr std::size_t kReadBlock = 1u << 20;
}

// The thread starts here, so thread_ must stay the last member: Follow uses the others at once.
DownloadDigests::DownloadDigests(std::string path, bool withSha256)
    : path_(std::move(path)), withSha256_(withSha256), thread_([this] { Follow(); }) {}

DownloadDigests::~DownloadDigests() {
  Stop();
}

void DownloadDigests::Written(std::uint64_t total) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mark only rises; a repeated or lower total wakes nobody.
    if (total <= written_) return;
    written_ = total;
  }
  wake_.notify_one();
}

void DownloadDigests::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  wake_.notify_one();
  // After Finish the destructor comes here again and finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void DownloadDigests::Follow() {
  RandomAccessFile file;
  std::vector<unsigned char> block;
  for (;;) {
    std::uint64_t upTo = 0;
    bool ended = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return ended_ || written_ > hashed_; });
      upTo = written_;
      ended = ended_;
    }
    // An end request counts only once the mark is reached, so bytes already announced are still
    // hashed.
    if (hashed_ >= upTo) {
      if (ended) return;
      continue;
    }
    // Opened at the first data: the writer creates the file before it reports any.
    if (!file.IsOpen() && !file.Open(path_)) {
      failed_ = true;
      return;
    }
    block.resize(kReadBlock);
    while (hashed_ < upTo) {
      // With 2500000 bytes pending, the reads ask for 1048576, 1048576 and 402848.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), upTo - hashed_));
      std::size_t got = 0;
      if (!file.ReadAt(hashed_, block.data(), want, got) || got == 0) {
        failed_ = true;
        return;
      }
      crc_ = Crc32(block.data(), got, crc_);
      if (withSha256_) sha256_.Update(block.data(), got);
      hashed_ += got;
    }
  }
}

bool DownloadDigests::Finish(std::uint64_t total, std::string& crc, std::string& sha256) {
  Written(total);
  Stop();
  crc.clear();
  sha256.clear();
  // hashed_ exceeds total when an earlier mark was higher.
  if (failed_ || hashed_ != total) return false;
  crc = Crc32Text(crc_);
  if (withSha256_) {
    const Sha256Digest digest = sha256_.Final();
    sha256 = HexEncode(digest.data(), digest.size());
  }
  return true;
}

}  // namespace qlm::zippatch
