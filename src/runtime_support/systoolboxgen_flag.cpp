// Whether the system toolbox generator is running.
#include "runtime_support/systoolboxgen_flag.h"

#include "runtime_support/runtime_support_internal.h"

namespace lib_utbx {

bool is_systoolboxgen_running() noexcept
{
    static const bool running = [] {
        try {
            return internal::environment_value(L"SYSTOOLBOXGEN_RUNNING").has_value();
        } catch (...) {
            return false;
        }
    }();
    return running;
}

}  // namespace lib_utbx
