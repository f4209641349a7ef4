// Early-return macros over HRESULT and the guard that stops exceptions at a COM method.
#pragma once

#include <new>
#include <utility>

#include "platform/win_error.h"

// Each macro evaluates its argument once.
#define RETURN_IF_FAILED(expr)                      \
    do {                                            \
        const HRESULT vorn_hr_ = (expr);            \
        if (FAILED(vorn_hr_))                       \
            return vorn_hr_;                        \
    } while (0)

#define RETURN_HR_IF(hr, cond)                      \
    do {                                            \
        if (cond)                                   \
            return (hr);                            \
    } while (0)

#define RETURN_HR_IF_NULL(hr, ptr)                  \
    do {                                            \
        if ((ptr) == nullptr)                       \
            return (hr);                            \
    } while (0)

// Runs `body` (which returns an HRESULT) so that no exception leaves it:
// std::bad_alloc becomes E_OUTOFMEMORY, anything else E_FAIL.
template <class F>
HRESULT com_guard(F&& body) noexcept
{
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
