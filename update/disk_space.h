// Free space for an update run: the check made before a run writes anything, and the text of a
// shortage in the "context: detail" form of the other update errors, with its translation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

inline constexpr const char* kNoSpaceKey = "patch.no_space";

// A size in powers of 1000: "512 bytes", "12 KB", "300 MB", "1.2 GB". A needed size is rounded
// up and a free one down, so that a shortage never reads as enough.
std::string FormatDiskSize(std::uint64_t bytes, bool roundUp);

// "Not enough disk space: " + needed + " needed, " + free + " free".
std::string NotEnoughSpaceText(std::uint64_t needed, std::uint64_t free);

// Empty when the volume of folder has needed bytes free, or when the system cannot tell;
// otherwise the NotEnoughSpaceText.
std::string CheckDiskSpace(const std::string& folder, std::uint64_t needed);

// What a manifest run of bytesTotal download bytes needs: its staged files stay until the run
// ends, and each copy into place is written beside its target before the old file goes.
std::uint64_t ManifestSpaceNeeded(std::uint64_t bytesTotal);

// A NotEnoughSpaceText in a language: its two figures put into pattern at "{needed}" and
// "{free}". text unchanged when it is no such text or pattern has neither placeholder.
std::string LocalizeDiskSpaceText(const std::string& text, std::string_view pattern);

bool IsDiskSpaceText(std::string_view text);

// a + b, or the largest value when that does not fit.
inline std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

}  // namespace qlm
