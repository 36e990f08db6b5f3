#include "platform/clock.h"

namespace qlm {

// A 32-bit time_t would end in 2038 and cut the launcher's 64-bit seconds short.
static_assert(sizeof(std::time_t) >= sizeof(std::int64_t));

bool ToLocalTime(std::int64_t unixSeconds, std::tm& local) {
  const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  std::tm converted{};
  if (!localtime_r(&seconds, &converted)) return false;
  local = converted;
  return true;
}

}  // namespace qlm
