// The framework's property set: named VARIANT values. Names compare without regard to
// ASCII case and keep the spelling and order in which they were first set ("Names"); each
// value lives in the slot "p:" + the lower-cased name.
#include <algorithm>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/property_set_arrays.h"
#include "host/framework/variant_slots.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

std::wstring fold(std::wstring_view name)
{
    std::wstring folded(name);
    for (auto& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded;
}

std::wstring value_slot(std::wstring_view name) { return L"p:" + fold(name); }

std::wstring bstr_text(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

class PropertySet final : public object_base, public IPropertySet {
public:
    PropertySet() : object_base(CLSID_PropertySet) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        const auto* names = m_bag.get_texts(L"Names");
        *count = names ? static_cast<LONG>(names->size()) : 0;
        return S_OK;
    }

    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        VariantInit(value);
        RETURN_HR_IF(E_FAIL, find(bstr_text(name)) < 0);
        return get_variant(m_bag, value_slot(bstr_text(name)), value) == S_OK ? S_OK : E_FAIL;
    }

    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) override
    {
        return com_guard([&] {
            // A name the set does not hold gives an empty value.
            return framework_detail::get_properties(names, values, [this](BSTR name, VARIANT* value) -> HRESULT {
                const std::wstring text = bstr_text(name);
                return find(text) >= 0 ? get_variant(m_bag, value_slot(text), value) : S_OK;
            });
        });
    }

    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring text = bstr_text(name);
            RETURN_HR_IF(E_INVALIDARG, text.empty());
            property_bag copy = m_bag;
            RETURN_IF_FAILED(put_variant(copy, value_slot(text), value));
            if (value.vt == VT_EMPTY)
                copy.set_int(value_slot(text) + L"#vt", VT_EMPTY);
            auto& names = copy.texts(L"Names");
            if (std::none_of(names.begin(), names.end(), [&](const std::wstring& n) { return fold(n) == fold(text); }))
                names.push_back(text);
            m_bag = std::move(copy);
            return S_OK;
        });
    }

    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) override
    {
        return com_guard([&] {
            return framework_detail::set_properties(names, values,
                                                    [this](BSTR name, const VARIANT& value) { return SetProperty(name, value); });
        });
    }

    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        return object_base::IsEqual(other ? com_ptr<IPropertySet>(other).as<IClone>().get() : nullptr, equal);
    }

    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override
    {
        return com_guard([&]() -> HRESULT {
            const auto* list = m_bag.get_texts(L"Names");
            return framework_detail::all_properties(
                list ? static_cast<ULONG>(list->size()) : 0, names, values,
                [&](std::size_t i, unique_bstr& text, VARIANT& value) -> HRESULT {
                    const std::wstring& name = (*list)[i];
                    text.reset(SysAllocString(name.c_str()));
                    RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
                    return get_variant(m_bag, value_slot(name), &value);
                });
        });
    }

    STDMETHOD(RemoveProperty)(BSTR name) override
    {
        const std::wstring text = bstr_text(name);
        const LONG index = find(text);
        if (index < 0)
            return S_FALSE;
        auto& names = m_bag.texts(L"Names");
        names.erase(names.begin() + index);
        if (names.empty())
            m_bag.erase(L"Names");
        erase_variant(m_bag, value_slot(text));
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IPropertySet)
            return static_cast<IPropertySet*>(this);
        return object_base::find_interface(iid);
    }

private:
    LONG find(const std::wstring& name) const
    {
        const auto* names = m_bag.get_texts(L"Names");
        if (names == nullptr)
            return -1;
        const std::wstring folded = fold(name);
        for (std::size_t i = 0; i < names->size(); ++i)
            if (fold((*names)[i]) == folded)
                return static_cast<LONG>(i);
        return -1;
    }
};

const class_registrar registrar(CLSID_PropertySet,
                                [](REFIID iid, void** object) { return create_object<PropertySet>(iid, object); });

}  // namespace

}  // namespace framework
