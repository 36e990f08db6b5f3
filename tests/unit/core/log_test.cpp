/*
 * Exercises LogFile through real files: each file test opens a log in its own temporary folder,
 * writes, waits until the bytes are on disk by a flush, a close or the end of the object's scope,
 * and then reads the file back. Checks on content rely on the fixed line layout that the first
 * test pins down.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path, bytes);
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogFileTest, LinesCarryTheUtcTimeAndTheLevelOnOneLine) {
  // The last case is the final millisecond of a leap day, and its line feed and carriage return
  // each become one space, so a message cannot break the one-line rule.
  const struct {
    std::int64_t ms;
    LogLevel level;
    const char* text;
    const char* line;
  } cases[] = {
      {0, LogLevel::Info, "start", "1970-01-01T00:00:00.000Z INFO start\n"},
      {1766318043250, LogLevel::Warning, "kicked", "2025-12-21T11:54:03.250Z WARN kicked\n"},
      {1709251199999, LogLevel::Error, "a\nb\rc", "2024-02-29T23:59:59.999Z ERROR a b c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogFile::FormatLine(c.ms, c.level, c.text), c.line);
}

TEST(LogFileTest, ManyThreadsWriteWholeLinesAndFlushWaitsForAllOfThem) {
  test::TempFolder folder;
  const std::string path = folder.Path("launcher.log");
  LogFile log;
  ASSERT_TRUE(log.Open(path));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 500; ++i) log.Write(LogLevel::Info, "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  log.Flush();
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 2000u);
  // With 2000 lines already counted, a doubled line could hide a lost one; the set shrinks below
  // 2000 in that case.
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    // The prefix is 24 characters of time, a space and "INFO ", 30 in all, so substr(30) stays in
    // range and leaves some text.
    ASSERT_GT(line.size(), 30u) << line;
    seen.insert(line.substr(30));  // after the time stamp and "INFO "
  }
  EXPECT_EQ(seen.size(), 2000u) << "a line was lost, split or doubled";
  log.Close();
  log.Write(LogLevel::Info, "after the close");
  EXPECT_EQ(Lines(path).size(), 2000u);
}

TEST(LogFileTest, TheFileRotatesOnceBeforeItReachesTheLimit) {
  test::TempFolder folder;
  const std::string path = folder.Path("launcher.log");
  constexpr std::uint64_t kLimit = 4000;
  {
    LogFile log;
    ASSERT_TRUE(log.Open(path, kLimit));
    // Lines of 38 to 40 bytes make about 15,900 bytes, nearly four times the limit, so the oldest
    // entries are rotated away.
    for (int i = 0; i < 400; ++i) log.Write(LogLevel::Info, "entry " + std::to_string(i));
    log.Write(LogLevel::Error, std::string(kLimit, 'x'));  // longer than a whole file: dropped
    log.Write(LogLevel::Info, "last");
  }  // closing flushes
  const FileInfo current = GetFileInfo(path), older = GetFileInfo(path + ".1");
  ASSERT_TRUE(current.exists);
  ASSERT_TRUE(older.exists);
  EXPECT_LT(current.size, kLimit);
  EXPECT_LT(older.size, kLimit);
  EXPECT_FALSE(GetFileInfo(path + ".2").exists);
  const std::vector<std::string> lines = Lines(path);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" INFO last"), std::string::npos) << lines.back();
  // The newest lines are kept in order across the two files, and none is cut.
  std::vector<std::string> all = Lines(path + ".1");
  all.insert(all.end(), lines.begin(), lines.end());
  int previous = -1;
  for (const std::string& line : all) {
    if (line.find(" INFO last") != std::string::npos) continue;
    const std::size_t at = line.find(" INFO entry ");
    ASSERT_NE(at, std::string::npos) << line;
    const int number = std::stoi(line.substr(at + 12));
    // The first surviving number is not fixed, so only later ones are compared.
    if (previous >= 0) {
      EXPECT_EQ(number, previous + 1);
    }
    previous = number;
  }
  EXPECT_EQ(previous, 399);

  // A later start finds a full file and rotates it before writing.
  const std::string full(kLimit, 'f');
  ASSERT_TRUE(WriteFileAtomic(path, full.data(), full.size()));
  LogFile again;
  ASSERT_TRUE(again.Open(path, kLimit));
  again.Write(LogLevel::Info, "next start");
  again.Close();
  // The full file has no line break, so an append would also count as one line; comparing the
  // rotated bytes tells them apart.
  EXPECT_EQ(Lines(path).size(), 1u);
  std::string rotated;
  ASSERT_TRUE(ReadWholeFile(path + ".1", rotated));
  EXPECT_EQ(rotated, full);
}

}  // namespace
}  // namespace qlm
