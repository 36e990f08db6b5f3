/*
 * Builds the session's JSON messages, reads the replies, and computes the handshake's proof and
 * keys. The launcher sends a hello with its nonce; a challenge is answered with AuthMac, after
 * which the session key comes from both nonces, while a direct ready carries the key as hex. After
 * that come the configuration, rankings, language and ping requests. The functions keep no state,
 * and the readers report no errors: a malformed reply turns into defaults or an empty list. Member
 * names used by a builder and its reader must change together.
 */
#include "net/session_messages.h"

#include <algorithm>
#include <cstring>

#include "core/hex.h"
#include "core/hmac.h"
#include "net/json_fields.h"

namespace qlm {

std::string ClientNonce(const std::array<std::uint8_t, 32>& random) {
  return HexEncode(random.data(), 16);
}

std::string AuthMac(std::string_view secret, std::string_view serverNonce) {
  // The answer depends on the server's nonce and shows knowledge of the secret without sending it.
  const Sha256Digest mac = HmacSha256(secret, serverNonce);
  return HexEncode(mac.data(), mac.size());
}

SessionCipher::Key DeriveSessionKey(std::string_view secret, std::string_view clientNonce,
                                    std::string_view serverNonce) {
  std::string message;
  message.reserve(clientNonce.size() + serverNonce.size());
  // The nonces are hashed as the texts that were exchanged, not as decoded bytes. Both ends need
  // the same order, client first, or their keys differ and the first enciphered frame fails to
  // open.
  message.append(clientNonce).append(serverNonce);
  const Sha256Digest digest = HmacSha256(secret, message);
  SessionCipher::Key key{};
  std::copy(digest.begin(), digest.end(), key.begin());
  return key;
}

SessionCipher::Key KeyFromReadyText(std::string_view hex) {
  SessionCipher::Key key{};
  std::string bytes;
  // The smaller size guards both buffers: "0102" sets the first two key bytes and leaves 30 zeros,
  // while text for 40 bytes is cut at 32.
  if (HexDecode(hex, bytes)) std::memcpy(key.data(), bytes.data(), std::min(bytes.size(), key.size()));
  return key;
}

JsonValue MakeHello(const SessionSettings& settings, const std::string& clientNonce) {
  JsonValue hello = JsonValue::MakeObject();
  hello.Member("t") = JsonValue("hello");
  hello.Member("proto") = JsonValue(kSessionProtocol);
  hello.Member("role") = JsonValue("launcher");
  hello.Member("ver") = JsonValue(settings.ver);
  hello.Member("hwid") = JsonValue(settings.hwid);
  hello.Member("cpuid") = JsonValue(settings.cpuid);
  hello.Member("account") = JsonValue(settings.account);
  hello.Member("country") = JsonValue(settings.country);
  // This must be the same text that later goes into DeriveSessionKey.
  hello.Member("nonce") = JsonValue(clientNonce);
  return hello;
}

JsonValue MakeAuth(std::string_view mac) {
  JsonValue auth = JsonValue::MakeObject();
  auth.Member("t") = JsonValue("auth");
  auth.Member("mac") = JsonValue(std::string(mac));
  return auth;
}

JsonValue MakeRequest(std::string_view type) {
  JsonValue request = JsonValue::MakeObject();
  request.Member("t") = JsonValue(std::string(type));
  return request;
}

JsonValue MakeLanguageRequest(std::string_view code) {
  JsonValue request = MakeRequest("getlang");
  request.Member("code") = JsonValue(std::string(code));
  return request;
}

JsonValue MakePing(const std::vector<AgentInstance>& instances, const std::vector<std::string>& events) {
  JsonValue ping = MakeRequest("ping");
  // The list is finished before "events" is added, so this reference need not outlive a change to
  // the members of ping.
  JsonValue& list = ping.Member("instances");
  list = JsonValue::MakeArray();
  for (const AgentInstance& instance : instances) {
    JsonValue entry = JsonValue::MakeObject();
    entry.Member("slot") = JsonValue(instance.slot);
    entry.Member("status") = JsonValue(instance.status);
    entry.Member("nick") = JsonValue(instance.nick);
    entry.Member("level") = JsonValue(instance.level);
    entry.Member("classId") = JsonValue(instance.classId);
    list.Append(std::move(entry));
  }
  if (!events.empty()) {
    JsonValue& lines = ping.Member("events");
    lines = JsonValue::MakeArray();
    for (const std::string& line : events) lines.Append(JsonValue(line));
  }
  return ping;
}

BanDetails ReadBan(const JsonValue& banned) {
  BanDetails ban;
  ban.reason = StringMember(banned, "reason");
  // A missing end reads as 0, the value the handshake also stores when it clears a ban.
  ban.until = Int64Member(banned, "until", 0);
  return ban;
}

std::vector<std::int32_t> ReadServerStates(const JsonValue& pong) {
  std::vector<std::int32_t> states;
  const JsonValue& srv = pong.Find("srv");
  // A pong without the array gives an empty list, and the worker's Ping then replaces the previous
  // states with it.
  if (!srv.IsArray()) return states;
  states.reserve(srv.entries.size());
  for (const JsonEntry& entry : srv.entries) {
    // An element that is not a number still takes a place, so later states keep their index: 1,
    // "x", 2.7 becomes 1, -1, 2.
    states.push_back(entry.value.IsNumber() ? TruncateToInt32(entry.value.number) : -1);
  }
  return states;
}

std::vector<RankEntry> ReadRanks(const JsonValue& ranks) {
  std::vector<RankEntry> list;
  const JsonValue& rows = ranks.Find("list");
  if (!rows.IsArray()) return list;
  // Takes rows from the front in the order received, without sorting: of 5000 rows the first 100
  // are kept, so the service has to send the best ones first.
  const std::size_t count = std::min(rows.entries.size(), kMaxRanks);
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const JsonValue& row = rows.entries[i].value;
    RankEntry rank;
    rank.name = StringMember(row, "n");
    rank.classIndex = Int32Member(row, "c", 0);
    rank.level = Int32Member(row, "l", 0);
    rank.resets = Int32Member(row, "r", 0);
    rank.grandResets = Int32Member(row, "m", 0);
    // The default is -1 here, unlike the other numbers, so a missing code can be told from a code
    // of 0.
    rank.classCode = Int32Member(row, "k", -1);
    list.push_back(std::move(rank));
  }
  return list;
}

std::string ReadLanguageStrings(const JsonValue& lang) {
  const JsonValue& strings = lang.Find("strings");
  // An empty result means there was no object to read. The worker still queues it as the reply for
  // that language code.
  return strings.IsObject() ? strings.Dump() : std::string();
}

std::vector<AgentInstance> ReadInstances(const JsonValue& ping) {
  std::vector<AgentInstance> instances;
  const JsonValue& list = ping.Find("instances");
  if (!list.IsArray()) return instances;
  // Each element yields an instance, even one with no usable members, which then holds zeros and
  // an empty nick.
  for (const JsonEntry& entry : list.entries) {
    AgentInstance instance;
    instance.slot = Int32Member(entry.value, "slot", 0);
    instance.status = Int32Member(entry.value, "status", 0);
    instance.nick = StringMember(entry.value, "nick");
    instance.level = Int32Member(entry.value, "level", 0);
    instance.classId = Int32Member(entry.value, "classId", 0);
    instances.push_back(std::move(instance));
  }
  return instances;
}

std::vector<std::string> ReadEvents(const JsonValue& ping) {
  std::vector<std::string> events;
  const JsonValue& list = ping.Find("events");
  if (!list.IsArray()) return events;
  for (const JsonEntry& entry : list.entries) {
    // Elements that are not strings are skipped, so the result can be shorter than the list and
    // positions are not kept.
    if (entry.value.IsString()) events.push_back(entry.value.text);
  }
  return events;
}

}  // namespace qlm
