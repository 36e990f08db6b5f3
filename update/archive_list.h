// The archive list: the patch archives the server publishes as "launcher_updates.premium"
// and the launcher keeps, for those it installed, as "launcher_updated.premium". Lists are
// stored scrambled with the profile's ListScrambleKey; plain JSON lists are read as well.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm::zippatch {

struct ArchiveEntry {
  std::string path;   // relative to the staging folder; never empty in a parsed list
  std::string url;    // empty: listed but never downloaded
  std::uint64_t size = 0;  // only weights the progress
  std::string crc32;  // 8 hex digits, any case; empty: not checked
  // Lower-case hex SHA-256 of the archive; optional in the format, required (and checked)
  // when the update metadata is signed. Readers that do not know it ignore it.
  std::string sha256;
};

using ArchiveList = std::vector<ArchiveEntry>;

// XORs byte i with byte (i mod 8) of the key; the same call unscrambles.
std::string ScrambleList(std::string_view text);

// Accepts the scrambled form or plain JSON, with or without a UTF-8 byte order mark; an
// empty or all-whitespace text is an empty list. False when it is neither form of an array.
bool ParseArchiveList(std::string_view text, ArchiveList& list);

// ParseArchiveList one entry at a time, for lists too long to hold whole as JSON. When the
// scrambled reading fails part-way, restart (may be empty) is called and the entries visited
// so far are void: the plain reading follows from the first entry.
bool ForEachArchiveEntry(std::string_view text, const std::function<void(ArchiveEntry&&)>& visit,
                         const std::function<void()>& restart);

// The scrambled, indented JSON text of the list (members path, url, size, crc32, and sha256
// when set), ending in a line break.
std::string FormatArchiveList(const ArchiveList& list);

// FormatArchiveList's text of a list that grows at its end: appending an entry costs that
// entry's text alone, so recording archive after archive is not quadratic in the list.
class ArchiveListText {
 public:
  ArchiveListText();
  void Append(const ArchiveEntry& entry);
  const std::string& Text() const { return text_; }
  std::size_t Count() const { return count_; }

 private:
  std::string text_;  // always the whole scrambled text
  std::size_t count_ = 0;
};

// The profile's scramble key (8 bytes).
std::string_view ListScrambleKey();

}  // namespace qlm::zippatch
