/*
 * Fetches update metadata together with its signed statement and lets it through only when
 * signature, size, hash, expiry and release number all hold. FetchSignedMetadata drives the run:
 * it gets the statement, derives the read limit from it, gets the metadata through the same
 * scratch file and hands both to CheckSignedMetadata. The highest release accepted per name lives
 * in a sealed JSON file, which is consulted once the other checks pass and rewritten only when the
 * floor rises or the name is new.
 */
#include "update/signed_metadata.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "core/hex.h"
#include "core/json.h"
#include "core/sha256.h"
#include "net/secure_store.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "qlm/profile.h"

namespace qlm {

namespace {

bool IsLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whole non-negative numbers only; anything else makes the statement malformed.
bool WholeNumber(const JsonValue& v, double max, double& out) {
  // Callers cast the result to 64-bit integers, which is well defined because negative, non-finite
  // and over-large values are refused here; 1.5 fails the floor comparison.
  if (!v.IsNumber() || !std::isfinite(v.number) || v.number < 0 || v.number > max ||
      v.number != std::floor(v.number))
    return false;
  out = v.number;
  return true;
}

constexpr double kMaxExact = 9007199254740992.0;  // 2^53: every whole number below is exact

bool LoadReleases(const std::string& releaseFile, JsonValue& root) {
  std::string text;
  // On failure root becomes an empty object, not a half-read value, so CheckSignedMetadata can
  // look names up in it and add to it.
  if (!ReadSealedFile(releaseFile, text) || !root.Parse(text) || !root.IsObject()) {
    root = JsonValue::MakeObject();
    return false;
  }
  return true;
}

std::string PathIn(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + PathSeparator() + name;
}

}  // namespace

UpdateTrust UpdateTrust::FromProfile() {
  UpdateTrust trust;
  const auto& key = profile::kUpdateSigningPublicKey;
  bool any = false;
  for (std::uint8_t b : key) any = any || b != 0;
  if (!any) return trust;
  trust.enabled = true;
  trust.publicKey.assign(reinterpret_cast<const char*>(key), sizeof key);
  return trust;
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string StatementText(const SignedStatement& s) {
  JsonValue root = JsonValue::MakeObject();
  root.Member("sha256") = JsonValue(s.sha256);
  root.Member("size") = JsonValue(static_cast<double>(s.size));
  root.Member("release") = JsonValue(static_cast<double>(s.release));
  // Leaving expires out and reading it back as 0 both mean no expiry, so ReadStatement restores
  // the same value.
  if (s.expires != 0) root.Member("expires") = JsonValue(static_cast<double>(s.expires));
  return root.Dump(false);
}

bool ReadStatement(std::string_view file, SignedStatement& statement, std::string& signedText,
                   std::string& signature) {
  statement = SignedStatement();
  if (file.size() > UpdateTrust::kMaxStatement) return false;
  const auto newline = file.find('\n');
  if (newline == std::string_view::npos) return false;
  std::string_view first = file.substr(0, newline);
  std::string_view second = file.substr(newline + 1);
  // One final line break is dropped; a second one, or a carriage return, makes the line longer
  // than 128 characters and fails.
  if (!second.empty() && second.back() == '\n') second.remove_suffix(1);
  if (!IsLowerHex(second, 128) || !HexDecode(second, signature)) return false;

  JsonValue root;
  if (!root.Parse(first) || !root.IsObject()) return false;
  const JsonValue& sha = root.Find("sha256");
  double size = 0, release = 0, expires = 0;
  if (!sha.IsString() || !IsLowerHex(sha.text, 64) || !WholeNumber(root.Find("size"), kMaxExact, size) ||
      !WholeNumber(root.Find("release"), kMaxExact, release))
    return false;
  // A missing member and an explicit null both leave expires at 0.
  if (!root.Find("expires").IsNull() && !WholeNumber(root.Find("expires"), kMaxExact, expires)) return false;
  statement.sha256 = sha.text;
  statement.size = static_cast<std::uint64_t>(size);
  statement.release = static_cast<std::uint64_t>(release);
  statement.expires = static_cast<std::int64_t>(expires);
  // The bytes as received, not a fresh dump: the signature covers this exact text, and another
  // member order or spacing would break it.
  signedText.assign(first);
  return true;
}

std::uint64_t AcceptedRelease(const std::string& releaseFile, const std::string& name) {
  JsonValue root;
  if (!LoadReleases(releaseFile, root)) return 0;
  double value = 0;
  return WholeNumber(root.Find(name), kMaxExact, value) ? static_cast<std::uint64_t>(value) : 0;
}

std::string CheckSignedMetadata(const UpdateTrust& trust, const std::string& releaseFile, const std::string& name,
                                std::string_view metadata, std::string_view statementFile, std::int64_t now) {
  SignedStatement st;
  std::string signedText, signature;
  // The statement's fields are used only after its signature holds, and the release floor is
  // touched last, so a refused file cannot raise it.
  if (!ReadStatement(statementFile, st, signedText, signature)) return name + ": signed statement is malformed";
  if (!crypto::EcdsaP256Verify(trust.publicKey, signedText, signature))
    return name + ": signed statement does not verify";
  if (st.size != metadata.size() || st.sha256 != Sha256::HashHex(metadata))
    return name + ": does not match its signed statement";
  // The expiry second itself is already too late: with expires 1000, a check at now 1000 is
  // refused.
  if (st.expires != 0 && now >= st.expires) return name + ": signed statement expired";

  JsonValue releases;
  LoadReleases(releaseFile, releases);
  double accepted = 0;
  if (!WholeNumber(releases.Find(name), kMaxExact, accepted)) accepted = 0;
  // With 7 accepted before, 6 is refused, 7 passes without a write and 8 raises the record.
  if (static_cast<double>(st.release) < accepted)
    return name + ": release " + std::to_string(st.release) + " is older than release " +
           std::to_string(static_cast<std::uint64_t>(accepted)) + " accepted before";
  // The null test records a first release of 0, which is not greater than the default floor.
  if (static_cast<double>(st.release) > accepted || releases.Find(name).IsNull()) {
    releases.Member(name) = JsonValue(static_cast<double>(st.release));
    // A record that cannot be written only weakens the replay check of later runs.
    WriteSealedFile(releaseFile, releases.Dump(false));
  }
  return {};
}

bool FetchLimited(const std::string& url, const std::string& scratchPath, std::size_t limit, std::string& body,
                  std::int32_t& status, std::string& error) {
  body.clear();
  error.clear();
  // Set by the progress callback and passed to the download as its cancel flag, so that too many
  // received bytes or a too large announced total can end the transfer.
  std::atomic<bool> tooLarge{false};
  const HttpResult r = HttpDownload(
      url, scratchPath,
      [&](std::uint64_t received, std::uint64_t total) {
        if (received > limit || total > limit) tooLarge = true;
      },
      &tooLarge);
  status = r.status;
  // Tested before r.ok, so that the size is reported and not the cancelled transfer.
  if (tooLarge) {
    RemoveFile(scratchPath);
    error = "larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  if (!r.ok) {
    error = r.error;
    return false;
  }
  const bool read = ReadWholeFile(scratchPath, body);
  RemoveFile(scratchPath);
  // The size is checked once more on the bytes actually read, since the callback sees only
  // reported counts.
  if (!read || body.size() > limit) {
    body.clear();
    error = read ? "larger than " + std::to_string(limit) + " bytes" : "cannot read the download";
    return false;
  }
  return true;
}

bool FetchSignedMetadata(const UpdateTrust& trust, const std::string& folder, const std::string& url,
                         const std::string& name, std::string& body, bool& notFound, std::string& error) {
  notFound = false;
  const std::string scratch = PathIn(folder, name + ".fetch");
  // A statement whose signature holds may allow more than the unsigned bound (a manifest of
  // thousands of files); anything else keeps the read of unverified bytes small.
  std::string statement;
  std::string fetchError;
  std::int32_t statementStatus = 0;
  // A failure here is not returned yet: the metadata is still tried, so that its own 404 reaches
  // the caller as notFound.
  const bool haveStatement =
      FetchLimited(url + ".sig", scratch, UpdateTrust::kMaxStatement, statement, statementStatus, fetchError);
  std::size_t limit = UpdateTrust::kMaxMetadata;
  SignedStatement signedStatement;
  std::string signedText, signature;
  if (haveStatement && ReadStatement(statement, signedStatement, signedText, signature) &&
      crypto::EcdsaP256Verify(trust.publicKey, signedText, signature) && signedStatement.size > limit) {
    // A signed size of 200000 gives a limit of 200000 and one of 100000000 is capped at 67108864,
    // while one of 5000 does not get here and keeps 65536.
    limit = static_cast<std::size_t>(
        std::min<std::uint64_t>(signedStatement.size, UpdateTrust::kMaxSignedMetadata));
  }
  std::int32_t status = 0;
  if (!FetchLimited(url, scratch, limit, body, status, error)) {
    notFound = status == 404;
    if (error.rfind("larger than", 0) == 0) error = name + ": " + error;
    return false;
  }
  if (!haveStatement) {
    body.clear();
    // Worded without the status number: a "404" in a manifest error means a missing list.
    error = statementStatus == 404 ? name + ": signed statement is missing"
                                   : name + ": signed statement cannot be fetched (" + fetchError + ")";
    return false;
  }
  const std::string releaseFile = trust.releaseFile.empty() ? PathIn(folder, UpdateTrust::kReleaseFileName)
                                                            : trust.releaseFile;
  // Verifies the signature again, since the test above only chose the limit and its outcome was
  // not kept.
  error = CheckSignedMetadata(trust, releaseFile, name, body, statement, UnixNow());
  if (!error.empty()) {
    body.clear();
    return false;
  }
  return true;
}

}  // namespace qlm
