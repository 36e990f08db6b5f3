// scripts/sign-launcher, the signing step of a release, on a real Windows build of the
// launcher with a throw-away self-signed code-signing certificate made here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "unit/support/shell_command.h"

namespace {

using qlm::test::RunShell;
using qlm::test::ShellOutput;
using qlm::test::ShellQuote;


// The test script names the shipped executable once the Windows build has finished; a build
// still being linked beside the Linux tests must not be signed half-written.
std::string WindowsLauncher() {
  const char* given = std::getenv("QLM_TEST_SIGN_LAUNCHER");
  return given ? given : "";
}

class Scratch {
 public:
  Scratch() {
    char path[] = "/tmp/qlm_signing_XXXXXX";
    dir_ = ::mkdtemp(path) ? path : "/tmp";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

bool MakeCertificate(const Scratch& s, const std::string& stem) {
  return RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quilmora Test Signing " + stem +
               "' -addext extendedKeyUsage=codeSigning -keyout " + ShellQuote(s.Path(stem + "-key.pem")) + " -out " +
               ShellQuote(s.Path(stem + "-cert.pem")))
             .code == 0;
}

TEST(ReleaseSigning, ASignedLauncherVerifiesAndAChangedByteFailsIt) {
  const std::string built = WindowsLauncher();
  if (built.empty()) GTEST_SKIP() << "QLM_TEST_SIGN_LAUNCHER names no Windows launcher to sign";
  if (!qlm::FileExists(built)) GTEST_SKIP() << "no Windows build at " << built;
  if (RunShell("command -v osslsigncode").code != 0) GTEST_SKIP() << "osslsigncode is not installed";
  Scratch s;
  ASSERT_TRUE(MakeCertificate(s, "a"));
  ASSERT_TRUE(MakeCertificate(s, "b"));
  const std::string exe = s.Path("QuilmoraLauncher.exe");
  std::string original;
  ASSERT_TRUE(qlm::ReadWholeFile(built, original));
  ASSERT_TRUE(qlm::WriteFileAtomic(exe, original.data(), original.size()));
  const std::string sign = std::string(QLM_SOURCE_DIR) + "/scripts/sign-launcher " + ShellQuote(exe);
  const std::string verify = "osslsigncode verify -CAfile " + ShellQuote(s.Path("a-cert.pem")) + " -in " + ShellQuote(exe);

  // A key that does not belong to the certificate: refused, and the file is left as it was.
  ShellOutput r = RunShell(sign + " --sign-cert " + ShellQuote(s.Path("a-cert.pem")) + " --sign-key " + ShellQuote(s.Path("b-key.pem")));
  EXPECT_NE(r.code, 0) << r.text;
  std::string after;
  ASSERT_TRUE(qlm::ReadWholeFile(exe, after));
  EXPECT_EQ(after, original);
  EXPECT_NE(RunShell(verify).code, 0);  // unsigned

  r = RunShell(sign + " --sign-cert " + ShellQuote(s.Path("a-cert.pem")) + " --sign-key " + ShellQuote(s.Path("a-key.pem")));
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_NE(r.text.find("signed and verified"), std::string::npos) << r.text;
  r = RunShell(verify);
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_NE(r.text.find("Signature verification: ok"), std::string::npos) << r.text;
  // Time-stamp free unless asked for: no time-stamp server is reached from here.
  EXPECT_NE(r.text.find("Timestamp is not available"), std::string::npos) << r.text;

  // One byte of the code changed after signing: the digest no longer matches.
  std::string signedBytes;
  ASSERT_TRUE(qlm::ReadWholeFile(exe, signedBytes));
  ASSERT_GT(signedBytes.size(), original.size());  // the signature was appended
  signedBytes[original.size() / 2] = static_cast<char>(signedBytes[original.size() / 2] ^ 0x01);
  ASSERT_TRUE(qlm::WriteFileAtomic(exe, signedBytes.data(), signedBytes.size()));
  r = RunShell(verify);
  EXPECT_NE(r.code, 0) << r.text;
}

}  // namespace
