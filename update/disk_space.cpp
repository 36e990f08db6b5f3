/*
 * Compares the free bytes of a volume with what an update needs and words a shortage as one
 * English sentence. That sentence is later recognised by its prefix and taken apart again, so that
 * its two figures can be put into a translated pattern. Composing and parsing share the constants
 * below, so a change of wording reaches both.
 */
#include "update/disk_space.h"

#include <cstdio>

#include "platform/fs.h"

namespace qlm {

namespace {

constexpr std::string_view kPrefix = "Not enough disk space: ";
constexpr std::string_view kNeeded = " needed, ";
constexpr std::string_view kFree = " free";

// Tests the remainder instead of adding unit - 1 first, which could overflow near 2^64: 1001 by
// 1000 gives 2 rounded up, 1 rounded down.
std::uint64_t Divide(std::uint64_t value, std::uint64_t unit, bool roundUp) {
  return value / unit + (roundUp && value % unit != 0 ? 1 : 0);
}

std::string Replace(std::string text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that contains the placeholder cannot
  // loop forever.
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

std::string FormatDiskSize(std::uint64_t bytes, bool roundUp) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  if (bytes < 1000000) return std::to_string(Divide(bytes, 1000, roundUp)) + " KB";
  // Rounding up may reach the next unit (999.5 KB needed reads 1000 KB): still true.
  if (bytes < 1000000000) return std::to_string(Divide(bytes, 1000000, roundUp)) + " MB";
  // Counted in tenths of a GB: 1230000000 bytes give 13 rounded up, "1.3 GB", and 12 rounded down,
  // "1.2 GB".
  const std::uint64_t tenths = Divide(bytes, 100000000, roundUp);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

std::string NotEnoughSpaceText(std::uint64_t needed, std::uint64_t free) {
  return std::string(kPrefix) + FormatDiskSize(needed, true) + std::string(kNeeded) + FormatDiskSize(free, false) +
         std::string(kFree);
}

std::string CheckDiskSpace(const std::string& folder, std::uint64_t needed) {
  std::uint64_t free = 0;
  if (!FreeDiskSpace(folder, free) || free >= needed) return {};
  return NotEnoughSpaceText(needed, free);
}

std::uint64_t ManifestSpaceNeeded(std::uint64_t bytesTotal) { return AddSaturating(bytesTotal, bytesTotal); }

bool IsDiskSpaceText(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

std::string LocalizeDiskSpaceText(const std::string& text, std::string_view pattern) {
  if (!IsDiskSpaceText(text)) return text;
  const std::size_t needed = text.find(kNeeded, kPrefix.size());
  if (needed == std::string::npos || text.size() < kFree.size() ||
      text.compare(text.size() - kFree.size(), kFree.size(), kFree) != 0)
    return text;
  const std::size_t freeAt = needed + kNeeded.size();
  // In a text ending in "needed, free" both markers claim the same space; the length computed
  // below would then wrap around.
  if (freeAt > text.size() - kFree.size()) return text;
  const std::string neededText = text.substr(kPrefix.size(), needed - kPrefix.size());
  const std::string freeText = text.substr(freeAt, text.size() - kFree.size() - freeAt);
  const std::string p(pattern);
  if (p.find("{needed}") == std::string::npos && p.find("{free}") == std::string::npos) return text;
  return Replace(Replace(p, "{needed}", neededText), "{free}", freeText);
}

}  // namespace qlm
