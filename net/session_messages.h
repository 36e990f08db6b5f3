// The messages of the session, built and read in one place for the launcher and the
// development service, and the two keys of the handshake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "net/agent_instance.h"
#include "net/launcher_session.h"
#include "net/session_cipher.h"

namespace qlm {

inline constexpr int kSessionProtocol = 1;

// The client nonce: 32 lower-case hex digits of the first 16 random bytes.
std::string ClientNonce(const std::array<std::uint8_t, 32>& random);

// 64 lower-case hex digits: HMAC-SHA256 keyed with the secret over the server nonce.
std::string AuthMac(std::string_view secret, std::string_view serverNonce);

// The key after "challenge"/"auth"/"ready": HMAC-SHA256 keyed with the secret over the client
// nonce text followed by the server nonce text.
SessionCipher::Key DeriveSessionKey(std::string_view secret, std::string_view clientNonce,
                                    std::string_view serverNonce);

// The key of a "ready" answering "hello": the decoded bytes, at most 32, the rest zero; a text
// that does not decode gives an all-zero key.
SessionCipher::Key KeyFromReadyText(std::string_view hex);

JsonValue MakeHello(const SessionSettings& settings, const std::string& clientNonce);
JsonValue MakeAuth(std::string_view mac);
JsonValue MakeRequest(std::string_view type);  // "getcfg", "getranks"
JsonValue MakeLanguageRequest(std::string_view code);
// "instances" is always present; "events" only when there are any.
JsonValue MakePing(const std::vector<AgentInstance>& instances, const std::vector<std::string>& events);

// Readers of replies; every missing or mistyped member takes its default.
BanDetails ReadBan(const JsonValue& banned);
// One state per "srv" element: its integer part when a number, -1 otherwise.
std::vector<std::int32_t> ReadServerStates(const JsonValue& pong);
// The rankings page shows every row it gets; a service that sends thousands would slow
// every frame, so only the best this many count.
inline constexpr std::size_t kMaxRanks = 100;
std::vector<RankEntry> ReadRanks(const JsonValue& ranks);
// Compact text of "strings" when it is an object, empty otherwise.
std::string ReadLanguageStrings(const JsonValue& lang);

// The service's side of a ping.
std::vector<AgentInstance> ReadInstances(const JsonValue& ping);
std::vector<std::string> ReadEvents(const JsonValue& ping);

}  // namespace qlm
