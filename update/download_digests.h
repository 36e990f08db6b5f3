// The CRC-32 and SHA-256 of a file taken while another thread is still writing it: the writer
// says how far the file holds its data, and a thread of this object hashes up to there. The
// checks of a downloaded archive then cost no separate read after the download.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/sha256.h"

namespace qlm::zippatch {

class DownloadDigests {
 public:
  // path is the file being written; the SHA-256 is taken only when withSha256.
  DownloadDigests(std::string path, bool withSha256);
  ~DownloadDigests();
  DownloadDigests(const DownloadDigests&) = delete;
  DownloadDigests& operator=(const DownloadDigests&) = delete;

  // From the writing thread: the first total bytes of the file are written.
  void Written(std::uint64_t total);

  // Waits until total bytes are hashed and gives the CRC-32 as 8 upper-case hexadecimal
  // digits and the SHA-256 as lower-case hexadecimal (empty unless asked for). False when the
  // file could not be read alongside its writer or holds fewer bytes; the caller then reads
  // the finished file instead.
  bool Finish(std::uint64_t total, std::string& crc, std::string& sha256);

 private:
  void Follow();
  void Stop();

  const std::string path_;
  const bool withSha256_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t written_ = 0;  // under mutex_
  bool ended_ = false;         // under mutex_
  // Owned by the following thread until it is joined.
  std::uint64_t hashed_ = 0;
  bool failed_ = false;
  std::uint32_t crc_ = 0;
  Sha256 sha256_;
  std::thread thread_;
};

}  // namespace qlm::zippatch
