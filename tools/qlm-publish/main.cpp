// qlm-publish: turns a folder of ZIP archives into the scrambled archive list
// "launcher_updates.premium", and a game folder into "manifest.json", in exactly the forms the
// launcher reads; with --sign it writes the signed statement beside what it publishes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/crc32.h"
#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/signing.h"
#include "update/archive_list.h"
#include "update/client_patcher.h"
#include "update/manifest.h"
#include "tools/common/options.h"
#include "update/signed_metadata.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage:\n"
    "  qlm-publish list ARCHIVES_DIR --base-url URL [--out FILE] [--content-names] [signing]\n"
    "      writes the scrambled archive list (default ARCHIVES_DIR/launcher_updates.premium) with\n"
    "      path, url, size, crc32 and sha256 of every .zip below ARCHIVES_DIR, sorted by path;\n"
    "      --content-names also places each archive at by-sha256/PREFIX/PATH (PREFIX: the first\n"
    "      16 digits of its SHA-256) and points its url there, so that a cache may keep archives\n"
    "      forever: changed content always gets a new url (by-sha256 itself is never listed)\n"
    "  qlm-publish manifest GAME_DIR --version V [--base-url URL] [--out FILE] [signing]\n"
    "      writes manifest.json (default GAME_DIR/manifest.json) listing every file below GAME_DIR\n"
    "  qlm-publish keygen --out KEY.pem\n"
    "      makes a new ECDSA P-256 signing key and prints its public key for the server profile\n"
    "signing: --sign KEY.pem --release N [--expires TIME]\n"
    "      also writes FILE.sig, the signed statement the launcher requires when its profile\n"
    "      carries an update-signing key; N must never decrease between publications; TIME is\n"
    "      seconds since 1970, YYYY-MM-DD, YYYY-MM-DDTHH:MM:SSZ or +DAYSd\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-publish: %s\n", message.c_str());
  return 1;
}

// Filled by the option parser in main and then only read by the commands. Release 0 is a valid
// number, so haveRelease records that one was given; expires needs no such flag, because ParseTime
// accepts no time of 0.
struct Options {
  std::string command, dir, baseUrl, out, version, key;
  bool contentNames = false;
  std::uint64_t release = 0;
  bool haveRelease = false;
  std::int64_t expires = 0;
};

// Counts days from 1970-01-01 in the Gregorian calendar. The year is taken to begin in March,
// which puts the leap day at its end, so January and February belong to the year before. For
// 1970-01-01 that gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
// 719468, and the result is 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division rounds towards zero, so a negative year is shifted by 399 first to land in the era
  // below it, which keeps yoe from 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0 for
  // March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Tries the forms in turn: "+DAYSd", then a date with or without a time, then plain seconds. Text
// that fits neither of the first two falls through to the last.
bool ParseTime(const std::string& text, std::int64_t& out) {
  char* end = nullptr;
  if (!text.empty() && text[0] == '+' && text.back() == 'd') {
    const long long days = std::strtoll(text.c_str() + 1, &end, 10);
    // The number has to end exactly at the closing "d", so "+3xd" is refused. For "+d" nothing is
    // read, days stays 0 and the second test refuses it. "+30d" adds 2592000 seconds to the
    // present time.
    if (end != text.c_str() + text.size() - 1 || days <= 0) return false;
    out = qlm::UnixNow() + days * 86400;
    return true;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The date alone must give three items and be ten characters long, so "2030-1-5" does not pass
  // as one; it falls through to the plain number, which stops at the first "-" and refuses it.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 ||
      (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) == 3 && text.size() == 10)) {
    // A second of 60 is let through for leap seconds.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    // The fields are taken as UTC, and a date alone means its midnight: 1970-01-02 gives 86400.
    out = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
    return out > 0;
  }
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v <= 0) return false;
  out = v;
  return true;
}

// Where --content-names places the archives, below the archives folder.
constexpr char kContentFolder[] = "by-sha256";

// Files below root as "/"-separated relative paths, sorted byte-wise for a stable output.
bool ListFiles(const std::string& root, std::vector<std::string>& files, std::string& error) {
  std::error_code ec;
  // The error_code forms report a folder that cannot be opened as a message to the caller, where
  // the plain forms would throw.
  fs::recursive_directory_iterator it(fs::u8path(root), ec), end;
  if (ec) {
    error = root + ": " + ec.message();
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      error = root + ": " + ec.message();
      return false;
    }
    // Skipped at the top level alone; a folder of this name deeper down is listed like any other.
    // Without the skip, a second run with --content-names would list the placed copies as archives
    // of their own and place them again.
    if (it.depth() == 0 && it->is_directory(ec) && it->path().filename() == kContentFolder) {
      it.disable_recursion_pending();  // copies of archives already listed by their own path
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    // The generic form has "/" on every platform, which the list, the manifest and the urls rely
    // on. Its characters are char8_t, so the bytes are copied over one by one into a std::string.
    const std::u8string rel = it->path().lexically_relative(fs::u8path(root)).generic_u8string();
    files.emplace_back(rel.begin(), rel.end());
  }
  std::sort(files.begin(), files.end());
  return true;
}

// The way back from ListFiles' "/" form to a path the platform opens. Any "/" within dir is turned
// as well.
std::string Join(const std::string& dir, const std::string& rel) {
  std::string path = dir + qlm::PathSeparator() + rel;
  for (char& c : path)
    if (c == '/') c = qlm::PathSeparator();
  return path;
}

// Percent-encodes every byte but the unreserved ones and "/".
std::string UrlPath(const std::string& rel) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned so that a byte above 127 gives an index from 0 to 15 in kHex. A
  // space becomes "%20", and a UTF-8 letter of two bytes becomes two such groups.
  for (unsigned char c : rel) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool WriteText(const std::string& path, const std::string& text) {
  return qlm::WriteFileAtomic(path, text.data(), text.size());
}

// Puts the archive at its content name: a hard link where the file system allows, a copy
// otherwise, through a temporary name so a server never serves half a file.
bool PlaceByContent(const std::string& source, const std::string& target) {
  std::error_code ec;
  const fs::path to = fs::u8path(target);
  // The target's folder already carries the first 16 digits of the content's hash, so an existing
  // file of the same size is taken as placed, and a repeated run does not copy it again.
  if (fs::exists(to, ec) && fs::file_size(to, ec) == fs::file_size(fs::u8path(source), ec)) return true;
  fs::create_directories(to.parent_path(), ec);
  fs::path part = to;
  part += ".part";
  // A leftover of an interrupted run has to go first, as a hard link cannot be made over an
  // existing name.
  fs::remove(part, ec);
  fs::create_hard_link(fs::u8path(source), part, ec);
  // Linking fails across file systems or where links are not supported. An earlier failure to make
  // the folder is not tested by itself: it shows here, when the copy fails too.
  if (ec) {
    ec.clear();
    fs::copy_file(fs::u8path(source), part, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  // The temporary name lies in the target's own folder, so the rename stays within one file system
  // and the full file appears under its final name in one step.
  fs::rename(part, to, ec);
  return !ec;
}

// Without a key there is nothing to do and that counts as success, so List and ManifestCommand can
// simply end with this call. It must come after the file is written.
int SignInto(const Options& o, const std::string& path) {
  if (o.key.empty()) return 0;
  std::string pem, bytes, signature;
  if (!qlm::ReadWholeFile(o.key, pem)) return Fail("cannot read the key " + o.key);
  // The hash and size are taken from the file as it now lies on the disk, so the statement speaks
  // of the published bytes and not of a copy in memory.
  if (!qlm::ReadWholeFile(path, bytes)) return Fail("cannot read back " + path);
  qlm::SignedStatement st;
  st.sha256 = qlm::Sha256::HashHex(bytes);
  st.size = bytes.size();
  st.release = o.release;
  st.expires = o.expires;
  const std::string text = qlm::StatementText(st);
  if (!qlm::signing::Sign(pem, text, signature))
    return Fail("cannot sign with " + o.key + " (not a P-256 private key, or signing is not available here)");
  // The signature covers the statement text without the line break that follows it here. A reader
  // has to split that off, together with the line of hexadecimal signature, before verifying.
  if (!WriteText(path + ".sig", text + "\n" + qlm::HexEncode(signature) + "\n")) return Fail("cannot write " + path + ".sig");
  std::printf("signed %s (release %llu)\n", (path + ".sig").c_str(), static_cast<unsigned long long>(o.release));
  return 0;
}

// Runs in two passes: the first picks the archives so that progress can show a total, the second
// hashes them, places them if asked and builds the urls. The list is written after the last
// archive, so a failure on the way leaves the previous list as it was and a new one names no
// archive that is not yet in place.
int List(const Options& o) {
  if (o.baseUrl.empty()) return Fail("list needs --base-url URL");
  std::vector<std::string> files;
  std::string error;
  if (!ListFiles(o.dir, files, error)) return Fail(error);
  const std::string out = o.out.empty() ? Join(o.dir, qlm::zippatch::kRemoteListName) : o.out;
  qlm::zippatch::ArchiveList list;
  std::vector<std::string> zips;
  for (const std::string& f : files) {
    std::string lower = f;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The ending is compared in lower case, so "A.ZIP" counts too, while the entry keeps the
    // spelling it has on disk. The length test leaves out a top-level file named just ".zip" and
    // keeps the subtraction from wrapping.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".zip") == 0) zips.push_back(f);
  }
  std::size_t n = 0;
  for (const std::string& f : zips) {
    std::printf("[%zu/%zu] %s\n", ++n, zips.size(), f.c_str());
    std::fflush(stdout);
    const std::string path = Join(o.dir, f);
    qlm::zippatch::ArchiveEntry e;
    e.path = f;
    e.size = qlm::GetFileInfo(path).size;
    e.crc32 = qlm::FileCrc32(path);
    e.sha256 = qlm::Sha256FileHex(path);
    // Empty text from either function is taken as a failed read, and one unreadable archive stops
    // the whole list.
    if (e.crc32.empty() || e.sha256.empty()) return Fail("cannot read " + path);
    std::string served = f;
    if (o.contentNames) {
      // Only the url changes; e.path stays the archive's own path. With a hash that starts
      // 0123456789abcdef, "maps/a.zip" is served from "by-sha256/0123456789abcdef/maps/a.zip".
      served = std::string(kContentFolder) + "/" + e.sha256.substr(0, 16) + "/" + f;
      if (!PlaceByContent(path, Join(o.dir, served))) return Fail("cannot place " + f + " at " + served);
    }
    // back() needs a text that is not empty, which the first test of this function ensures.
    e.url = (o.baseUrl.back() == '/' ? o.baseUrl : o.baseUrl + "/") + UrlPath(served);
    list.push_back(std::move(e));
  }
  if (!WriteText(out, qlm::zippatch::FormatArchiveList(list))) return Fail("cannot write " + out);
  std::printf("wrote %s (%zu archives)\n", out.c_str(), list.size());
  return SignInto(o, out);
}

// Like List, but it takes the files whatever their ending, and the base url may stay empty; it is
// written to the manifest once and not joined to each path.
int ManifestCommand(const Options& o) {
  if (o.version.empty()) return Fail("manifest needs --version V");
  std::vector<std::string> files;
  std::string error;
  if (!ListFiles(o.dir, files, error)) return Fail(error);
  const std::string out = o.out.empty() ? Join(o.dir, "manifest.json") : o.out;
  qlm::Manifest m;
  m.version = o.version;
  m.baseUrl = o.baseUrl;
  std::size_t n = 0;
  for (const std::string& f : files) {
    ++n;
    // These are the results of an earlier run in the default place. Listed, their hashes would be
    // out of date as soon as the new files were written. They still count in n, so the progress
    // numbers can skip one.
    if (f == "manifest.json" || f == "manifest.json.sig") continue;
    std::printf("[%zu/%zu] %s\n", n, files.size(), f.c_str());
    std::fflush(stdout);
    const std::string path = Join(o.dir, f);
    qlm::ManifestEntry e{f, qlm::GetFileInfo(path).size, qlm::Sha256FileHex(path)};
    if (e.sha256.empty()) return Fail("cannot read " + path);
    m.files.push_back(std::move(e));
  }
  if (!WriteText(out, qlm::FormatManifest(m))) return Fail("cannot write " + out);
  std::printf("wrote %s (%zu files)\n", out.c_str(), m.files.size());
  return SignInto(o, out);
}

// The public key is printed in the hexadecimal form that a server profile holds under
// updateSigningPublicKey, and the private key goes to the file alone.
int Keygen(const Options& o) {
  if (o.out.empty()) return Fail("keygen needs --out KEY.pem");
  if (qlm::FileExists(o.out)) return Fail(o.out + " exists; not replacing a key");
  std::string pem, pub;
  if (!qlm::signing::GenerateKey(pem, pub)) return Fail("cannot make a key here (signing is not available)");
  // Readable by this user alone from the moment it exists, and never over another file.
  if (!qlm::CreatePrivateFile(o.out, pem.data(), pem.size())) return Fail("cannot write " + o.out);
  std::printf("wrote %s\nupdateSigningPublicKey: %s\n", o.out.c_str(), qlm::HexEncode(pub).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  Options o;
  o.command = args[0];
  using qlm::tools::OptionParser;
  // The parser writes straight into o through the references given here, so o has to be declared
  // before it and outlive it.
  OptionParser parser("", "unknown option %s", "--");
  parser.Text("--base-url", o.baseUrl, "--base-url needs URL")
      .Flag("--content-names", o.contentNames)
      .Text("--out", o.out, "--out needs FILE")
      .Text("--version", o.version, "--version needs V")
      .Text("--sign", o.key, "--sign needs KEY.pem")
      .Value(
          "--release",
          [&](const std::string& v) {
            std::uint64_t n = 0;
            // The limit is 2^53, up to which a double holds each whole number exactly.
            switch (qlm::tools::CheckNumber(v, 0, 9007199254740992ull, n)) {
              case qlm::tools::NumberCheck::NotANumber: return std::string("--release needs a number");
              case qlm::tools::NumberCheck::OutOfRange: return std::string("--release needs a number below 2^53");
              case qlm::tools::NumberCheck::Ok: break;
            }
            o.release = n;
            o.haveRelease = true;
            return std::string();
          },
          "--release needs a number")
      .Value(
          "--expires",
          [&](const std::string& v) {
            return ParseTime(v, o.expires) ? std::string() : std::string("--expires needs a time (see --help)");
          },
          "--expires needs a time (see --help)")
      .Words([&](const std::string& word) {
        if (!o.dir.empty()) return "unexpected argument " + word;
        o.dir = word;
        return std::string();
      });
  // The command has been taken off, so the parser sees just what follows it.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const auto parsed = parser.Parse(rest);
  if (parsed.outcome == OptionParser::Outcome::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed.outcome == OptionParser::Outcome::Fault) return Fail(parsed.message);
  if (!o.key.empty() && !o.haveRelease) return Fail("--sign needs --release N");
  // The reverse of the test above: someone who gives a release or an expiry expects a signed
  // result, so a forgotten --sign stops the run instead of publishing without a statement.
  if (o.key.empty() && (o.haveRelease || o.expires)) return Fail("--release and --expires need --sign KEY.pem");
  if (o.contentNames && o.command != "list")
    return Fail("--content-names is for list (a manifest names its files by path; publish it under a new --base-url instead)");
  // Handled before the folder test, because keygen needs no folder.
  if (o.command == "keygen") return Keygen(o);
  // Tested before the folder, so that a mistyped command is reported as such and not as a missing
  // folder.
  if (o.command != "list" && o.command != "manifest") return Fail("unknown command " + o.command + " (see --help)");
  if (o.dir.empty() || !qlm::DirectoryExists(o.dir)) return Fail(o.command + " needs an existing folder");
  return o.command == "list" ? List(o) : ManifestCommand(o);
}
