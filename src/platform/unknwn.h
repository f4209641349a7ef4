// IUnknown, IClassFactory and the counted interface pointer com_ptr<T>.
#pragma once

#include <utility>

#include "platform/guid.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

COM_INTERFACE(IUnknown, "00000000-0000-0000-C000-000000000046")
{
    STDMETHOD(QueryInterface)(REFIID iid, void** object) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** object)
    {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(object));
    }

protected:
    ~IUnknown() = default;
};

COM_INTERFACE(IClassFactory, "00000001-0000-0000-C000-000000000046") : public IUnknown
{
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) = 0;
    STDMETHOD(LockServer)(BOOL lock) = 0;
};

inline constexpr IID IID_IUnknown = uuidof<IUnknown>();
inline constexpr IID IID_IClassFactory = uuidof<IClassFactory>();

// A counted reference to an interface. Copying adds a reference, destruction and reset
// release it; put() releases the held reference first and hands out the slot for an
// out-parameter; detach() gives the reference to the caller.
template <class T>
class com_ptr {
public:
    com_ptr() noexcept = default;
    com_ptr(std::nullptr_t) noexcept {}
    // Adds a reference to `p`.
    explicit com_ptr(T* p) noexcept : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    com_ptr(const com_ptr& other) noexcept : com_ptr(other.m_ptr) {}
    com_ptr(com_ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ~com_ptr() { reset(); }

    com_ptr& operator=(const com_ptr& other) noexcept
    {
        com_ptr(other).swap(*this);
        return *this;
    }
    com_ptr& operator=(com_ptr&& other) noexcept
    {
        com_ptr(std::move(other)).swap(*this);
        return *this;
    }
    com_ptr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    T** put() noexcept
    {
        reset();
        return &m_ptr;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

    // Releases the held reference and takes over `p` without adding one.
    void attach(T* p) noexcept
    {
        reset();
        m_ptr = p;
    }
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_ptr, nullptr); }

    void reset() noexcept
    {
        if (T* p = std::exchange(m_ptr, nullptr))
            p->Release();
    }

    // Hands a new reference to an out-parameter (which may be null).
    HRESULT copy_to(T** out) const noexcept
    {
        if (out == nullptr)
            return E_POINTER;
        *out = m_ptr;
        if (m_ptr)
            m_ptr->AddRef();
        return S_OK;
    }

    template <class Q>
    HRESULT query(Q** out) const noexcept
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!m_ptr)
            return E_POINTER;
        return m_ptr->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(out));
    }

    // The queried interface, or null when the object does not answer it.
    template <class Q>
    com_ptr<Q> as() const noexcept
    {
        com_ptr<Q> result;
        if (m_ptr)
            m_ptr->QueryInterface(uuidof<Q>(), result.put_void());
        return result;
    }

    void swap(com_ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    friend bool operator==(const com_ptr& a, const com_ptr& b) noexcept { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const com_ptr& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// The object's `Q`, or null for a null object or one that does not answer it.
template <class Q>
com_ptr<Q> com_query(IUnknown* object) noexcept
{
    com_ptr<Q> result;
    if (object != nullptr)
        object->QueryInterface(uuidof<Q>(), result.put_void());
    return result;
}

// Takes over a reference that a call handed out, without adding one.
template <class T>
com_ptr<T> adopt(T* p) noexcept
{
    com_ptr<T> result;
    result.attach(p);
    return result;
}
