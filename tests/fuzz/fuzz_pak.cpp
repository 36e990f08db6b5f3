// Arbitrary bytes as an asset pak: parsing never reads out of bounds, a pak is either taken
// whole or discarded whole, and every entry it serves lies inside the pak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/assets.h"
#include "rml/assets_file_interface.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_pak: check failed: %s\n", what);
  std::abort();
}

// No loose file can exist under this root, so every read is served by the pak.
qlm::Assets& Store() {
  static qlm::Assets store("/nonexistent-qlm-fuzz-root");
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::vector<qlm::Assets::Entry> parsed;
  std::string error;
  const bool valid = qlm::Assets::ParseDirectory(bytes, parsed, &error);
  Check(valid == error.empty(), "an error text exactly when the pak is rejected");
  Check(valid || parsed.empty(), "a rejected pak leaves no entries");

  qlm::Assets& store = Store();
  Check(store.LoadFromMemory(bytes) == valid, "LoadFromMemory agrees with ParseDirectory");
  const std::vector<qlm::Assets::Entry>& entries = store.Directory();
  Check(entries.size() == parsed.size(), "same directory both ways");
  Check(valid ? store.PakSize() == size : store.PakSize() == 0, "data kept whole or dropped whole");

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const qlm::Assets::Entry& e = entries[i];
    Check(e.name == parsed[i].name && e.size == parsed[i].size && e.offset == parsed[i].offset,
          "same entry both ways");
    Check(static_cast<std::uint64_t>(e.offset) + e.size <= size, "entry inside the pak");
    Check(qlm::Assets::Normalise(e.name) == e.name || e.name.rfind("./", 0) == 0,
          "names are stored normalised");

    // A request is normalised too, so a stored name that still starts with "./" is served
    // under the name it normalises to, if any; the first entry of that name wins.
    const std::string wanted = qlm::Assets::Normalise(e.name);
    std::size_t first = 0;
    while (first < entries.size() && entries[first].name != wanted) ++first;
    std::string served;
    const bool found = store.ReadFile(e.name, served);
    Check(found == (first < entries.size()), "an entry is found exactly when its name is in the directory");
    Check(store.Exists(e.name) == found, "Exists agrees with ReadFile");
    if (found) {
      Check(served == bytes.substr(entries[first].offset, entries[first].size),
            "served bytes are the entry's");
    }
  }

  // The input as a path: canonical form has no empty, "." or ".." segments and is stable.
  const std::string canonical = qlm::AssetsFileInterface::Canonicalise(bytes);
  Check(qlm::AssetsFileInterface::Canonicalise(canonical) == canonical, "canonical form is stable");
  Check(canonical.find('\\') == std::string::npos, "no backslashes after canonicalising");
  return 0;
}
