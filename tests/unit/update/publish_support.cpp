#include "publish_support.h"

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>

#include "core/crc32.h"
#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/signing.h"
#include "platform/text.h"
#include "unit/support/http_test_server.h"

namespace qlm::test {

namespace {

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::string HttpBase() { return HttpTestServer::Shared().Base(); }

bool MakeServedFolder(ServedFolder& folder) {
  HttpTestServer& server = HttpTestServer::Shared();
  if (!server.Available()) return false;
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string("upd_") + (info ? info->name() : "x") + "_" + std::to_string(counter++) + "_" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
  folder.dir = server.Dir() + PathSeparator() + name;
  folder.url = server.Base() + "/" + name;
  return CreateDirectories(folder.dir);
}

std::string DevPrivateKey() {
  std::string pem;
  ReadWholeFile(std::string(QLM_SOURCE_DIR) + "/profile/dev-update-signing.pem", pem);
  return pem;
}

bool CanSign() {
  std::string signature;
  return signing::Sign(DevPrivateKey(), "probe", signature);
}

UpdateTrust TestTrust(const std::string& releaseFile) {
  UpdateTrust trust = CanSign() ? UpdateTrust::FromProfile() : UpdateTrust::None();
  trust.releaseFile = releaseFile;
  return trust;
}

void SignFile(const std::string& path, std::uint64_t release, std::int64_t expires, const std::string& privatePem) {
  if (!CanSign()) return;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes)) << path;
  SignedStatement st;
  st.sha256 = Sha256::HashHex(bytes);
  st.size = bytes.size();
  st.release = release;
  st.expires = expires;
  const std::string text = StatementText(st);
  std::string signature;
  ASSERT_TRUE(signing::Sign(privatePem, text, signature));
  const std::string file = text + "\n" + HexEncode(signature) + "\n";
  ASSERT_TRUE(WriteFileAtomic(path + ".sig", file.data(), file.size()));
}

void PublishList(const std::string& folder, const zippatch::ArchiveList& list, std::uint64_t release) {
  const std::string path = folder + PathSeparator() + "launcher_updates.premium";
  const std::string text = zippatch::FormatArchiveList(list);
  ASSERT_TRUE(WriteFileAtomic(path, text.data(), text.size()));
  SignFile(path, release);
}

void PublishManifest(const std::string& folder, const Manifest& manifest, std::uint64_t release) {
  const std::string path = folder + PathSeparator() + "manifest.json";
  const std::string text = FormatManifest(manifest);
  ASSERT_TRUE(WriteFileAtomic(path, text.data(), text.size()));
  SignFile(path, release);
}

std::string MakeZip(const std::vector<ZipItem>& items) {
  std::string out, central;
  for (const ZipItem& item : items) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(item.data.data(), item.data.size());
    const unsigned flags = item.utf8 ? 0x0800 : 0;
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);
    Put16(local, flags);
    Put16(local, 0);
    Put16(local, 0);
    Put16(local, 0x21);
    Put32(local, crc);
    Put32(local, static_cast<std::uint32_t>(item.data.size()));
    Put32(local, static_cast<std::uint32_t>(item.data.size()));
    Put16(local, static_cast<unsigned>(item.name.size()));
    Put16(local, 0);
    out += local + item.name + item.data;
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0x21);
    Put32(central, crc);
    Put32(central, static_cast<std::uint32_t>(item.data.size()));
    Put32(central, static_cast<std::uint32_t>(item.data.size()));
    Put16(central, static_cast<unsigned>(item.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += item.name;
  }
  const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(items.size()));
  Put16(out, static_cast<unsigned>(items.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, centralOffset);
  Put16(out, 0);
  return out;
}

zippatch::ArchiveEntry EntryFor(const std::string& path, const std::string& name, const std::string& baseUrl) {
  zippatch::ArchiveEntry e;
  e.path = name;
  e.url = baseUrl + "/" + name;
  e.size = GetFileInfo(path).size;
  e.crc32 = FileCrc32(path);
  e.sha256 = Sha256FileHex(path);
  return e;
}

}  // namespace qlm::test
