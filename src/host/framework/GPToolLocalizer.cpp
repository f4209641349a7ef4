// The localizer of one tool, as a toolbox's localization file holds it, and the localized
// entries of its parameters.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/localizer_interfaces.h"
#include "platform/com_activation.h"

namespace framework {

namespace {

// The objects of a list slot that answer IGPLocalizedParameter, as a new array; S_OK and null
// when the bag has no such slot.
HRESULT entries_of(const property_bag& bag, std::wstring_view slot, IArray** entries)
{
    RETURN_HR_IF(E_POINTER, entries == nullptr);
    *entries = nullptr;
    const object_list* list = bag.get_objects(slot);
    if (list == nullptr)
        return S_OK;
    com_ptr<IArray> made;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, IID_IArray, made.put_void()));
    for (const auto& object : *list) {
        if (com_ptr<IGPLocalizedParameter> entry = com_ptr<IUnknown>(object).as<IGPLocalizedParameter>())
            RETURN_IF_FAILED(made->Add(entry.get()));
    }
    *entries = made.detach();
    return S_OK;
}

class GPToolLocalizer final : public object_base,
                              public IGPToolLocalizer,
                              public IGPToolLocalizerName,
                              public IGPToolLocalizerDescription,
                              public IGPToolLocalizerParameters {
public:
    GPToolLocalizer() : object_base(CLSID_GPToolLocalizer) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_DisplayName)(BSTR* name) override { return get_text(L"DisplayName", name); }
    STDMETHOD(get_Category)(BSTR* category) override { return get_text(L"Category", category); }
    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(LocalizeDescription)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        if (!m_bag.has(L"Description"))
            return S_FALSE;
        BSTR replaced = nullptr;
        RETURN_IF_FAILED(get_text(L"Description", &replaced));
        SysFreeString(*text);
        *text = replaced;
        return S_OK;
    }
    STDMETHOD(get_ParameterList)(IArray** entries) override
    {
        return com_guard([&] { return entries_of(m_bag, L"Parameters", entries); });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPToolLocalizer>())
            return static_cast<IGPToolLocalizer*>(this);
        if (iid == uuidof<IGPToolLocalizerName>())
            return static_cast<IGPToolLocalizerName*>(this);
        if (iid == uuidof<IGPToolLocalizerDescription>())
            return static_cast<IGPToolLocalizerDescription*>(this);
        if (iid == uuidof<IGPToolLocalizerParameters>())
            return static_cast<IGPToolLocalizerParameters*>(this);
        return object_base::find_interface(iid);
    }
};

class GPLocalizedParameter final : public object_base, public IGPLocalizedParameter, public IGPLocalizedValueTable {
public:
    GPLocalizedParameter() : object_base(CLSID_GPLocalizedParameter) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override { return get_text(L"DisplayName", name); }
    STDMETHOD(get_Category)(BSTR* category) override { return get_text(L"Category", category); }
    STDMETHOD(get_ChoiceNames)(IStringArray** names) override
    {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        return com_guard([&]() -> HRESULT {
            const auto* texts = m_bag.get_texts(L"ChoiceNames");
            if (texts == nullptr || texts->empty())
                return S_OK;
            com_ptr<IStringArray> made;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringArray>(),
                                              made.put_void()));
            for (const auto& text : *texts) {
                BSTR item = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, item);
                const HRESULT hr = made->Add(item);
                SysFreeString(item);
                RETURN_IF_FAILED(hr);
            }
            *names = made.detach();
            return S_OK;
        });
    }
    STDMETHOD(get_Columns)(IArray** columns) override
    {
        return com_guard([&] { return entries_of(m_bag, L"Columns", columns); });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPLocalizedParameter>())
            return static_cast<IGPLocalizedParameter*>(this);
        if (iid == uuidof<IGPLocalizedValueTable>())
            return m_bag.has(L"Columns") ? static_cast<IGPLocalizedValueTable*>(this) : nullptr;
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPToolLocalizer,
                                [](REFIID iid, void** object) { return create_object<GPToolLocalizer>(iid, object); });
const class_registrar parameter_registrar(CLSID_GPLocalizedParameter, [](REFIID iid, void** object) {
    return create_object<GPLocalizedParameter>(iid, object);
});

}  // namespace

}  // namespace framework
