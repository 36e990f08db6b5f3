// Data linked into the running executable (the asset pak).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlm {

// Finds the named resource of the running executable. The bytes stay valid for the
// life of the process. False when the executable carries no such resource.
bool FindEmbeddedResource(const char* name, const std::uint8_t*& data, std::size_t& size);

}  // namespace qlm
