// The small ATL-like layer, part one: threading models, the module object and CComPtr.
//
// Header only, so that every module that uses it has its own module object and its own
// `_pAtlModule`, as with the real ATL. Everything here has hidden visibility, so that two
// shared modules never share one module pointer through symbol interposition. As the real
// headers do, this one brings namespace ATL into the global namespace.
#pragma once

#include <atomic>

#include "platform/unknwn.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

#pragma GCC visibility push(hidden)

namespace ATL {

// Reference counts of objects used by one thread at a time.
class CComSingleThreadModel {
public:
    static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(++*p); }
    static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(--*p); }
};

// Reference counts that change atomically.
class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_add(1) + 1); }
    static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(std::atomic_ref<LONG>(*p).fetch_sub(1) - 1); }
};

class CAtlModule;

// The module object of this module: set by its constructor, null again after its
// destructor. Uncounted.
inline CAtlModule* _pAtlModule = nullptr;

// The lock count says how many objects of the module are alive (each ATL object locks the
// module from construction to destruction); the module may be unloaded only at 0. One
// instance per module, defined by the module (usually of a class made with CAtlDllModuleT).
class CAtlModule {
public:
    CAtlModule() noexcept { _pAtlModule = this; }
    virtual ~CAtlModule()
    {
        if (_pAtlModule == this)
            _pAtlModule = nullptr;
    }
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    // Each returns the count after the change.
    virtual LONG Lock() noexcept { return ++m_nLockCnt; }
    virtual LONG Unlock() noexcept { return --m_nLockCnt; }
    virtual LONG GetLockCount() noexcept { return m_nLockCnt.load(); }

protected:
    std::atomic<LONG> m_nLockCnt{0};
};

template <class T>
class CAtlModuleT : public CAtlModule {};

// The module object of an in-process server (a shared module).
template <class T>
class CAtlDllModuleT : public CAtlModuleT<T> {};

template <class T>
using CComPtr = com_ptr<T>;

}  // namespace ATL

#pragma GCC visibility pop

using namespace ATL;
