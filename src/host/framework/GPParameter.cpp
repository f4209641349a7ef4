// The framework's parameter: IGPParameter and IGPParameter2 to read, the three edit
// interfaces to write, and its validation callback. Absent slots read as what a writer
// that leaves a key out means: enabled, required input, display order -1, added to the
// map, not managed, not altered, no display name, no dependencies.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"

namespace framework {

namespace {

class GPParameter final : public object_base,
                          public IGPParameter,
                          public IGPParameter2,
                          public IGPParameterEdit,
                          public IGPParameterEdit2,
                          public IGPParameterEdit3,
                          public IGPParameterCallbackSource,
                          public IGPParameterManaged {
public:
    GPParameter() : object_base(CLSID_GPParameter) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override { return get_text(L"DisplayName", name); }
    STDMETHOD(get_Direction)(LONG* direction) override { return get_long(L"Direction", vorn_gp_direction_input, direction); }
    STDMETHOD(get_DataType)(IGPDataType** type) override { return get_object(L"DataType", type); }
    STDMETHOD(get_ParameterType)(LONG* type) override { return get_long(L"ParameterType", vorn_gp_parameter_required, type); }
    STDMETHOD(get_ParameterDependencies)(IEnumBSTR** names) override { return get_object(L"Dependencies", names); }
    STDMETHOD(get_Domain)(IGPDomain** domain) override { return get_object(L"Domain", domain); }
    STDMETHOD(get_Enabled)(VARIANT_BOOL* enabled) override { return get_bool(L"Enabled", true, enabled); }
    STDMETHOD(get_Value)(IGPValue** value) override { return get_object(L"Value", value); }
    STDMETHOD(get_ControlCLSID)(IUID** control) override { return get_object(L"ControlCLSID", control); }
    STDMETHOD(get_DisplayOrder)(LONG* order) override { return get_long(L"DisplayOrder", -1, order); }
    STDMETHOD(get_Category)(BSTR* category) override { return get_text(L"Category", category); }
    STDMETHOD(get_Altered)(VARIANT_BOOL* altered) override { return get_bool(L"Altered", false, altered); }

    STDMETHOD(get_DefaultEnvironmentName)(BSTR* name) override { return get_text(L"DefaultEnvironmentName", name); }
    STDMETHOD(get_Managed)(VARIANT_BOOL* managed) override { return get_bool(L"Managed", false, managed); }
    STDMETHOD(get_Schema)(IUnknown** schema) override { return get_object(L"Schema", schema); }
    STDMETHOD(get_SymbologyLayerPath)(BSTR* path) override { return get_text(L"SymbologyLayerPath", path); }
    STDMETHOD(get_AddToMap)(VARIANT_BOOL* add) override { return get_bool(L"AddToMap", true, add); }

    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(put_DisplayName)(BSTR name) override { return put_text(L"DisplayName", name); }
    STDMETHOD(put_Direction)(LONG direction) override { return put_long(L"Direction", direction); }
    STDMETHOD(putref_DataType)(IGPDataType* type) override { return put_object(L"DataType", type); }
    STDMETHOD(put_ParameterType)(LONG type) override { return put_long(L"ParameterType", type); }
    STDMETHOD(putref_ParameterDependencies)(IEnumBSTR* names) override { return put_object(L"Dependencies", names); }
    STDMETHOD(putref_Domain)(IGPDomain* domain) override { return put_object(L"Domain", domain); }
    STDMETHOD(put_Enabled)(VARIANT_BOOL enabled) override { return put_bool(L"Enabled", enabled); }
    STDMETHOD(putref_Value)(IGPValue* value) override { return put_object(L"Value", value); }
    STDMETHOD(putref_ControlCLSID)(IUID* control) override { return put_object(L"ControlCLSID", control); }
    STDMETHOD(put_DefaultEnvironmentName)(BSTR name) override { return put_text(L"DefaultEnvironmentName", name); }
    STDMETHOD(put_DisplayOrder)(LONG order) override { return put_long(L"DisplayOrder", order); }
    STDMETHOD(put_Altered)(VARIANT_BOOL altered) override { return put_bool(L"Altered", altered); }
    STDMETHOD(put_Category)(BSTR category) override { return put_text(L"Category", category); }

    STDMETHOD(putref_Schema)(IUnknown* schema) override { return put_object(L"Schema", schema); }
    STDMETHOD(put_SymbologyLayerPath)(BSTR path) override { return put_text(L"SymbologyLayerPath", path); }
    STDMETHOD(put_AddToMap)(VARIANT_BOOL add) override { return put_bool(L"AddToMap", add); }

    STDMETHOD(put_Managed)(VARIANT_BOOL managed) override { return put_bool(L"Managed", managed); }

    STDMETHOD(get_Callback)(IGPParameterCallback** callback) override { return get_object(L"Callback", callback); }
    STDMETHOD(putref_Callback)(IGPParameterCallback* callback) override { return put_object(L"Callback", callback); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IGPParameter)
            return static_cast<IGPParameter*>(this);
        if (iid == uuidof<IGPParameter2>())
            return static_cast<IGPParameter2*>(this);
        if (iid == IID_IGPParameterEdit)
            return static_cast<IGPParameterEdit*>(this);
        if (iid == uuidof<IGPParameterEdit2>())
            return static_cast<IGPParameterEdit2*>(this);
        if (iid == uuidof<IGPParameterEdit3>())
            return static_cast<IGPParameterEdit3*>(this);
        if (iid == uuidof<IGPParameterManaged>())
            return static_cast<IGPParameterManaged*>(this);
        if (iid == uuidof<IGPParameterCallbackSource>())
            return static_cast<IGPParameterCallbackSource*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPParameter,
                                [](REFIID iid, void** object) { return create_object<GPParameter>(iid, object); });

}  // namespace

}  // namespace framework
