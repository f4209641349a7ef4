// File times of the operating system as the platform's FILETIME, for the file functions and
// the file streams.
#pragma once

#include <ctime>

#include "platform/win_types.h"

namespace platform_detail {

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG filetime_epoch_offset = 11644473600ull;

inline FILETIME filetime_of(const timespec& t)
{
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(t.tv_sec) + filetime_epoch_offset) * 10000000ull + static_cast<ULONGLONG>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace platform_detail
