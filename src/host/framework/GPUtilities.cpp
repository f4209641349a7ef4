// The framework's geoprocessing utilities object: the toolbox path and script location of
// a run, and the comparison of parameter arrays.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"

namespace framework {

namespace {

class GPUtilities final : public object_base, public IGPUtilities, public IGPUtilities2 {
public:
    GPUtilities() : object_base(CLSID_GPUtilities) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_ToolboxPath)(BSTR* path) override { return get_text(L"ToolboxPath", path); }
    STDMETHOD(put_ToolboxPath)(BSTR path) override { return put_text(L"ToolboxPath", path); }
    STDMETHOD(get_ScriptLocation)(BSTR* path) override { return get_text(L"ScriptLocation", path); }
    STDMETHOD(put_ScriptLocation)(BSTR path) override { return put_text(L"ScriptLocation", path); }
    STDMETHOD(get_TaskFolder)(BSTR* folder) override { return get_text(L"TaskFolder", folder); }
    STDMETHOD(put_TaskFolder)(BSTR folder) override { return put_text(L"TaskFolder", folder); }

    STDMETHOD(AreArraysEqual)(IArray* first, IArray* second, VARIANT_BOOL* equal) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, equal == nullptr);
            *equal = VARIANT_FALSE;
            RETURN_HR_IF(E_INVALIDARG, first == nullptr || second == nullptr);
            LONG a = 0;
            LONG b = 0;
            RETURN_IF_FAILED(first->get_Count(&a));
            RETURN_IF_FAILED(second->get_Count(&b));
            if (a != b)
                return S_OK;
            for (LONG i = 0; i < a; ++i) {
                com_ptr<IUnknown> x;
                com_ptr<IUnknown> y;
                RETURN_IF_FAILED(first->get_Element(i, x.put()));
                RETURN_IF_FAILED(second->get_Element(i, y.put()));
                if (!equal_objects(x.get(), y.get()))
                    return S_OK;
            }
            *equal = VARIANT_TRUE;
            return S_OK;
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPUtilities>())
            return static_cast<IGPUtilities*>(this);
        if (iid == uuidof<IGPUtilities2>())
            return static_cast<IGPUtilities2*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPUtilities, [](REFIID iid, void** object) { return create_object<GPUtilities>(iid, object); });

}  // namespace

}  // namespace framework
