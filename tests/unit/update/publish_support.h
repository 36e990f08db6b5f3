// Publishing for the updating tests: a folder of the real update server (the shared
// qlm-updateserver of the test program) into which archive lists, manifests and archives are
// written the way the operator's tool writes them, signed with the development key where this
// build can sign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/archive_list.h"
#include "update/client_patcher.h"
#include "update/manifest.h"
#include "update/manifest_updater.h"
#include "update/signed_metadata.h"
#include "update_test_support.h"

namespace qlm::test {

// A folder of its own inside the shared test server's folder, and its URL.
struct ServedFolder {
  std::string dir;
  std::string url;  // without a trailing "/"
};
// False (and the test should skip) when no server is available.
bool MakeServedFolder(ServedFolder& folder);
// The shared server's own base URL.
std::string HttpBase();

// Whether this build can sign (the Linux one); the tests then run with the profile's key,
// otherwise without signatures.
bool CanSign();
// The trust the tests' launcher side uses: the profile's when the tests can sign.
UpdateTrust TestTrust(const std::string& releaseFile = {});
std::string DevPrivateKey();

// Writes a signed statement for the file at path (path + ".sig") when the tests can sign.
void SignFile(const std::string& path, std::uint64_t release, std::int64_t expires = 0,
              const std::string& privatePem = DevPrivateKey());

// Writes name (scrambled list / manifest) into folder and signs it.
void PublishList(const std::string& folder, const zippatch::ArchiveList& list, std::uint64_t release = 1);
void PublishManifest(const std::string& folder, const Manifest& manifest, std::uint64_t release = 1);

// A ZIP of stored entries: name, bytes, and whether the UTF-8 flag is set.
struct ZipItem {
  std::string name;
  std::string data;
  bool utf8 = false;
};
std::string MakeZip(const std::vector<ZipItem>& items);

// A list entry for the archive file at path, served from baseUrl + "/" + name.
zippatch::ArchiveEntry EntryFor(const std::string& path, const std::string& name, const std::string& baseUrl);

// A game folder of the test's own, a folder of the shared server to publish into, and the
// trust the launcher side checks with (its release file in the test's folder). SetUp skips
// the test when there is no server; a fixture that adds to SetUp returns when IsSkipped().
class ServedUpdateTest : public TempFolderTest {
 protected:
  void SetUp() override {
    game_ = Path("game");
    ASSERT_TRUE(CreateDirectories(game_));
    if (!MakeServedFolder(served_)) GTEST_SKIP() << "no update server";
    www_ = served_.dir;
    trust_ = TestTrust(Path("release.isveth"));
  }

  std::string Game(const std::string& name) const { return game_ + PathSeparator() + name; }
  std::string Www(const std::string& name) const { return www_ + PathSeparator() + name; }

  // The manifest updater of the game folder, staging where the launcher does, with the trust.
  Updater GameUpdater() const {
    Updater updater;
    updater.installDir = game_;
    updater.stageDir = Game(zippatch::kStageFolderName);
    updater.trust = trust_;
    return updater;
  }

  // Serves a ZIP of items as Www(name) and returns its list entry.
  zippatch::ArchiveEntry ServeArchive(const std::string& name, const std::vector<ZipItem>& items) {
    Write(Www(name), MakeZip(items));
    return EntryFor(Www(name), name, served_.url);
  }

  std::string game_, www_;
  ServedFolder served_;
  UpdateTrust trust_;
};

}  // namespace qlm::test
