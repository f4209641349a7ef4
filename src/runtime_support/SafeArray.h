// The array guard: undoes, when it ends, the lock and the data access taken on the
// SAFEARRAY that a VARIANT holds.
#pragma once

#include "platform/oleauto.h"

// Holds the VARIANT's type and array pointer, not the array itself. A type without VT_ARRAY
// holds no array and the guard does nothing; with VT_BYREF the array is reached through one
// indirection.
class SafeArray {
public:
    // Locks the array (SafeArrayLock). A lock that fails is not undone later; Locked()
    // tells.
    explicit SafeArray(const VARIANT& value) noexcept;
    // Ends the data access when it was taken, then undoes the lock.
    virtual ~SafeArray();

    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;

    // The array, or null when the VARIANT holds none.
    SAFEARRAY* Array() const noexcept;
    bool Locked() const noexcept { return m_locked; }

    // Takes data access on the array (SafeArrayAccessData) once; later calls give the same
    // data. *data is the array's data, or null after a failure.
    HRESULT AccessData(void** data) noexcept;

private:
    VARTYPE m_type = VT_EMPTY;
    // The array pointer, or the address of one under VT_BYREF.
    void* m_array = nullptr;
    bool m_accessed = false;
    void* m_data = nullptr;
    bool m_locked = false;
};
