/*
 * Publishes lists, manifests and archives into a folder of the shared test server and signs them,
 * so the updating tests fetch real files over HTTP. Publishing writes the metadata first and then
 * signs the bytes found on disk, leaving a ".sig" file beside it. CanSign settles both sides at
 * once: without signing, SignFile writes nothing and TestTrust gives a trust without signatures.
 */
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
#include "unit/support/zip_writer.h"

namespace qlm::test {

std::string HttpBase() { return HttpTestServer::Shared().Base(); }

bool MakeServedFolder(ServedFolder& folder) {
  HttpTestServer& server = HttpTestServer::Shared();
  if (!server.Available()) return false;
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The counter separates folders made within one process, and the clock value makes a clash with
  // folders from another run unlikely.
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

// Finds out by signing a short text with the development key, so it covers the key file as well as
// the platform's signing code.
bool CanSign() {
  std::string signature;
  return signing::Sign(DevPrivateKey(), "probe", signature);
}

UpdateTrust TestTrust(const std::string& releaseFile) {
  UpdateTrust trust = CanSign() ? UpdateTrust::FromProfile() : UpdateTrust::None();
  trust.releaseFile = releaseFile;
  return trust;
}

// Reads the file back from disk, so it must already hold its final bytes. A failed ASSERT leaves
// only this function; the calling test is marked as failed but carries on.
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
  ZipWriter zip;
  std::string out;
  for (const ZipItem& item : items) {
    ZipEntry e = StoredEntry(item.name, item.data);
    // 0x0800 is bit 11 of the ZIP flags, which marks the entry name as UTF-8.
    if (item.utf8) e.flags = 0x0800;
    out += zip.Entry(e);
  }
  return out + zip.Finish();
}

// Size and checksums are taken from the archive on disk, so it must be written before this call
// and not changed afterwards.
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
