// The framework's property set: named VARIANT values. Names compare without regard to
// ASCII case and keep the spelling and order in which they were first set ("Names"); each
// value lives in the slot "p:" + the lower-cased name.
#include <algorithm>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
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
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, values == nullptr);
            VariantInit(values);
            RETURN_HR_IF(E_INVALIDARG, names.vt != (VT_ARRAY | VT_BSTR) || names.parray == nullptr ||
                                           SafeArrayGetDim(names.parray) != 1);
            LONG low = 0;
            LONG high = -1;
            RETURN_IF_FAILED(SafeArrayGetLBound(names.parray, 1, &low));
            RETURN_IF_FAILED(SafeArrayGetUBound(names.parray, 1, &high));
            unique_safearray out(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(high - low + 1)));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, out.get());
            for (LONG i = low; i <= high; ++i) {
                unique_bstr name;
                RETURN_IF_FAILED(SafeArrayGetElement(names.parray, &i, name.put()));
                unique_variant value;
                if (find(bstr_text(name.get())) >= 0)
                    RETURN_IF_FAILED(get_variant(m_bag, value_slot(bstr_text(name.get())), value.get()));
                LONG at = i - low;
                RETURN_IF_FAILED(SafeArrayPutElement(out.get(), &at, value.get()));
            }
            values->vt = VT_ARRAY | VT_VARIANT;
            values->parray = out.release();
            return S_OK;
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
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, names.vt != (VT_ARRAY | VT_BSTR) || values.vt != (VT_ARRAY | VT_VARIANT) ||
                                           names.parray == nullptr || values.parray == nullptr);
            LONG low = 0, high = -1, vlow = 0, vhigh = -1;
            RETURN_IF_FAILED(SafeArrayGetLBound(names.parray, 1, &low));
            RETURN_IF_FAILED(SafeArrayGetUBound(names.parray, 1, &high));
            RETURN_IF_FAILED(SafeArrayGetLBound(values.parray, 1, &vlow));
            RETURN_IF_FAILED(SafeArrayGetUBound(values.parray, 1, &vhigh));
            RETURN_HR_IF(E_INVALIDARG, high - low != vhigh - vlow);
            for (LONG i = 0; i <= high - low; ++i) {
                LONG n = low + i;
                LONG v = vlow + i;
                unique_bstr name;
                unique_variant value;
                RETURN_IF_FAILED(SafeArrayGetElement(names.parray, &n, name.put()));
                RETURN_IF_FAILED(SafeArrayGetElement(values.parray, &v, value.put()));
                RETURN_IF_FAILED(SetProperty(name.get(), *value.get()));
            }
            return S_OK;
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
            RETURN_HR_IF(E_POINTER, names == nullptr || values == nullptr);
            VariantInit(names);
            VariantInit(values);
            const auto* list = m_bag.get_texts(L"Names");
            const ULONG count = list ? static_cast<ULONG>(list->size()) : 0;
            unique_safearray name_array(SafeArrayCreateVector(VT_BSTR, 0, count));
            unique_safearray value_array(SafeArrayCreateVector(VT_VARIANT, 0, count));
            RETURN_HR_IF(E_OUTOFMEMORY, !name_array || !value_array);
            for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
                const std::wstring& name = (*list)[static_cast<std::size_t>(i)];
                unique_bstr text(SysAllocString(name.c_str()));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
                RETURN_IF_FAILED(SafeArrayPutElement(name_array.get(), &i, text.get()));
                unique_variant value;
                RETURN_IF_FAILED(get_variant(m_bag, value_slot(name), value.get()));
                RETURN_IF_FAILED(SafeArrayPutElement(value_array.get(), &i, value.get()));
            }
            names->vt = VT_ARRAY | VT_BSTR;
            names->parray = name_array.release();
            values->vt = VT_ARRAY | VT_VARIANT;
            values->parray = value_array.release();
            return S_OK;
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
