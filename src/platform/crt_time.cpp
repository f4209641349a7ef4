// The calendar clock over the C library's clock and time zone.
#include "platform/crt_time.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// While this is true, _time64 answers g_fixed_time instead of the system clock.
std::atomic<bool> g_fixed{false};
std::atomic<long long> g_fixed_time{0};

}  // namespace

long long _time64(long long* now)
{
    const long long value = g_fixed.load() ? g_fixed_time.load() : static_cast<long long>(std::time(nullptr));
    if (now != nullptr)
        *now = value;
    return value;
}

int _localtime64_s(std::tm* out, const long long* time)
{
    if (out == nullptr)
        return EINVAL;
    // Cleared before `time` is checked, so a null or negative time also leaves *out zeroed.
    std::memset(out, 0, sizeof *out);
    if (time == nullptr || *time < 0)
        return EINVAL;
    const auto seconds = static_cast<std::time_t>(*time);
    return localtime_r(&seconds, out) != nullptr ? 0 : EINVAL;
}

namespace platform {

void set_fixed_time(const long long* fixed)
{
    if (fixed == nullptr) {
        g_fixed = false;
        return;
    }
    // Stored before the flag is raised, so a thread that sees the flag does not read the initial
    // 0.
    g_fixed_time = *fixed;
    g_fixed = true;
}

}  // namespace platform
