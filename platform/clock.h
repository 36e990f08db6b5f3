// The wall clock as the user reads it: a moment turned into the date and time of the user's
// time zone (the TZ variable where it is set, else the system's zone).
#pragma once

#include <cstdint>
#include <ctime>

namespace qlm {

// False when the system cannot place the moment in its calendar (far outside its range);
// `local` is then left as it was. Seconds are 64 bits on both systems, so 2038 is no limit.
bool ToLocalTime(std::int64_t unixSeconds, std::tm& local);

}  // namespace qlm
