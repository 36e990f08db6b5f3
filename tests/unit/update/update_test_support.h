// Shared by the updating tests: a fresh folder per test, removed afterwards, and small file
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/fs.h"
#include "unit/support/temp_folder.h"

namespace qlm::test {

class TempFolderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }

  static void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(qlm::WriteFileAtomic(path, bytes.data(), bytes.size())) << path;
  }
  static std::string Read(const std::string& path) {
    std::string bytes;
    if (!qlm::ReadWholeFile(path, bytes)) return "<missing>";
    return bytes;
  }

  TempFolder folder_{"upd"};
  const std::string& root_ = folder_.path();
};

}  // namespace qlm::test
