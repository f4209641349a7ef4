// The framework's environment manager: named settings of a run (VARIANTs, slot "e:" + name,
// names in "Names" in the order first set), its switches and its debugger setting. It is
// persistable through the object base's IPersistStream.
#include <algorithm>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/variant_slots.h"
#include "platform/com_activation.h"

namespace framework {

namespace {

std::wstring bstr_text(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

class GPEnvironmentManager final : public object_base,
                                   public IGPEnvironmentManager,
                                   public IGPEnvironmentSettings,
                                   public IGPDebuggerSetting {
public:
    GPEnvironmentManager() : object_base(CLSID_GPEnvironmentManager) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(GetEnvironmentValue)(BSTR name, VARIANT* value) override
    {
        return get_variant(m_bag, L"e:" + bstr_text(name), value);
    }
    STDMETHOD(SetEnvironmentValue)(BSTR name, VARIANT value) override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring key = bstr_text(name);
            RETURN_HR_IF(E_INVALIDARG, key.empty());
            if (value.vt == VT_EMPTY)
                return RemoveEnvironmentValue(name);
            RETURN_IF_FAILED(put_variant(m_bag, L"e:" + key, value));
            auto& names = m_bag.texts(L"Names");
            if (std::find(names.begin(), names.end(), key) == names.end())
                names.push_back(key);
            return S_OK;
        });
    }
    STDMETHOD(RemoveEnvironmentValue)(BSTR name) override
    {
        const std::wstring key = bstr_text(name);
        erase_variant(m_bag, L"e:" + key);
        auto& names = m_bag.texts(L"Names");
        names.erase(std::remove(names.begin(), names.end(), key), names.end());
        if (names.empty())
            m_bag.erase(L"Names");
        return S_OK;
    }
    STDMETHOD(GetEnvironmentNames)(IStringArray** names) override
    {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        com_ptr<IStringArray> list;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringArray>(), list.put_void()));
        if (const auto* known = m_bag.get_texts(L"Names")) {
            for (const auto& name : *known) {
                BSTR text = SysAllocString(name.c_str());
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, text);
                const HRESULT hr = list->Add(text);
                SysFreeString(text);
                RETURN_IF_FAILED(hr);
            }
        }
        *names = list.detach();
        return S_OK;
    }

    STDMETHOD(get_OverwriteOutput)(VARIANT_BOOL* overwrite) override { return get_bool(L"OverwriteOutput", false, overwrite); }
    STDMETHOD(put_OverwriteOutput)(VARIANT_BOOL overwrite) override { return put_bool(L"OverwriteOutput", overwrite); }
    STDMETHOD(get_RunInBackground)(VARIANT_BOOL* background) override { return get_bool(L"RunInBackground", false, background); }
    STDMETHOD(put_RunInBackground)(VARIANT_BOOL background) override { return put_bool(L"RunInBackground", background); }

    STDMETHOD(get_DebuggerPath)(BSTR* path) override { return get_text(L"DebuggerPath", path); }
    STDMETHOD(put_DebuggerPath)(BSTR path) override { return put_text(L"DebuggerPath", path); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPEnvironmentManager>())
            return static_cast<IGPEnvironmentManager*>(this);
        if (iid == uuidof<IGPEnvironmentSettings>())
            return static_cast<IGPEnvironmentSettings*>(this);
        if (iid == uuidof<IGPDebuggerSetting>())
            return static_cast<IGPDebuggerSetting*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPEnvironmentManager,
                                [](REFIID iid, void** object) { return create_object<GPEnvironmentManager>(iid, object); });

}  // namespace

}  // namespace framework
