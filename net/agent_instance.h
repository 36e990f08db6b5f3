// One running game client as the launcher reports it to its service in every ping.
#pragma once

#include <cstdint>
#include <string>

namespace qlm {

struct AgentInstance {
  std::int32_t slot = 0;
  // 2 starting, 3 loading or selecting, 4 in game, 5 stalled, 0 anything else.
  std::int32_t status = 0;
  std::string nick;  // empty until a character is chosen
  std::int32_t level = 0;
  std::int32_t classId = 0;
};

}  // namespace qlm
