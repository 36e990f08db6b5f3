/*
 * Checks a JSON profile against a table of rules that is itself JSON, and returns the faults as
 * lines of text. ProfileFaults parses the profile, then takes the rules in order: MemberAt finds
 * the value at the rule's path and MemberFault gives the first thing wrong with it. A member that
 * passes is then compared with the development profile if it is secret. Paths that failed are
 * remembered, so that the later test for pairs that must differ passes over them. The last test
 * searches the raw text for a forbidden string. No state outlives a call.
 */
#include "profile_rules.h"

#include <cmath>

namespace qlm::profiletool {

namespace {

// A key that is missing or not a text reads as empty, which MemberFault takes as "no such rule"
// for a prefix or suffix.
std::string Text(const JsonValue& rule, std::string_view key) {
  const JsonValue& v = rule.Find(key);
  return v.IsString() ? v.text : std::string();
}

// -1 when the rule does not set it.
long Number(const JsonValue& rule, std::string_view key) {
  const JsonValue& v = rule.Find(key);
  return v.IsNumber() ? static_cast<long>(v.number) : -1;
}

// Empty text passes, so a rule that wants a value has to set minLength too.
bool AllOf(const std::string& text, bool (*allowed)(unsigned char)) {
  for (const char c : text) {
    if (!allowed(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool NameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// The profile's texts land inside C string literals of the generated header.
bool PlainChar(unsigned char c) {
  return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
}
bool HexChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The floor comparison refuses fractions: 255 passes, 12.5 and 256 do not.
bool IsByte(const JsonValue& v) {
  return v.IsNumber() && v.number >= 0 && v.number <= 255 && std::floor(v.number) == v.number;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Texts are compared without regard to ASCII case, so a hexadecimal secret retyped as "AB12" still
// counts as the same as "ab12". Values of different kinds, or missing on either side, are not the
// same.
bool SameValue(const JsonValue& a, const JsonValue& b) {
  if (a.IsString() && b.IsString()) return Lower(a.text) == Lower(b.text);
  if (a.IsNumber() && b.IsNumber()) return a.number == b.number;
  return false;
}

// The first fault of one member, or empty; checked in the order the configure step checks.
std::string MemberFault(const JsonValue& profile, const JsonValue& rule) {
  const std::string path = Text(rule, "path"), kind = Text(rule, "kind");
  const std::string where = "profile: '" + path + "'";
  const JsonValue& v = MemberAt(profile, path);
  // MemberAt gives Null both for an absent member and for one written as null, so the two get the
  // same message.
  if (v.IsNull()) return where + " is missing";
  // A byte is finished here; the length, prefix and suffix rules below are for texts.
  if (kind == "byte") return IsByte(v) ? std::string() : where + " must be a number from 0 to 255";
  if (!v.IsString()) return where + " must be a text";
  const std::string& s = v.text;
  if (kind == "name" && !AllOf(s, NameChar)) return where + " must be letters, digits, '-' or '_'";
  if (kind == "text" && !AllOf(s, PlainChar))
    return where + " must be printable ASCII without quotes or backslashes";
  if (kind == "hex") {
    // A rule of this kind has to set bytes; 32 bytes ask for 64 digits.
    const std::size_t digits = static_cast<std::size_t>(Number(rule, "bytes")) * 2;
    if (s.size() != digits || !AllOf(s, HexChar))
      return where + " must be " + std::to_string(digits) + " hexadecimal digits";
  }
  const long minLength = Number(rule, "minLength"), maxLength = Number(rule, "maxLength");
  const long n = static_cast<long>(s.size());
  // Equal limits mean an exact length and are tested first, so the message reads "must be 32
  // characters" and not "at least" or "at most". A limit of -1 is not set.
  if (minLength >= 0 && minLength == maxLength && n != minLength)
    return where + " must be " + std::to_string(minLength) + " characters, not " + std::to_string(n);
  if (minLength >= 0 && n < minLength)
    return where + " must be at least " + std::to_string(minLength) + " characters, not " + std::to_string(n);
  if (maxLength >= 0 && n > maxLength)
    return where + " must be at most " + std::to_string(maxLength) + " characters, not " + std::to_string(n);
  const std::string starts = Text(rule, "startsWith"), ends = Text(rule, "endsWith");
  // No length test is needed here, since compare cuts its range to the text and a shorter text
  // simply differs. The suffix test below does need one: the subtraction would wrap round and
  // compare would throw.
  if (!starts.empty() && s.compare(0, starts.size(), starts) != 0) return where + " must start with '" + starts + "'";
  if (!ends.empty() && (s.size() < ends.size() || s.compare(s.size() - ends.size(), ends.size(), ends) != 0))
    return where + " must end with '" + ends + "'";
  return {};
}

}  // namespace

const JsonValue& MemberAt(const JsonValue& root, std::string_view path) {
  // Takes one part of the path per round: "hwidMasks.2" first finds the array by name, then its
  // entry at index 2. An empty path gives root itself. The result can point into root, so root has
  // to outlive it.
  const JsonValue* at = &root;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (at->IsObject()) {
      at = &at->Find(part);
    } else if (at->IsArray() && !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos &&
               part.size() < 6) {
      // The part is all digits and at most five long, so the index is at most 99999 and stoul
      // cannot throw.
      const std::size_t index = std::stoul(std::string(part));
      if (index >= at->entries.size()) return JsonValue::NullValue();
      at = &at->entries[index].value;
    } else {
      return JsonValue::NullValue();
    }
  }
  return *at;
}

std::vector<std::string> ProfileFaults(std::string_view profileText, const JsonValue& rules,
                                       const JsonValue* development) {
  JsonValue profile;
  if (!profile.Parse(profileText) || !profile.IsObject()) return {"profile: the file is not a JSON object"};
  std::vector<std::string> faults, badPaths;
  for (const JsonEntry& entry : rules.Find("members").entries) {
    const JsonValue& rule = entry.value;
    const std::string path = Text(rule, "path");
    std::string fault = MemberFault(profile, rule);
    if (!fault.empty()) {
      faults.push_back(std::move(fault));
      // Remembered for the pairs below: two missing members would otherwise also be reported as
      // not differing.
      badPaths.push_back(path);
      continue;
    }
    const JsonValue& secret = rule.Find("secret");
    if (development && secret.IsBool() && secret.boolean &&
        SameValue(MemberAt(profile, path), MemberAt(*development, path))) {
      faults.push_back("profile: '" + path +
                       "' is the development profile's value: a release needs its own profile (qlm-profile new)");
    }
  }
  auto bad = [&](const std::string& path) {
    for (const std::string& b : badPaths)
      if (b == path) return true;
    return false;
  };
  for (const JsonEntry& pair : rules.Find("differ").entries) {
    if (pair.value.entries.size() != 2) continue;
    const std::string a = pair.value.entries[0].value.text, b = pair.value.entries[1].value.text;
    if (bad(a) || bad(b)) continue;
    // The written JSON forms are compared, so the number 7 and the text "7" count as different.
    if (MemberAt(profile, a).Dump() == MemberAt(profile, b).Dump())
      faults.push_back("profile: '" + a + "' and '" + b + "' must differ");
  }
  const std::string forbidden = Text(rules, "forbiddenText");
  // The search runs over the raw text, not the parsed members, so it also finds the string in a
  // member that no rule names.
  if (!forbidden.empty() && profileText.find(forbidden) != std::string_view::npos) {
    faults.push_back("profile: it holds '" + forbidden +
                     "' text: a private key belongs in its own file, never in the profile");
  }
  return faults;
}

}  // namespace qlm::profiletool
