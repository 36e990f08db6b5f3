/*
 * Repeats a download that breaks off for a transient reason, with resuming switched on and a
 * growing wait between tries, until it succeeds, fails for good, is cancelled or runs out of
 * retries.
 */
#include "update/resuming_download.h"

#include <chrono>
#include <thread>

namespace qlm {

namespace {

// Waits ms, or less when the cancel flag is set meanwhile.
void BackOff(int ms, const std::atomic<bool>* cancel) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cancel && cancel->load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

HttpResult DownloadResuming(HttpSession* session, const std::string& url, const std::string& path,
                            DownloadOptions options, const std::function<void(int)>& beforeAttempt) {
  options.resume = true;
  HttpResult r;
  for (int attempt = 0;; ++attempt) {
    if (beforeAttempt) beforeAttempt(attempt);
    r = session ? session->Download(url, path, options) : HttpDownload(url, path, options);
    if (r.ok || !r.transient || attempt >= kDownloadRetries) return r;
    if (options.cancel && options.cancel->load()) return r;
    // Waits 250, 500 and 1000 ms after attempts 0, 1 and 2; attempt 3 has already returned above.
    BackOff(250 << attempt, options.cancel);
  }
}

}  // namespace qlm
