// Download throughput of qlm::HttpDownload against "curl -o" from the same qlm-updateserver in
// the same run: a file of QLM_BENCH_HTTP_MIB MiB (1024 by default) served from the page cache
// on 127.0.0.1, each client run several times in turn, the median of each compared.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/http.h"

extern char** environ;

namespace {

struct Server {
  pid_t pid = -1;
  int input = -1;
  int port = 0;

  bool Start(const std::string& program, const std::string& folder) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string a0 = program, a1 = folder, a2 = "--exit-on-stdin-eof";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input = in[1];
    if (rc != 0) return false;
    std::string line;
    for (int i = 0; i < 50 && line.find('\n') == std::string::npos; ++i) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c[128];
      const ssize_t n = ::read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return false;
    port = std::atoi(line.c_str() + prefix.size());
    return port > 0;
  }

  ~Server() {
    if (input >= 0) ::close(input);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const char* sizeText = std::getenv("QLM_BENCH_HTTP_MIB");
  const std::uint64_t mib = sizeText ? std::strtoull(sizeText, nullptr, 10) : 1024;
  const int rounds = 5;
  std::string program = std::getenv("QLM_UPDATESERVER") ? std::getenv("QLM_UPDATESERVER") : "";
  if (program.empty()) program = qlm::LauncherDirectory() + "/../../tools/qlm-updateserver/qlm-updateserver";
  if (std::system("curl --version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "bench_http: curl is not installed\n");
    return 1;
  }

  std::string folder = (std::filesystem::temp_directory_path() / "qlm_bench_http_XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  const std::string served = folder + "/served";
  std::filesystem::create_directories(served);
  const std::string file = served + "/big.bin";
  {
    // Incompressible data, written once; it then sits in the page cache for both clients.
    std::vector<char> block(1 << 20);
    std::uint32_t x = 12345;
    for (auto& c : block) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 1;
    for (std::uint64_t i = 0; i < mib; ++i) {
      block[0] = static_cast<char>(i);
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) return 1;
    }
    std::fclose(f);
  }
  const std::uint64_t bytes = mib << 20;

  int status = 0;
  {
    Server server;
    if (!server.Start(program, served)) {
      std::fprintf(stderr, "bench_http: cannot start %s\n", program.c_str());
      return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/big.bin";
    const std::string ours = folder + "/ours.bin";
    const std::string theirs = folder + "/curl.bin";
    const std::string curl = "curl -s -f -o '" + theirs + "' '" + url + "'";
    std::vector<double> oursTimes, curlTimes;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      const qlm::HttpResult r = qlm::HttpDownload(url, ours, {}, nullptr);
      oursTimes.push_back(Seconds(start));
      if (!r.ok || r.bytes != bytes) {
        std::fprintf(stderr, "bench_http: download failed: %s\n", r.error.c_str());
        status = 1;
        break;
      }
      start = std::chrono::steady_clock::now();
      if (std::system(curl.c_str()) != 0) {
        std::fprintf(stderr, "bench_http: curl failed\n");
        status = 1;
        break;
      }
      curlTimes.push_back(Seconds(start));
      if (qlm::GetFileInfo(theirs).size != bytes) status = 1;
      std::filesystem::remove(ours);
      std::filesystem::remove(theirs);
    }
    if (status == 0) {
      const double a = static_cast<double>(bytes) / Median(oursTimes) / 1e6;
      const double b = static_cast<double>(bytes) / Median(curlTimes) / 1e6;
      std::printf("file: %llu MiB from qlm-updateserver on 127.0.0.1, median of %d rounds\n",
                  static_cast<unsigned long long>(mib), rounds);
      std::printf("qlm::HttpDownload: %8.1f MB/s\n", a);
      std::printf("curl -o:           %8.1f MB/s\n", b);
      std::printf("ratio (HttpDownload / curl): %.3f (target >= 0.9)\n", a / b);
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
