/*
 * Paces transfers against a shared byte budget and keeps the on-disk state that lets a broken
 * download continue. A partial body and its validator lie side by side as two files, and a part
 * counts as resumable only while both are usable. The validator picked from an answer's headers is
 * saved beside the part, read back on the next attempt, and removed once the part is renamed into
 * place or given up.
 */
#include <algorithm>
#include <charconv>
#include <thread>

#include "platform/fs.h"
#include "platform/http.h"
#include "platform/http_resume.h"

namespace qlm {

// The budget may go negative, and each caller sleeps off the debt it sees. At 1000000 bytes per
// second, a first call with 100000 sleeps 0.1 s; a second thread arriving at once with 100000
// finds the debt at 200000 and sleeps 0.2 s.
void RateLimit::Take(std::uint64_t n) {
  if (rate_ == 0 || n == 0) return;
  double wait = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      last_ = now;
    }
    const double rate = static_cast<double>(rate_);
    budget_ += std::chrono::duration<double>(now - last_).count() * rate;
    last_ = now;
    // An idle cap saves up no more than a twentieth of a second, so a pause is not followed by
    // a burst above the rate.
    budget_ = std::min(budget_, std::max(rate / 20.0, 65536.0));
    budget_ -= static_cast<double>(n);
    if (budget_ < 0) wait = -budget_ / rate;
  }
  // Sleeping after the lock is released lets other transfers book their bytes meanwhile.
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

std::string LargerThanAnnounced(std::uint64_t announced) {
  return "larger than announced (" + std::to_string(announced) + " bytes)";
}

namespace http_detail {

std::string ValidatorPath(const std::string& partPath) { return partPath + ".validator"; }

ResumePoint FindResumePoint(const std::string& partPath) {
  ResumePoint point;
  const FileInfo info = GetFileInfo(partPath);
  std::string validator;
  if (!info.exists || info.isDirectory || info.size == 0) return point;
  if (!ReadWholeFile(ValidatorPath(partPath), validator) || validator.empty() || validator.size() > 512) return point;
  // The validator goes back out in a request header, which a line break would cut short.
  if (validator.find_first_of("\r\n") != std::string::npos) return point;
  // The part's size is the offset of the first missing byte: 4096 bytes on disk continue at 4096.
  point.offset = info.size;
  point.validator = validator;
  return point;
}

void SaveValidator(const std::string& partPath, const std::string& validator) {
  if (validator.empty()) {
    RemoveFile(ValidatorPath(partPath));
    return;
  }
  WriteFileAtomic(ValidatorPath(partPath), validator.data(), validator.size());
}

void ForgetPartial(const std::string& partPath) {
  RemoveFile(partPath);
  RemoveFile(ValidatorPath(partPath));
}

void FinishDownload(const std::string& partPath, const std::string& path, const DownloadOptions& options,
                    std::uint64_t bytes, std::uint64_t resumedFrom, HttpResult& result) {
  if (!RenameReplacing(partPath, path, options.durable)) {
    ForgetPartial(partPath);
    result.error = "rename failed";
    return;
  }
  if (options.resume) RemoveFile(ValidatorPath(partPath));
  result.ok = true;
  result.bytes = bytes;
  result.resumedFrom = resumedFrom;
}

std::string ChooseValidator(std::string_view etag, std::string_view lastModified) {
  // A weak ETag does not promise equal bytes, so a range cannot rely on it.
  if (!etag.empty() && etag.substr(0, 2) != "W/") return std::string(etag);
  // When this is empty too, SaveValidator drops the stored validator and FindResumePoint later
  // reports offset 0.
  return std::string(lastModified);
}

bool ParseContentRange(std::string_view value, std::uint64_t& first, std::uint64_t& total) {
  if (value.substr(0, 6) != "bytes ") return false;
  value.remove_prefix(6);
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  const std::string_view a = value.substr(0, dash);
  const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), first);
  if (ec != std::errc() || end != a.data() + a.size()) return false;
  const std::string_view t = value.substr(slash + 1);
  total = 0;
  if (t == "*") return true;
  const auto [tend, tec] = std::from_chars(t.data(), t.data() + t.size(), total);
  return tec == std::errc() && tend == t.data() + t.size();
}

}  // namespace http_detail
}  // namespace qlm
