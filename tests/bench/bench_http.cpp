// Download throughput of qlm::HttpDownload against "curl -o" from the same qlm-updateserver in
// the same run: a file of QLM_BENCH_HTTP_MIB MiB (1024 by default) served from the page cache
// on 127.0.0.1, each client run several times in turn, the median of each compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/http.h"
#include "update_bench_util.h"

namespace {

// Takes a copy, so sorting leaves the caller's list in order. The list must not be empty; with the
// 5 rounds used here the result is element 2, the third smallest. An even count would give the
// upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const char* sizeText = std::getenv("QLM_BENCH_HTTP_MIB");
  const std::uint64_t mib = sizeText ? std::strtoull(sizeText, nullptr, 10) : 1024;
  const int rounds = 5;
  // The null test is needed because a std::string must not be built from a null pointer. An empty
  // variable is treated like an unset one and leads to the default path.
  std::string program = std::getenv("QLM_UPDATESERVER") ? std::getenv("QLM_UPDATESERVER") : "";
  if (program.empty()) program = qlm::LauncherDirectory() + "/../../tools/qlm-updateserver/qlm-updateserver";
  if (std::system("curl --version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "bench_http: curl is not installed\n");
    return 1;
  }

  std::string folder = (std::filesystem::temp_directory_path() / "qlm_bench_http_XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so folder holds the real name only after this
  // call, and the paths below must be built after it.
  if (!::mkdtemp(folder.data())) return 1;
  // Only this subfolder is served; both clients write their copies beside it.
  const std::string served = folder + "/served";
  std::filesystem::create_directories(served);
  const std::string file = served + "/big.bin";
  {
    // Incompressible data, written once; it then sits in the page cache for both clients.
    std::vector<char> block(1 << 20);
    std::uint32_t x = 12345;
    for (auto& c : block) {
      x = x * 1664525u + 1013904223u;
      // Takes the top byte because the low bits of such a generator repeat quickly: the lowest 8
      // would cycle after at most 256 steps.
      c = static_cast<char>(x >> 24);
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 1;
    for (std::uint64_t i = 0; i < mib; ++i) {
      // Every MiB is the same block apart from its first byte, which counts 0 to 255 and then
      // starts again.
      block[0] = static_cast<char>(i);
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) return 1;
    }
    // Writes out what stdio still buffers, so the file has its full length before the server reads
    // it.
    std::fclose(f);
  }
  const std::uint64_t bytes = mib << 20;

  int status = 0;
  {
    // Lives in its own scope, so the server object is destroyed before its folder is removed at
    // the end.
    qlm::bench::UpdateServer server;
    if (!server.Start(program, served)) {
      std::fprintf(stderr, "bench_http: cannot start %s\n", program.c_str());
      return 1;
    }
    const std::string url = server.Base() + "/big.bin";
    const std::string ours = folder + "/ours.bin";
    const std::string theirs = folder + "/curl.bin";
    // With -f curl exits with an error on an HTTP failure instead of saving the error page as the
    // file. The single quotes keep the shell from splitting the path and the URL.
    const std::string curl = "curl -s -f -o '" + theirs + "' '" + url + "'";
    std::vector<double> oursTimes, curlTimes;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      const qlm::HttpResult r = qlm::HttpDownload(url, ours, qlm::DownloadOptions{});
      // Stops the clock before the result is checked, so the checks do not count.
      oursTimes.push_back(qlm::bench::SecondsSince(start));
      if (!r.ok || r.bytes != bytes) {
        std::fprintf(stderr, "bench_http: download failed: %s\n", r.error.c_str());
        status = 1;
        break;
      }
      start = std::chrono::steady_clock::now();
      // This time includes starting a shell and the curl process, while HttpDownload runs inside
      // this process.
      if (std::system(curl.c_str()) != 0) {
        std::fprintf(stderr, "bench_http: curl failed\n");
        status = 1;
        break;
      }
      curlTimes.push_back(qlm::bench::SecondsSince(start));
      if (qlm::GetFileInfo(theirs).size != bytes) status = 1;
      // Both copies go after each round, so neither client meets its own old file in the next one.
      std::filesystem::remove(ours);
      std::filesystem::remove(theirs);
    }
    if (status == 0) {
      // The file size is in MiB but the rate is in decimal MB: 1024 MiB in 0.5 s is 1,073,741,824
      // / 0.5 / 1e6, about 2147.5 MB/s.
      const double a = static_cast<double>(bytes) / Median(oursTimes) / 1e6;
      const double b = static_cast<double>(bytes) / Median(curlTimes) / 1e6;
      std::printf("file: %llu MiB from qlm-updateserver on 127.0.0.1, median of %d rounds\n",
                  static_cast<unsigned long long>(mib), rounds);
      std::printf("qlm::HttpDownload: %8.1f MB/s\n", a);
      std::printf("curl -o:           %8.1f MB/s\n", b);
      std::printf("ratio (HttpDownload / curl): %.3f (target >= 0.9)\n", a / b);
    }
    if (status == 0) {
      // Resume: the server cuts the answer at 60 %; the next call continues the part. What
      // crosses the link again is counted from the progress reports of the second call.
      const std::uint64_t cut = bytes / 10 * 6;
      qlm::DownloadOptions options;
      options.resume = true;
      const qlm::HttpResult broken = qlm::HttpDownload(
          server.Base() + "/-/cut=" + std::to_string(cut) + "/big.bin", ours, options);
      std::uint64_t first = 0, last = 0;
      // Set only after the first call, so the reports come from the resumed download alone. A
      // first of 0 means that no report has arrived yet.
      options.progress = [&](std::uint64_t received, std::uint64_t) {
        if (!first) first = received;
        last = received;
      };
      const qlm::HttpResult resumed = qlm::HttpDownload(url, ours, options);
      // The first download has to fail, and with exactly this error: if it succeeded or broke in
      // another way, the second call would not show a resume after the cut.
      if (broken.error != "read failed" || !resumed.ok || qlm::GetFileInfo(ours).size != bytes) {
        std::fprintf(stderr, "bench_http: resume failed: %s / %s\n", broken.error.c_str(), resumed.error.c_str());
        status = 1;
      } else {
        // Counts everything after the point of resumption as fetched again. Continuing exactly at
        // the cut gives about 40 %, so the target leaves room for some bytes before it.
        const double again = static_cast<double>(bytes - resumed.resumedFrom) / static_cast<double>(bytes);
        std::printf("resume after a cut at 60 %%: continued from %llu bytes, %.1f %% of the file fetched again "
                    "(target <= 42 %%; reports from %llu to %llu)\n",
                    static_cast<unsigned long long>(resumed.resumedFrom), again * 100,
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
      }
      std::filesystem::remove(ours);
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
