// scripts/sign-launcher, the signing step of a release, on a real Windows build of the
// launcher with a throw-away self-signed code-signing certificate made here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fs.h"

namespace {

struct Result {
  int code = -1;
  std::string text;
};

Result Shell(const std::string& command) {
  Result r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.text.append(buffer, n);
  const int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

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
  return Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quilmora Test Signing " + stem +
               "' -addext extendedKeyUsage=codeSigning -keyout " + Q(s.Path(stem + "-key.pem")) + " -out " +
               Q(s.Path(stem + "-cert.pem")))
             .code == 0;
}

TEST(ReleaseSigning, ASignedLauncherVerifiesAndAChangedByteFailsIt) {
  const std::string built = WindowsLauncher();
  if (built.empty()) GTEST_SKIP() << "QLM_TEST_SIGN_LAUNCHER names no Windows launcher to sign";
  if (!qlm::FileExists(built)) GTEST_SKIP() << "no Windows build at " << built;
  if (Shell("command -v osslsigncode").code != 0) GTEST_SKIP() << "osslsigncode is not installed";
  Scratch s;
  ASSERT_TRUE(MakeCertificate(s, "a"));
  ASSERT_TRUE(MakeCertificate(s, "b"));
  const std::string exe = s.Path("QuilmoraLauncher.exe");
  std::string original;
  ASSERT_TRUE(qlm::ReadWholeFile(built, original));
  ASSERT_TRUE(qlm::WriteFileAtomic(exe, original.data(), original.size()));
  const std::string sign = std::string(QLM_SOURCE_DIR) + "/scripts/sign-launcher " + Q(exe);
  const std::string verify = "osslsigncode verify -CAfile " + Q(s.Path("a-cert.pem")) + " -in " + Q(exe);

  // A key that does not belong to the certificate: refused, and the file is left as it was.
  Result r = Shell(sign + " --sign-cert " + Q(s.Path("a-cert.pem")) + " --sign-key " + Q(s.Path("b-key.pem")));
  EXPECT_NE(r.code, 0) << r.text;
  std::string after;
  ASSERT_TRUE(qlm::ReadWholeFile(exe, after));
  EXPECT_EQ(after, original);
  EXPECT_NE(Shell(verify).code, 0);  // unsigned

  r = Shell(sign + " --sign-cert " + Q(s.Path("a-cert.pem")) + " --sign-key " + Q(s.Path("a-key.pem")));
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_NE(r.text.find("signed and verified"), std::string::npos) << r.text;
  r = Shell(verify);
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
  r = Shell(verify);
  EXPECT_NE(r.code, 0) << r.text;
}

}  // namespace
