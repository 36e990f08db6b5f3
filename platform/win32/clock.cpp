#include "platform/clock.h"

namespace qlm {

bool ToLocalTime(std::int64_t unixSeconds, std::tm& local) {
  // The 64-bit form: mingw's 32-bit time_t would end in 2038. It honours TZ as the C library
  // reads it, as the Linux side does.
  const __time64_t seconds = unixSeconds;
  std::tm converted{};
  if (_localtime64_s(&converted, &seconds) != 0) return false;
  local = converted;
  return true;
}

}  // namespace qlm
