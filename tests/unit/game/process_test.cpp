/*
 * Starts real child processes, mainly the development client, to check how they are launched,
 * waited on, killed and grouped, and how the shared-memory section named by a process id behaves.
 * StartProcess fills a ChildProcess, the test waits on it, and its exit code can be read after it
 * has ended but not before. A DevClientOptions object sets the client's options and must exist
 * before the start. Tests that kill a client also remove its section name.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shm.h"
#include "unit/game/game_test_support.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

using test::DevClientOptions;
using test::DevClientPath;

// Waits up to 60 seconds; an empty folder stands for the launcher's own directory. The checks are
// EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a value. If
// ExitCode leaves its output alone, 0xDEAD comes back, which no caller expects.
std::uint32_t RunToEnd(const std::string& program, const std::string& argument,
                       const std::string& folder = {}) {
  ChildProcess process;
  std::uint32_t error = 0;
  EXPECT_TRUE(
      StartProcess(program, argument, folder.empty() ? LauncherDirectory() : folder, nullptr, process, error))
      << program << " error " << error;
  EXPECT_TRUE(process.Wait(60000));
  std::uint32_t code = 0xDEAD;
  EXPECT_TRUE(process.ExitCode(code));
  return code;
}

TEST(ProcessStart, ExitCodesComeBackWithinTheTargetsBits) {
  struct Row {
    const char* options;
    const char* argument;
    // The full code before masking: where eight bits survive, 19535 (0x4C4F) comes back as 79
    // (0x4F), while 77 fits and is unchanged.
    std::uint32_t code;
  };
  const Row rows[] = {
      {"--exit-after-ms 0", "Updater", 0},
      {"--exit-after-ms 0 --exit-code 77", "Updater", 77},
      {"", "NotUpdater", 19535},
      {"", "", 19535},
      {"--help", "", 0},                   // the development client's own usage
      {"--no-such-option", "Updater", 2},  // and its refusal of a wrong option
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    DevClientOptions options(row.options);
    EXPECT_EQ(RunToEnd(DevClientPath(), row.argument), row.code & ExitCodeMask());
  }
}

TEST(ProcessStart, MissingProgramFailsWithFileNotFound) {
  test::TempFolder folder;
  ChildProcess process;
  std::uint32_t error = 0;
  EXPECT_FALSE(
      StartProcess(folder.Path("absent-program"), "Updater", folder.path(), nullptr, process, error));
  EXPECT_EQ(error, 2u);  // ENOENT and ERROR_FILE_NOT_FOUND alike
  EXPECT_FALSE(process.Valid());
}

TEST(ProcessStart, MissingWorkingFolderFails) {
  test::TempFolder folder;
  ChildProcess process;
  std::uint32_t error = 0;
  EXPECT_FALSE(
      StartProcess(DevClientPath(), "Updater", folder.Path("no/such/folder"), nullptr, process, error));
  EXPECT_NE(error, 0u);
}

TEST(ProcessControl, TerminateReportsTheGivenCodeAndEndsTheProcess) {
  // Code 0 matters as much as 5: a killed process must report what Terminate was given, even when
  // that looks like a normal exit.
  for (const std::uint32_t code : {0u, 5u}) {
    ChildProcess process;
    std::uint32_t error = 0;
    ASSERT_TRUE(StartProcess(DevClientPath(), "Updater", LauncherDirectory(), nullptr, process, error));
    const std::uint32_t id = process.Id();
    EXPECT_FALSE(process.HasExited());
    EXPECT_TRUE(ProcessIsRunning(id));
    std::uint32_t ignored = 0;
    EXPECT_FALSE(process.ExitCode(ignored));
    EXPECT_TRUE(process.Terminate(code));
    ASSERT_TRUE(process.Wait(30000));
    // Differs from both codes tried, so an output left unwritten cannot pass.
    std::uint32_t got = 1234;
    ASSERT_TRUE(process.ExitCode(got));
    EXPECT_EQ(got, code);
    EXPECT_FALSE(ProcessIsRunning(id));
    EXPECT_FALSE(process.Terminate(code));  // already ended
    RemoveInstanceSection(id);              // a killed client leaves its record name behind
  }
}

TEST(ProcessJobClose, EndsEveryMember) {
  ProcessJob job;
  ASSERT_TRUE(job.Create());
  std::vector<ChildProcess> members(2);
  for (auto& member : members) {
    std::uint32_t error = 0;
    ASSERT_TRUE(StartProcess(DevClientPath(), "Updater", LauncherDirectory(), &job, member, error));
  }
  job.Close();
  for (auto& member : members) {
    EXPECT_TRUE(member.Wait(30000));
    EXPECT_FALSE(ProcessIsRunning(member.Id()));
    RemoveInstanceSection(member.Id());
  }
}

// Id 0 needs care: on Windows it is the idle process, and POSIX kill takes it as the caller's own
// group, yet the answer must be no.
TEST(ProcessIsRunningCheck, UnknownIdsAreNotRunning) {
  EXPECT_FALSE(ProcessIsRunning(0));
  EXPECT_TRUE(ProcessIsRunning(CurrentProcessId()));
}

#ifndef _WIN32
// A Windows program goes through the configured runner; here the runner is the development
// client itself, which shows it was used by its exit code.
TEST(ProcessWindowsRunner, ExeNamesAndMzHeadersGoThroughTheRunner) {
  test::TempFolder folder;
  // Its content has no MZ header, so the name decides, and the upper-case extension must count
  // too.
  const std::string byName = folder.Write("Main.EXE", "not a program");
  // Here the header decides, as the name has no extension. The length 4 is given because the
  // literal holds a zero byte that would otherwise end the string early.
  const std::string byHeader = folder.Write("game-binary", std::string("MZ\x90\0", 4));
  const std::string plain = folder.Write("plain-file", "not a program");
  DevClientOptions options("--exit-after-ms 0 --exit-code 42");
  test::SetEnv("QLM_WINDOWS_RUNNER", DevClientPath());
  EXPECT_EQ(RunToEnd(byName, "Updater", folder.path()), 42u);
  EXPECT_EQ(RunToEnd(byHeader, "Updater", folder.path()), 42u);
  test::SetEnv("QLM_WINDOWS_RUNNER", "");
  ChildProcess process;
  std::uint32_t error = 0;
  EXPECT_FALSE(StartProcess(plain, "Updater", folder.path(), nullptr, process, error));
  EXPECT_NE(error, 0u);  // not executable and not a Windows program: no runner
}
#endif

TEST(ShmSection, WriterAndReaderShareTheBytes) {
  const std::uint32_t id = 3999999001u;
  InstanceSectionWriter writer;
  ASSERT_TRUE(writer.Create(id, 68));
  for (std::size_t i = 0; i < 68; ++i) writer.Data()[i] = static_cast<std::uint8_t>(i + 1);
  std::uint8_t buffer[352];
  std::memset(buffer, 0xEE, sizeof buffer);
  const std::size_t got = ReadInstanceSection(id, buffer, sizeof buffer);
  // The reader may return more than the 68 bytes asked for at creation, since a mapping can be
  // rounded up to whole pages; it may not exceed the buffer.
  ASSERT_GE(got, 68u);
  ASSERT_LE(got, sizeof buffer);
  for (std::size_t i = 0; i < 68; ++i) ASSERT_EQ(buffer[i], i + 1);
  for (std::size_t i = 68; i < got; ++i) ASSERT_EQ(buffer[i], 0);  // past the section: its zero fill
  writer.Data()[0] = 0x55;
  ASSERT_GE(ReadInstanceSection(id, buffer, 4), 1u);
  EXPECT_EQ(buffer[0], 0x55);
  writer.Close();
  EXPECT_EQ(ReadInstanceSection(id, buffer, sizeof buffer), 0u);
}

// A killed client never drops its record's name; the next process given that id must not
// take the dead one's record (and the window it names) for its own.
TEST(ShmSection, AKilledClientsRecordIsNotRead) {
  DevClientOptions options("--no-window");
  ChildProcess client;
  std::uint32_t error = 0;
  ASSERT_TRUE(StartProcess(DevClientPath(), "Updater", LauncherDirectory(), nullptr, client, error));
  const std::uint32_t id = client.Id();
  std::uint8_t buffer[8];
  // The client publishes its record some time after it starts, so the test polls until all 8 bytes
  // can be read; killing it sooner would prove nothing.
  ASSERT_TRUE(test::WaitUntil([&] { return ReadInstanceSection(id, buffer, sizeof buffer) == sizeof buffer; }));
  ASSERT_TRUE(client.Terminate(0));
  ASSERT_TRUE(client.Wait(30000));
  // Checked before the name is removed below, so the zero comes from the client being dead and not
  // from a missing name.
  EXPECT_EQ(ReadInstanceSection(id, buffer, sizeof buffer), 0u);
  RemoveInstanceSection(id);
}

TEST(ShmSection, AbsentSectionReadsNothing) {
  std::uint8_t buffer[16];
  EXPECT_EQ(ReadInstanceSection(3999999002u, buffer, sizeof buffer), 0u);
}

TEST(ShmSection, RemovingTheNameHidesAStaleRecordWhereNamesOutliveProcesses) {
  const std::uint32_t id = 3999999003u;
  InstanceSectionWriter writer;
  ASSERT_TRUE(writer.Create(id, 352));
  std::uint8_t buffer[8];
  // The writer is still open here, so its handle is what can keep the section reachable.
  RemoveInstanceSection(id);
#ifdef _WIN32
  EXPECT_EQ(ReadInstanceSection(id, buffer, sizeof buffer), sizeof buffer);  // lives with its handle
#else
  EXPECT_EQ(ReadInstanceSection(id, buffer, sizeof buffer), 0u);
#endif
}

}  // namespace
}  // namespace qlm
