// HTTP downloads against a real qlm-updateserver on 127.0.0.1.
#include "platform/http.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/http_test_seam.h"
#include "platform/text.h"
#include "unit/support/http_test_server.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

using test::HttpTestServer;
using test::TempFolder;

struct SplitCase {
  const char* url;
  bool valid;
  bool secure;
  const char* host;
  std::uint16_t port;
  const char* path;
};

TEST(HttpUrl, SplitsSchemesPortsAndPaths) {
  const SplitCase cases[] = {
      {"https://updates.example.com", true, true, "updates.example.com", 443, "/"},
      {"http://updates.example.com", true, false, "updates.example.com", 80, "/"},
      {"https://updates.example.com/patch/list", true, true, "updates.example.com", 443, "/patch/list"},
      {"https://updates.example.com:8443/a", true, true, "updates.example.com", 8443, "/a"},
      {"http://updates.example.com:8443/a", true, false, "updates.example.com", 8443, "/a"},
      {"HTTP://Host.example:81/", true, false, "Host.example", 81, "/"},
      {"http://127.0.0.1:43121/x/y.zip", true, false, "127.0.0.1", 43121, "/x/y.zip"},
  };
  for (const auto& c : cases) {
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.valid, c.valid) << c.url;
    EXPECT_EQ(parts.secure, c.secure) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(HttpUrl, RejectsMissingSchemesAndOverlongParts) {
  const std::string host255(255, 'h');
  const std::string path2047 = "/" + std::string(2046, 'p');
  EXPECT_TRUE(SplitUrl("http://" + host255 + "/").valid);
  EXPECT_TRUE(SplitUrl("http://h" + path2047).valid);
  EXPECT_EQ(SplitUrl("http://h" + path2047).path.size(), 2047u);

  // These cannot be split at all.
  const std::vector<std::string> unsplittable = {
      "",
      "updates.example.com/list",
      "//updates.example.com/list",
      "ftp://updates.example.com/list",
      "http://" + host255 + "h/",
      "http://h" + path2047 + "p",
  };
  std::vector<std::string> bad = unsplittable;
  bad.push_back("http://");  // no host
  bad.push_back("http:///path");
  for (const auto& url : unsplittable) {
    const UrlParts parts = SplitUrl(url);
    EXPECT_FALSE(parts.valid) << url;
    // A failed split keeps the starting values.
    EXPECT_TRUE(parts.secure) << url;
    EXPECT_EQ(parts.host, "") << url;
    EXPECT_EQ(parts.port, 443) << url;
    EXPECT_EQ(parts.path, "/") << url;
  }
  for (const auto& url : bad) {
    EXPECT_FALSE(SplitUrl(url).valid) << url;
    std::string body = "stale";
    const HttpResult get = HttpGet(url, body);
    EXPECT_FALSE(get.ok);
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.error, "bad url") << url;
    EXPECT_TRUE(body.empty());
  }
  TempFolder dir("http");
  const HttpResult down = HttpDownload("updates.example.com/a.zip", dir.Path("a.zip"), {}, nullptr);
  EXPECT_EQ(down.error, "bad url");
  EXPECT_FALSE(FileExists(dir.Path("a.zip")));
  EXPECT_FALSE(FileExists(dir.Path("a.zip.part")));
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { QLM_REQUIRE_HTTP_TEST_SERVER(server()); }
  static HttpTestServer& server() { return HttpTestServer::Shared(); }

  // A file in the served folder under a name of this test's own.
  std::string Serve(const std::string& name, const std::string& bytes) {
    if (server().Dir().empty()) return {};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string served = std::string(info->name()) + "_" + name;
    const std::string path = server().Dir() + PathSeparator() + served;
    EXPECT_TRUE(WriteFileAtomic(path, bytes.data(), bytes.size()));
    return "/" + served;
  }
};

using HttpGetTest = HttpServerTest;
using HttpDownloadTest = HttpServerTest;

TEST_F(HttpGetTest, FetchesAServedFile) {
  const std::string content = "{\"files\":[]}\n";
  const std::string path = Serve("manifest.json", content);
  if (path.empty()) GTEST_SKIP() << "the served folder is unknown";
  std::string body;
  const HttpResult r = HttpGet(server().Url(path), body);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(body, content);
  EXPECT_EQ(r.bytes, content.size());
}

TEST_F(HttpGetTest, KeepsTheBodyOfAnErrorAnswer) {
  std::string body;
  const HttpResult missing = HttpGet(server().Url("/no/such/file.json"), body);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.error, "HTTP 404");
  EXPECT_EQ(body, "404 not found: /no/such/file.json\n");
  EXPECT_EQ(missing.bytes, body.size());

  const HttpResult failing = HttpGet(server().Url("/-/status=503/list"), body);
  EXPECT_FALSE(failing.ok);
  EXPECT_EQ(failing.status, 503);
  EXPECT_EQ(failing.error, "HTTP 503");
  EXPECT_EQ(body, "status 503 for /list\n");
}

TEST_F(HttpGetTest, ReadsBodiesWithAndWithoutLengthAndFollowsRedirects) {
  const std::string expected = HttpTestServer::Generated(200000);
  for (const char* prefix : {"", "/-/nolength", "/-/redirect/-/gen=200000", "/-/delay=50"}) {
    std::string url = server().Url(std::string(prefix));
    if (std::string(prefix).find("gen=") == std::string::npos) url += "/-/gen=200000";
    url += "/body.bin";
    std::string body;
    const HttpResult r = HttpGet(url, body);
    EXPECT_TRUE(r.ok) << url << ": " << r.error;
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.bytes, expected.size()) << url;
    EXPECT_TRUE(body == expected) << url;
  }
}

TEST_F(HttpGetTest, ReportsCutAndResetBodiesAsFailures) {
  for (const char* path :
       {"/-/cut=5000/-/gen=100000/a", "/-/reset/-/cut=5000/-/gen=100000/a", "/-/reset/-/gen=10/a"}) {
    std::string body;
    const HttpResult r = HttpGet(server().Url(path), body);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_FALSE(r.error.empty()) << path;
    EXPECT_LT(body.size(), 100000u) << path;
  }
}

TEST_F(HttpGetTest, IdentifiesItselfOnlyByTheUserAgent) {
  std::string body;
  const HttpResult r = HttpGet(server().Url("/-/agent"), body);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(body, "QuilmoraLauncher/1.0");
  EXPECT_STREQ(kHttpUserAgent, "QuilmoraLauncher/1.0");
}

TEST_F(HttpGetTest, RefusesAHugeBody) {
  std::string body;
  const HttpResult r = HttpGet(server().Url("/-/nolength/-/gen=70000000/big"), body);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "response too large");
  EXPECT_LE(body.size(), 64u << 20);
}

TEST_F(HttpGetTest, UsesTlsForHttpsEvenOnAnExplicitPort) {
  // The server speaks plain HTTP, so a TLS handshake with it must fail before any answer.
  std::string body;
  const HttpResult r = HttpGet("https://127.0.0.1:" + std::to_string(server().Port()) + "/-/gen=10/x", body);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_NE(r.error, "bad url");
}

TEST_F(HttpGetTest, ReportsAConnectionFailure) {
  // A port nobody listens on: our own server's port once we know it is free is not knowable,
  // so take port 1, which is never served on loopback here.
  std::string body;
  const HttpResult r = HttpGet("http://127.0.0.1:1/list", body);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
#ifdef _WIN32
  EXPECT_EQ(r.error.rfind("WinHttpSendRequest failed (", 0), 0u) << r.error;
#else
  EXPECT_EQ(r.error.rfind("curl send failed (7: ", 0), 0u) << r.error;
#endif
}

TEST_F(HttpDownloadTest, StreamsTheBodyIntoTheDestination) {
  TempFolder dir("http");
  const std::uint64_t size = 3 * 65536 + 123;
  const std::string destination = dir.Path("deep/er/archive.zip");  // folders are created
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const HttpResult r = HttpDownload(
      server().Url("/-/gen=" + std::to_string(size) + "/archive.zip"), destination,
      [&](std::uint64_t got, std::uint64_t total) {
        reports.push_back({got, total});
      },
      nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.bytes, size);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(destination, bytes));
  EXPECT_TRUE(bytes == HttpTestServer::Generated(size));
  EXPECT_FALSE(FileExists(destination + ".part"));
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, size);
    if (i) {
      EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
  }
  EXPECT_EQ(reports.back().first, size);
}

TEST_F(HttpDownloadTest, ReplacesAServedFileOverAnOldOne) {
  const std::string content(100000, 'n');
  const std::string path = Serve("new.bin", content);
  if (path.empty()) GTEST_SKIP() << "the served folder is unknown";
  TempFolder dir("http");
  const std::string destination = dir.Write("new.bin", "old contents");
  const HttpResult r = HttpDownload(server().Url(path), destination, {}, nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(destination, bytes));
  EXPECT_TRUE(bytes == content);
}

TEST_F(HttpDownloadTest, AnEmptyBodyGivesAnEmptyFile) {
  TempFolder dir("http");
  int calls = 0;
  const std::string destination = dir.Path("empty.bin");
  const HttpResult r = HttpDownload(
      server().Url("/-/gen=0/empty"), destination, [&](std::uint64_t, std::uint64_t) { ++calls; }, nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_TRUE(FileExists(destination));
  EXPECT_EQ(GetFileInfo(destination).size, 0u);
  EXPECT_EQ(calls, 0);  // progress comes with data only
}

TEST_F(HttpDownloadTest, WithoutContentLengthTheTotalIsZero) {
  TempFolder dir("http");
  const std::uint64_t size = 500000;
  std::vector<std::uint64_t> totals;
  std::uint64_t last = 0;
  const std::string destination = dir.Path("nolength.bin");
  const HttpResult r = HttpDownload(
      server().Url("/-/nolength/-/gen=500000/x"), destination,
      [&](std::uint64_t got, std::uint64_t total) {
        totals.push_back(total);
        last = got;
      },
      nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.bytes, size);
  EXPECT_EQ(last, size);
  ASSERT_FALSE(totals.empty());
  for (auto t : totals) EXPECT_EQ(t, 0u);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(destination, bytes));
  EXPECT_TRUE(bytes == HttpTestServer::Generated(size));
}

struct FailedDownload {
  const char* path;
  std::int32_t status;  // -1 when any status will do
  const char* error;    // exact text, or nullptr when any non-empty text will do
};

TEST_F(HttpDownloadTest, AFailureLeavesTheOldDestinationAndNoPartFile) {
  const FailedDownload cases[] = {
      {"/no/such/archive.zip", 404, "HTTP 404"},
      {"/-/status=500/archive.zip", 500, "HTTP 500"},
      {"/-/redirect/no/such/archive.zip", 404, "HTTP 404"},
      {"/-/cut=70000/-/gen=300000/archive.zip", 200, "read failed"},
      // A reset may discard the unread headers too (the peer's kernel drops what was not yet
      // read), so the failure may come before or after the status line.
      {"/-/reset/-/cut=70000/-/gen=300000/archive.zip", -1, nullptr},
      {"http://127.0.0.1:1/archive.zip", 0, nullptr},
  };
  for (const auto& c : cases) {
    TempFolder dir("http");
    const std::string destination = dir.Write("archive.zip", "the old archive");
    const std::string url = std::string(c.path).rfind("http", 0) == 0 ? c.path : server().Url(c.path);
    const HttpResult r = HttpDownload(url, destination, {}, nullptr);
    EXPECT_FALSE(r.ok) << c.path;
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status) << c.path;
    }
    if (c.error) {
      EXPECT_EQ(r.error, c.error) << c.path;
    }
    EXPECT_FALSE(r.error.empty()) << c.path;
    EXPECT_EQ(r.bytes, 0u) << c.path;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(destination, bytes));
    EXPECT_EQ(bytes, "the old archive") << c.path;
    EXPECT_FALSE(FileExists(destination + ".part")) << c.path;
  }
  // Without an old file, a failed answer creates nothing at all.
  TempFolder dir("http");
  const HttpResult r = HttpDownload(server().Url("/nothing.zip"), dir.Path("nothing.zip"), {}, nullptr);
  EXPECT_EQ(r.error, "HTTP 404");
  EXPECT_FALSE(FileExists(dir.Path("nothing.zip")));
  EXPECT_FALSE(FileExists(dir.Path("nothing.zip.part")));
}

TEST_F(HttpDownloadTest, CancelStopsTheDownloadAndCleansUp) {
  TempFolder dir("http");
  const std::string destination = dir.Write("big.bin", "previous");
  std::atomic<bool> cancel{false};
  int calls = 0;
  // Cancelled from the progress report of the first chunk: the next read must see it.
  const HttpResult r = HttpDownload(
      server().Url("/-/gen=8000000/big.bin"), destination,
      [&](std::uint64_t, std::uint64_t) {
        ++calls;
        cancel = true;
      },
      &cancel);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cancelled");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.bytes, 0u);
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(destination, bytes));
  EXPECT_EQ(bytes, "previous");
  EXPECT_FALSE(FileExists(destination + ".part"));

  // Already set before the start: nothing is kept either.
  const HttpResult early =
      HttpDownload(server().Url("/-/gen=1000/small.bin"), dir.Path("small.bin"), {}, &cancel);
  EXPECT_EQ(early.error, "cancelled");
  EXPECT_FALSE(FileExists(dir.Path("small.bin")));
  EXPECT_FALSE(FileExists(dir.Path("small.bin.part")));
}

TEST_F(HttpDownloadTest, AFailedRenameRemovesThePartFile) {
  TempFolder dir("http");
  // A folder that holds a file cannot be replaced by a file on either system.
  const std::string destination = dir.Path("taken");
  dir.Write("taken/inside.txt", "keep");
  const HttpResult r = HttpDownload(server().Url("/-/gen=1000/x"), destination, {}, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "rename failed");
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_FALSE(FileExists(destination + ".part"));
  EXPECT_TRUE(DirectoryExists(destination));
  std::string kept;
  EXPECT_TRUE(ReadWholeFile(dir.Path("taken/inside.txt"), kept));
  EXPECT_EQ(kept, "keep");
}

#ifdef _WIN32
// A destination held open without sharing cannot be replaced.
TEST_F(HttpDownloadTest, ALockedDestinationFailsTheRename) {
  TempFolder dir("http");
  const std::string destination = dir.Write("locked.bin", "in use");
  const std::u16string wide = Utf8ToUtf16(destination);
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const HttpResult r = HttpDownload(server().Url("/-/gen=5000/x"), destination, {}, nullptr);
  CloseHandle(held);
  EXPECT_EQ(r.error, "rename failed");
  EXPECT_FALSE(FileExists(destination + ".part"));
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(destination, bytes));
  EXPECT_EQ(bytes, "in use");
}
#endif

// A server that accepts and never answers, or stops in the middle of a body, is given up on
// after the time-out (shortened here).
// The server holds its answer for two minutes; a call still waiting after one minute has no
// bound (it is left to end on its own when the answer comes).
TEST_F(HttpGetTest, ASilentServerIsTimedOut) {
  struct ShortTimeout {
    ShortTimeout() { SetHttpTimeoutForTests(1500); }
    ~ShortTimeout() { SetHttpTimeoutForTests(0); }
  } shortTimeout;
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<HttpResult> results;
    bool finished = false;
  };
  auto outcome = std::make_shared<Outcome>();
  auto dir = std::make_shared<TempFolder>("http");
  const std::string url = server().Url("/-/delay=120000/-/gen=10/x");
  // And one that stops sending in the middle of the body.
  const std::string stalls = server().Url("/-/stall=120000/-/cut=100000/-/gen=300000/x");
  std::thread caller([outcome, dir, url, stalls] {
    std::string body;
    std::vector<HttpResult> results = {HttpGet(url, body), HttpDownload(url, dir->Path("x"), {}, nullptr),
                                       HttpDownload(stalls, dir->Path("x"), {}, nullptr)};
    std::lock_guard<std::mutex> lock(outcome->mutex);
    outcome->results = std::move(results);
    outcome->finished = true;
    outcome->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(outcome->mutex);
  const bool finished = outcome->done.wait_for(lock, std::chrono::minutes(1), [&] { return outcome->finished; });
  lock.unlock();
  // A call that ended is waited for to its thread's end: the process must not exit while that
  // thread still tears down what the HTTP library keeps per thread (the leak check sees it).
  if (finished) {
    caller.join();
  } else {
    caller.detach();
  }
  ASSERT_TRUE(finished) << "a request to a silent server was not timed out";
  ASSERT_EQ(outcome->results.size(), 3u);
  const HttpResult stalled = outcome->results.back();
  outcome->results.pop_back();
  EXPECT_FALSE(stalled.ok);
  EXPECT_EQ(stalled.status, 200);
  EXPECT_TRUE(stalled.transient);
#ifdef _WIN32
  EXPECT_TRUE(stalled.error == "read failed" || stalled.error == "query data failed") << stalled.error;
#else
  EXPECT_EQ(stalled.error, "read failed");
#endif
  for (const HttpResult& r : outcome->results) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.transient);
#ifdef _WIN32
    // WinHTTP's time-out code; wine's WinHTTP passes on the socket's instead.
    EXPECT_TRUE(r.error == "WinHttpReceiveResponse failed (12002)" || r.error == "WinHttpReceiveResponse failed (10060)")
        << r.error;
#else
    EXPECT_EQ(r.error.rfind("curl receive failed (28: ", 0), 0u) << r.error;
#endif
  }
  EXPECT_FALSE(FileExists(dir->Path("x")));
  EXPECT_FALSE(FileExists(dir->Path("x.part")));
}

// A body may never outgrow the size it was announced with, whether the server announces more
// or sends on without any length; nothing of it stays on the disk.
TEST_F(HttpDownloadTest, ABodyLongerThanAnnouncedFailsWithoutFillingTheDisk) {
  struct Case {
    const char* path;
    std::uint64_t announced;
    bool ok;
  };
  const Case cases[] = {
      {"/-/gen=200000/a.zip", 200000, true},
      {"/-/gen=200001/a.zip", 200000, false},                 // its Content-Length says so at once
      {"/-/nolength/-/gen=200001/a.zip", 200000, false},      // found when the bytes come
      {"/-/nolength/-/gen=100000000000/a.zip", 300000, false},  // an endless body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TempFolder dir("http");
    DownloadOptions options;
    options.maxBytes = c.announced;
    std::uint64_t most = 0;
    options.progress = [&](std::uint64_t received, std::uint64_t) { most = std::max(most, received); };
    const HttpResult r = HttpDownload(server().Url(c.path), dir.Path("a.zip"), options);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_LE(most, c.announced);
    EXPECT_FALSE(FileExists(dir.Path("a.zip.part")));
    if (!c.ok) {
      EXPECT_EQ(r.error, "larger than announced (" + std::to_string(c.announced) + " bytes)");
      EXPECT_FALSE(FileExists(dir.Path("a.zip")));
      EXPECT_FALSE(r.transient);
    }
  }
}

// A transfer that breaks off keeps its part, and the next call continues it with a range as
// long as the server's validator is the same; with another validator it starts over. The
// server's cut counts the bytes of each answer, so each try brings the next piece.
TEST_F(HttpDownloadTest, ABrokenTransferIsContinuedOnlyWhileTheFileIsUnchanged) {
  const std::uint64_t size = 300000;
  const std::string whole = HttpTestServer::Generated(size);
  for (const std::uint64_t cut : {std::uint64_t{1}, std::uint64_t{65536}, std::uint64_t{299999}}) {
    for (const bool changed : {false, true}) {
      SCOPED_TRACE("cut " + std::to_string(cut) + (changed ? ", validator changed" : ""));
      TempFolder dir("http");
      const std::string destination = dir.Path("a.zip");
      DownloadOptions options;
      options.resume = true;
      const std::string first = "/-/etag=one/-/cut=" + std::to_string(cut) + "/-/gen=" + std::to_string(size) + "/a";
      HttpResult r = HttpDownload(server().Url(first), destination, options);
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, "read failed");
      EXPECT_TRUE(r.transient);
      const FileInfo part = GetFileInfo(destination + ".part");
      ASSERT_TRUE(part.exists);
      ASSERT_GT(part.size, 0u);
      EXPECT_LE(part.size, cut);

      std::uint64_t firstReport = 0;
      options.progress = [&](std::uint64_t received, std::uint64_t total) {
        if (!firstReport) firstReport = received;
        EXPECT_EQ(total, size);
      };
      const std::string again = std::string(changed ? "/-/etag=two" : "/-/etag=one") + "/-/gen=" + std::to_string(size) + "/a";
      r = HttpDownload(server().Url(again), destination, options);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.resumedFrom, changed ? 0 : part.size);
      EXPECT_GT(firstReport, changed ? 0 : part.size);
      EXPECT_EQ(r.bytes, size);
      std::string bytes;
      ASSERT_TRUE(ReadWholeFile(destination, bytes));
      EXPECT_TRUE(bytes == whole);
      EXPECT_FALSE(FileExists(destination + ".part"));
      EXPECT_FALSE(FileExists(destination + ".part.validator"));
    }
  }
}

// Several threads through one session each get their own body whole.
TEST_F(HttpDownloadTest, ASessionServesParallelDownloads) {
  TempFolder dir("http");
  HttpSession session;
  std::vector<std::thread> threads;
  std::vector<HttpResult> results(16);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3 && (round == 0 || results[i].ok); ++round)
        results[i] = session.Download(server().Url("/-/gen=" + std::to_string(1000 + i * 7919) + "/f"),
                                      dir.Path("f" + std::to_string(i)), DownloadOptions{});
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].ok) << i << ": " << results[i].error;
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(dir.Path("f" + std::to_string(i)), bytes));
    EXPECT_TRUE(bytes == HttpTestServer::Generated(1000 + i * 7919)) << i;
  }
}

#ifdef _WIN32
// Under wine the test script may run an HTTPS server with a self-signed certificate
// (QLM_TEST_HTTPS_BASE); the certificate is checked, so the request fails before any answer.
TEST(HttpTls, RefusesAnUntrustedCertificate) {
  const char* base = std::getenv("QLM_TEST_HTTPS_BASE");
  if (!base || !*base) GTEST_SKIP() << "no HTTPS test server (QLM_TEST_HTTPS_BASE)";
  std::string body;
  const HttpResult r = HttpGet(std::string(base) + "/-/gen=10/x", body);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error.rfind("WinHttpSendRequest failed (", 0), 0u) << r.error;
  EXPECT_TRUE(body.empty());
}
#endif

#ifndef _WIN32
// HTTPS against a server of our own with a self-signed certificate: the certificate is checked,
// so the request fails before any answer, also when a redirect leads there.
TEST(HttpTls, RefusesAnUntrustedCertificateAlsoAfterARedirect) {
  TempFolder dir("tls");
  const std::string cert = dir.Path("cert.pem");
  const std::string key = dir.Path("key.pem");
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + key +
      "' -out '" + cert + "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" +
      " > /dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
  auto tls = HttpTestServer::StartNative({"--tls", cert, key});
  ASSERT_TRUE(tls->Available()) << tls->WhyUnavailable();
  const std::string secureUrl = "https://127.0.0.1:" + std::to_string(tls->Port()) + "/-/gen=10/x";
  // The server does answer over TLS; only the trust is missing.
  const std::string probe = "curl -s -f --cacert '" + cert + "' -o /dev/null '" + secureUrl + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);

  std::string body;
  HttpResult r = HttpGet(secureUrl, body);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "curl send failed (60: SSL peer certificate or SSH remote key was not OK)");
  EXPECT_TRUE(body.empty());

  auto plain = HttpTestServer::StartNative({"--redirect", "/up=" + secureUrl});
  ASSERT_TRUE(plain->Available()) << plain->WhyUnavailable();
  r = HttpGet(plain->Url("/up"), body);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("curl send failed (60: ", 0), 0u) << r.error;
  TempFolder out("tls");
  r = HttpDownload(plain->Url("/up"), out.Path("x.bin"), {}, nullptr);
  EXPECT_EQ(r.error.rfind("curl send failed (60: ", 0), 0u) << r.error;
  EXPECT_FALSE(FileExists(out.Path("x.bin")));
  EXPECT_FALSE(FileExists(out.Path("x.bin.part")));
}
#endif

}  // namespace
}  // namespace qlm
