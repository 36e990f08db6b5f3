// "manifest.json" as received: the strict reader accepts or refuses any bytes cleanly, and
// what it accepts is written back in a form it reads to the same manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qlm::Manifest m;
  if (!qlm::ParseManifest(text, m)) {
    if (!m.files.empty() || !m.version.empty()) std::abort();
    return 0;
  }
  qlm::Manifest back;
  if (!qlm::ParseManifest(qlm::FormatManifest(m), back)) std::abort();
  if (back.version != m.version || back.baseUrl != m.baseUrl || back.files.size() != m.files.size()) std::abort();
  for (std::size_t i = 0; i < m.files.size(); ++i)
    if (back.files[i].path != m.files[i].path || back.files[i].size != m.files[i].size ||
        back.files[i].sha256 != m.files[i].sha256)
      std::abort();
  return 0;
}
