// Whether the system toolbox generator is running in this process.
#pragma once

namespace lib_utbx {

// True when the environment variable "SYSTOOLBOXGEN_RUNNING" was set, to any value, at
// this module's first call; the answer does not change afterwards.
bool is_systoolboxgen_running() noexcept;

}  // namespace lib_utbx
