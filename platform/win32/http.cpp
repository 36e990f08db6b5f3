/*
 * Fetches over HTTP and HTTPS with WinHTTP, either whole into memory (HttpGet) or into a file that
 * can be resumed (Download). Both split the URL, then OpenRequest sends the request and leaves
 * status, length and handles in a Request that releases them at scope end, while a Deadline closes
 * a request that stalls. Downloads fill a ".part" file beside the target, and FinishDownload takes
 * over once ReadBody reports a complete body. An HttpSession shares one WinHTTP session and its
 * connections between downloads; without it each call opens its own.
 */
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fs.h"
#include "platform/http_resume.h"
#include "platform/http_test_seam.h"
#include "platform/text.h"

namespace qlm {

const char kHttpUserAgent[] = "QuilmoraLauncher/1.0";

namespace {

// The same text as kHttpUserAgent in wide form; change both together.
constexpr wchar_t kUserAgentWide[] = L"QuilmoraLauncher/1.0";
constexpr int kTimeoutMs = 30000;
// Shared by the whole process and read anew for each session and request.
std::atomic<int> gTimeoutMs{kTimeoutMs};
constexpr DWORD kBufferSize = 65536;
constexpr DWORD kDeadlineGraceMs = 1000;
// Bodies fetched whole are small documents; a server that sends more is refused rather than
// allowed to exhaust memory.
constexpr std::size_t kMaxGetBody = 64u << 20;
// WinHTTP never reports more than it has buffered; this only bounds a misbehaving report.
constexpr DWORD kMaxChunk = 16u << 20;

std::wstring Wide(const std::string& text) {
  const std::u16string w = Utf8ToUtf16(text);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

HINTERNET OpenSession() {
  const HINTERNET session = WinHttpOpen(kUserAgentWide, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
  const int t = gTimeoutMs.load();
  // Connections and requests opened from this session inherit these values.
  if (session) WinHttpSetTimeouts(session, t, t, t, t);
  return session;
}

// Closes a request's handle when a wait on it outlasts its time-out. WinHTTP's own receive
// time-out is not honoured everywhere while the headers are awaited, and a closed handle ends
// any call blocked on it.
class Deadline {
 public:
  explicit Deadline(HINTERNET request) : request_(request) {}
  ~Deadline() { Disarm(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // (Re)starts the clock: the handle is closed unless Arm or Disarm comes within ms.
  void Arm(DWORD ms) {
    // Once fired, the request handle is closed and there is nothing left to guard.
    if (fired_.load()) return;
    if (timer_) {
      ChangeTimerQueueTimer(nullptr, timer_, ms, 0);
    } else if (!CreateTimerQueueTimer(&timer_, nullptr, &Deadline::Fire, this, ms, 0, WT_EXECUTEONLYONCE)) {
      // Without a timer the request still runs, guarded only by WinHTTP's own time-outs.
      timer_ = nullptr;
    }
  }
  // Waits for a callback under way, so the handle is closed at most once.
  void Disarm() {
    // INVALID_HANDLE_VALUE makes the deletion wait for a running callback, so this must not be
    // called from the callback itself. Afterwards Fire can no longer touch this object.
    if (timer_) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    timer_ = nullptr;
  }
  bool Fired() const { return fired_.load(); }

 private:
  static void CALLBACK Fire(PVOID self, BOOLEAN) {
    auto* d = static_cast<Deadline*>(self);
    // The flag is set before the handle is closed, so a call woken by the closing already finds
    // Fired() true and its error is reported as a time-out.
    if (!d->fired_.exchange(true)) WinHttpCloseHandle(d->request_);
  }
  HINTERNET request_;
  HANDLE timer_ = nullptr;
  std::atomic<bool> fired_{false};
};

// The handles of one request, closed request first on every path. With a session, the
// session and connection handles are the session's and stay open.
struct Request {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool ownsConnection = true;
  std::unique_ptr<Deadline> deadline;
  std::uint64_t total = 0;  // Content-Length, 0 when absent

  // The platform's code for a wait that outlasted its time-out, when the deadline ended it.
  DWORD Error() const { return deadline && deadline->Fired() ? ERROR_WINHTTP_TIMEOUT : GetLastError(); }
  // A little after the platform's own time-out, which reports itself when it works.
  void Rearm() {
    if (deadline) deadline->Arm(static_cast<DWORD>(gTimeoutMs.load()) + kDeadlineGraceMs);
  }

  ~Request() {
    // Disarm has to come before Fired: a callback just under way is waited for and then counted.
    // In the other order it could close the handle after the check, and the next line would close
    // it again.
    const bool closed = deadline && (deadline->Disarm(), deadline->Fired());
    if (request && !closed) WinHttpCloseHandle(request);
    if (ownsConnection) {
      if (connection) WinHttpCloseHandle(connection);
      if (session) WinHttpCloseHandle(session);
    }
  }
};

// Holds up to 511 characters; a longer or absent header gives an empty string. The size comes back
// in bytes, without the terminator.
std::wstring QueryText(HINTERNET request, DWORD what) {
  wchar_t text[512] = {};
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text, &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  return std::wstring(text, size / sizeof(wchar_t));
}

std::string HeaderUtf8(HINTERNET request, DWORD what) {
  const std::wstring text = QueryText(request, what);
  return Narrow(text.c_str(), text.size());
}

bool ParseLength(const std::wstring& text, std::uint64_t& value) {
  value = 0;
  if (text.empty()) return false;
  for (wchar_t c : text) {
    // The bound is 1844674407370955160: ten times that plus 9 still fits in 64 bits. Signs, spaces
    // and other non-digits are refused, not skipped.
    if (c < L'0' || c > L'9' || value > (~0ull - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return true;
}

}  // namespace

struct HttpSession::Impl {
  HINTERNET session = nullptr;
  std::mutex mutex;
  std::map<std::wstring, HINTERNET> connections;  // by "host:port"

  Impl() : session(OpenSession()) {}
  ~Impl() {
    // Connections are closed before the session they were opened from. Requests using them must
    // have ended by then.
    for (auto& c : connections) WinHttpCloseHandle(c.second);
    if (session) WinHttpCloseHandle(session);
  }
  HINTERNET Connect(const UrlParts& parts) {
    // Downloads on several threads may share the session. WinHttpConnect does no network work, so
    // the lock is held only briefly.
    std::lock_guard<std::mutex> lock(mutex);
    const std::wstring host = Wide(parts.host);
    // The port is part of the key, so ports 80 and 443 of one host get separate handles. Whether
    // TLS is used is decided for each request.
    const std::wstring key = host + L":" + std::to_wstring(parts.port);
    auto it = connections.find(key);
    if (it != connections.end()) return it->second;
    const HINTERNET c = session ? WinHttpConnect(session, host.c_str(), parts.port, 0) : nullptr;
    if (c) connections.emplace(key, c);
    return c;
  }
};

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;

// Zero or a negative value restores the default.
void SetHttpTimeoutForTests(int milliseconds) { gTimeoutMs = milliseconds > 0 ? milliseconds : kTimeoutMs; }
void SetHttpCaFileForTests(const std::string&) {}  // WinHTTP trusts the system's store only

namespace {

// True means that the headers arrived, whatever the status; callers judge the status themselves.
// Only failures to send or to get an answer are marked transient here.
bool OpenRequest(const UrlParts& parts, Request& r, HttpResult& result, HttpSession::Impl* shared,
                 const std::wstring& headers = std::wstring()) {
  if (shared) {
    // Set before anything can fail, so that Request's destructor leaves the shared handles open on
    // every return.
    r.ownsConnection = false;
    r.session = shared->session;
    if (!r.session) {
      result.error = "WinHttpOpen failed";
      return false;
    }
    r.connection = shared->Connect(parts);
  } else {
    r.session = OpenSession();
    if (!r.session) {
      result.error = "WinHttpOpen failed";
      return false;
    }
    r.connection = WinHttpConnect(r.session, Wide(parts.host).c_str(), parts.port, 0);
  }
  if (!r.connection) {
    result.error = "WinHttpConnect failed";
    return false;
  }
  r.request = WinHttpOpenRequest(r.connection, L"GET", Wide(parts.path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!r.request) {
    result.error = "WinHttpOpenRequest failed";
    return false;
  }
  const int t = gTimeoutMs.load();
  // A shared session keeps the time-outs it was opened with, so a changed value is applied to the
  // request itself.
  if (t != kTimeoutMs) WinHttpSetTimeouts(r.request, t, t, t, t);
  // The wait for the headers has a time-out of its own, apart from the receive time-out.
  DWORD headersTimeout = static_cast<DWORD>(t);
  WinHttpSetOption(r.request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersTimeout, sizeof headersTimeout);
  // With the default of 30000 ms, sending gets 91000 ms in all, and each wait after it 31000 ms.
  r.deadline = std::make_unique<Deadline>(r.request);
  // Resolving, connecting and sending each have their time-out; then the answer has its own.
  r.deadline->Arm(static_cast<DWORD>(3 * t) + kDeadlineGraceMs);
  if (!WinHttpSendRequest(r.request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    result.error = "WinHttpSendRequest failed (" + std::to_string(r.Error()) + ")";
    result.transient = true;
    return false;
  }
  r.Rearm();
  if (!WinHttpReceiveResponse(r.request, nullptr)) {
    result.error = "WinHttpReceiveResponse failed (" + std::to_string(r.Error()) + ")";
    result.transient = true;
    return false;
  }
  r.Rearm();
  DWORD status = 0;
  DWORD size = sizeof status;
  if (WinHttpQueryHeaders(r.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    result.status = static_cast<std::int32_t>(status);
  std::uint64_t length = 0;
  // Zero stands for an unknown length, as with chunked bodies; the completeness checks then do not
  // apply.
  r.total = ParseLength(QueryText(r.request, WINHTTP_QUERY_CONTENT_LENGTH), length) ? length : 0;
  return true;
}


}  // namespace

// The host may have up to 255 characters and the path 2047; a longer one makes the split fail.
UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  const std::wstring wide = Wide(url);
  wchar_t host[256];
  wchar_t path[2048];
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = 256;
  c.lpszUrlPath = path;
  c.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c)) return parts;
  parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
  parts.host = Narrow(host, c.dwHostNameLength);
  // Falls back to the scheme's port: 443 for https, otherwise 80.
  parts.port = c.nPort ? c.nPort : (parts.secure ? 443 : 80);
  parts.path = c.dwUrlPathLength ? Narrow(path, c.dwUrlPathLength) : std::string("/");
  parts.valid = !parts.host.empty();
  return parts;
}

// Succeeds only with status 200 and a body that is not cut short. On failure body may still hold
// an error page or a partial answer, so check ok first.
HttpResult HttpGet(const std::string& url, std::string& body) {
  body.clear();
  HttpResult result;
  const UrlParts parts = SplitUrl(url);
  if (!parts.valid) {
    result.error = "bad url";
    return result;
  }
  Request r;
  if (!OpenRequest(parts, r, result, nullptr)) return result;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(r.request, &available)) {
      result.error = "query data failed";
      break;
    }
    r.Rearm();
    if (available == 0) break;
    // Written as a subtraction so that it cannot overflow; body never grows past the limit. With
    // 60 MiB held, 5 MiB more is refused because only 4 MiB are left.
    if (available > kMaxGetBody - body.size()) {
      result.error = "response too large";
      break;
    }
    const std::size_t old = body.size();
    body.resize(old + available);
    DWORD read = 0;
    if (!WinHttpReadData(r.request, body.data() + old, available, &read)) {
      body.resize(old);
      result.error = "read failed";
      break;
    }
    // The read may return less than was announced; the unused tail is cut off again.
    body.resize(old + read);
    if (read == 0) break;
  }
  // A body that ends before its announced length was cut off, not complete.
  if (result.error.empty() && r.total != 0 && body.size() < r.total) result.error = "read failed";
  result.bytes = body.size();
  result.ok = result.error.empty() && result.status == 200;
  if (!result.ok && result.error.empty()) result.error = "HTTP " + std::to_string(result.status);
  return result;
}

namespace {

// Moves the body to the file; returns the error text, empty when the body is complete.
std::string ReadBody(Request& r, HANDLE file, std::uint64_t& received, std::uint64_t expected,
                     const DownloadOptions& options) {
  std::vector<char> buffer(kBufferSize, 0);
  for (;;) {
    // Looked at once per chunk, so a cancel during a blocked wait takes effect only when that wait
    // ends.
    if (options.cancel && options.cancel->load()) return "cancelled";
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(r.request, &available)) return "query data failed";
    r.Rearm();
    if (available == 0) break;
    if (available > kMaxChunk) available = kMaxChunk;
    if (available > buffer.size()) buffer.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(r.request, buffer.data(), available, &read)) return "read failed";
    r.Rearm();
    if (read == 0) break;
    // Checked before writing, so an oversized chunk never reaches the file. This is the check that
    // catches a server that announced no length.
    if (read > options.maxBytes - received) return LargerThanAnnounced(options.maxBytes);
    DWORD written = 0;
    if (!WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) return "write failed";
    // For a resumed download received starts at the old offset, so progress covers the whole file,
    // while onData sees only the bytes fetched now.
    received += read;
    if (options.onData) options.onData(reinterpret_cast<const std::uint8_t*>(buffer.data()), read);
    if (options.progress) options.progress(received, expected);
    if (options.rateLimit) options.rateLimit->Take(read);
  }
  // The connection can end early without an error from WinHTTP; only the count shows it.
  if (expected != 0 && received < expected) return "read failed";
  return {};
}

HttpResult Download(const std::string& url, const std::string& path, const DownloadOptions& options,
                    HttpSession::Impl* shared) {
  HttpResult result;
  const UrlParts parts = SplitUrl(url);
  if (!parts.valid) {
    result.error = "bad url";
    return result;
  }
  const std::string temp = path + ".part";
  const http_detail::ResumePoint from =
      options.resume ? http_detail::FindResumePoint(temp) : http_detail::ResumePoint{};
  std::wstring headers;
  // With 1000 bytes on disk this asks for "bytes=1000-". If-Range makes the server send the whole
  // file with 200 when the validator no longer matches, instead of a tail from another version.
  if (from.offset > 0)
    headers = L"Range: bytes=" + std::to_wstring(from.offset) + L"-\r\nIf-Range: " + Wide(from.validator);
  Request r;
  if (!OpenRequest(parts, r, result, shared, headers)) return result;
  const std::string validator =
      http_detail::ChooseValidator(HeaderUtf8(r.request, WINHTTP_QUERY_ETAG), HeaderUtf8(r.request, WINHTTP_QUERY_LAST_MODIFIED));
  bool appending = false;
  std::uint64_t received = 0;
  std::uint64_t expected = r.total;
  // A 206 that was not asked for falls through to the error branch below.
  if (result.status == 206 && from.offset > 0) {
    std::uint64_t first = 0, total = 0;
    // A tail that starts elsewhere or belongs to another version would corrupt the file. The part
    // is dropped and the result marked transient, so another try can start from nothing.
    if (!http_detail::ParseContentRange(HeaderUtf8(r.request, WINHTTP_QUERY_CONTENT_RANGE), first, total) ||
        first != from.offset ||
        validator != from.validator) {
      http_detail::ForgetPartial(temp);
      result.error = http_detail::kResumeMismatch;
      result.transient = true;
      return result;
    }
    appending = true;
    received = first;
    // The Content-Length of a 206 counts only the rest: from 1000 with 500 to come, 1500 are
    // expected.
    expected = total != 0 ? total : first + r.total;
  } else if (result.status != 200) {
    if (from.offset > 0 || options.resume) http_detail::ForgetPartial(temp);
    // A part the server has no range for (416) is dropped, and fetched whole on the next try.
    result.transient = from.offset > 0 && result.status == 416;
    result.error = "HTTP " + std::to_string(result.status);
    return result;
  }
  // An announced size over the limit is refused before the file is opened.
  if (expected > options.maxBytes) {
    http_detail::ForgetPartial(temp);
    result.error = LargerThanAnnounced(options.maxBytes);
    return result;
  }
  const auto cut = path.find_last_of("\\/");
  if (cut != std::string::npos) CreateDirectories(path.substr(0, cut));
  const std::wstring tempWide = Wide(temp);
  // Opening the existing file keeps its bytes for the tail. CREATE_ALWAYS empties it, which also
  // covers a server that answered a range request with the whole file.
  HANDLE file = CreateFileW(tempWide.c_str(), GENERIC_WRITE, 0, nullptr, appending ? OPEN_EXISTING : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = "cannot open temp file";
    return result;
  }
  if (appending) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(from.offset);
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  } else if (options.resume) {
    // Saved before the body, so that a transfer broken off midway leaves a part that can be
    // matched later.
    http_detail::SaveValidator(temp, validator);
  }
  const std::string error = ReadBody(r, file, received, expected, options);
  // The file was opened without sharing, so it must be closed before it can be renamed or deleted.
  CloseHandle(file);
  if (!error.empty()) {
    // Only a broken transfer keeps its part. Cancelling, a failed write or too much data drops it.
    // These texts must stay the same as those ReadBody returns.
    const bool keep = options.resume && (error == "read failed" || error == "query data failed");
    if (!keep) http_detail::ForgetPartial(temp);
    result.error = error;
    result.transient = error == "read failed" || error == "query data failed";
    return result;
  }
  http_detail::FinishDownload(temp, path, options, received, appending ? from.offset : 0, result);
  return result;
}

}  // namespace

HttpResult HttpSession::Download(const std::string& url, const std::string& path, const DownloadOptions& options) {
  // Qualified, because the plain name would find this member function instead.
  return qlm::Download(url, path, options, impl_.get());
}

HttpResult HttpDownload(const std::string& url, const std::string& path, const DownloadOptions& options) {
  return Download(url, path, options, nullptr);
}

}  // namespace qlm
