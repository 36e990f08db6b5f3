// The launcher's HTTP client: blocking GETs for worker threads. WinHTTP on Windows, libcurl
// elsewhere, with the same time-outs (30 s to resolve, connect, send and receive), the
// system's proxy, TLS with certificate checks, and redirects followed except from https to
// http. A plain call owns its own session; an HttpSession keeps connections open between the
// downloads of a run and may be used by several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qlm {

// "QuilmoraLauncher/1.0": the only identification the launcher sends.
extern const char kHttpUserAgent[];

struct UrlParts {
  bool secure = true;  // the scheme is https
  std::string host;    // at most 255 bytes
  std::uint16_t port = 443;
  std::string path = "/";  // at most 2047 bytes; "/" when the URL has none (a query stays in it)
  bool valid = false;      // splitting succeeded and host is not empty
};

// Splits an absolute http or https URL; valid stays false when there is no scheme, another
// scheme, a component too long, or a bad port.
UrlParts SplitUrl(const std::string& url);

struct HttpResult {
  bool ok = false;
  std::int32_t status = 0;  // 0 when no response was read
  std::uint64_t bytes = 0;  // HttpGet: body length; HttpDownload: bytes written, on success only
  std::string error;        // empty on success
  // HttpDownload with resume: the bytes of an earlier attempt's ".part" that the server let
  // this one continue from (0 when the body came whole).
  std::uint64_t resumedFrom = 0;
  // The failure may pass if tried again: no answer came (connect, send or receive failed or
  // timed out) or its body broke off. Not for answers refused, bounds, cancels or local files.
  bool transient = false;
};

// (bytes received so far, expected total from Content-Length or 0 when unknown)
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Fetches the whole body into body (cleared first; it holds what was read even when the
// status is not 200). ok is status == 200.
HttpResult HttpGet(const std::string& url, std::string& body);

// A bandwidth cap shared by every transfer that holds it: each takes its bytes from one budget
// that fills at the given rate, and waits while the budget is spent.
class RateLimit {
 public:
  explicit RateLimit(std::uint64_t bytesPerSecond) : rate_(bytesPerSecond) {}
  std::uint64_t BytesPerSecond() const { return rate_; }
  // Called by a transfer after n bytes arrived; returns once they fit the rate.
  void Take(std::uint64_t n);

 private:
  const std::uint64_t rate_;
  std::mutex mutex_;
  bool started_ = false;
  double budget_ = 0;  // bytes that may arrive at once; negative while in debt
  std::chrono::steady_clock::time_point last_;
};

// Error text of a body that outgrows the size it was announced with.
std::string LargerThanAnnounced(std::uint64_t announced);

inline constexpr std::uint64_t kNoByteLimit = ~std::uint64_t{0};

struct DownloadOptions {
  DownloadProgress progress;                 // may be empty
  const std::atomic<bool>* cancel = nullptr;  // read before every read of the body
  // The announced size: a body longer than this fails with LargerThanAnnounced(maxBytes)
  // before more than maxBytes reach the disk, also when the server sends no length.
  std::uint64_t maxBytes = kNoByteLimit;
  // Keep the ".part" of a transfer that breaks off (with its validator, ETag or Last-Modified,
  // in path + ".part.validator") and continue it on the next call with a Range request that
  // holds only while the server's validator is unchanged (If-Range); otherwise start over.
  bool resume = false;
  RateLimit* rateLimit = nullptr;  // may be null: no cap
  // Sees every byte of the body as it is written, in order (may be empty). A continued
  // transfer passes only the bytes of this answer.
  std::function<void(const std::uint8_t*, std::size_t)> onData;
  // The final rename is written through to the disk; a file only staged for a later copy
  // that is itself made durable may skip that wait.
  bool durable = true;
};

// Connections (and TLS sessions) kept open for the downloads made through it, by any number of
// threads at once. Closing it closes them.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // As HttpDownload with options, over the session's connections.
  HttpResult Download(const std::string& url, const std::string& path, const DownloadOptions& options);

  struct Impl;  // the backend's

 private:
  std::unique_ptr<Impl> impl_;
};

// Streams the body into path + ".part", then renames it onto path. On failure the destination
// is untouched and no ".part" file remains (unless options.resume keeps one to continue).
// The call opens and closes its own session.
HttpResult HttpDownload(const std::string& url, const std::string& path, const DownloadOptions& options);

// The plain download: progress may be empty, cancel may be null.
inline HttpResult HttpDownload(const std::string& url, const std::string& path, const DownloadProgress& progress,
                               const std::atomic<bool>* cancel) {
  DownloadOptions options;
  options.progress = progress;
  options.cancel = cancel;
  return HttpDownload(url, path, options);
}

}  // namespace qlm
