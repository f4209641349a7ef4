// The base of every framework object: a reference count, the property bag, and the
// interfaces that come from the bag alone: IClone (copy and compare the bag),
// IPersistStream (int16 version 1, then the bag's stream form), IXMLSerialize and
// IJSONSerialize (the bag's XML and JSON forms).
//
// A class derives from object_base and from its own interfaces, puts
// FRAMEWORK_OBJECT_UNKNOWN() in its body and answers its interfaces in find_interface.
// Every getter and setter is one line onto a named slot of the bag.
#pragma once

#include <atomic>
#include <new>

#include "host/framework/bag_codecs.h"
#include "host/framework/property_bag.h"
#include "host/framework/system_interfaces.h"
#include "platform/result_macros.h"

namespace framework {

class object_base : public IFrameworkObject, public IClone, public IPersistStream, public IXMLSerialize, public IJSONSerialize {
public:
    explicit object_base(const CLSID& clsid) noexcept : m_clsid(clsid) {}
    virtual ~object_base() = default;
    object_base(const object_base&) = delete;
    object_base& operator=(const object_base&) = delete;

    // IUnknown, for the final class's FRAMEWORK_OBJECT_UNKNOWN().
    HRESULT query(REFIID iid, void** object) noexcept;
    ULONG add_ref() noexcept { return ++m_refs; }
    ULONG release() noexcept
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override { return query(iid, object); }
    STDMETHOD_(ULONG, AddRef)() override { return add_ref(); }
    STDMETHOD_(ULONG, Release)() override { return release(); }

    // IFrameworkObject
    STDMETHOD_(property_bag*, Bag)() override { return &m_bag; }
    STDMETHOD_(const CLSID&, ClassID)() override { return m_clsid; }
    STDMETHOD(BagLoaded)() override { return S_OK; }

    // IClone
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // IPersistStream
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    // Always S_OK: the object does not track changes, so it is always worth saving.
    STDMETHOD(IsDirty)() override { return S_OK; }
    // A version above 1 is refused with E_FAIL, a corrupt bag too; the object is unchanged
    // after a failure.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // IXMLSerialize: only with the framework's own serialisation data (E_NOTIMPL otherwise).
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // IJSONSerialize
    STDMETHOD(ToJSONObject)(IJSONObject* json, IPropertySet* options) override;
    STDMETHOD(FromJSONObject)(IJSONObject* json, IPropertySet* options) override;

protected:
    // The interface pointer of `iid` without a reference added, or null. The base answers
    // IUnknown, IFrameworkObject, IClone, IPersist and IPersistStream, and IXMLSerialize
    // and IJSONSerialize when offers_xml() and offers_json() say so.
    virtual void* find_interface(REFIID iid) noexcept;
    virtual bool offers_xml() const noexcept { return true; }
    virtual bool offers_json() const noexcept { return true; }

    // Slot accessors behind the one-line getters and setters. Getters check the pointer
    // (E_POINTER) and write the slot, or the fallback when it is absent; a text getter
    // writes a null BSTR for an absent slot. A null BSTR put removes the slot.
    HRESULT get_text(std::wstring_view name, BSTR* out) const noexcept;
    HRESULT put_text(std::wstring_view name, BSTR value) noexcept;
    HRESULT get_long(std::wstring_view name, LONG fallback, LONG* out) const noexcept;
    HRESULT put_long(std::wstring_view name, LONG value) noexcept;
    HRESULT get_real(std::wstring_view name, double fallback, DOUBLE* out) const noexcept;
    HRESULT put_real(std::wstring_view name, double value) noexcept;
    HRESULT get_bool(std::wstring_view name, bool fallback, VARIANT_BOOL* out) const noexcept;
    HRESULT put_bool(std::wstring_view name, VARIANT_BOOL value) noexcept;
    // S_OK with null when the slot is empty; E_NOINTERFACE when the object lacks `I`.
    template <class I>
    HRESULT get_object(std::wstring_view name, I** out) const noexcept
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        IUnknown* object = m_bag.get_object(name);
        if (object == nullptr)
            return S_OK;
        return object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(out));
    }
    HRESULT put_object(std::wstring_view name, IUnknown* value) noexcept;

    // List slots. The count is that of the list `name` of any kind (0 when absent); an item
    // getter gives E_INVALIDARG for an index outside the list and, for objects, S_OK with
    // null for a null item or E_NOINTERFACE when it lacks `I`. Adds append (a null BSTR as
    // an empty text, a null object as null); remove_int drops every item equal to `value`.
    HRESULT get_count(std::wstring_view name, LONG* out) const noexcept;
    HRESULT get_int_item(std::wstring_view name, LONG index, LONG* out) const noexcept;
    HRESULT get_text_item(std::wstring_view name, LONG index, BSTR* out) const noexcept;
    template <class I>
    HRESULT get_object_item(std::wstring_view name, LONG index, I** out) const noexcept
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        const object_list* list = m_bag.get_objects(name);
        RETURN_HR_IF(E_INVALIDARG, list == nullptr || index < 0 || static_cast<std::size_t>(index) >= list->size());
        IUnknown* item = (*list)[static_cast<std::size_t>(index)].get();
        return item ? item->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(out)) : S_OK;
    }
    HRESULT add_int(std::wstring_view name, LONG value) noexcept;
    HRESULT add_text(std::wstring_view name, BSTR value) noexcept;
    HRESULT add_object(std::wstring_view name, IUnknown* value) noexcept;
    HRESULT remove_int(std::wstring_view name, LONG value) noexcept;

    property_bag m_bag;

private:
    const CLSID m_clsid;
    std::atomic<ULONG> m_refs{0};
};

// Makes a T (constructed with `args`), queried for `iid`; E_OUTOFMEMORY when it cannot be
// made. *object is null after a failure.
template <class T, class... Args>
HRESULT create_object(REFIID iid, void** object, Args&&... args) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    return com_guard([&]() -> HRESULT {
        T* made = new (std::nothrow) T(std::forward<Args>(args)...);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    });
}

// Replaces the bag of a framework object and lets it check the new content; the old
// content stays after a refusal.
HRESULT replace_bag(IFrameworkObject* object, property_bag&& bag);

}  // namespace framework

// Declares the final class's IUnknown operations over the object base.
#define FRAMEWORK_OBJECT_UNKNOWN()                                                                     \
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override { return object_base::query(iid, object); } \
    STDMETHOD_(ULONG, AddRef)() override { return object_base::add_ref(); }                          \
    STDMETHOD_(ULONG, Release)() override { return object_base::release(); }

// Reaches the element behind the framework's own IXMLSerializeData objects.
COM_INTERFACE(IXMLNodeAccess, "89DE4AF1-21DB-4E0A-B7A5-5CE78EA2B971") : public IUnknown
{
    STDMETHOD_(framework::xml_node*, Node)() = 0;
    STDMETHOD_(bool, Writable)() = 0;
};
