// Signed update metadata. When the profile carries an update-signing key, the launcher takes
// the archive list and the manifest only together with a signed statement published beside
// them (the same name with ".sig" appended). The statement is a text of two lines:
//
//   {"sha256":"<64 lower-case hex>","size":<bytes>,"release":<n>,"expires":<seconds since 1970>}
//   <128 lower-case hex digits: ECDSA P-256 signature (r || s) with SHA-256 over line one>
//
// Line one is the exact signed text: a compact JSON object whose members give the SHA-256
// and size of the metadata file, a release number that never decreases between publications,
// and an optional expiry ("expires" absent or 0: none). A final line break is allowed. The
// statement is checked before the metadata is parsed. The statement is fetched first: only
// when its signature holds may the metadata be as large as the size it signs (at most
// kMaxSignedMetadata, a manifest of a large game folder); otherwise no more than 64 KiB of
// metadata is read. A release lower than the highest one accepted before (kept per file name
// in a sealed file) is refused, so an older publication cannot be replayed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

struct UpdateTrust {
  static constexpr std::size_t kMaxMetadata = 65536;
  static constexpr std::size_t kMaxSignedMetadata = 64u << 20;
  static constexpr std::size_t kMaxStatement = 4096;
  static constexpr const char* kReleaseFileName = "launcher_release.isveth";

  bool enabled = false;
  std::string publicKey;  // 65-byte uncompressed P-256 point
  // Sealed record of the highest release accepted per file; empty: kReleaseFileName in the
  // folder being updated.
  std::string releaseFile;

  // Enabled when the profile's key is set (not all zero).
  static UpdateTrust FromProfile();
  static UpdateTrust None() { return {}; }
};

struct SignedStatement {
  std::string sha256;
  std::uint64_t size = 0;
  std::uint64_t release = 0;
  std::int64_t expires = 0;  // 0: never
};

// Line one of a statement (the text to sign).
std::string StatementText(const SignedStatement& statement);

// Splits and reads a statement file; false when it has not the two-line form or line one is
// not a statement object.
bool ReadStatement(std::string_view file, SignedStatement& statement, std::string& signedText,
                   std::string& signature);

// Checks metadata named name against its statement file: signature, hash, size, expiry and
// the release floor; on success raises the floor to the statement's release. Returns the
// error text ("name: detail"), empty when the metadata may be used.
std::string CheckSignedMetadata(const UpdateTrust& trust, const std::string& releaseFile, const std::string& name,
                                std::string_view metadata, std::string_view statementFile, std::int64_t now);

// Fetches url into body reading at most limit bytes, through a scratch file at scratchPath.
// status receives the HTTP status; error the text for a failure, empty on success.
bool FetchLimited(const std::string& url, const std::string& scratchPath, std::size_t limit, std::string& body,
                  std::int32_t& status, std::string& error);

// Fetches url (metadata named name) and its statement url + ".sig" and checks them. On success
// body holds the metadata. When the metadata itself answers HTTP 404, notFound is set and
// error holds the HTTP error text, as an unsigned fetch would give it.
bool FetchSignedMetadata(const UpdateTrust& trust, const std::string& folder, const std::string& url,
                         const std::string& name, std::string& body, bool& notFound, std::string& error);

// The highest release accepted before for name (0 when none or the record does not unseal).
std::uint64_t AcceptedRelease(const std::string& releaseFile, const std::string& name);

std::int64_t UnixNow();

}  // namespace qlm
