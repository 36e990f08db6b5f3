// What both HTTP backends share for bounded, resumable and rate-capped downloads: where an
// earlier attempt left off and how an answer is judged against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {
struct DownloadOptions;
struct HttpResult;
}

namespace qlm::http_detail {

// An earlier attempt's ".part" and its validator; offset 0 when there is nothing to continue.
struct ResumePoint {
  std::uint64_t offset = 0;
  std::string validator;
};

std::string ValidatorPath(const std::string& partPath);
ResumePoint FindResumePoint(const std::string& partPath);
// Records the validator of a body being written to partPath; an empty one forgets it, so the
// part is never continued.
void SaveValidator(const std::string& partPath, const std::string& validator);
// Removes the part and its validator.
void ForgetPartial(const std::string& partPath);
// A download whose whole body is in partPath: renames it over path (and drops the validator
// of a resumable one). result is ok, with bytes and resumedFrom, or carries "rename failed"
// with the part gone.
void FinishDownload(const std::string& partPath, const std::string& path, const DownloadOptions& options,
                    std::uint64_t bytes, std::uint64_t resumedFrom, HttpResult& result);

// The validator If-Range can use: a strong ETag, else Last-Modified, else empty.
std::string ChooseValidator(std::string_view etag, std::string_view lastModified);

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*", giving 0).
bool ParseContentRange(std::string_view value, std::uint64_t& first, std::uint64_t& total);

// Error of a 206 answer that does not continue the part (another start or validator).
inline constexpr const char kResumeMismatch[] = "resume failed: the partial answer does not continue the file";

}  // namespace qlm::http_detail
