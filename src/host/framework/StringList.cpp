// The framework's text list (slot "Items"): an IEnumBSTR cursor, its adding interface,
// random access through IStringArray, and the string list's insertion, removal and search
// (IStringList). The cursor position is not part of the state.
#include <cwctype>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"

namespace framework {

namespace {

bool same_text(const std::wstring& a, const wchar_t* b, std::size_t size, bool ignore_case) noexcept
{
    if (a.size() != size)
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        const wchar_t x = a[i];
        const wchar_t y = b[i];
        if (x != y && (!ignore_case || std::towlower(static_cast<wint_t>(x)) != std::towlower(static_cast<wint_t>(y))))
            return false;
    }
    return true;
}

class StringList final : public object_base, public IEnumBSTR, public IEnumBSTRAdd, public IStringArray, public IStringList {
public:
    explicit StringList(const CLSID& clsid) : object_base(clsid) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(Next)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        const auto* items = m_bag.get_texts(L"Items");
        if (items == nullptr || m_cursor >= items->size())
            return S_FALSE;
        const std::wstring& item = (*items)[m_cursor++];
        *text = SysAllocStringLen(item.data(), static_cast<UINT>(item.size()));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHOD(Reset)() override
    {
        m_cursor = 0;
        return S_OK;
    }

    // IEnumBSTRAdd::Add and IStringArray::Add.
    STDMETHOD(Add)(BSTR text) override
    {
        return com_guard([&] {
            m_bag.texts(L"Items").emplace_back(text ? text : L"", SysStringLen(text));
            return S_OK;
        });
    }

    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        const auto* items = m_bag.get_texts(L"Items");
        *count = items ? static_cast<LONG>(items->size()) : 0;
        return S_OK;
    }

    STDMETHOD(get_Element)(LONG index, BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        const auto* items = m_bag.get_texts(L"Items");
        RETURN_HR_IF(E_INVALIDARG, items == nullptr || index < 0 || static_cast<std::size_t>(index) >= items->size());
        const std::wstring& item = (*items)[static_cast<std::size_t>(index)];
        *text = SysAllocStringLen(item.data(), static_cast<UINT>(item.size()));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHOD(RemoveAt)(LONG index) override
    {
        auto* items = m_bag.get_texts(L"Items") ? &m_bag.texts(L"Items") : nullptr;
        RETURN_HR_IF(E_INVALIDARG, items == nullptr || index < 0 || static_cast<std::size_t>(index) >= items->size());
        items->erase(items->begin() + index);
        // An emptied list equals one that never held a text.
        if (items->empty())
            m_bag.erase(L"Items");
        return S_OK;
    }

    STDMETHOD(InsertAt)(LONG index, BSTR text) override
    {
        return com_guard([&]() -> HRESULT {
            const auto* held = m_bag.get_texts(L"Items");
            const std::size_t count = held ? held->size() : 0;
            RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) > count);
            auto& items = m_bag.texts(L"Items");
            items.emplace(items.begin() + index, text ? text : L"", SysStringLen(text));
            return S_OK;
        });
    }

    STDMETHOD(Find)(BSTR text, VARIANT_BOOL ignore_case, LONG* index) override
    {
        RETURN_HR_IF(E_POINTER, index == nullptr);
        *index = -1;
        const auto* items = m_bag.get_texts(L"Items");
        if (items == nullptr)
            return S_FALSE;
        const wchar_t* units = text ? text : L"";
        const std::size_t size = SysStringLen(text);
        for (std::size_t i = 0; i < items->size(); ++i)
            if (same_text((*items)[i], units, size, ignore_case == VARIANT_TRUE)) {
                *index = static_cast<LONG>(i);
                return S_OK;
            }
        return S_FALSE;
    }

    STDMETHOD(RemoveAll)() override
    {
        m_bag.erase(L"Items");
        m_cursor = 0;
        return S_OK;
    }

    STDMETHOD(BagLoaded)() override
    {
        m_cursor = 0;
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IEnumBSTR)
            return static_cast<IEnumBSTR*>(this);
        if (iid == uuidof<IEnumBSTRAdd>())
            return static_cast<IEnumBSTRAdd*>(this);
        if (iid == uuidof<IStringArray>())
            return static_cast<IStringArray*>(this);
        if (iid == uuidof<IStringList>())
            return static_cast<IStringList*>(this);
        return object_base::find_interface(iid);
    }

private:
    std::size_t m_cursor = 0;
};

const class_registrar enum_registrar(CLSID_EnumBSTR, [](REFIID iid, void** object) {
    return create_object<StringList>(iid, object, CLSID_EnumBSTR);
});
const class_registrar array_registrar(CLSID_StrArray, [](REFIID iid, void** object) {
    return create_object<StringList>(iid, object, CLSID_StrArray);
});
const class_registrar list_registrar(CLSID_StringList, [](REFIID iid, void** object) {
    return create_object<StringList>(iid, object, CLSID_StringList);
});

}  // namespace

}  // namespace framework
