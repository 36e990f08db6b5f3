// Long archive lists, each against a reference in the same run:
//  - deciding "up to date" (UpdateClient) on a signed list of 100,000 archives that are all
//    installed, fetched from qlm-updateserver on 127.0.0.1, in a child process so that its time
//    and peak resident memory are its own; the reference is reading the same plain list whole
//    with nlohmann::json and looking every entry up in a hash set of the installed ones;
//  - recording one more archive in installed lists of 10,000, 50,000 and 100,000 entries (the
//    list is rewritten after every archive): the time per record against writing the same
//    bytes through WriteFileAtomic, which is all a rewrite proportional to the list can cost.
// Every file lives in a folder from mkdtemp under /tmp, removed at the end.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <unordered_set>

#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/signing.h"
#include "update/archive_list.h"
#include "update/client_patcher.h"
#include "update/signed_metadata.h"
#include "update_bench_util.h"

namespace {

using namespace qlm::bench;

constexpr int kArchives = 100000;
constexpr int kRounds = 3;

qlm::zippatch::ArchiveList MakeList(int count, const std::string& base) {
  qlm::zippatch::ArchiveList list(static_cast<std::size_t>(count));
  std::uint64_t x = 0x5EED;
  for (int i = 0; i < count; ++i) {
    char name[40], crc[9];
    std::snprintf(name, sizeof name, "patches/%03d/p%06d.zip", i % 1000, i);
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(NextRandom(x)));
    qlm::zippatch::ArchiveEntry& e = list[static_cast<std::size_t>(i)];
    e.path = name;
    e.url = base + "/" + name;
    e.size = 1000 + NextRandom(x) % 50'000'000;
    e.crc32 = crc;
    e.sha256 = qlm::Sha256::HashHex(e.path);  // any 64 hex digits: nothing is downloaded
  }
  return list;
}

// The child: one UpdateClient run, printing its seconds, its peak resident KiB (VmHWM) and the
// resident KiB before the run (what the program itself takes).
int DecideHelper(const std::string& base, const std::string& dir, const std::string& publicKeyHex) {
  auto vm = [](const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
      if (std::strncmp(line, field, std::strlen(field)) == 0) kib = std::atol(line + std::strlen(field));
    if (status) std::fclose(status);
    return kib;
  };
  qlm::UpdateTrust trust;
  trust.enabled = !publicKeyHex.empty();
  if (trust.enabled && !qlm::HexDecode(publicKeyHex, trust.publicKey)) return 1;
  const long before = vm("VmRSS:");
  bool replaced = false;
  std::int32_t installed = 0;
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  const auto result = qlm::zippatch::UpdateClient(base, dir, std::string(), nullptr, &replaced, &installed, &error, trust);
  const double seconds = SecondsSince(t0);
  if (result != qlm::zippatch::UpdateResult::UpToDate) {
    std::fprintf(stderr, "bench_archive_list helper: not up to date (%d): %s\n", static_cast<int>(result), error.c_str());
    return 1;
  }
  std::printf("%.6f %ld %ld\n", seconds, vm("VmHWM:"), before);
  return 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool RunDecide(const std::string& base, const std::string& dir, const std::string& key, double& seconds, long& peak,
               long& before) {
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return false;
  const std::string command =
      Quote(self) + " --decide-helper " + Quote(base) + " " + Quote(dir) + " " + Quote(key.empty() ? "-" : key);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  const bool read = std::fscanf(pipe, "%lf %ld %ld", &seconds, &peak, &before) == 3;
  return ::pclose(pipe) == 0 && read;
}

// The reference decision: the plain list read whole by nlohmann::json, each entry looked up.
bool ReferenceDecide(const std::string& plainList, const std::unordered_set<std::string>& installed) {
  const nlohmann::json list = nlohmann::json::parse(plainList, nullptr, false);
  if (!list.is_array()) return false;
  for (const auto& e : list)
    if (!installed.count(e.value("path", std::string()) + '\n' + e.value("crc32", std::string()))) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--decide-helper")
    return DecideHelper(argv[2], argv[3], std::string(argv[4]) == "-" ? std::string() : argv[4]);
  benchmark::Initialize(&argc, argv);

  ScratchFolder scratch("qlm_bench_archive_list");
  if (!scratch.ok()) return 1;
  const std::string served = scratch.path() + "/served";
  const std::string game = scratch.path() + "/game";
  std::filesystem::create_directories(served);
  std::filesystem::create_directories(game);

  UpdateServer server;
  if (!server.Start(UpdateServerProgram(qlm::LauncherDirectory()), served)) {
    std::fprintf(stderr, "bench_archive_list: cannot start qlm-updateserver\n");
    return 1;
  }
  const qlm::zippatch::ArchiveList list = MakeList(kArchives, server.Base());
  const std::string text = qlm::zippatch::FormatArchiveList(list);
  const std::string listPath = served + "/" + qlm::zippatch::kRemoteListName;
  const std::string installedPath = game + "/" + qlm::zippatch::kInstalledListName;
  if (!qlm::WriteFileAtomic(listPath, text.data(), text.size()) ||
      !qlm::WriteFileAtomic(installedPath, text.data(), text.size())) {
    std::fprintf(stderr, "bench_archive_list: cannot write the lists\n");
    return 1;
  }
  // Signed with a key made for this run, as the launcher requires where its profile has one.
  std::string pem, publicKey, signature;
  const bool signedList = qlm::signing::GenerateKey(pem, publicKey);
  if (signedList) {
    qlm::SignedStatement st;
    st.sha256 = qlm::Sha256::HashHex(text);
    st.size = text.size();
    st.release = 1;
    const std::string signedText = qlm::StatementText(st);
    if (!qlm::signing::Sign(pem, signedText, signature)) return 1;
    const std::string statement = signedText + "\n" + qlm::HexEncode(signature) + "\n";
    if (!qlm::WriteFileAtomic(listPath + ".sig", statement.data(), statement.size())) return 1;
  }
  const std::string plain = qlm::zippatch::ScrambleList(text);
  std::unordered_set<std::string> installedKeys;
  for (const auto& e : list) installedKeys.insert(e.path + '\n' + e.crc32);
  std::printf("list: %d archives, %.1f MB%s\n", kArchives, static_cast<double>(text.size()) / 1e6,
              signedList ? ", signed" : ", unsigned (this build cannot sign)");

  RoundTimes times;
  long peakKiB = 0, baseKiB = 0;
  bool failed = false;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string r = "/round" + std::to_string(round);
    RegisterRound("up_to_date/qlm_UpdateClient" + r, "qlm", 0, times, [&] {
      double seconds = 0;
      long peak = 0, before = 0;
      if (!RunDecide(server.Base(), game, signedList ? qlm::HexEncode(publicKey) : std::string(), seconds, peak,
                     before)) {
        failed = true;
        return -1.0;
      }
      peakKiB = std::max(peakKiB, peak);
      baseKiB = before;
      return seconds;
    });
    RegisterRound("up_to_date/nlohmann_parse_and_lookup" + r, "ref", 0, times, [&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (!ReferenceDecide(plain, installedKeys)) return -1.0;
      return SecondsSince(t0);
    });
  }

  // Recording: one more entry appended to the text of a long installed list, then the list
  // written, against writing the same bytes alone.
  const std::string recordPath = scratch.path() + "/record/" + qlm::zippatch::kInstalledListName;
  for (const int size : {10000, 50000, 100000}) {
    const std::string label = std::to_string(size);
    auto text = std::make_shared<qlm::zippatch::ArchiveListText>();
    for (int i = 0; i < size; ++i) text->Append(list[static_cast<std::size_t>(i)]);
    RegisterRound("record/qlm_append_and_write/" + label, "record-" + label, 0, times, [&, text] {
      const auto t0 = std::chrono::steady_clock::now();
      text->Append(list[0]);
      if (!qlm::WriteFileAtomic(recordPath, text->Text().data(), text->Text().size())) return -1.0;
      return SecondsSince(t0);
    });
    RegisterRound("record/write_same_bytes/" + label, "write-" + label, 0, times, [&, text] {
      const auto t0 = std::chrono::steady_clock::now();
      if (!qlm::WriteFileAtomic(recordPath, text->Text().data(), text->Text().size())) return -1.0;
      return SecondsSince(t0);
    });
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (failed || !times.Has("qlm") || !times.Has("ref")) {
    std::fprintf(stderr, "bench_archive_list: the up-to-date decision did not run\n");
    return 1;
  }
  const double q = times.Best("qlm"), ref = times.Best("ref");
  std::printf("up to date, %d archives%s: qlm UpdateClient %.3f s (target < 1 s), peak resident %.1f MB "
              "(%.1f MB before the run; target < 64 MB); nlohmann parse + lookup %.3f s (ratio time qlm/reference %.2f)\n",
              kArchives, signedList ? ", signed list fetched from qlm-updateserver" : "", q, peakKiB / 1024.0,
              baseKiB / 1024.0, ref, q / ref);
  for (const int size : {10000, 50000, 100000}) {
    const std::string label = std::to_string(size);
    if (!times.Has("record-" + label) || !times.Has("write-" + label)) continue;
    const double a = times.Best("record-" + label), w = times.Best("write-" + label);
    std::printf("record one archive in a list of %d: %.2f ms, writing the same bytes %.2f ms (ratio %.2f)\n", size,
                a * 1e3, w * 1e3, a / w);
  }
  std::printf("times are the best of %d rounds\n", kRounds);
  return 0;
}
