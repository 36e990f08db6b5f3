// Publishing for the updating tests: a folder of the real update server (the shared
// qlm-updateserver of the test program) into which archive lists, manifests and archives are
// written the way the operator's tool writes them, signed with the development key where this
// build can sign.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/archive_list.h"
#include "update/manifest.h"
#include "update/signed_metadata.h"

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

}  // namespace qlm::test
