// The steady clock, or the manual one a test installs.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/environment.h"

namespace {

// Plain atomics, never destroyed in a way that matters: a module's clean-up may read the
// clock after this library's statics are gone.
std::atomic<bool> manual_installed{false};
std::atomic<ULONGLONG> manual_now{0};

ULONGLONG steady_now()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

namespace platform_clock {

ULONGLONG now() { return manual_installed.load() ? manual_now.load() : steady_now(); }

bool is_manual() { return manual_installed.load(); }

manual_clock::manual_clock(ULONGLONG start)
{
    manual_now.store(start);
    manual_installed.store(true);
}

manual_clock::~manual_clock() { manual_installed.store(false); }

void manual_clock::advance(ULONGLONG milliseconds) { manual_now.fetch_add(milliseconds); }

}  // namespace platform_clock

void Sleep(DWORD milliseconds)
{
    if (platform_clock::is_manual()) {
        manual_now.fetch_add(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

ULONGLONG GetTickCount64() { return platform_clock::now(); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
