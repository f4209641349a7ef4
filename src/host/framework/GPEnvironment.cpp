// One environment setting of a model, a process or a host's catalogue: a name, its data
// type and its value, in the object's bag.
#include "host/framework/class_table.h"
#include "host/framework/environment_interfaces.h"
#include "host/framework/framework_object.h"

namespace framework {

namespace {

class GPEnvironment final : public object_base, public IGPEnvironment, public IGPEnvironmentState {
public:
    GPEnvironment() : object_base(CLSID_GPEnvironment) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(get_DataType)(IGPDataType** type) override { return get_object(L"DataType", type); }
    STDMETHOD(putref_DataType)(IGPDataType* type) override { return put_object(L"DataType", type); }
    STDMETHOD(get_Value)(IGPValue** value) override { return get_object(L"Value", value); }
    STDMETHOD(putref_Value)(IGPValue* value) override { return put_object(L"Value", value); }
    STDMETHOD(Clone)(IClone** clone) override { return object_base::Clone(clone); }
    STDMETHOD(Clone)(IGPEnvironment** copy) override
    {
        RETURN_HR_IF(E_POINTER, copy == nullptr);
        *copy = nullptr;
        com_ptr<IClone> made;
        RETURN_IF_FAILED(object_base::Clone(made.put()));
        return made.query(copy);
    }
    STDMETHOD(get_IsSet)(VARIANT_BOOL* set) override { return get_bool(L"IsSet", false, set); }
    STDMETHOD(put_IsSet)(VARIANT_BOOL set) override { return put_bool(L"IsSet", set); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPEnvironment>())
            return static_cast<IGPEnvironment*>(this);
        if (iid == uuidof<IGPEnvironmentState>())
            return static_cast<IGPEnvironmentState*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPEnvironment,
                                [](REFIID iid, void** object) { return create_object<GPEnvironment>(iid, object); });

}  // namespace

}  // namespace framework
