// The update paths against a real web server and a real proxy: signed updates of both paths
// through nginx over HTTP and HTTPS (a test CA), and HTTPS through tinyproxy.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs.h"
#include "platform/http.h"
#include "platform/http_test_seam.h"
#include "update/client_patcher.h"
#include "update/manifest_updater.h"
#include "web_fixture.h"

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string ReadAll(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The system's proxy setting, as the environment gives it to every program, for one test.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) ::setenv(name, proxy.c_str(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) ::unsetenv(name);
  }
  ~ProxyEnvironment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) ::unsetenv(name);
  }
};

class WebUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = (fs::temp_directory_path() / ("qlm-web-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    fs::remove_all(work_);
    fs::create_directories(work_ + "/www");
    ASSERT_TRUE(MakeTestCertificates(work_ + "/ca"));
    ASSERT_TRUE(plain_.StartNginx(work_ + "/nginx", work_ + "/www")) << plain_.Output();
    ASSERT_TRUE(tls_.StartNginx(work_ + "/nginx-tls", work_ + "/www", work_ + "/ca/server.crt",
                                work_ + "/ca/server.key"))
        << tls_.Output();
    SetHttpCaFileForTests(work_ + "/ca/ca.crt");
  }
  void TearDown() override {
    SetHttpCaFileForTests({});
    fs::remove_all(work_);
  }

  // A signed archive list in www/NAME/ with one archive holding files, for baseUrl.
  void PublishArchive(const std::string& name, const std::string& baseUrl) {
    const std::string dir = work_ + "/www/" + name;
    WriteAll(work_ + "/src-" + name + "/Data/Item.bmd", std::string(300000, 'i'));
    WriteAll(work_ + "/src-" + name + "/Main.exe", "main " + name);
    fs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + Quote(work_ + "/src-" + name) + " && python3 -m zipfile -c " + Quote(dir + "/p1.zip") +
                    " Data Main.exe"),
              0);
    ASSERT_EQ(Shell(std::string(QLM_PUBLISH_PROGRAM) + " list " + Quote(dir) + " --base-url " + baseUrl + "/" + name +
                    " --sign " + QLM_SIGNING_KEY + " --release 1 >/dev/null"),
              0);
    Shell("chmod -R a+rX " + Quote(dir));
  }

  // A signed manifest in www/NAME/ over a few files.
  void PublishManifest(const std::string& name) {
    const std::string dir = work_ + "/www/" + name;
    for (int i = 0; i < 30; ++i) WriteAll(dir + "/Data/f" + std::to_string(i) + ".bin", std::string(5000 + i * 997, 'a' + i % 26));
    WriteAll(dir + "/big.bin", std::string(3u << 20, 'b'));  // continued when cut: above 1 MB
    ASSERT_EQ(Shell(std::string(QLM_PUBLISH_PROGRAM) + " manifest " + Quote(dir) + " --version 1 --sign " +
                    QLM_SIGNING_KEY + " --release 1 >/dev/null"),
              0);
    Shell("chmod -R a+rX " + Quote(dir));
  }

  UpdateTrust Trust(const std::string& game) {
    UpdateTrust trust = UpdateTrust::FromProfile();
    trust.releaseFile = game + "/release.isveth";
    return trust;
  }

  std::string work_;
  WebServer plain_, tls_;
};

TEST_F(WebUpdateTest, SignedUpdatesOfBothPathsThroughNginx) {
  for (const WebServer* server : {&plain_, &tls_}) {
    const std::string tag = server == &plain_ ? "plain" : "tls";
    SCOPED_TRACE(tag);
    PublishArchive("archives-" + tag, server->Base());
    const std::string game = work_ + "/game-archives-" + tag;
    fs::create_directories(game);
    std::string error;
    EXPECT_EQ(zippatch::UpdateClient(server->Base() + "/archives-" + tag, game, {}, {}, nullptr, nullptr, &error,
                                     Trust(game)),
              zippatch::UpdateResult::Updated)
        << error;
    EXPECT_EQ(ReadAll(game + "/Main.exe"), "main archives-" + tag);
    EXPECT_EQ(ReadAll(game + "/Data/Item.bmd"), std::string(300000, 'i'));

    PublishManifest("manifest-" + tag);
    const std::string files = work_ + "/game-manifest-" + tag;
    fs::create_directories(files);
    Updater updater;
    updater.installDir = files;
    updater.stageDir = files + "/_patch_stage";
    updater.trust = Trust(files);
    std::string message;
    EXPECT_TRUE(updater.Run(server->Base() + "/manifest-" + tag,
                            [&](UpdateProgress p) {
                              if (p.stage == UpdateProgress::Error) message = p.message;
                            },
                            nullptr))
        << message;
    EXPECT_EQ(ReadAll(files + "/Data/f29.bin"), std::string(5000 + 29 * 997, 'a' + 29 % 26));
    EXPECT_EQ(GetFileInfo(files + "/big.bin").size, 3u << 20);
  }
}

// nginx answers ranges with its own validators: a part left by a broken transfer is continued,
// and after the file changed it is fetched whole.
TEST_F(WebUpdateTest, NginxContinuesAPartOnlyWhileTheFileIsUnchanged) {
  const std::string served = work_ + "/www/r.bin";
  std::string bytes(2000000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1000);
  WriteAll(served, bytes);
  Shell("chmod a+r " + Quote(served));
  const std::string destination = work_ + "/r.bin";
  DownloadOptions options;
  options.resume = true;
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    // A part as a broken transfer leaves it, with the validator nginx gave it.
    WriteAll(destination + ".part", bytes.substr(0, 700000));
    ASSERT_EQ(Shell("curl -sI " + plain_.Base() + "/r.bin | tr -d '\\r' | sed -n 's/^[Ee][Tt]ag: //p' >" +
                    Quote(destination + ".part.validator")),
              0);
    ASSERT_GT(fs::file_size(destination + ".part.validator"), 3u);
    fs::resize_file(destination + ".part.validator", fs::file_size(destination + ".part.validator") - 1);
    if (changed) {
      bytes[1999999] = 'x';
      const auto before = fs::last_write_time(served);
      WriteAll(served, bytes);
      fs::last_write_time(served, before + std::chrono::seconds(10));  // whatever the clock's grain
    }
    const HttpResult r = HttpDownload(plain_.Base() + "/r.bin", destination, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.resumedFrom, changed ? 0u : 700000u);
    EXPECT_TRUE(ReadAll(destination) == bytes);
    EXPECT_FALSE(fs::exists(destination + ".part.validator"));
  }
}

// The proxy's answer to CONNECT is not the server's: every download through the tunnel opens
// its part once and keeps no descriptor, and a TLS failure behind the proxy is told as such,
// not as a failed read of a "200" answer.
TEST_F(WebUpdateTest, HttpsThroughAProxyKeepsNoDescriptorAndTellsTlsFailures) {
  WebServer proxy;
  ASSERT_TRUE(proxy.StartProxy(work_ + "/proxy")) << proxy.Output();
  WriteAll(work_ + "/www/p.bin", std::string(100000, 'p'));
  Shell("chmod a+r " + Quote(work_ + "/www/p.bin"));
  ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.Port()));

  std::string body;
  const HttpResult viaPlain = HttpGet(plain_.Base() + "/p.bin", body);
  ASSERT_TRUE(viaPlain.ok) << viaPlain.error;
  EXPECT_EQ(body.size(), 100000u);

  const std::string destination = work_ + "/p.bin";
  ASSERT_TRUE(HttpDownload(tls_.Base() + "/p.bin", destination, {}, nullptr).ok);
  const std::size_t descriptors = OpenDescriptors();
  for (int i = 0; i < 80; ++i) {
    const HttpResult r = HttpDownload(tls_.Base() + "/p.bin", destination, {}, nullptr);
    ASSERT_TRUE(r.ok) << i << ": " << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.bytes, 100000u);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(ReadAll(destination), std::string(100000, 'p'));

  SetHttpCaFileForTests({});  // the test CA is not trusted now
  const HttpResult refused = HttpDownload(tls_.Base() + "/p.bin", destination + "-2", {}, nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.error.rfind("curl send failed (60: ", 0), 0u) << refused.error;
  EXPECT_FALSE(fs::exists(destination + "-2.part"));
}

}  // namespace
}  // namespace qlm::test
