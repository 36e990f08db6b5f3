// Reads arbitrary JSON text as each reply the launcher's session accepts and as each request
// the development service accepts. The readers take defaults for anything missing or
// mistyped; besides never crashing, what they give back must keep their documented shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "net/json_fields.h"
#include "net/session_messages.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qlm::JsonValue message;
  if (!message.Parse(text)) return 0;

  const std::string type = qlm::MessageType(message);
  Require(type.empty() || message.Find("t").IsString());

  const qlm::BanDetails ban = qlm::ReadBan(message);
  (void)ban;
  const auto states = qlm::ReadServerStates(message);
  const qlm::JsonValue& srv = message.Find("srv");
  Require(states.size() == (srv.IsArray() ? srv.entries.size() : 0));

  const auto ranks = qlm::ReadRanks(message);
  const qlm::JsonValue& list = message.Find("list");
  Require(ranks.size() == (list.IsArray() ? list.entries.size() : 0));

  // The strings of a "lang" reply travel on as compact text that must read back as an object.
  const std::string strings = qlm::ReadLanguageStrings(message);
  if (!strings.empty()) {
    qlm::JsonValue again;
    Require(again.Parse(strings) && again.IsObject());
  }

  (void)qlm::KeyFromReadyText(qlm::StringMember(message, "key"));
  const auto instances = qlm::ReadInstances(message);
  const auto events = qlm::ReadEvents(message);
  Require(events.size() <= message.Find("events").entries.size());
  // What the service read back, the launcher can send again.
  (void)qlm::MakePing(instances, events).Dump();
  return 0;
}
