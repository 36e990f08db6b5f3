/*
 * Shares a block of bytes between processes through a section whose name ends in the process id.
 * The writer creates, maps and keeps it until Close; a reader opens it by the same id, copies what
 * fits and lets go at once, getting 0 when the section cannot be opened.
 */
#include "platform/shm.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace qlm {

std::string InstanceSectionName(std::uint32_t processId) {
  return "Local\\Quilmora_Inst_" + std::to_string(processId);
}

std::size_t ReadInstanceSection(std::uint32_t processId, void* buffer, std::size_t capacity) {
  HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, InstanceSectionName(processId).c_str());
  if (!section) return 0;
  std::size_t copied = 0;
  const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
  if (view) {
    // The view's region size bounds the copy, so a short section is never read past its end.
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(view, &region, sizeof region) == sizeof region) {
      // RegionSize is in whole pages: with 4096-byte pages a 100-byte section gives 4096, so
      // copied can exceed the size the writer asked for.
      copied = std::min<std::size_t>(capacity, region.RegionSize);
      std::memcpy(buffer, view, copied);
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(section);
  return copied;
}

// Nothing to do here, as Windows drops a section once its last handle and view are gone.
void RemoveInstanceSection(std::uint32_t) {}

InstanceSectionWriter::~InstanceSectionWriter() {
  Close();
}

bool InstanceSectionWriter::Create(std::uint32_t processId, std::size_t size) {
  Close();
  if (size == 0) return false;
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(size), InstanceSectionName(processId).c_str());
  if (!section) return false;
  void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size);
  if (!view) {
    CloseHandle(section);
    return false;
  }
  handle_ = reinterpret_cast<std::uintptr_t>(section);
  data_ = static_cast<std::uint8_t*>(view);
  size_ = size;
  processId_ = processId;
  return true;
}

void InstanceSectionWriter::Close() {
  // Create sets data_ and handle_ together, so data_ alone tells whether both need releasing.
  if (!data_) return;
  UnmapViewOfFile(data_);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  data_ = nullptr;
  size_ = 0;
  handle_ = 0;
  processId_ = 0;
}

}  // namespace qlm
