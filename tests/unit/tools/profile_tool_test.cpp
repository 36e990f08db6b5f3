// qlm-profile as the operator runs it, judged against the configure step's own rules script.
#if defined(QLM_PROFILE_TOOL) && defined(QLM_CMAKE_COMMAND)

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/hex.h"
#include "core/json.h"
#include "platform/fs.h"
#include "unit/support/shell_command.h"
#include "platform/signing.h"
#include "unit/support/temp_folder.h"

namespace {

using qlm::test::RunShell;
using qlm::test::ShellOutput;
using qlm::test::ShellQuote;


// The lines that start with "profile: " (both judges word their faults so).
std::set<std::string> FaultLines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("profile: ", 0) == 0 && line.find(" is not usable") == std::string::npos) lines.insert(line);
  }
  return lines;
}

// Every leaf value (texts lower-cased), for comparing two profiles.
void Leaves(const qlm::JsonValue& v, std::set<std::string>& out) {
  if (v.IsObject() || v.IsArray()) {
    for (const auto& e : v.entries) Leaves(e.value, out);
  } else if (v.IsString()) {
    std::string t = v.text;
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.insert("s:" + t);
  } else {
    out.insert("v:" + v.Dump());
  }
}

qlm::JsonValue* Slot(qlm::JsonValue& root, const std::string& path) {
  qlm::JsonValue* at = &root;
  std::istringstream in(path);
  std::string part;
  while (std::getline(in, part, '.')) {
    if (at->IsArray()) {
      at = &at->entries.at(std::stoul(part)).value;
    } else {
      at = &at->Member(part);
    }
  }
  return at;
}

std::string MakeProfile(const qlm::test::TempFolder& temp, const std::string& name) {
  const ShellOutput o = RunShell(std::string(QLM_PROFILE_TOOL) + " new --name " + name +
                       " --service-host play.example.org --discord-host chat.example.org --out " +
                       ShellQuote(temp.Path("out")));
  EXPECT_EQ(o.code, 0) << o.text;
  return temp.Path("out/" + name + ".json");
}

TEST(ProfileTool, NewProfileIsFreshAndKeepsItsPrivateKeyApart) {
  qlm::test::TempFolder temp("profile");
  const std::string path = MakeProfile(temp, "north");
  std::string text, devText, pem;
  ASSERT_TRUE(qlm::ReadWholeFile(path, text));
  ASSERT_TRUE(qlm::ReadWholeFile(std::string(QLM_SOURCE_DIR) + "/profile/dev.json", devText));
  qlm::JsonValue profile, dev;
  ASSERT_TRUE(profile.Parse(text));
  ASSERT_TRUE(dev.Parse(devText));

  std::set<std::string> mine, theirs;
  Leaves(profile, mine);
  Leaves(dev, theirs);
  for (const std::string& value : mine) EXPECT_EQ(theirs.count(value), 0u) << "shared with dev.json: " << value;

  // The key file pairs with the profile's public key and only its owner can read it.
  const std::string keyPath = temp.Path("out/north-update-signing.pem");
  struct stat info {};
  ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(qlm::ReadWholeFile(keyPath, pem));
  std::string publicKey;
  ASSERT_TRUE(qlm::signing::PublicKeyOf(pem, publicKey));
  EXPECT_EQ(qlm::HexEncode(publicKey), profile.Find("updateSigningPublicKey").text);
  EXPECT_EQ(text.find("PRIVATE"), std::string::npos);

  // Both judges accept it as a release profile; a second profile differs from the first.
  EXPECT_EQ(RunShell(std::string(QLM_PROFILE_TOOL) + " check " + ShellQuote(path)).code, 0);
  const ShellOutput cm = RunShell(std::string(QLM_CMAKE_COMMAND) + " -DRELEASE=ON -DPROFILE=" + ShellQuote(path) + " -P " +
                        ShellQuote(std::string(QLM_SOURCE_DIR) + "/cmake/ProfileRules.cmake"));
  EXPECT_EQ(cm.code, 0) << cm.text;
  std::string otherText;
  ASSERT_TRUE(qlm::ReadWholeFile(MakeProfile(temp, "south"), otherText));
  qlm::JsonValue other;
  ASSERT_TRUE(other.Parse(otherText));
  EXPECT_NE(other.Find("authSecret").text, profile.Find("authSecret").text);
  EXPECT_NE(other.Find("updateSigningPublicKey").text, profile.Find("updateSigningPublicKey").text);

  // An existing profile is never replaced: its key may be the only copy.
  const ShellOutput again = RunShell(std::string(QLM_PROFILE_TOOL) + " new --name north --service-host h --out " +
                           ShellQuote(temp.Path("out")));
  EXPECT_NE(again.code, 0);
  std::string pemAfter;
  ASSERT_TRUE(qlm::ReadWholeFile(keyPath, pemAfter));
  EXPECT_EQ(pemAfter, pem);
}

TEST(ProfileTool, CheckAndTheConfigureStepRejectEachFaultAlike) {
  qlm::test::TempFolder temp("profile");
  std::string good;
  ASSERT_TRUE(qlm::ReadWholeFile(MakeProfile(temp, "base"), good));
  std::string devText;
  ASSERT_TRUE(qlm::ReadWholeFile(std::string(QLM_SOURCE_DIR) + "/profile/dev.json", devText));
  qlm::JsonValue dev;
  ASSERT_TRUE(dev.Parse(devText));

  struct Case {
    const char* path;
    const char* value;  // JSON text; nullptr removes the member
    const char* fault;  // part of the one expected line
  };
  const Case cases[] = {
      {"authSecret", nullptr, "'authSecret' is missing"},
      {"sessionCipher.fnvInitialValue", "\"0205cbeb0110893\"", "must be 16 hexadecimal digits"},
      {"sessionCipher.fnvInitialValue", "\"zz05cbeb0110893f\"", "must be 16 hexadecimal digits"},
      {"sessionCipher.sendDirection", "256", "must be a number from 0 to 255"},
      {"sessionCipher.sendDirection", "-1", "must be a number from 0 to 255"},
      {"authSecret", "\"too-short\"", "must be at least 16 characters, not 9"},
      {"authSecret", "\"with a \\\" quote inside it\"", "printable ASCII without quotes or backslashes"},
      {"hwidMasks.2", "\"12345\"", "'hwidMasks.2' must be 8 hexadecimal digits"},
      {"secureStore.key", "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"", "must be 42 characters, not 41"},
      {"secureStore.label", "\"ABCDEF\"", "must end with '|'"},
      {"listScrambleKey", "12345678", "'listScrambleKey' must be a text"},
      {"updateSigningPublicKey", nullptr, "'updateSigningPublicKey' is missing"},
      {"name", "\"my server\"", "must be letters, digits, '-' or '_'"},
      {"comment", "\"-----BEGIN EC PRIVATE KEY-----\"", "a private key belongs in its own file"},
      // Shared values: a release refuses the development ones, and pairs must differ.
      {"authSecret", "DEV", "'authSecret' is the development profile's value"},
      {"premiumPack.secretTableA", "DEV", "'premiumPack.secretTableA' is the development profile's value"},
      {"sessionCipher.receiveDirection", "SEND", "must differ"},
      {"premiumPack.macLabel", "CIPHERLABEL", "must differ"},
  };
  const std::string script = std::string(QLM_SOURCE_DIR) + "/cmake/ProfileRules.cmake";
  int n = 0;
  for (const Case& c : cases) {
    qlm::JsonValue profile;
    ASSERT_TRUE(profile.Parse(good));
    const std::string path = c.path;
    if (!c.value) {
      const std::size_t dot = path.rfind('.');
      qlm::JsonValue* parent = dot == std::string::npos ? &profile : Slot(profile, path.substr(0, dot));
      const std::string key = dot == std::string::npos ? path : path.substr(dot + 1);
      std::erase_if(parent->entries, [&](const qlm::JsonEntry& e) { return e.key == key; });
    } else if (std::string(c.value) == "DEV") {
      *Slot(profile, path) = *Slot(dev, path);
    } else if (std::string(c.value) == "SEND") {
      *Slot(profile, path) = *Slot(profile, "sessionCipher.sendDirection");
    } else if (std::string(c.value) == "CIPHERLABEL") {
      *Slot(profile, path) = *Slot(profile, "premiumPack.cipherLabel");
    } else {
      ASSERT_TRUE(Slot(profile, path)->Parse(c.value)) << c.value;
    }
    const std::string file = temp.Write("case" + std::to_string(n++) + ".json", profile.Dump(true));

    const ShellOutput tool = RunShell(std::string(QLM_PROFILE_TOOL) + " check " + ShellQuote(file));
    const ShellOutput cmake =
        RunShell(std::string(QLM_CMAKE_COMMAND) + " -DRELEASE=ON -DPROFILE=" + ShellQuote(file) + " -P " + ShellQuote(script));
    EXPECT_EQ(tool.code, 1) << c.path << ": " << tool.text;
    EXPECT_NE(cmake.code, 0) << c.path << ": " << cmake.text;
    const std::set<std::string> faults = FaultLines(tool.text);
    ASSERT_EQ(faults.size(), 1u) << c.path << ": " << tool.text;
    EXPECT_NE(faults.begin()->find(c.fault), std::string::npos) << *faults.begin();
    EXPECT_EQ(FaultLines(cmake.text), faults) << c.path << ": " << cmake.text;
  }

  // Not JSON at all; and the development profile passes only a development check.
  const std::string broken = temp.Write("broken.json", "{\"name\": ");
  EXPECT_EQ(FaultLines(RunShell(std::string(QLM_PROFILE_TOOL) + " check " + ShellQuote(broken)).text),
            std::set<std::string>{"profile: the file is not a JSON object"});
  const std::string devPath = std::string(QLM_SOURCE_DIR) + "/profile/dev.json";
  EXPECT_EQ(RunShell(std::string(QLM_PROFILE_TOOL) + " check --development " + ShellQuote(devPath)).code, 0);
  EXPECT_EQ(RunShell(std::string(QLM_PROFILE_TOOL) + " check " + ShellQuote(devPath)).code, 1);
}

TEST(ProfileTool, AReleaseConfigureRefusesTheDevelopmentProfile) {
  qlm::test::TempFolder temp("profile");
  const ShellOutput o = RunShell(std::string(QLM_CMAKE_COMMAND) + " -S " + ShellQuote(QLM_SOURCE_DIR) + " -B " +
                       ShellQuote(temp.Path("build")) + " -G Ninja -DQLM_RELEASE=ON -DQLM_BUILD_TESTS=OFF");
  EXPECT_NE(o.code, 0);
  EXPECT_NE(o.text.find("'authSecret' is the development profile's value"), std::string::npos) << o.text;
  EXPECT_FALSE(qlm::FileExists(temp.Path("build/generated/qlm/profile.h")));
}

}  // namespace

#endif
