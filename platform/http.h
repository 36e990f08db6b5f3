// The launcher's HTTP client: blocking GETs for worker threads. WinHTTP on Windows, libcurl
// elsewhere, with the same time-outs (30 s to resolve, connect, send and receive), the
// system's proxy, TLS with certificate checks, and redirects followed except from https to
// http. Every call owns its own session; calls on different threads share nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
};

// (bytes received so far, expected total from Content-Length or 0 when unknown)
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Fetches the whole body into body (cleared first; it holds what was read even when the
// status is not 200). ok is status == 200.
HttpResult HttpGet(const std::string& url, std::string& body);

// Streams the body into path + ".part", then renames it onto path. On failure the destination
// is untouched and no ".part" file remains. cancel may be null; it is read before every read.
HttpResult HttpDownload(const std::string& url, const std::string& path, const DownloadProgress& progress,
                        const std::atomic<bool>* cancel);

}  // namespace qlm
