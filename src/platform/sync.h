// Interlocked operations and critical sections. Each interlocked operation is a full
// barrier and wraps around on overflow, as on the real platform.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/win_types.h"

namespace platform_detail {
inline std::atomic_ref<LONG> atomic_long(LONG volatile* target)
{
    return std::atomic_ref<LONG>(const_cast<LONG&>(*target));
}
// Two's-complement wrap without signed overflow.
inline LONG wrapping_add(LONG a, LONG b)
{
    return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b));
}
}  // namespace platform_detail

// The incremented or decremented value.
inline LONG InterlockedIncrement(LONG volatile* addend)
{
    return platform_detail::wrapping_add(platform_detail::atomic_long(addend).fetch_add(1), 1);
}
inline LONG InterlockedDecrement(LONG volatile* addend)
{
    return platform_detail::wrapping_add(platform_detail::atomic_long(addend).fetch_sub(1), -1);
}
// The value before.
inline LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return platform_detail::atomic_long(target).exchange(value);
}
// Stores `exchange` when the value equals `comperand`; returns the value before either way.
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comperand)
{
    platform_detail::atomic_long(destination).compare_exchange_strong(comperand, exchange);
    return comperand;
}
// The value before the addition.
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value)
{
    return platform_detail::atomic_long(addend).fetch_add(value);
}

inline void MemoryBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// A recursive lock: the owning thread may enter again and leaves as often as it entered.
// Only the Initialize and Delete functions may touch it; it is neither copied nor moved
// while initialised.
struct RTL_CRITICAL_SECTION {
    alignas(std::max_align_t) unsigned char lock[64];
};
using CRITICAL_SECTION = RTL_CRITICAL_SECTION;
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count is accepted and ignored; always TRUE.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the calling thread now holds it (it may already have), FALSE when another does.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
