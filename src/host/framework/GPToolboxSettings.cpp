// The user's geoprocessing settings: truth values read from their environment settings on
// every call, so that a change takes effect at once.
#include <iterator>
#include <string>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "platform/environment.h"

namespace framework {

namespace {

bool setting_is_true(const wchar_t* name)
{
    wchar_t value[8] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    if (length == 0 || length >= std::size(value))
        return false;
    std::wstring folded(value, length);
    for (auto& c : folded)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return folded == L"1" || folded == L"true";
}

HRESULT answer(const wchar_t* name, VARIANT_BOOL* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = setting_is_true(name) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

class GPToolboxSettings final : public object_base, public IGPToolboxSettings {
public:
    GPToolboxSettings() : object_base(CLSID_GPToolboxSettings) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_ShowToolboxAliases)(VARIANT_BOOL* show) override { return answer(L"VORN_SHOW_TOOLBOX_ALIASES", show); }
    STDMETHOD(get_LoadPythonToolboxLabels)(VARIANT_BOOL* load) override
    {
        return answer(L"VORN_LOAD_PYTHON_TOOLBOX_LABELS", load);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPToolboxSettings>())
            return static_cast<IGPToolboxSettings*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPToolboxSettings,
                                [](REFIID iid, void** object) { return create_object<GPToolboxSettings>(iid, object); });

}  // namespace

}  // namespace framework
