#include "platform/resource.h"

#include <cstring>

namespace {

struct EmbeddedResource {
  const char* name;
  const std::uint8_t* data;
  std::size_t size;
};

}  // namespace

// Emitted by the build beside an executable that embeds resources; absent (null) otherwise.
extern "C" const EmbeddedResource qlm_embedded_resource_table __attribute__((weak));

namespace qlm {

bool FindEmbeddedResource(const char* name, const std::uint8_t*& data, std::size_t& size) {
  const EmbeddedResource* table = &qlm_embedded_resource_table;
  if (table == nullptr || name == nullptr) return false;
  for (const EmbeddedResource* r = table; r->name; ++r) {
    if (std::strcmp(r->name, name) == 0) {
      data = r->data;
      size = r->size;
      return true;
    }
  }
  return false;
}

}  // namespace qlm
