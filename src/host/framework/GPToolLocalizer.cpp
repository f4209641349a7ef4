// The localizer of one tool, as a toolbox's localization file holds it.
#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/localizer_interfaces.h"

namespace framework {

namespace {

class GPToolLocalizer final : public object_base,
                              public IGPToolLocalizer,
                              public IGPToolLocalizerName,
                              public IGPToolLocalizerDescription {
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

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPToolLocalizer>())
            return static_cast<IGPToolLocalizer*>(this);
        if (iid == uuidof<IGPToolLocalizerName>())
            return static_cast<IGPToolLocalizerName*>(this);
        if (iid == uuidof<IGPToolLocalizerDescription>())
            return static_cast<IGPToolLocalizerDescription*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPToolLocalizer,
                                [](REFIID iid, void** object) { return create_object<GPToolLocalizer>(iid, object); });

}  // namespace

}  // namespace framework
