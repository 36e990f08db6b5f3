/*
 * Pins down what the launcher's session code computes, writes and reads: keys and MACs, the JSON
 * messages it builds, and the values it takes from replies. Built messages are compared as dumped
 * text, so the order of members counts as well as their content. The readers get literal JSON
 * through Parse, with wrong types beside good ones, because they answer bad input with defaults
 * instead of an error. The ping test joins both directions by reading back a message it has just
 * built. The tests share no state and can run in any order.
 */
#include "net/session_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/hex.h"
#include "core/json.h"
#include "net/json_fields.h"

namespace qlm {
namespace {

// EXPECT is used because ASSERT needs a function that returns void; after a parse failure the text
// is logged and the test goes on with whatever the value then holds.
JsonValue Parse(const std::string& text) {
  JsonValue value;
  EXPECT_TRUE(value.Parse(text)) << text;
  return value;
}

std::string KeyHex(const SessionCipher::Key& key) {
  return HexEncode(key.data(), key.size());
}

// Two digits make a byte: 40 digits fill 20 bytes and the other 12 stay zero, while digits after
// the 64th are ignored. An odd count voids the whole text, so 63 digits give none of their 31
// complete pairs.
TEST(SessionKeyTest, ReadyKeyTextGivesUpToThirtyTwoBytes) {
  const std::string full = "00112233445566778899aabbccddeeff0123456789abcdef0123456789ABCDEF";
  const std::string zeros(64, '0');
  struct Case {
    std::string text;
    std::string key;
  } cases[] = {
      {full, "00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef"},
      {full.substr(0, 40), full.substr(0, 40) + std::string(24, '0')},
      {full + "ffff", "00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef"},
      {full.substr(0, 63), zeros},
      {std::string(64, 'g'), zeros},
      {"", zeros},
      {"zz" + full.substr(2), zeros},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyHex(KeyFromReadyText(c.text)), c.key) << c.text;
}

// RFC 4231 test case 2 and the HMAC of an empty key over an empty text.
TEST(SessionKeyTest, AuthMacIsHmacSha256InLowerCaseHex) {
  EXPECT_EQ(AuthMac("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(AuthMac("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(SessionKeyTest, DerivedKeyCoversClientThenServerNonce) {
  // The two nonces join to the message of the AuthMac test, so the same digest must come out: the
  // secret is the HMAC key and nothing separates the nonces.
  EXPECT_EQ(KeyHex(DeriveSessionKey("Jefe", "what do ya ", "want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_NE(KeyHex(DeriveSessionKey("Jefe", "want for nothing?", "what do ya ")),
            KeyHex(DeriveSessionKey("Jefe", "what do ya ", "want for nothing?")));
}

TEST(SessionMessagesTest, ClientNonceIsTheFirstSixteenBytesInHex) {
  std::array<std::uint8_t, 32> random{};
  // The sum passes 0xff at i = 16 and the cast wraps it to 0x00, so bytes taken from the second
  // half would show up as 00 to 0f.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(0xf0 + i);
  EXPECT_EQ(ClientNonce(random), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

TEST(SessionMessagesTest, HelloCarriesTheIdentity) {
  SessionSettings settings;
  settings.hwid = "01234567-89ABCDEF-01234567-89ABCDEF";
  settings.cpuid = "178BFBFF00A20F12";
  settings.country = "AT";
  // Set only so that the full comparison below would fail if the secret got into the message.
  settings.secret = "never sent";
  EXPECT_EQ(
      MakeHello(settings, "00112233445566778899aabbccddeeff").Dump(),
      R"({"t":"hello","proto":1,"role":"launcher","ver":"1.0.0","hwid":"01234567-89ABCDEF-01234567-89ABCDEF",)"
      R"("cpuid":"178BFBFF00A20F12","account":"Player","country":"AT","nonce":"00112233445566778899aabbccddeeff"})");
}

TEST(SessionMessagesTest, PingAlwaysListsInstancesAndEventsOnlyWhenThereAreAny) {
  EXPECT_EQ(MakePing({}, {}).Dump(), R"({"t":"ping","instances":[]})");
  // The braces are positional: slot, status, nick, level, classId. Reordering the struct's members
  // would change what these rows mean.
  EXPECT_EQ(
      MakePing({{1, 4, "Hero", 350, 2}}, {"CHEAT x"}).Dump(),
      R"({"t":"ping","instances":[{"slot":1,"status":4,"nick":"Hero","level":350,"classId":2}],"events":["CHEAT x"]})");
  // The service reads back what the launcher wrote.
  const JsonValue ping = MakePing({{1, 4, "Hero", 350, 2}, {2, 5, "", 0, 0}}, {"CHEAT x", "MODULE y"});
  const auto instances = ReadInstances(ping);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].nick, "Hero");
  EXPECT_EQ(instances[0].level, 350);
  EXPECT_EQ(instances[1].status, 5);
  EXPECT_EQ(ReadEvents(ping), (std::vector<std::string>{"CHEAT x", "MODULE y"}));
  EXPECT_EQ(MakeLanguageRequest("de").Dump(), R"({"t":"getlang","code":"de"})");
}

// A part that is not a number becomes -1 instead of being dropped, so each later state keeps its
// index. Numbers lose their fraction, so 1.9 gives 1 and -0.5 gives 0. If srv is missing or not an
// array, the result is empty.
TEST(SessionMessagesTest, ServerStatesTakeIntegerPartsAndMinusOneForTheRest) {
  struct Case {
    const char* pong;
    std::vector<std::int32_t> states;
  } cases[] = {
      {R"({"srv":[1,0,"x",2]})", {1, 0, -1, 2}},
      {R"({"srv":[1.9,-0.5,null,true,{},[]]})", {1, 0, -1, -1, -1, -1}},
      {R"({"srv":{}})", {}},
      {R"({})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadServerStates(Parse(c.pong)), c.states) << c.pong;
}

// A member of the wrong type counts as missing, and even the bare 7 yields an entry, so three list
// items always give three ranks.
TEST(SessionMessagesTest, RanksFillDefaultsForMissingMembers) {
  const auto ranks =
      ReadRanks(Parse(R"({"list":[{"n":"A","c":1,"l":400,"r":52,"m":3,"k":2},{"n":5,"c":"x"},7]})"));
  ASSERT_EQ(ranks.size(), 3u);
  EXPECT_EQ(ranks[0].name, "A");
  EXPECT_EQ(ranks[0].classIndex, 1);
  EXPECT_EQ(ranks[0].level, 400);
  EXPECT_EQ(ranks[0].resets, 52);
  EXPECT_EQ(ranks[0].grandResets, 3);
  EXPECT_EQ(ranks[0].classCode, 2);
  // The class code defaults to -1 and not 0, which keeps a missing code apart from a code of 0.
  for (const std::size_t i : {1u, 2u}) {
    EXPECT_EQ(ranks[i].name, "");
    EXPECT_EQ(ranks[i].classIndex, 0);
    EXPECT_EQ(ranks[i].level, 0);
    EXPECT_EQ(ranks[i].classCode, -1);
  }
  EXPECT_TRUE(ReadRanks(Parse(R"({"list":"none"})")).empty());

  // Only the best hundred of a longer list, in the service's order.
  std::string list = R"({"list":[)";
  for (int i = 0; i < 1500; ++i) list += std::string(i ? "," : "") + "{\"n\":\"p" + std::to_string(i) + "\"}";
  const auto many = ReadRanks(Parse(list + "]}"));
  // Names count from p0, so a last name of p99 fixes the limit at 100. The size is asserted first
  // because front and back need a non-empty vector.
  ASSERT_EQ(many.size(), kMaxRanks);
  EXPECT_EQ(many.front().name, "p0");
  EXPECT_EQ(many.back().name, "p99");
}

// Digits inside a string are not converted, so "1766000000" gives 0 like a missing member. A
// negative number is kept, and 1e30 stops at the largest 64-bit value.
TEST(SessionMessagesTest, BanKeepsTheIntegerPartOfUntil) {
  struct Case {
    const char* banned;
    const char* reason;
    std::int64_t until;
  } cases[] = {
      {R"({"t":"banned"})", "", 0},
      {R"({"reason":"cheat","until":1766000000.9})", "cheat", 1766000000},
      {R"({"reason":3,"until":"1766000000"})", "", 0},
      {R"({"until":-1})", "", -1},
      {R"({"until":1e30})", "", std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    const BanDetails ban = ReadBan(Parse(c.banned));
    EXPECT_EQ(ban.reason, c.reason) << c.banned;
    EXPECT_EQ(ban.until, c.until) << c.banned;
  }
}

// The object comes back as compact JSON text, without the spaces it arrived with.
TEST(SessionMessagesTest, LanguageStringsOnlyFromAnObject) {
  EXPECT_EQ(ReadLanguageStrings(Parse(R"({"t":"lang","strings":{ "a" : "b" }})")), R"({"a":"b"})");
  EXPECT_EQ(ReadLanguageStrings(Parse(R"({"t":"lang","strings":["a"]})")), "");
  EXPECT_EQ(ReadLanguageStrings(Parse(R"({"t":"lang"})")), "");
}

// Casting NaN or an out-of-range double straight to an integer is undefined in C++, so these cases
// need explicit handling. 2147483648 is one above the 32-bit maximum: it saturates there but fits
// in 64 bits. 9.3e18 lies just above the 64-bit maximum of about 9.22e18.
TEST(JsonFieldsTest, NumbersAreCutTowardZeroAndSaturated) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::int32_t i32;
    std::int64_t i64;
  } cases[] = {
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {std::nan(""), 0, 0},
      {inf, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {-inf, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min()},
      {2147483648.0, std::numeric_limits<std::int32_t>::max(), 2147483648LL},
      {-2147483649.0, std::numeric_limits<std::int32_t>::min(), -2147483649LL},
      {9.3e18, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {-9.3e18, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToInt32(c.value), c.i32) << c.value;
    EXPECT_EQ(TruncateToInt64(c.value), c.i64) << c.value;
  }
}

TEST(JsonFieldsTest, MessageTypeIsEmptyUnlessAString) {
  EXPECT_EQ(MessageType(Parse(R"({"t":"pong"})")), "pong");
  EXPECT_EQ(MessageType(Parse(R"({"t":1})")), "");
  // An array has no members, so holding the string "t" does not give it a type.
  EXPECT_EQ(MessageType(Parse(R"(["t"])")), "");
}

}  // namespace
}  // namespace qlm
