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

namespace qlm::test {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = ::testing::TempDir() + "qlm_upd_" + info->name() + "_" + std::to_string(counter++) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    ASSERT_TRUE(qlm::CreateDirectories(root_));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(root_), ignored);
  }
  std::string Path(const std::string& name) const { return root_ + qlm::PathSeparator() + name; }

  static void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(qlm::WriteFileAtomic(path, bytes.data(), bytes.size())) << path;
  }
  static std::string Read(const std::string& path) {
    std::string bytes;
    if (!qlm::ReadWholeFile(path, bytes)) return "<missing>";
    return bytes;
  }

  std::string root_;
};

}  // namespace qlm::test
