// The runtime's calendar clock: the current time as seconds since 1970-01-01 UTC and its
// local calendar form. Tests put a fixed time in place of the system clock.
#pragma once

#include <ctime>

// The current time; also stored in *now when it is not null.
long long _time64(long long* now);
// The local calendar time of `time`: 0 on success, an error number (EINVAL) for a null
// pointer or a time that cannot be converted, with *out zeroed.
int _localtime64_s(std::tm* out, const long long* time);

namespace platform {

// Makes _time64 answer `fixed` from now on; a null pointer brings the system clock back.
void set_fixed_time(const long long* fixed);

}  // namespace platform
