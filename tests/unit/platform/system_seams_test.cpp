// The seams the operator tools use: a shell command with a bound, the open-file limit, a file
// only its user may read, resolved paths and this process's own connections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/own_connections.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "unit/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h, whose types it uses
#include <aclapi.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qlm {
namespace {

TEST(RunCommand, GivesTheOutputAndTheExitCode) {
  struct Row {
    const char* command;
    std::uint32_t code;
    const char* output;
  };
#ifdef _WIN32
  const Row rows[] = {
      {"echo one& echo two", 0, "one\r\ntwo\r\n"},
      {"echo \"quoted words\"& exit /b 3", 3, "\"quoted words\"\r\n"},
      {"exit /b 0", 0, ""},
  };
#else
  const Row rows[] = {
      {"printf 'one\\ntwo'", 0, "one\ntwo"},
      {"echo \"quoted words\"; exit 3", 3, "quoted words\n"},
      {"kill -9 $$", 128 + 9, ""},
      {"no-such-program-here 2>/dev/null", 127, ""},
      // Standard input is empty: a command that reads it ends instead of waiting for a terminal.
      {"cat", 0, ""},
  };
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const CommandResult run = RunCommand(row.command, 60000, 1000);
    EXPECT_EQ(run.outcome, CommandOutcome::Exited);
    EXPECT_EQ(run.exitCode, row.code);
    EXPECT_EQ(run.output, row.output);
  }
}

TEST(RunCommand, EndsACommandThatPrintsTooMuch) {
#ifdef _WIN32
  const char* command = "for /L %i in (1,1,200) do @echo 0123456789012345678901234567890123456789";
#else
  const char* command = "head -c 100000 /dev/zero";
#endif
  const CommandResult run = RunCommand(command, 60000, 1000);
  EXPECT_EQ(run.outcome, CommandOutcome::OutputTooLarge);
  EXPECT_TRUE(run.output.empty());
  // Exactly at the bound is still whole.
#ifdef _WIN32
  const CommandResult exact = RunCommand("echo 12345678", 60000, 10);
#else
  const CommandResult exact = RunCommand("printf 0123456789", 60000, 10);
#endif
  EXPECT_EQ(exact.outcome, CommandOutcome::Exited);
  EXPECT_EQ(exact.output.size(), 10u);
}

TEST(RunCommand, ATimeOutEndsTheCommandAndWhatItStarted) {
#ifdef _WIN32
  // cmd's own endless loop: a step of 0 never reaches the end.
  const CommandResult run = RunCommand("for /L %i in (1,0,2) do @rem", 300, 1000);
  EXPECT_EQ(run.outcome, CommandOutcome::TimedOut);
#else
  test::TempFolder folder("command");
  const std::string pidFile = folder.Path("sleeper.pid");
  // The shell starts a sleeper of its own, says its id and waits for it. The time-out leaves
  // the shell ample time to start the sleeper and write its id even on a loaded machine, so
  // that what the time-out ends is always the shell and a child it started.
  const CommandResult run =
      RunCommand("sleep 60 & echo $! > '" + pidFile + "'; echo started; wait", 5000, 1000);
  EXPECT_EQ(run.outcome, CommandOutcome::TimedOut);
  EXPECT_TRUE(run.output.empty());
  std::string pid;
  ASSERT_TRUE(ReadWholeFile(pidFile, pid));
  ASSERT_FALSE(pid.empty());
  const auto sleeper = static_cast<std::uint32_t>(std::stoul(pid));
  // Killed with its group; it may linger as a zombie until its new parent reaps it.
  for (int i = 0; i < 500 && ProcessIsRunning(sleeper); ++i) ::usleep(10000);
  EXPECT_FALSE(ProcessIsRunning(sleeper));
#endif
}

TEST(OpenFileLimit, IsRaisedToTheMostAllowed) {
#ifdef _WIN32
  EXPECT_GE(RaiseOpenFileLimit(), 16384u);
#else
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 128) GTEST_SKIP() << "hard limit " << before.rlim_max;
  rlimit lowered = before;
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::uint64_t raised = RaiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(raised, static_cast<std::uint64_t>(after.rlim_cur));
  ::setrlimit(RLIMIT_NOFILE, &before);
#endif
}

TEST(PrivateFile, OnlyItsUserMayReadItAndItIsNeverReplaced) {
  test::TempFolder folder("private");
  const std::string path = folder.Path("key.pem");
  const std::string secret = "-----BEGIN PRIVATE KEY-----\nsecret\n";
  ASSERT_TRUE(CreatePrivateFile(path, secret.data(), secret.size()));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(path, back));
  EXPECT_EQ(back, secret);
#ifdef _WIN32
  // Access for this user alone; the system's own account may stand beside it (wine derives the
  // list from the file's mode and always names it).
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  CloseHandle(token);
  PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::u16string wide = Utf8ToUtf16(path);
  ASSERT_EQ(GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(acl, nullptr);
  bool selfAllowed = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    selfAllowed = selfAllowed || EqualSid(sid, self);
    EXPECT_TRUE(EqualSid(sid, self) || IsWellKnownSid(sid, WinLocalSystemSid)) << "entry " << i;
  }
  EXPECT_TRUE(selfAllowed);
  LocalFree(descriptor);
#else
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  EXPECT_FALSE(CreatePrivateFile(path, "other", 5));
  ASSERT_TRUE(ReadWholeFile(path, back));
  EXPECT_EQ(back, secret);
  EXPECT_FALSE(CreatePrivateFile(folder.Path("missing/key.pem"), "x", 1));
}

TEST(CanonicalPathOf, ResolvesDotsAndLinksAndRefusesMissingPaths) {
  test::TempFolder folder("canonical");
  ASSERT_TRUE(CreateDirectories(folder.Path("real/inner")));
  ASSERT_TRUE(WriteFileAtomic(folder.Path("real/file"), "x", 1));
  std::string root, resolved;
  ASSERT_TRUE(CanonicalPath(folder.path(), root));
  const std::string sep(1, PathSeparator());
  ASSERT_TRUE(CanonicalPath(folder.Path("real/inner/../file"), resolved));
  EXPECT_EQ(resolved, root + sep + "real" + sep + "file");
#ifndef _WIN32
  ASSERT_EQ(::symlink(folder.Path("real").c_str(), folder.Path("link").c_str()), 0);
  ASSERT_TRUE(CanonicalPath(folder.Path("link/file"), resolved));
  EXPECT_EQ(resolved, root + "/real/file");
#endif
  EXPECT_FALSE(CanonicalPath(folder.Path("real/none"), resolved));
  EXPECT_FALSE(CanonicalPath("", resolved));
}

#ifndef _WIN32
// Both ends of a loopback connection in this process: the server side is found by its ports.
class OwnConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartNetworking());
    ASSERT_TRUE(listener_.Listen("127.0.0.1", 0));
    ASSERT_TRUE(client_.Connect("127.0.0.1", listener_.Port(), 5000));
    ASSERT_EQ(listener_.Accept(server_, 5000), SocketStatus::Ok);
  }
  TcpListener listener_;
  TcpSocket client_, server_;
};

TEST_F(OwnConnection, EndingSendingGivesThePeerTheEndButStillReceives) {
  EXPECT_FALSE(EndOwnConnectionSending(listener_.Port(), static_cast<std::uint16_t>(client_.LocalPort() + 1)));
  ASSERT_TRUE(EndOwnConnectionSending(listener_.Port(), client_.LocalPort()));
  char byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(client_.ReceiveSome(&byte, 1, 5000, got), SocketStatus::Closed);
  ASSERT_TRUE(client_.SendAll("k", 1));
  EXPECT_EQ(server_.ReceiveSome(&byte, 1, 5000, got), SocketStatus::Ok);
  EXPECT_EQ(byte, 'k');
}

TEST_F(OwnConnection, AResetReachesThePeerAsAnError) {
  ASSERT_TRUE(ResetOwnConnection(listener_.Port(), client_.LocalPort()));
  char byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(client_.ReceiveSome(&byte, 1, 5000, got), SocketStatus::Error);
}
#endif

}  // namespace
}  // namespace qlm
