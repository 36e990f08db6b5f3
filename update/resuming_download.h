// A download that survives a link that breaks off: its ".part" is kept and continued (a Range
// request that holds only while the server's file is unchanged), within the run after a short
// back-off and in the next run. The final check of the file's digest still decides.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/http.h"

namespace qlm {

// Tries after the first: a transfer that keeps breaking off fails after these.
inline constexpr int kDownloadRetries = 3;
// Manifest files above this size are continued rather than fetched again whole.
inline constexpr std::uint64_t kResumeAbove = 1u << 20;

// options.resume is set. beforeAttempt (may be empty) is called before every attempt with
// its number, from 0. session may be null.
HttpResult DownloadResuming(HttpSession* session, const std::string& url, const std::string& path,
                            DownloadOptions options, const std::function<void(int)>& beforeAttempt = {});

}  // namespace qlm
