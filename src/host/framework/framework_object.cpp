// The framework object base: bag-driven cloning, comparison, persistence and serialisation.
#include "host/framework/framework_object.h"

#include "host/framework/class_table.h"
#include "host/qorebase/Stream.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

constexpr SHORT object_stream_version = 1;

}  // namespace

HRESULT replace_bag(IFrameworkObject* object, property_bag&& bag)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    property_bag old = std::move(*object->Bag());
    *object->Bag() = std::move(bag);
    const HRESULT hr = object->BagLoaded();
    if (FAILED(hr))
        *object->Bag() = std::move(old);
    return hr;
}

HRESULT object_base::query(REFIID iid, void** object) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = find_interface(iid);
    if (*object == nullptr)
        return E_NOINTERFACE;
    add_ref();
    return S_OK;
}

void* object_base::find_interface(REFIID iid) noexcept
{
    if (iid == IID_IUnknown || iid == uuidof<IFrameworkObject>())
        return static_cast<IFrameworkObject*>(this);
    if (iid == IID_IClone)
        return static_cast<IClone*>(this);
    if (iid == IID_IPersist || iid == IID_IPersistStream)
        return static_cast<IPersistStream*>(this);
    if (iid == IID_IXMLSerialize && offers_xml())
        return static_cast<IXMLSerialize*>(this);
    if (iid == IID_IJSONSerialize && offers_json())
        return static_cast<IJSONSerialize*>(this);
    return nullptr;
}

STDMETHODIMP object_base::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        com_ptr<IFrameworkObject> copy;
        RETURN_IF_FAILED(create_stored_object(m_clsid, uuidof<IFrameworkObject>(), copy.put_void()));
        RETURN_IF_FAILED(replace_bag(copy.get(), m_bag.deep_copy()));
        return copy->QueryInterface(clone);
    });
}

STDMETHODIMP object_base::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, source == nullptr);
        com_ptr<IFrameworkObject> other;
        RETURN_HR_IF(E_INVALIDARG, FAILED(source->QueryInterface(other.put())) || other->ClassID() != m_clsid);
        if (other.get() == static_cast<IFrameworkObject*>(this))
            return S_OK;
        return replace_bag(this, other->Bag()->deep_copy());
    });
}

STDMETHODIMP object_base::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = equal_objects(static_cast<IFrameworkObject*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP object_base::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    *identical = VARIANT_FALSE;
    if (other == nullptr)
        return S_OK;
    com_ptr<IUnknown> identity;
    other->QueryInterface(identity.put());
    *identical = identity.get() == static_cast<IFrameworkObject*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP object_base::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_clsid;
    return S_OK;
}

STDMETHODIMP object_base::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version < 1 || version > object_stream_version);
        property_bag bag;
        RETURN_IF_FAILED(load_bag(stream, bag));
        return replace_bag(this, std::move(bag));
    });
}

STDMETHODIMP object_base::Save(IStream* stream, BOOL)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        RETURN_IF_FAILED(AfStreamWrite(stream, object_stream_version));
        return save_bag(stream, m_bag);
    });
}

STDMETHODIMP object_base::GetSizeMax(ULARGE_INTEGER*) { return E_NOTIMPL; }

STDMETHODIMP object_base::Serialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        com_ptr<IXMLNodeAccess> access;
        RETURN_HR_IF(E_NOTIMPL, FAILED(data->QueryInterface(access.put())));
        RETURN_HR_IF(E_ACCESSDENIED, !access->Writable());
        return bag_to_xml(m_bag, *access->Node());
    });
}

STDMETHODIMP object_base::Deserialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        com_ptr<IXMLNodeAccess> access;
        RETURN_HR_IF(E_NOTIMPL, FAILED(data->QueryInterface(access.put())));
        property_bag bag;
        RETURN_IF_FAILED(bag_from_xml(*access->Node(), xml_read_options{}, bag));
        return replace_bag(this, std::move(bag));
    });
}

STDMETHODIMP object_base::ToJSONObject(IJSONObject* json, IPropertySet*)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, json == nullptr);
        json_value value;
        RETURN_IF_FAILED(bag_to_json(m_clsid, m_bag, value));
        unique_bstr text(SysAllocString(write_json(value).c_str()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
        return json->ParseJSON(text.get());
    });
}

STDMETHODIMP object_base::FromJSONObject(IJSONObject* json, IPropertySet*)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, json == nullptr);
        unique_bstr text;
        RETURN_IF_FAILED(json->ToJSONString(text.put()));
        json_value value;
        std::wstring error;
        RETURN_HR_IF(E_FAIL, !parse_json(std::wstring_view(text.get() ? text.get() : L"", SysStringLen(text.get())), value, error));
        property_bag bag;
        RETURN_IF_FAILED(bag_from_json(value, m_clsid, bag));
        return replace_bag(this, std::move(bag));
    });
}

HRESULT object_base::get_text(std::wstring_view name, BSTR* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    const std::wstring* text = m_bag.get_text(name);
    if (text == nullptr)
        return S_OK;
    *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT object_base::put_text(std::wstring_view name, BSTR value) noexcept
{
    return com_guard([&]() -> HRESULT {
        if (value == nullptr)
            m_bag.erase(name);
        else
            m_bag.set_text(name, std::wstring(value, SysStringLen(value)));
        return S_OK;
    });
}

HRESULT object_base::get_long(std::wstring_view name, LONG fallback, LONG* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = static_cast<LONG>(m_bag.get_int(name, fallback));
    return S_OK;
}

HRESULT object_base::put_long(std::wstring_view name, LONG value) noexcept
{
    return com_guard([&] {
        m_bag.set_int(name, value);
        return S_OK;
    });
}

HRESULT object_base::get_real(std::wstring_view name, double fallback, DOUBLE* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = m_bag.get_real(name, fallback);
    return S_OK;
}

HRESULT object_base::put_real(std::wstring_view name, double value) noexcept
{
    return com_guard([&] {
        m_bag.set_real(name, value);
        return S_OK;
    });
}

HRESULT object_base::get_bool(std::wstring_view name, bool fallback, VARIANT_BOOL* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = m_bag.get_bool(name, fallback) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT object_base::put_bool(std::wstring_view name, VARIANT_BOOL value) noexcept
{
    return com_guard([&] {
        m_bag.set_bool(name, value != VARIANT_FALSE);
        return S_OK;
    });
}

HRESULT object_base::put_object(std::wstring_view name, IUnknown* value) noexcept
{
    return com_guard([&] {
        m_bag.set_object(name, value);
        return S_OK;
    });
}

HRESULT object_base::get_count(std::wstring_view name, LONG* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    std::size_t count = 0;
    if (const auto* ints = m_bag.get_ints(name))
        count = ints->size();
    else if (const auto* texts = m_bag.get_texts(name))
        count = texts->size();
    else if (const auto* objects = m_bag.get_objects(name))
        count = objects->size();
    *out = static_cast<LONG>(count);
    return S_OK;
}

HRESULT object_base::get_int_item(std::wstring_view name, LONG index, LONG* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = 0;
    const auto* list = m_bag.get_ints(name);
    RETURN_HR_IF(E_INVALIDARG, list == nullptr || index < 0 || static_cast<std::size_t>(index) >= list->size());
    *out = static_cast<LONG>((*list)[static_cast<std::size_t>(index)]);
    return S_OK;
}

HRESULT object_base::get_text_item(std::wstring_view name, LONG index, BSTR* out) const noexcept
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    const auto* list = m_bag.get_texts(name);
    RETURN_HR_IF(E_INVALIDARG, list == nullptr || index < 0 || static_cast<std::size_t>(index) >= list->size());
    const std::wstring& text = (*list)[static_cast<std::size_t>(index)];
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT object_base::add_int(std::wstring_view name, LONG value) noexcept
{
    return com_guard([&] {
        m_bag.ints(name).push_back(value);
        return S_OK;
    });
}

HRESULT object_base::add_text(std::wstring_view name, BSTR value) noexcept
{
    return com_guard([&] {
        m_bag.texts(name).emplace_back(value ? value : L"", SysStringLen(value));
        return S_OK;
    });
}

HRESULT object_base::add_object(std::wstring_view name, IUnknown* value) noexcept
{
    return com_guard([&] {
        m_bag.objects(name).emplace_back(value);
        return S_OK;
    });
}

HRESULT object_base::remove_int(std::wstring_view name, LONG value) noexcept
{
    return com_guard([&] {
        if (m_bag.get_ints(name) != nullptr)
            std::erase(m_bag.ints(name), value);
        return S_OK;
    });
}

}  // namespace framework
