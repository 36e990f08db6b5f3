// qlm-profile: makes a server profile of the operator's own, with fresh secrets and a new
// update-signing key, and checks a profile by the rules the configure step applies.
#include <cstdio>
#include <string>
#include <vector>

#include "core/hex.h"
#include "core/json.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "platform/signing.h"
#include "profile_rules.h"
#include "tools/common/options.h"
#include "profile_texts.h"

namespace {

using qlm::JsonValue;
using qlm::profiletool::MemberAt;

constexpr char kUsage[] =
    "usage:\n"
    "  qlm-profile new --name NAME --service-host HOST [--discord-host HOST] --out DIR\n"
    "      writes DIR/NAME.json, a server profile with fresh random secrets, and\n"
    "      DIR/NAME-update-signing.pem (mode 0600), the private key that signs your updates;\n"
    "      keep the key offline: whoever holds it can push code to every player\n"
    "  qlm-profile check FILE [--development]\n"
    "      checks a profile as a release build's configure step does and explains each fault\n"
    "      in one line; --development accepts the development profile's values, as a\n"
    "      development build does\n"
    "  qlm-profile --help\n";

// Returns 1 so that a caller can write return Fail(...) and have the message and the exit status
// in one step.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qlm-profile: %s\n", message.c_str());
  return 1;
}

// The result of Parse is not looked at, so this suits text known to be good JSON; New and Check
// use it for the development profile and the rules that are compiled in.
JsonValue Parsed(const char* text) {
  JsonValue value;
  value.Parse(text);
  return value;
}

// The secrets and single bytes of a profile are drawn through here. A false result travels upwards
// as a marker, empty text from RandomHex and RandomText and -1 from RandomByteNotIn, which the
// callers have to pass on and not mistake for a value.
bool Random(void* buffer, std::size_t count) {
  return qlm::SystemRandomBytes(buffer, count);
}

// Gives two digits for each byte, so RandomHex(8) is 16 characters long. Empty means that the
// random source failed.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (!Random(raw.data(), raw.size())) return {};
  return qlm::HexEncode(raw);
}

// Uniform over the alphabet: bytes beyond the last whole multiple of its size are drawn again.
std::string RandomText(std::size_t length, const std::string& alphabet) {
  // With the 62 characters of kAlnum, 256 % 62 is 8 and the limit is 248: bytes 0 to 247 cover the
  // alphabet exactly four times, and 248 to 255 are drawn again. Without the limit the first 8
  // characters would come up more often than the rest. The alphabet must hold 1 to 256 characters;
  // a longer one would make the limit 0 and the loop endless.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string out;
  while (out.size() < length) {
    unsigned char b = 0;
    // A failure drops what was drawn so far, so a caller gets the full length or nothing.
    if (!Random(&b, 1)) return {};
    if (b < limit) out += alphabet[b % alphabet.size()];
  }
  return out;
}

const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A random byte outside taken.
int RandomByteNotIn(const std::vector<int>& taken) {
  // The loop ends because taken leaves nearly all of the 256 values free: DrawBytes passes at most
  // five entries. An entry of -1 equals no byte and so excludes nothing.
  for (;;) {
    unsigned char b = 0;
    if (!Random(&b, 1)) return -1;
    bool used = false;
    for (const int t : taken) used = used || t == b;
    if (!used) return b;
  }
}

// Gives -1 for a member that is missing or not a number, which RandomByteNotIn can take in its
// list without effect.
int DevByte(const JsonValue& dev, const char* path) {
  const JsonValue& v = MemberAt(dev, path);
  return v.IsNumber() ? static_cast<int>(v.number) : -1;
}

// Draws until the value differs from the development profile's (a 1 in 2^32 event for the
// shortest, but a release build would refuse the profile).
template <typename Draw>
std::string Fresh(const JsonValue& dev, const char* path, Draw draw) {
  for (;;) {
    std::string value = draw();
    // Empty text means that the draw failed. It is handed back at once, since drawing again from a
    // failing source might never end.
    if (value.empty() || value != MemberAt(dev, path).text) return value;
  }
}

// The four single bytes of a profile: drawn so that none equals any of the development
// profile's, whatever its field (a shared value would make the two builds' traffic or packs
// partly alike), and the two of a pair differ. -1 where the random source failed.
struct ProfileBytes {
  int send = -1, receive = -1, cipherLabel = -1, macLabel = -1;
};

// Works in two rounds, one for the direction pair and one for the label pair. Each round starts
// from the four development bytes and adds its own first draw before the second, which is what
// makes the two of a pair differ.
ProfileBytes DrawBytes(const JsonValue& dev) {
  const std::vector<int> devBytes = {DevByte(dev, "sessionCipher.sendDirection"),
                                     DevByte(dev, "sessionCipher.receiveDirection"),
                                     DevByte(dev, "premiumPack.cipherLabel"), DevByte(dev, "premiumPack.macLabel")};
  ProfileBytes b;
  std::vector<int> taken = devBytes;
  b.send = RandomByteNotIn(taken);
  taken.push_back(b.send);
  b.receive = RandomByteNotIn(taken);
  // Starting again from the development bytes forgets the directions, so a label may equal a
  // direction; the values have to differ within a pair, not across the pairs.
  taken = devBytes;
  b.cipherLabel = RandomByteNotIn(taken);
  taken.push_back(b.cipherLabel);
  b.macLabel = RandomByteNotIn(taken);
  return b;
}

// The new profile with fresh secrets, each different from the development profile's.
JsonValue MakeProfile(const std::string& name, const std::string& serviceHost, const std::string& discordHost,
                      const JsonValue& dev, const ProfileBytes& bytes, const std::string& publicKey,
                      const std::string& keyName) {
  const int send = bytes.send, receive = bytes.receive, cipherLabel = bytes.cipherLabel, macLabel = bytes.macLabel;
  JsonValue p = JsonValue::MakeObject();
  p.Member("name") = JsonValue(name);
  p.Member("comment") = JsonValue("Server profile \"" + name +
                                  "\": its values are built into the launcher and the service tools. Made by "
                                  "qlm-profile; the update-signing private key is kept apart from it.");
  // Member gives a reference into p, and the lines below fill the nested object through it. Each
  // such reference is done with before p gets its next member, an order worth keeping in case
  // adding a member moves the earlier ones.
  JsonValue& cipher = p.Member("sessionCipher");
  cipher.Member("fnvInitialValue") = JsonValue(Fresh(dev, "sessionCipher.fnvInitialValue", [] { return RandomHex(8); }));
  cipher.Member("sendDirection") = JsonValue(send);
  cipher.Member("receiveDirection") = JsonValue(receive);
  p.Member("authSecret") = JsonValue(Fresh(dev, "authSecret", [] { return RandomText(32, kAlnum); }));
  JsonValue masks = JsonValue::MakeArray();
  const char* maskPaths[] = {"hwidMasks.0", "hwidMasks.1", "hwidMasks.2", "hwidMasks.3"};
  // Each mask is drawn as 8 hexadecimal digits and compared with the development mask at the same
  // index.
  for (const char* path : maskPaths) masks.Append(JsonValue(Fresh(dev, path, [] { return RandomHex(4); })));
  p.Member("hwidMasks") = std::move(masks);
  JsonValue& store = p.Member("secureStore");
  store.Member("key") = JsonValue(Fresh(dev, "secureStore.key", [] { return RandomText(42, kAlnum); }));
  store.Member("label") = JsonValue(Fresh(dev, "secureStore.label", [] {
    // A failed draw stays empty. Adding the "|" to it would turn the failure into a one-character
    // label that Fresh could no longer tell from a real value; a good draw gives five letters and
    // the bar, six characters.
    const std::string stem = RandomText(5, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return stem.empty() ? stem : stem + "|";
  }));
  p.Member("listScrambleKey") = JsonValue(Fresh(dev, "listScrambleKey", [] { return RandomText(8, kAlnum); }));
  JsonValue& pack = p.Member("premiumPack");
  pack.Member("secretTableA") = JsonValue(Fresh(dev, "premiumPack.secretTableA", [] { return RandomHex(32); }));
  pack.Member("secretTableB") = JsonValue(Fresh(dev, "premiumPack.secretTableB", [] { return RandomHex(32); }));
  pack.Member("cipherLabel") = JsonValue(cipherLabel);
  pack.Member("macLabel") = JsonValue(macLabel);
  p.Member("defaultServiceHost") = JsonValue(serviceHost);
  p.Member("discordApiHost") = JsonValue(discordHost);
  p.Member("updateSigningPublicKey") = JsonValue(qlm::HexEncode(publicKey));
  // This is the bare file name, without the output folder, as the key is written beside the
  // profile. The key itself does not go into the JSON.
  p.Member("updateSigningPrivateKeyFile") = JsonValue(keyName);

  return p;
}

// Everything is made and judged in memory first: the bytes, the key pair, the profile and its
// faults. The disk is touched after that, so a refused name or a failed draw leaves nothing
// behind.
int New(int argc, char** argv) {
  std::string name, serviceHost, discordHost = "discord.com", out;
  qlm::tools::OptionParser parser("new: %s needs a value", "new: unknown option %s (see --help)", "");
  parser.Text("--name", name).Text("--service-host", serviceHost).Text("--discord-host", discordHost).Text("--out", out);
  // Parsing starts at index 2, behind the program name and the command.
  const auto parsed = parser.HelpNames({}).Parse(argc, argv, 2);
  if (parsed.outcome != qlm::tools::OptionParser::Outcome::Run) return Fail(parsed.message);
  if (name.empty() || serviceHost.empty() || out.empty())
    return Fail("new needs --name NAME, --service-host HOST and --out DIR");

  const JsonValue dev = Parsed(qlm::profiletool::kDevelopmentJson);
  const ProfileBytes bytes = DrawBytes(dev);
  std::string privatePem, publicKey;
  if (!qlm::signing::GenerateKey(privatePem, publicKey)) return Fail("new: cannot make a signing key");
  const std::string keyName = name + "-update-signing.pem";
  const JsonValue p = MakeProfile(name, serviceHost, discordHost, dev, bytes, publicKey, keyName);

  // What is written must pass the release rules; a name or host the rules refuse stops here.
  const std::string text = p.Dump(true);
  const JsonValue rules = Parsed(qlm::profiletool::kRulesJson);
  // The very text that is written later gets judged, not the JsonValue it came from. Passing dev
  // turns on the comparison of secrets that a release build makes.
  const std::vector<std::string> faults = qlm::profiletool::ProfileFaults(text, rules, &dev);
  // The bytes are tested here as well, so that a failed draw of -1 stops the run whatever the
  // rules say about those members.
  if (bytes.send < 0 || bytes.receive < 0 || bytes.cipherLabel < 0 || bytes.macLabel < 0 || !faults.empty()) {
    for (const std::string& f : faults) std::fprintf(stderr, "%s\n", f.c_str());
    return Fail("new: the profile would not be usable; nothing written");
  }

  if (!qlm::CreateDirectories(out)) return Fail("new: cannot create " + out);
  const std::string profilePath = out + "/" + name + ".json", keyPath = out + "/" + keyName;
  // Both names are tested before either file is written, so a leftover of one stops the run
  // without a new half being put beside it.
  if (qlm::FileExists(profilePath) || qlm::FileExists(keyPath))
    return Fail("new: " + profilePath + " or " + keyPath + " exists already; a profile is never replaced");
  // Only this user may read the key, and it never replaces a file: that may be the only copy of one.
  if (!qlm::CreatePrivateFile(keyPath, privatePem.data(), privatePem.size())) return Fail("new: cannot write " + keyPath);
  if (!qlm::WriteFileAtomic(profilePath, text.data(), text.size())) {
    // The key was created a moment ago by this same run, so removing it loses nothing older. Left
    // in place, it would belong to no profile and would block the next attempt under the same
    // name.
    qlm::RemoveFile(keyPath);
    return Fail("new: cannot write " + profilePath);
  }
  std::printf("wrote %s\nwrote %s (private, mode 0600)\n", profilePath.c_str(), keyPath.c_str());
  std::printf("Keep %s offline; build with -DQLM_PROFILE=%s -DQLM_RELEASE=ON.\n", keyPath.c_str(),
              profilePath.c_str());
  return 0;
}

// Faults go to stdout, one a line, and their count to stderr, so a script can collect the list by
// itself. The exit status is 0 for a usable profile and 1 for faults, bad arguments or an
// unreadable file.
int Check(int argc, char** argv) {
  std::string file;
  bool development = false;
  qlm::tools::OptionParser parser("", "check: unexpected %s (see --help)", "-");
  // The handler answers with empty text to accept a word and with a message to refuse it. A second
  // word is refused, as file already holds the first.
  parser.Flag("--development", development).HelpNames({}).Words([&](const std::string& word) {
    if (!file.empty() || word.empty()) return "check: unexpected " + word + " (see --help)";
    file = word;
    return std::string();
  });
  const auto parsed = parser.Parse(argc, argv, 2);
  if (parsed.outcome != qlm::tools::OptionParser::Outcome::Run) return Fail(parsed.message);
  if (file.empty()) return Fail("check needs FILE");
  std::string text;
  if (!qlm::ReadWholeFile(file, text)) return Fail("check: cannot read " + file);
  const JsonValue rules = Parsed(qlm::profiletool::kRulesJson);
  const JsonValue dev = Parsed(qlm::profiletool::kDevelopmentJson);
  // A null development profile switches off just the comparison of secrets; the shape of each
  // member, the pairs and the forbidden text are still checked.
  const std::vector<std::string> faults = qlm::profiletool::ProfileFaults(text, rules, development ? nullptr : &dev);
  for (const std::string& f : faults) std::printf("%s\n", f.c_str());
  if (!faults.empty()) {
    std::fprintf(stderr, "qlm-profile: %s: %zu fault(s)\n", file.c_str(), faults.size());
    return 1;
  }
  std::printf("ok %s\n", file.c_str());
  return 0;
}

}  // namespace

// Help that was asked for goes to stdout with status 0. A missing or unknown command prints the
// same text to stderr with status 2, which keeps it apart from the 1 of a command that failed.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "new") return New(argc, argv);
  if (command == "check") return Check(argc, argv);
  std::fputs(kUsage, stderr);
  return 2;
}
