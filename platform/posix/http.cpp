#include "platform/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/fs.h"
#include "platform/http_resume.h"
#include "platform/http_test_seam.h"

namespace qlm {

const char kHttpUserAgent[] = "QuilmoraLauncher/1.0";

namespace {

constexpr long kTimeoutMs = 30000;
std::atomic<long> gTimeoutMs{kTimeoutMs};
constexpr long kMaxRedirects = 10;  // WinHTTP's default limit
constexpr std::size_t kMaxHostLength = 255;
constexpr std::size_t kMaxPathLength = 2047;
constexpr std::size_t kBufferSize = 65536;
// Bodies fetched whole are small documents; a server that sends more is refused rather than
// allowed to exhaust memory.
constexpr std::size_t kMaxGetBody = 64u << 20;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Easy handles kept between transfers hold their connections open; one is lent to each
// transfer in flight. Name lookups and TLS sessions are shared by all of them (connections
// themselves cannot be shared safely between threads in libcurl).
struct HttpSession::Impl {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  std::mutex poolMutex;
  std::vector<CURL*> idle;

  Impl() {
    GlobalInit();
    share = curl_share_init();
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Impl() {
    for (CURL* c : idle) curl_easy_cleanup(c);
    if (share) curl_share_cleanup(share);
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }

  CURL* Borrow() {
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      if (!idle.empty()) {
        CURL* c = idle.back();
        idle.pop_back();
        curl_easy_reset(c);  // keeps its live connections
        return c;
      }
    }
    return curl_easy_init();
  }
  void Return(CURL* c) {
    std::lock_guard<std::mutex> lock(poolMutex);
    idle.push_back(c);
  }
};

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;

void SetHttpTimeoutForTests(int milliseconds) { gTimeoutMs = milliseconds > 0 ? milliseconds : kTimeoutMs; }

namespace {
std::mutex gCaMutex;
std::string gCaFile;  // under gCaMutex
}  // namespace

void SetHttpCaFileForTests(const std::string& pemFile) {
  std::lock_guard<std::mutex> lock(gCaMutex);
  gCaFile = pemFile;
}

namespace {

std::string RebuildUrl(const UrlParts& parts) {
  return std::string(parts.secure ? "https://" : "http://") + parts.host + ":" + std::to_string(parts.port) +
         parts.path;
}

// What one request has seen so far; filled by the callbacks.
struct Exchange {
  // Per response (a redirect brings a new one).
  std::int32_t status = 0;
  std::uint64_t contentLength = 0;
  std::string location;
  std::string etag;
  std::string lastModified;
  std::string contentRange;
  bool headersDone = false;
  bool followRedirect = false;
  std::string redirectTarget;

  // Request context.
  std::string currentUrl;
  bool currentSecure = true;
  int hops = 0;

  // Sink: either a body in memory or the download's temporary file.
  std::string* body = nullptr;
  bool download = false;
  std::string tempPath;
  int fd = -1;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;  // the whole body's size as announced, 0 when unknown
  const DownloadProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t maxBytes = kNoByteLimit;
  bool resume = false;
  http_detail::ResumePoint from;  // what an earlier attempt left, offset 0 when nothing
  bool appending = false;         // this answer continues from.offset
  RateLimit* rateLimit = nullptr;
  const std::function<void(const std::uint8_t*, std::size_t)>* onData = nullptr;
  curl_slist* headers = nullptr;

  std::string error;  // set by a callback that stopped the transfer
};

bool IsRedirect(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decides at the end of a response's headers whether it is a redirect we follow (the
// platform's rule: not more than ten, and never from https to http).
void DecideRedirect(Exchange& x) {
  x.followRedirect = false;
  if (!IsRedirect(x.status) || x.location.empty() || x.hops >= kMaxRedirects) return;
  CURLU* u = curl_url();
  if (!u) return;
  char* target = nullptr;
  char* scheme = nullptr;
  if (curl_url_set(u, CURLUPART_URL, x.currentUrl.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, x.location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &target, 0) == CURLUE_OK) {
    const std::string s = scheme;
    const bool toSecure = s == "https";
    if ((s == "http" || toSecure) && (toSecure || !x.currentSecure)) {
      x.followRedirect = true;
      x.redirectTarget = target;
    }
  }
  curl_free(target);
  curl_free(scheme);
  curl_url_cleanup(u);
}

// At the end of a final answer's headers: decides whether its body continues the earlier part
// or starts the file over, and opens the file. False stops the transfer with x.error set.
bool StartBody(Exchange& x) {
  if (x.status == 206 && x.from.offset > 0) {
    std::uint64_t first = 0, total = 0;
    if (!http_detail::ParseContentRange(x.contentRange, first, total) || first != x.from.offset ||
        http_detail::ChooseValidator(x.etag, x.lastModified) != x.from.validator) {
      x.error = http_detail::kResumeMismatch;
      return false;
    }
    x.appending = true;
    x.received = first;
    x.expected = total != 0 ? total : first + x.contentLength;
  } else if (x.status == 200) {
    x.appending = false;
    x.received = 0;
    x.expected = x.contentLength;
  } else {
    return true;  // told by its status; nothing reaches the disk
  }
  if (x.expected > x.maxBytes) {
    x.error = LargerThanAnnounced(x.maxBytes);
    return false;
  }
  // The body's file exists from here on, so an empty body still gives an empty file. A
  // descriptor of an earlier answer in the same transfer is never left open.
  if (x.fd >= 0) ::close(x.fd);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (x.appending ? O_APPEND : O_TRUNC);
  x.fd = ::open(x.tempPath.c_str(), flags, 0644);
  if (x.fd < 0 && errno == ENOENT) {  // its folders are made only when missing
    const auto slash = x.tempPath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) CreateDirectories(x.tempPath.substr(0, slash));
    x.fd = ::open(x.tempPath.c_str(), flags, 0644);
  }
  if (x.fd < 0) {
    x.error = "cannot open temp file";
    return false;
  }
  if (x.resume && !x.appending) http_detail::SaveValidator(x.tempPath, http_detail::ChooseValidator(x.etag, x.lastModified));
  return true;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (StartsWithNoCase(std::string(line.substr(0, 5)), "http/")) {
    // A new response starts (after an interim one or a redirect).
    x.status = 0;
    x.contentLength = 0;
    x.location.clear();
    x.etag.clear();
    x.lastModified.clear();
    x.contentRange.clear();
    x.headersDone = false;
    const auto space = line.find(' ');
    std::uint64_t code = 0;
    if (space != std::string_view::npos && ParseDecimal(line.substr(space + 1, 3), code) && code < 1000)
      x.status = static_cast<std::int32_t>(code);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    if (x.status >= 100 && x.status < 200) return n;  // interim response; the real one follows
    x.headersDone = true;
    DecideRedirect(x);
    if (x.download && !x.followRedirect) return StartBody(x) ? n : 0;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string name(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  if (name.size() == 14 && StartsWithNoCase(name, "content-length")) {
    std::uint64_t length = 0;
    x.contentLength = ParseDecimal(value, length) ? length : 0;
  } else if (name.size() == 8 && StartsWithNoCase(name, "location")) {
    x.location.assign(value);
  } else if (name.size() == 4 && StartsWithNoCase(name, "etag")) {
    x.etag.assign(value);
  } else if (name.size() == 13 && StartsWithNoCase(name, "last-modified")) {
    x.lastModified.assign(value);
  } else if (name.size() == 13 && StartsWithNoCase(name, "content-range")) {
    x.contentRange.assign(value);
  }
  return n;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x.followRedirect) return n;  // the body of a redirect we follow is not the answer
  if (!x.download) {
    if (x.body->size() + n > kMaxGetBody) {
      x.error = "response too large";
      return 0;
    }
    x.body->append(data, n);
    return n;
  }
  if (x.fd < 0) return 0;  // nothing of a failed answer reaches the disk
  if (x.cancel && x.cancel->load()) {
    x.error = "cancelled";
    return 0;
  }
  if (n > x.maxBytes - x.received) {
    x.error = LargerThanAnnounced(x.maxBytes);
    return 0;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(x.fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      x.error = "write failed";
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  x.received += n;
  if (x.onData && *x.onData) (*x.onData)(reinterpret_cast<const std::uint8_t*>(data), n);
  if (x.progress && *x.progress) (*x.progress)(x.received, x.expected);
  if (x.rateLimit) x.rateLimit->Take(n);
  return n;
}

int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& x = *static_cast<Exchange*>(user);
  if (x.cancel && x.cancel->load()) {
    x.error = "cancelled";
    return 1;
  }
  return 0;
}

bool IsSendPhaseError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return true;
    default:
      return false;
  }
}

std::string CurlError(const char* what, CURLcode code) {
  return std::string(what) + " (" + std::to_string(static_cast<int>(code)) + ": " + curl_easy_strerror(code) +
         ")";
}

// Runs the request with its redirects; on return x holds the final response's status and
// the error text of a failure, if any.
void Perform(const UrlParts& parts, Exchange& x, HttpSession::Impl* session) {
  GlobalInit();
  CURL* curl = session ? session->Borrow() : curl_easy_init();
  if (!curl) {
    x.error = "curl_easy_init failed";
    return;
  }
  if (session && session->share) curl_easy_setopt(curl, CURLOPT_SHARE, session->share);
  // A proxy's answer to CONNECT is not the server's answer.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (x.headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, x.headers);
  x.currentUrl = RebuildUrl(parts);
  x.currentSecure = parts.secure;
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kHttpUserAgent);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const long timeoutMs = gTimeoutMs.load();
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  // A receive that brings nothing for 30 s fails, like a receive time-out; a slow but moving
  // body is never cut.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeoutMs + 999) / 1000));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  {
    std::lock_guard<std::mutex> lock(gCaMutex);
    if (!gCaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, gCaFile.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, with WinHTTP's rule
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBufferSize));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  if (x.cancel) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  for (;;) {
    x.status = 0;
    x.headersDone = false;
    x.followRedirect = false;
    curl_easy_setopt(curl, CURLOPT_URL, x.currentUrl.c_str());
    const CURLcode code = curl_easy_perform(curl);
    if (!x.error.empty()) break;
    if (code != CURLE_OK) {
      if (!x.headersDone && x.status == 0)
        x.error = CurlError(IsSendPhaseError(code) ? "curl send failed" : "curl receive failed", code);
      else if (!(x.download && x.status != 200 && code == CURLE_WRITE_ERROR))
        x.error = "read failed";  // (a failed answer stopped by us is told by its status)
      break;
    }
    if (!x.followRedirect) break;
    x.currentUrl = x.redirectTarget;
    x.currentSecure = StartsWithNoCase(x.currentUrl, "https:");
    ++x.hops;
  }
  if (session)
    session->Return(curl);
  else
    curl_easy_cleanup(curl);
}

}  // namespace

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  std::size_t at;
  bool secure;
  if (StartsWithNoCase(url, "https://")) {
    secure = true;
    at = 8;
  } else if (StartsWithNoCase(url, "http://")) {
    secure = false;
    at = 7;
  } else {
    return parts;
  }
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", at), url.size());
  std::string authority = url.substr(at, authorityEnd - at);
  std::string path = url.substr(authorityEnd);
  const auto userEnd = authority.rfind('@');
  if (userEnd != std::string::npos) authority.erase(0, userEnd + 1);
  std::string host = authority;
  std::uint16_t port = secure ? 443 : 80;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      std::uint64_t value = 0;
      if (digits.size() > 5 || !ParseDecimal(digits, value) || value == 0 || value > 65535) return parts;
      port = static_cast<std::uint16_t>(value);
    }
  }
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7f) return parts;
  for (unsigned char c : path)
    if (c < ' ' || c == 0x7f) return parts;
  if (host.size() > kMaxHostLength) return parts;
  if (path.empty()) path = "/";
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (path.size() > kMaxPathLength) return parts;
  parts.secure = secure;
  parts.host = host;
  parts.port = port;
  parts.path = path;
  parts.valid = !host.empty();
  return parts;
}

HttpResult HttpGet(const std::string& url, std::string& body) {
  body.clear();
  HttpResult result;
  const UrlParts parts = SplitUrl(url);
  if (!parts.valid) {
    result.error = "bad url";
    return result;
  }
  Exchange x;
  x.body = &body;
  Perform(parts, x, nullptr);
  result.status = x.status;
  result.bytes = body.size();
  result.error = x.error;
  result.transient = x.error == "read failed" || (x.status == 0 && x.error.rfind("curl ", 0) == 0);
  result.ok = result.error.empty() && x.status == 200;
  if (!result.ok && result.error.empty()) result.error = "HTTP " + std::to_string(x.status);
  return result;
}

namespace {

HttpResult Download(const std::string& url, const std::string& path, const DownloadOptions& options,
                    HttpSession::Impl* session) {
  HttpResult result;
  const UrlParts parts = SplitUrl(url);
  if (!parts.valid) {
    result.error = "bad url";
    return result;
  }
  std::string destination = path;
  for (char& c : destination)
    if (c == '\\') c = '/';

  Exchange x;
  x.download = true;
  x.tempPath = destination + ".part";
  x.progress = &options.progress;
  x.cancel = options.cancel;
  x.maxBytes = options.maxBytes;
  x.resume = options.resume;
  x.rateLimit = options.rateLimit;
  x.onData = &options.onData;
  if (options.resume) x.from = http_detail::FindResumePoint(x.tempPath);
  if (x.from.offset > 0) {
    x.headers = curl_slist_append(x.headers, ("Range: bytes=" + std::to_string(x.from.offset) + "-").c_str());
    x.headers = curl_slist_append(x.headers, ("If-Range: " + x.from.validator).c_str());
  }
  Perform(parts, x, session);
  curl_slist_free_all(x.headers);
  result.status = x.status;
  const bool opened = x.fd >= 0;
  if (opened && ::close(x.fd) != 0 && x.error.empty()) x.error = "write failed";
  if (x.error.empty() && x.status != 200 && !(x.appending && x.status == 206))
    x.error = "HTTP " + std::to_string(x.status);
  if (x.error.empty() && !opened) x.error = "cannot open temp file";
  if (!x.error.empty()) {
    // A part the server has no range for (416) is dropped, and fetched whole on the next try.
    result.transient = x.error == "read failed" || x.error == http_detail::kResumeMismatch ||
                       (x.status == 0 && x.error.rfind("curl ", 0) == 0) || (x.from.offset > 0 && x.status == 416);
    // A body that broke off is kept to be continued; a failure before any answer leaves an
    // earlier part as it was; anything else starts over next time.
    const bool keep = options.resume && (x.error == "read failed" || (!opened && x.status == 0));
    if (!keep && (opened || x.from.offset > 0 || x.status != 0)) http_detail::ForgetPartial(x.tempPath);
    result.error = x.error;
    return result;
  }
  http_detail::FinishDownload(x.tempPath, destination, options, x.received, x.appending ? x.from.offset : 0,
                              result);
  return result;
}

}  // namespace

HttpResult HttpSession::Download(const std::string& url, const std::string& path, const DownloadOptions& options) {
  return qlm::Download(url, path, options, impl_.get());
}

HttpResult HttpDownload(const std::string& url, const std::string& path, const DownloadOptions& options) {
  return Download(url, path, options, nullptr);
}

}  // namespace qlm
