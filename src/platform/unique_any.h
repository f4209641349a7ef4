// Owners that free a resource at scope end: one template for "handle plus free function",
// one line per resource kind, and the VARIANT owner.
#pragma once

#include <utility>

#include "platform/com_memory.h"
#include "platform/oleauto.h"
#include "platform/winreg.h"

// Owns one handle of type T (null when empty) and frees it with Free. Move-only.
template <class T, auto Free>
class unique_any {
public:
    unique_any() noexcept = default;
    // Takes over `value`.
    explicit unique_any(T value) noexcept : m_value(value) {}
    unique_any(unique_any&& other) noexcept : m_value(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    ~unique_any() { reset(); }

    T get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != T{}; }

    // Frees the held handle and takes over `value`.
    void reset(T value = T{}) noexcept
    {
        const T old = std::exchange(m_value, value);
        if (old != T{})
            Free(old);
    }
    // Gives the handle to the caller, who frees it.
    [[nodiscard]] T release() noexcept { return std::exchange(m_value, T{}); }
    // Frees the held handle and hands out the empty slot for an out-parameter.
    T* put() noexcept
    {
        reset();
        return &m_value;
    }

    void swap(unique_any& other) noexcept { std::swap(m_value, other.m_value); }

private:
    T m_value{};
};

using unique_bstr = unique_any<BSTR, SysFreeString>;
// SafeArrayDestroy's result is dropped: an array still locked at scope end stays allocated,
// since someone is still using its data.
using unique_safearray = unique_any<SAFEARRAY*, SafeArrayDestroy>;
// Task memory: unique_cotaskmem<> for a block, unique_cotaskmem<wchar_t> for a string a call
// returned (StringFromCLSID, say).
template <class T = void>
using unique_cotaskmem = unique_any<T*, CoTaskMemFree>;
// An open registry key; closing a predefined key does nothing.
using unique_hkey = unique_any<HKEY, RegCloseKey>;

// A VARIANT that is VariantClear'ed at scope end. Move-only.
class unique_variant {
public:
    unique_variant() noexcept { VariantInit(&m_value); }
    // Takes over what `value` owns.
    explicit unique_variant(const VARIANT& value) noexcept : m_value(value) {}
    unique_variant(unique_variant&& other) noexcept : m_value(other.release()) {}
    unique_variant& operator=(unique_variant&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_value = other.release();
        }
        return *this;
    }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    ~unique_variant() { reset(); }

    VARIANT* get() noexcept { return &m_value; }
    const VARIANT* get() const noexcept { return &m_value; }

    // Clears the value and leaves VT_EMPTY. A value that cannot be cleared (an array still
    // locked) is let go rather than freed under its user.
    void reset() noexcept
    {
        if (FAILED(VariantClear(&m_value)))
            VariantInit(&m_value);
    }
    // Gives the value, and what it owns, to the caller; this one is left VT_EMPTY.
    [[nodiscard]] VARIANT release() noexcept
    {
        const VARIANT value = m_value;
        VariantInit(&m_value);
        return value;
    }
    // Clears the value and hands it out for an out-parameter.
    VARIANT* put() noexcept
    {
        reset();
        return &m_value;
    }

private:
    VARIANT m_value;
};
