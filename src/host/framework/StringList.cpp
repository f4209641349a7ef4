// The framework's text list (slot "Items"): an IEnumBSTR cursor, its adding interface and
// random access through IStringArray. The cursor position is not part of the state.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"

namespace framework {

namespace {

class StringList final : public object_base, public IEnumBSTR, public IEnumBSTRAdd, public IStringArray {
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

}  // namespace

}  // namespace framework
