#include "platform/sync.h"

#include <mutex>
#include <new>

namespace {

static_assert(sizeof(std::recursive_mutex) <= sizeof(RTL_CRITICAL_SECTION::lock));
static_assert(alignof(std::recursive_mutex) <= alignof(RTL_CRITICAL_SECTION));

std::recursive_mutex& lock_of(LPCRITICAL_SECTION section)
{
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->lock));
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { new (section->lock) std::recursive_mutex(); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD)
{
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { lock_of(section).lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return lock_of(section).try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { lock_of(section).unlock(); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { lock_of(section).~recursive_mutex(); }
