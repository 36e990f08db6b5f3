// The named shared-memory record a game client publishes about itself, one per process id:
// "Local\Quilmora_Inst_<id>" on Windows, the POSIX object "/Quilmora_Inst_<id>" on Linux.
// The launcher only reads it; the development client writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlm {

// The name of a process's record as this target spells it.
std::string InstanceSectionName(std::uint32_t processId);

// Copies up to capacity bytes of the process's record into buffer, never more than the
// section holds; returns the number copied, 0 when there is no such section, its writer has
// ended, or it cannot be read.
std::size_t ReadInstanceSection(std::uint32_t processId, void* buffer, std::size_t capacity);

// Drops the name of an ended process's record. POSIX names outlive their creator, so a client
// that was killed would otherwise leave its record for the next process with that id; on
// Windows the section is gone with its last handle and this does nothing.
void RemoveInstanceSection(std::uint32_t processId);

// The writing side, for a client: creates the section of the given size for this process,
// zeroed, and maps it for writing. It is readable only while this writer is open or its
// process lives.
class InstanceSectionWriter {
 public:
  InstanceSectionWriter() = default;
  ~InstanceSectionWriter();
  InstanceSectionWriter(const InstanceSectionWriter&) = delete;
  InstanceSectionWriter& operator=(const InstanceSectionWriter&) = delete;

  bool Create(std::uint32_t processId, std::size_t size);
  std::uint8_t* Data() { return data_; }
  std::size_t Size() const { return size_; }
  // Unmaps and, on Linux, removes the name.
  void Close();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uintptr_t handle_ = 0;
  std::uint32_t processId_ = 0;
};

}  // namespace qlm
