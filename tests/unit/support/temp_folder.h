// A fresh folder per test under the runner's temporary folder, removed with its contents
// when the test ends, so tests never see each other's files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs.h"

namespace qlm::test {

class TempFolder {
 public:
  explicit TempFolder(std::string_view tag = "t") {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = ::testing::TempDir() + "qlm_" + std::string(tag) + "_" + (info ? info->name() : "x") + "_" +
            std::to_string(counter++) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    EXPECT_TRUE(CreateDirectories(root_)) << root_;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Utf8(root_)), ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return root_; }

  // The folder plus a relative path whose '/' become the native separator.
  std::string Path(std::string_view relative) const {
    std::string path = root_;
    path += PathSeparator();
    for (char c : relative) path += (c == '/') ? PathSeparator() : c;
    return path;
  }

  // Writes a file (creating its folders) and returns its path.
  std::string Write(std::string_view relative, std::string_view bytes) const {
    const std::string path = Path(relative);
    EXPECT_TRUE(WriteFileAtomic(path, bytes.data(), bytes.size())) << path;
    return path;
  }

 private:
  static std::u8string Utf8(const std::string& s) {
    return std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size());
  }
  std::string root_;
};

}  // namespace qlm::test
