#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "platform/fs.h"
#include "platform/text.h"

namespace qlm {

const char kHttpUserAgent[] = "QuilmoraLauncher/1.0";

namespace {

constexpr wchar_t kUserAgentWide[] = L"QuilmoraLauncher/1.0";
constexpr int kTimeoutMs = 30000;
constexpr DWORD kBufferSize = 65536;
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

// The three handles of one request, closed request first on every path.
struct Request {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  std::uint64_t total = 0;  // Content-Length, 0 when absent

  ~Request() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }
};

bool OpenRequest(const UrlParts& parts, Request& r, HttpResult& result) {
  r.session = WinHttpOpen(kUserAgentWide, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!r.session) {
    result.error = "WinHttpOpen failed";
    return false;
  }
  WinHttpSetTimeouts(r.session, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
  r.connection = WinHttpConnect(r.session, Wide(parts.host).c_str(), parts.port, 0);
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
  if (!WinHttpSendRequest(r.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    result.error = "WinHttpSendRequest failed (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  if (!WinHttpReceiveResponse(r.request, nullptr)) {
    result.error = "WinHttpReceiveResponse failed (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (WinHttpQueryHeaders(r.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    result.status = static_cast<std::int32_t>(status);
  wchar_t length[32] = {};  // 64 bytes
  size = sizeof length;
  if (WinHttpQueryHeaders(r.request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length,
                          &size, WINHTTP_NO_HEADER_INDEX)) {
    std::uint64_t value = 0;
    bool digits = false;
    for (std::size_t i = 0; i < size / sizeof(wchar_t) && length[i]; ++i) {
      if (length[i] < L'0' || length[i] > L'9' || value > (~0ull - 9) / 10) {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(length[i] - L'0');
      digits = true;
    }
    r.total = digits ? value : 0;
  }
  return true;
}

}  // namespace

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
  parts.port = c.nPort ? c.nPort : (parts.secure ? 443 : 80);
  parts.path = c.dwUrlPathLength ? Narrow(path, c.dwUrlPathLength) : std::string("/");
  parts.valid = !parts.host.empty();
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
  Request r;
  if (!OpenRequest(parts, r, result)) return result;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(r.request, &available)) {
      result.error = "query data failed";
      break;
    }
    if (available == 0) break;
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

HttpResult HttpDownload(const std::string& url, const std::string& path, const DownloadProgress& progress,
                        const std::atomic<bool>* cancel) {
  HttpResult result;
  const UrlParts parts = SplitUrl(url);
  if (!parts.valid) {
    result.error = "bad url";
    return result;
  }
  Request r;
  if (!OpenRequest(parts, r, result)) return result;
  if (result.status != 200) {
    result.error = "HTTP " + std::to_string(result.status);
    return result;
  }
  const auto cut = path.find_last_of("\\/");
  if (cut != std::string::npos) CreateDirectories(path.substr(0, cut));
  const std::string temp = path + ".part";
  const std::wstring tempWide = Wide(temp);
  HANDLE file =
      CreateFileW(tempWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = "cannot open temp file";
    return result;
  }
  std::vector<char> buffer(kBufferSize, 0);
  std::uint64_t received = 0;
  std::string error;
  for (;;) {
    if (cancel && cancel->load()) {
      error = "cancelled";
      break;
    }
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(r.request, &available)) {
      error = "query data failed";
      break;
    }
    if (available == 0) break;
    if (available > kMaxChunk) available = kMaxChunk;
    if (available > buffer.size()) buffer.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(r.request, buffer.data(), available, &read)) {
      error = "read failed";
      break;
    }
    if (read == 0) break;
    DWORD written = 0;
    if (!WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) {
      error = "write failed";
      break;
    }
    received += read;
    if (progress) progress(received, r.total);
  }
  if (error.empty() && r.total != 0 && received < r.total) error = "read failed";
  CloseHandle(file);
  if (!error.empty()) {
    DeleteFileW(tempWide.c_str());
    result.error = error;
    return result;
  }
  if (!RenameReplacing(temp, path, true)) {
    DeleteFileW(tempWide.c_str());
    result.error = "rename failed";
    return result;
  }
  result.bytes = received;
  result.ok = true;
  return result;
}

}  // namespace qlm
