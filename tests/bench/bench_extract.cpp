// Installing patch archives, each against its reference tool in the same run:
//  - extraction of archives already staged (ApplyArchive, the step UpdateClient runs after
//    each download) against `bsdtar -xf` and `unzip -o -q` of the same archives into a fresh
//    folder;
//  - the whole run from qlm-updateserver on 127.0.0.1 (UpdateClient) against curl + bsdtar;
//  - the peak resident memory of a child process installing one 1 GiB archive.
// The archives are generated once per run (deterministic, mixed text and random data, deflated
// with zlib and stored where deflate does not shrink an entry, as zip tools do) in a folder
// from mkdtemp under /tmp that is removed at the end. Ratios use the best of the rounds, which
// alternate between the tools so that a load change hits all of them alike.
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

#include "core/crc32.h"
#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/signing.h"
#include "update/archive_list.h"
#include "update/client_patcher.h"
#include "update/signed_metadata.h"
#include "unit/support/zip_writer.h"
#include "update_bench_util.h"

namespace {

using namespace qlm::bench;

constexpr int kArchives = 8;
constexpr int kFiles = 2000;
constexpr std::uint64_t kSetBytes = 400'000'000;
constexpr int kRounds = 3;

// Writes a ZIP file entry by entry (sizes below 4 GiB, so no ZIP64 records are needed), with
// a fixed time and a Unix mode, as zip tools write them.
class ZipFileWriter {
 public:
  // Deflates (or stores, when deflate does not shrink it) one entry's bytes.
  static qlm::test::ZipEntry Pack(std::string name, const std::string& bytes, int level) {
    qlm::test::ZipEntry p;
    p.name = std::move(name);
    p.size = bytes.size();
    p.crc = static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
    p.dosTime = kDosTime;
    p.dosDate = kDosDate;
    p.externalAttributes = 0100644u << 16;
    if (qlm::test::RawDeflate(bytes, level, p.data) && p.data.size() < bytes.size()) {
      p.method = 8;
    } else {
      p.data = bytes;
      p.method = 0;
    }
    return p;
  }

  bool Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
  }

  bool Add(const qlm::test::ZipEntry& p) {
    return Write(zip_.LocalHeader(p)) && Write(p.data) && Write(qlm::test::ZipWriter::Descriptor(p));
  }

  bool Finish() {
    const bool ok = Write(zip_.Finish());
    return (std::fclose(std::exchange(file_, nullptr)) == 0) && ok;
  }

  ~ZipFileWriter() {
    if (file_) std::fclose(file_);
  }

 private:
  static constexpr unsigned kDosTime = (12u << 11) | (30u << 5);
  static constexpr unsigned kDosDate = ((2024u - 1980u) << 9) | (1u << 5) | 1u;

  bool Write(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }

  std::FILE* file_ = nullptr;
  qlm::test::ZipWriter zip_{0x031E};  // made on Unix, so the mode is honoured
};

void MakeData(std::string& out, std::size_t size, std::uint64_t seed, bool text) {
  if (text)
    FillText(out, size, seed);
  else
    FillRandom(out, size, seed);
}

// The set: kFiles files of log-uniform sizes (2 KB to 3 MB before scaling to kSetBytes),
// every other one text, spread over kArchives archives and 40 folders.
struct SetInfo {
  std::vector<std::string> archives;  // paths
  std::vector<std::string> names;     // archive file names
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
};

bool MakeSet(const std::string& folder, SetInfo& set) {
  std::vector<std::uint64_t> sizes(kFiles);
  std::uint64_t x = 0x5EED;
  double sum = 0;
  std::vector<double> raw(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const double u = static_cast<double>(NextRandom(x) >> 11) / 9007199254740992.0;
    raw[i] = 2000.0 * std::exp(u * std::log(1500.0));
    sum += raw[i];
  }
  for (int i = 0; i < kFiles; ++i) {
    sizes[i] = static_cast<std::uint64_t>(raw[i] * static_cast<double>(kSetBytes) / sum);
    set.unpacked += sizes[i];
  }
  for (int a = 0; a < kArchives; ++a) {
    char name[32];
    std::snprintf(name, sizeof name, "patch_%02d.zip", a + 1);
    set.names.push_back(name);
    set.archives.push_back(folder + "/" + name);
  }
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int a = 0; a < kArchives; ++a) {
    workers.emplace_back([&, a] {
      ZipFileWriter zip;
      if (!zip.Open(set.archives[a])) {
        ok = false;
        return;
      }
      std::string bytes;
      for (int i = a; i < kFiles; i += kArchives) {
        char name[64];
        std::snprintf(name, sizeof name, "data/d%02d/file%04d.%s", i % 40, i, i % 2 ? "bmd" : "ozj");
        MakeData(bytes, sizes[i], static_cast<std::uint64_t>(i) + 1, i % 2 == 1);
        if (!zip.Add(ZipFileWriter::Pack(name, bytes, 6))) ok = false;
      }
      if (!zip.Finish()) ok = false;
    });
  }
  for (auto& w : workers) w.join();
  for (const std::string& a : set.archives) set.packed += qlm::GetFileInfo(a).size;
  return ok;
}

// One 1 GiB archive: a 256 MiB text entry (so one entry is far larger than any buffer) and 48
// entries of 16 MiB, text and random in turn.
bool MakeBigArchive(const std::string& path) {
  struct Item {
    std::size_t size;
    bool text;
  };
  std::vector<Item> items{{256u << 20, true}};
  for (int i = 0; i < 48; ++i) items.push_back({16u << 20, i % 2 == 0});
  std::vector<qlm::test::ZipEntry> packed(items.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(2u, std::min(12u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::string bytes;
      for (std::size_t i; (i = next++) < items.size();) {
        MakeData(bytes, items[i].size, 1000 + i, items[i].text);
        // The large entry at level 1: it alone would otherwise set the time of this setup.
        packed[i] = ZipFileWriter::Pack("big/entry" + std::to_string(i) + ".bin", bytes, i == 0 ? 1 : 6);
      }
    });
  }
  for (auto& w : workers) w.join();
  ZipFileWriter zip;
  if (!zip.Open(path)) return false;
  for (auto& p : packed) {
    if (!zip.Add(p)) return false;
    p = {};
  }
  return zip.Finish();
}

// Files and bytes under a folder.
void CountTree(const std::string& folder, std::uint64_t& files, std::uint64_t& bytes) {
  files = bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      ++files;
      bytes += it->file_size(ec);
    }
  }
}

// A fresh, empty destination with earlier writes already on the disk, so one round's
// write-back does not land in the next one's time.
void FreshFolder(const std::string& folder) {
  RemoveTree(folder);
  std::filesystem::create_directories(folder);
  ::sync();
}

double Timed(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) return -1;
  return SecondsSince(start);
}

bool ApplyAll(const SetInfo& set, const std::string& dest) {
  for (const std::string& a : set.archives) {
    bool replaced = false;
    std::string error;
    if (!qlm::zippatch::ApplyArchive(a, dest, std::string(), &replaced, &error)) {
      std::fprintf(stderr, "bench_extract: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Writes the archive list (and, when the profile makes the launcher require signed lists,
// its statement signed with a key made for this run, which trust then carries).
bool PublishList(const std::string& served, const std::string& base, const SetInfo& set,
                 qlm::UpdateTrust& trust) {
  qlm::zippatch::ArchiveList list;
  for (std::size_t i = 0; i < set.archives.size(); ++i) {
    qlm::zippatch::ArchiveEntry e;
    e.path = set.names[i];
    e.url = base + "/" + set.names[i];
    e.size = qlm::GetFileInfo(set.archives[i]).size;
    e.crc32 = qlm::FileCrc32(set.archives[i]);
    e.sha256 = qlm::Sha256FileHex(set.archives[i]);
    list.push_back(e);
  }
  const std::string path = served + "/" + qlm::zippatch::kRemoteListName;
  const std::string text = qlm::zippatch::FormatArchiveList(list);
  if (!qlm::WriteFileAtomic(path, text.data(), text.size())) return false;
  if (!trust.enabled) return true;
  std::string pem, publicKey, signature;
  if (!qlm::signing::GenerateKey(pem, publicKey)) return false;
  qlm::SignedStatement st;
  st.sha256 = qlm::Sha256::HashHex(text);
  st.size = text.size();
  st.release = 1;
  const std::string signedText = qlm::StatementText(st);
  if (!qlm::signing::Sign(pem, signedText, signature)) return false;
  const std::string statement = signedText + "\n" + qlm::HexEncode(signature) + "\n";
  trust.publicKey = publicKey;
  return qlm::WriteFileAtomic(path + ".sig", statement.data(), statement.size());
}

// The child of the memory measurement: installs one archive and exits.
// It reports its own VmHWM: the rusage of a child started with posix_spawn can carry the
// parent's peak, since the child runs in the parent's memory until its exec.
int ExtractHelper(const std::string& archive, const std::string& dest) {
  bool replaced = false;
  std::string error;
  if (!qlm::zippatch::ApplyArchive(archive, dest, std::string(), &replaced, &error)) {
    std::fprintf(stderr, "bench_extract helper: %s\n", error.c_str());
    return 1;
  }
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 1;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  std::printf("%ld\n", kib);
  return kib > 0 ? 0 : 1;
}

// Peak resident set of a child of this program installing archive; 0 on failure.
long PeakRssKiB(const std::string& archive, const std::string& dest) {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return 0;
  const std::string command = Quote(self) + " --extract-helper " + Quote(archive) + " " + Quote(dest);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  long kib = 0;
  if (std::fscanf(pipe, "%ld", &kib) != 1) kib = 0;
  return ::pclose(pipe) == 0 ? kib : 0;
}

double MBps(std::uint64_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--extract-helper") return ExtractHelper(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);

  const bool haveBsdtar = HaveTool("bsdtar --version");
  const bool haveUnzip = HaveTool("unzip -v");
  const bool haveCurl = HaveTool("curl --version");
  if (!haveBsdtar) {
    std::fprintf(stderr, "bench_extract: bsdtar (libarchive-tools) is not installed\n");
    return 1;
  }

  // The set (~0.3 GB zipped) and up to two extracted copies at once, then the 1 GiB archive
  // (~0.6 GB zipped) and its extraction: about 3.5 GB at the peak with margin.
  const std::uint64_t free = FreeBytes("/tmp");
  const bool bigFits = free > (4ull << 30);
  if (free < (2ull << 30)) {
    std::fprintf(stderr, "bench_extract: only %llu MB free in /tmp\n", static_cast<unsigned long long>(free >> 20));
    return 1;
  }

  ScratchFolder scratch("qlm_bench_extract");
  if (!scratch.ok()) return 1;
  const std::string served = scratch.path() + "/served";
  const std::string dest = scratch.path() + "/out";
  const std::string stage = scratch.path() + "/stage";
  std::filesystem::create_directories(served);

  SetInfo set;
  auto start = std::chrono::steady_clock::now();
  if (!MakeSet(served, set)) {
    std::fprintf(stderr, "bench_extract: cannot write the archives\n");
    return 1;
  }
  std::printf("set: %d archives, %d files, %.1f MB unpacked, %.1f MB zipped (made in %.1f s)\n", kArchives, kFiles,
              static_cast<double>(set.unpacked) / 1e6, static_cast<double>(set.packed) / 1e6, SecondsSince(start));

  // Correctness before speed: the launcher's extraction must produce the whole set.
  FreshFolder(dest);
  if (!ApplyAll(set, dest)) return 1;
  {
    std::uint64_t files = 0, bytes = 0;
    CountTree(dest, files, bytes);
    if (files != kFiles || bytes != set.unpacked) {
      std::fprintf(stderr, "bench_extract: extracted %llu files, %llu bytes; expected %d, %llu\n",
                   static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes), kFiles,
                   static_cast<unsigned long long>(set.unpacked));
      return 1;
    }
  }

  RoundTimes times;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string r = "/round" + std::to_string(round);
    RegisterRound("extract/qlm_ApplyArchive" + r, "qlm", set.unpacked, times, [&] {
      FreshFolder(dest);
      return Timed([&] { return ApplyAll(set, dest); });
    });
    RegisterRound("extract/bsdtar" + r, "bsdtar", set.unpacked, times, [&] {
      FreshFolder(dest);
      return Timed([&] {
        for (const std::string& a : set.archives)
          if (!RunProgram({"bsdtar", "-xf", a, "-C", dest})) return false;
        return true;
      });
    });
    // Context only: the launcher's files are on the disk before their renames and the renames
    // before it returns, bsdtar leaves both to the system; this shows bsdtar followed by sync.
    RegisterRound("extract/bsdtar_then_sync" + r, "bsdtar+sync", set.unpacked, times, [&] {
      FreshFolder(dest);
      return Timed([&] {
        for (const std::string& a : set.archives)
          if (!RunProgram({"bsdtar", "-xf", a, "-C", dest})) return false;
        ::sync();
        return true;
      });
    });
    if (haveUnzip) {
      RegisterRound("extract/unzip" + r, "unzip", set.unpacked, times, [&] {
        FreshFolder(dest);
        return Timed([&] {
          for (const std::string& a : set.archives)
            if (!RunProgram({"unzip", "-o", "-q", a, "-d", dest})) return false;
          return true;
        });
      });
    }
  }

  // End to end from the local server.
  UpdateServer server;
  qlm::UpdateTrust trust = qlm::UpdateTrust::FromProfile();
  bool endToEnd = haveCurl;
  if (endToEnd && !server.Start(UpdateServerProgram(qlm::LauncherDirectory()), served)) {
    std::fprintf(stderr, "bench_extract: cannot start qlm-updateserver; end-to-end rounds skipped\n");
    endToEnd = false;
  }
  if (endToEnd && !PublishList(served, server.Base(), set, trust)) {
    std::fprintf(stderr, "bench_extract: cannot publish the archive list\n");
    return 1;
  }
  std::string reference;  // outlives the registered rounds, which run after this block
  if (endToEnd) {
    std::string curlArgs = "curl -s -f -o " + Quote(stage + "/" + qlm::zippatch::kRemoteListName) + " " +
                           Quote(server.Base() + "/" + qlm::zippatch::kRemoteListName);
    std::string untar;
    for (const std::string& name : set.names) {
      curlArgs += " -o " + Quote(stage + "/" + name) + " " + Quote(server.Base() + "/" + name);
      untar += " && bsdtar -xf " + Quote(stage + "/" + name) + " -C " + Quote(dest);
    }
    reference = curlArgs + untar + " && rm -f " + Quote(stage) + "/*.zip";
    for (int round = 1; round <= kRounds; ++round) {
      const std::string r = "/round" + std::to_string(round);
      RegisterRound("download_install/qlm_UpdateClient" + r, "e2e-qlm", set.unpacked, times, [&] {
        FreshFolder(dest);
        return Timed([&] {
          bool replaced = false;
          std::int32_t installed = 0;
          std::string error;
          const auto result =
              qlm::zippatch::UpdateClient(server.Base(), dest, std::string(), nullptr, &replaced, &installed, &error, trust);
          if (result != qlm::zippatch::UpdateResult::Updated || installed != kArchives) {
            std::fprintf(stderr, "bench_extract: UpdateClient: %s\n", error.c_str());
            return false;
          }
          return true;
        });
      });
      RegisterRound("download_install/curl_bsdtar" + r, "e2e-ref", set.unpacked, times, [&] {
        FreshFolder(dest);
        RemoveTree(stage);
        std::filesystem::create_directories(stage);
        return Timed([&] { return RunShell(reference); });
      });
    }
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveTree(dest);
  RemoveTree(stage);

  const std::uint64_t n = set.unpacked;
  if (times.Has("qlm") && times.Has("bsdtar")) {
    const double q = times.Best("qlm"), b = times.Best("bsdtar");
    std::printf("extract: qlm %.1f MB/s, bsdtar %.1f MB/s (ratio time qlm/bsdtar %.2f, target <= 1.1), ", MBps(n, q),
                MBps(n, b), q / b);
    if (times.Has("unzip"))
      std::printf("unzip %.1f MB/s\n", MBps(n, times.Best("unzip")));
    else
      std::printf("unzip not measured\n");
    if (times.Has("bsdtar+sync"))
      std::printf("extract context: bsdtar followed by sync %.1f MB/s (ratio time qlm/that %.2f); qlm's files are durable when it returns\n",
                  MBps(n, times.Best("bsdtar+sync")), q / times.Best("bsdtar+sync"));
  }
  if (times.Has("e2e-qlm") && times.Has("e2e-ref")) {
    const double q = times.Best("e2e-qlm"), c = times.Best("e2e-ref");
    std::printf("download+install from qlm-updateserver: qlm UpdateClient %.1f MB/s, curl+bsdtar %.1f MB/s "
                "(ratio time qlm/(curl+bsdtar) %.2f, target <= 1.2)%s\n",
                MBps(n, q), MBps(n, c), q / c, trust.enabled ? ", signed list" : "");
  }
  std::printf("rates are unpacked MB (10^6 bytes) per second, best of %d rounds\n", kRounds);

  // Peak memory of one 1 GiB archive, in a child so that nothing of this process counts.
  if (!bigFits) {
    std::printf("extract 1 GiB archive: not measured, only %llu MB free in /tmp\n",
                static_cast<unsigned long long>(FreeBytes("/tmp") >> 20));
    return 0;
  }
  const std::string bigFolder = scratch.path() + "/big";
  std::filesystem::create_directories(bigFolder);
  const std::string big = bigFolder + "/big.zip";
  start = std::chrono::steady_clock::now();
  if (!MakeBigArchive(big)) {
    std::fprintf(stderr, "bench_extract: cannot write the 1 GiB archive\n");
    return 1;
  }
  const double made = SecondsSince(start);
  FreshFolder(dest);
  start = std::chrono::steady_clock::now();
  const long kib = PeakRssKiB(big, dest);
  const double took = SecondsSince(start);
  std::uint64_t files = 0, bytes = 0;
  CountTree(dest, files, bytes);
  RemoveTree(dest);
  if (kib <= 0 || bytes != (1ull << 30)) {
    std::fprintf(stderr, "bench_extract: the 1 GiB extraction failed (%llu bytes out)\n",
                 static_cast<unsigned long long>(bytes));
    return 1;
  }
  std::printf("extract 1 GiB archive: peak RSS %.1f MB (target < 64); %llu entries, %.0f MB zipped, made in %.1f s, "
              "installed in %.1f s\n",
              static_cast<double>(kib) * 1024.0 / 1e6, static_cast<unsigned long long>(files),
              static_cast<double>(qlm::GetFileInfo(big).size) / 1e6, made, took);
  return 0;
}
