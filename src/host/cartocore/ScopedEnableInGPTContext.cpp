// The per-thread tool-context marker.
#include "host/cartocore/ScopedEnableInGPTContext.h"

namespace {

thread_local bool t_in_context = false;

}  // namespace

ScopedEnableInGPTContext::ScopedEnableInGPTContext(bool enabled) noexcept : m_previous(t_in_context)
{
    // False leaves the flag as it is and does not clear it, so a false marker inside a true one
    // stays in the context.
    if (enabled)
        t_in_context = true;
}

ScopedEnableInGPTContext::~ScopedEnableInGPTContext() { t_in_context = m_previous; }

bool ScopedEnableInGPTContext::IsInGPTContext() noexcept { return t_in_context; }
