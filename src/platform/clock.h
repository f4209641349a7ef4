// The layer's one clock: steady milliseconds that GetTickCount, GetTickCount64, Sleep and
// the timed waits all read, so that a test can drive time instead of sleeping.
#pragma once

#include "platform/win_types.h"

// Waits `milliseconds` on the layer's clock (with a manual clock: moves it on instead).
void Sleep(DWORD milliseconds);

namespace platform_clock {

// Milliseconds since an arbitrary start, never going back.
ULONGLONG now();

// While one lives, the layer's clock is this one: it stands still unless moved, Sleep moves
// it by its time, and a timed wait checks its object once, then moves it by its time-out
// and answers WAIT_TIMEOUT (a wait without limit still waits for its object). One at a
// time per process; the steady clock returns when it is destroyed.
class manual_clock {
public:
    explicit manual_clock(ULONGLONG start = 0);
    ~manual_clock();
    manual_clock(const manual_clock&) = delete;
    manual_clock& operator=(const manual_clock&) = delete;

    void advance(ULONGLONG milliseconds);
};

// True while a manual clock is installed.
bool is_manual();

}  // namespace platform_clock
