// Qorebase's lock: a recursive critical section and its scoped holder.
#pragma once

#include "platform/sync.h"

class AfCriticalSection {
public:
    AfCriticalSection() { InitializeCriticalSection(&m_section); }
    // The spin count is a tuning hint of the host's lock; it changes nothing here.
    explicit AfCriticalSection(DWORD spin_count) { InitializeCriticalSectionAndSpinCount(&m_section, spin_count); }
    ~AfCriticalSection() { DeleteCriticalSection(&m_section); }
    AfCriticalSection(const AfCriticalSection&) = delete;
    AfCriticalSection& operator=(const AfCriticalSection&) = delete;

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds the lock from construction to the end of the scope.
class AfAutoLock {
public:
    explicit AfAutoLock(AfCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~AfAutoLock() { m_section.Unlock(); }
    AfAutoLock(const AfAutoLock&) = delete;
    AfAutoLock& operator=(const AfAutoLock&) = delete;

private:
    AfCriticalSection& m_section;
};
