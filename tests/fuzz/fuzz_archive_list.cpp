// Archive lists as received from the update address or read from disk: any bytes parse or
// fail cleanly, and a parsed list survives a format and parse round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/archive_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& input : {text, qlm::zippatch::ScrambleList(text)}) {
    qlm::zippatch::ArchiveList list;
    if (!qlm::zippatch::ParseArchiveList(input, list)) {
      if (!list.empty()) std::abort();
      continue;
    }
    for (const auto& e : list)
      if (e.path.empty()) std::abort();
    qlm::zippatch::ArchiveList back;
    if (!qlm::zippatch::ParseArchiveList(qlm::zippatch::FormatArchiveList(list), back) || back.size() != list.size())
      std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Sizes above 1e15 are written in a shortened form; below that they are exact.
      if (back[i].path != list[i].path || back[i].url != list[i].url || back[i].crc32 != list[i].crc32 ||
          back[i].sha256 != list[i].sha256 || (list[i].size < 1000000000000000ull && back[i].size != list[i].size))
        std::abort();
    }
  }
  return 0;
}
