// The array guard.
#include "runtime_support/SafeArray.h"

SafeArray::SafeArray(const VARIANT& value) noexcept : m_type(value.vt)
{
    if ((m_type & VT_ARRAY) == 0)
        return;
    m_array = (m_type & VT_BYREF) != 0 ? static_cast<void*>(value.pparray) : static_cast<void*>(value.parray);
    if (SAFEARRAY* array = Array())
        m_locked = SUCCEEDED(SafeArrayLock(array));
}

SafeArray::~SafeArray()
{
    SAFEARRAY* array = Array();
    if (array == nullptr)
        return;
    if (m_accessed && SUCCEEDED(SafeArrayUnaccessData(array)))
        m_accessed = false;
    if (m_locked)
        SafeArrayUnlock(array);
}

SAFEARRAY* SafeArray::Array() const noexcept
{
    if ((m_type & VT_ARRAY) == 0 || m_array == nullptr)
        return nullptr;
    if ((m_type & VT_BYREF) != 0)
        return *static_cast<SAFEARRAY**>(m_array);
    return static_cast<SAFEARRAY*>(m_array);
}

HRESULT SafeArray::AccessData(void** data) noexcept
{
    if (data == nullptr)
        return E_POINTER;
    *data = nullptr;
    if (!m_accessed) {
        SAFEARRAY* array = Array();
        if (array == nullptr)
            return E_INVALIDARG;
        const HRESULT hr = SafeArrayAccessData(array, &m_data);
        if (FAILED(hr))
            return hr;
        m_accessed = true;
    }
    *data = m_data;
    return S_OK;
}
