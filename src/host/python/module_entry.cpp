// The module's life: loaded, it offers its four classes to the process's class table as one
// class provider (after the class objects and the providers already there, so that those
// stay in front); unloaded, it revokes the provider and finalises the interpreter.
#include "host/python/python_classes.h"
#include "host/python/python_runtime.h"
#include "platform/atl/atlcom.h"
#include "platform/com_activation.h"

namespace python_host {

namespace {

using creator = HRESULT (*)(REFIID iid, void** object);

class ClassFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(ClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    creator m_create = nullptr;

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
        return com_guard([&] { return m_create(iid, object); });
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

creator creator_of(REFCLSID clsid)
{
    if (clsid == CLSID_GPPythonToolboxHost)
        return &create_toolbox_host;
    if (clsid == CLSID_GPPythonToolRunner)
        return &create_tool_runner;
    if (clsid == CLSID_GPScriptRunner)
        return &create_script_runner;
    if (clsid == CLSID_GPInProcessExecutor)
        return &create_executor;
    return nullptr;
}

HRESULT provide(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    const creator create = creator_of(clsid);
    if (create == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;
    CComObject<ClassFactory>* factory = nullptr;
    RETURN_IF_FAILED(CComObject<ClassFactory>::CreateInstance(&factory));
    com_ptr<IClassFactory> held(factory);
    factory->m_create = create;
    return factory->QueryInterface(iid, object);
}

struct module_life {
    module_life() { register_class_provider(&provide, &cookie); }
    ~module_life()
    {
        if (cookie != 0)
            revoke_class_provider(cookie);
        finalise_interpreter();
    }
    module_life(const module_life&) = delete;
    module_life& operator=(const module_life&) = delete;
    DWORD cookie = 0;
};

const module_life life;

}  // namespace

}  // namespace python_host
