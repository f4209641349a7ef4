// The framework's environment manager: named settings of a run (VARIANTs, slot "e:" + name,
// names in "Names" in the order first set), its switches and its debugger setting, the
// catalogue of the settings it knows, and the model it serves for a pass. It is persistable
// through the object base's IPersistStream; the lent model is not part of it.
#include <algorithm>
#include <iterator>

#include "host/framework/class_table.h"
#include "host/framework/environment_interfaces.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/variant_slots.h"
#include "platform/unique_any.h"
#include "platform/com_activation.h"

namespace framework {

namespace {

std::wstring bstr_text(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

// The settings a run knows, with the data type each one's value has. Where the framework
// has no type of a setting's own (an extent, a cell size that may be a keyword, a
// percentage), its value is kept as text.
struct catalogue_entry {
    const wchar_t* name;
    const CLSID* type;
};
constexpr catalogue_entry catalogue[] = {
    {L"workspace", &CLSID_DEWorkspace},
    {L"scratchWorkspace", &CLSID_DEWorkspace},
    {L"extent", &CLSID_GPString},
    {L"geographicTransformations", &CLSID_GPString},
    {L"outputCoordinateSystem", &CLSID_GPSpatialReference},
    {L"autoCommit", &CLSID_GPLong},
    {L"outputMFlag", &CLSID_GPString},
    {L"outputZFlag", &CLSID_GPString},
    {L"randomGenerator", &CLSID_GPString},
    {L"parallelProcessingFactor", &CLSID_GPString},
    {L"outputZValue", &CLSID_GPDouble},
    {L"cellSize", &CLSID_GPString},
    {L"cellSizeProjectionMethod", &CLSID_GPString},
    {L"mask", &CLSID_GPString},
    {L"snapRaster", &CLSID_DERasterDataset},
    {L"nodata", &CLSID_GPString},
    {L"processorType", &CLSID_GPString},
    {L"gpuId", &CLSID_GPLong},
};

template <class I>
HRESULT make(REFCLSID clsid, com_ptr<I>& made)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void());
}

class GPEnvironmentManager final : public object_base,
                                   public IGPEnvironmentManager,
                                   public IGPEnvironmentSettings,
                                   public IGPEnvironmentSettings2,
                                   public IGPDebuggerSetting,
                                   public IGPEnvironmentCatalog,
                                   public IGPEnvironmentValues,
                                   public IMdModelContext {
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
    STDMETHOD(get_AddOutputsToDisplay)(VARIANT_BOOL* add) override { return get_bool(L"AddOutputsToDisplay", true, add); }
    STDMETHOD(put_AddOutputsToDisplay)(VARIANT_BOOL add) override { return put_bool(L"AddOutputsToDisplay", add); }

    STDMETHOD(get_DebuggerPath)(BSTR* path) override { return get_text(L"DebuggerPath", path); }
    STDMETHOD(put_DebuggerPath)(BSTR path) override { return put_text(L"DebuggerPath", path); }

    STDMETHOD(get_Environments)(IArray** environments) override
    {
        RETURN_HR_IF(E_POINTER, environments == nullptr);
        *environments = nullptr;
        return com_guard([&]() -> HRESULT {
            com_ptr<IArray> list;
            RETURN_IF_FAILED(make(CLSID_Array, list));
            for (const catalogue_entry& entry : catalogue) {
                com_ptr<IGPEnvironment> environment;
                RETURN_IF_FAILED(make_setting(entry, environment));
                RETURN_IF_FAILED(list->Add(environment.get()));
            }
            *environments = list.detach();
            return S_OK;
        });
    }
    STDMETHOD(FindEnvironment)(BSTR name, IGPEnvironment** environment) override
    {
        RETURN_HR_IF(E_POINTER, environment == nullptr);
        *environment = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring wanted = bstr_text(name);
            const auto found = std::find_if(std::begin(catalogue), std::end(catalogue),
                                            [&](const catalogue_entry& entry) { return wanted == entry.name; });
            if (found == std::end(catalogue))
                return S_FALSE;
            com_ptr<IGPEnvironment> made;
            RETURN_IF_FAILED(make_setting(*found, made));
            *environment = made.detach();
            return S_OK;
        });
    }

    STDMETHOD(get_Model)(IUnknown** model) override { return m_model.copy_to(model); }
    STDMETHOD(putref_Model)(IUnknown* model) override
    {
        m_model = com_ptr<IUnknown>(model);
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPEnvironmentCatalog>())
            return static_cast<IGPEnvironmentCatalog*>(this);
        if (iid == uuidof<IGPEnvironmentValues>())
            return static_cast<IGPEnvironmentValues*>(this);
        if (iid == uuidof<IMdModelContext>())
            return static_cast<IMdModelContext*>(this);
        if (iid == uuidof<IGPEnvironmentManager>())
            return static_cast<IGPEnvironmentManager*>(this);
        if (iid == uuidof<IGPEnvironmentSettings>())
            return static_cast<IGPEnvironmentSettings*>(this);
        if (iid == uuidof<IGPEnvironmentSettings2>())
            return static_cast<IGPEnvironmentSettings2*>(this);
        if (iid == uuidof<IGPDebuggerSetting>())
            return static_cast<IGPDebuggerSetting*>(this);
        return object_base::find_interface(iid);
    }

private:
    // A new setting of the entry, holding this manager's value of its name when that is set
    // as a text the data type takes.
    HRESULT make_setting(const catalogue_entry& entry, com_ptr<IGPEnvironment>& environment)
    {
        com_ptr<IGPDataType> type;
        RETURN_IF_FAILED(make(*entry.type, type));
        RETURN_IF_FAILED(make(CLSID_GPEnvironment, environment));
        unique_bstr name(SysAllocString(entry.name));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
        RETURN_IF_FAILED(environment->put_Name(name.get()));
        RETURN_IF_FAILED(environment->putref_DataType(type.get()));
        unique_variant held;
        if (GetEnvironmentValue(name.get(), held.put()) == S_OK && held.get()->vt == VT_BSTR) {
            com_ptr<IGPValue> value;
            if (SUCCEEDED(type->CreateValue(held.get()->bstrVal, value.put())) && value)
                RETURN_IF_FAILED(environment->putref_Value(value.get()));
        }
        return S_OK;
    }

    com_ptr<IUnknown> m_model;  // lent for a pass: never saved, cloned or compared
};

const class_registrar registrar(CLSID_GPEnvironmentManager,
                                [](REFIID iid, void** object) { return create_object<GPEnvironmentManager>(iid, object); });

}  // namespace

}  // namespace framework
