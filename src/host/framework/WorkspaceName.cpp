// The framework's workspace name ("PathName", "Type", "FactoryProgID", connection
// properties and factory as objects, the name the catalog shows) and its plain data element ("Name", "CatalogPath").
// A workspace name opens through its factory: without one there is nothing to open it.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geodatabase_interfaces.h"

namespace framework {

namespace {

class WorkspaceName final : public object_base, public IWorkspaceName, public IWorkspaceNameInfo, public IName {
public:
    WorkspaceName() : object_base(CLSID_WorkspaceName) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_PathName)(BSTR* path) override { return get_text(L"PathName", path); }
    STDMETHOD(put_PathName)(BSTR path) override { return put_text(L"PathName", path); }
    STDMETHOD(get_Type)(LONG* type) override { return get_long(L"Type", vorn_workspace_file_system, type); }
    STDMETHOD(get_WorkspaceFactoryProgID)(BSTR* prog_id) override { return get_text(L"FactoryProgID", prog_id); }
    STDMETHOD(put_WorkspaceFactoryProgID)(BSTR prog_id) override { return put_text(L"FactoryProgID", prog_id); }
    STDMETHOD(Initialize)(BSTR path, IPropertySet* connection, IWorkspaceFactory* factory) override
    {
        RETURN_IF_FAILED(put_text(L"PathName", path));
        RETURN_IF_FAILED(put_object(L"Connection", connection));
        RETURN_IF_FAILED(put_object(L"Factory", factory));
        LONG type = connection != nullptr ? vorn_workspace_remote_database : vorn_workspace_file_system;
        if (factory != nullptr)
            factory->get_WorkspaceType(&type);
        return put_long(L"Type", type);
    }
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) override { return get_object(L"Connection", properties); }
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) override { return get_object(L"Factory", factory); }

    // IWorkspaceNameInfo: the same slots, and the name the catalog shows.
    STDMETHOD(get_BrowseName)(BSTR* name) override { return get_text(L"BrowseName", name); }
    STDMETHOD(put_BrowseName)(BSTR name) override { return put_text(L"BrowseName", name); }

    // The name string is the name's own text; until one is set it is the path.
    STDMETHOD(put_NameString)(BSTR text) override { return put_text(L"NameString", text); }
    STDMETHOD(get_NameString)(BSTR* text) override
    {
        RETURN_IF_FAILED(get_text(L"NameString", text));
        if (*text != nullptr)
            return S_OK;
        return get_text(L"PathName", text);
    }
    STDMETHOD(Open)(IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        com_ptr<IWorkspaceFactory> factory;
        RETURN_IF_FAILED(get_object(L"Factory", factory.put()));
        RETURN_HR_IF(E_FAIL, !factory);
        BSTR path = nullptr;
        RETURN_IF_FAILED(get_text(L"PathName", &path));
        com_ptr<IWorkspace> workspace;
        const HRESULT hr = factory->OpenFromFile(path, nullptr, workspace.put());
        SysFreeString(path);
        RETURN_IF_FAILED(hr);
        return workspace.query(object);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IWorkspaceName)
            return static_cast<IWorkspaceName*>(this);
        if (iid == IID_IWorkspaceNameInfo)
            return static_cast<IWorkspaceNameInfo*>(this);
        if (iid == IID_IName)
            return static_cast<IName*>(this);
        return object_base::find_interface(iid);
    }
};

class DataElement final : public object_base, public IDataElement {
public:
    DataElement() : object_base(CLSID_DataElement) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(get_CatalogPath)(BSTR* path) override { return get_text(L"CatalogPath", path); }
    STDMETHOD(put_CatalogPath)(BSTR path) override { return put_text(L"CatalogPath", path); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IDataElement)
            return static_cast<IDataElement*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar workspace_name(CLSID_WorkspaceName,
                                     [](REFIID iid, void** object) { return create_object<WorkspaceName>(iid, object); });
const class_registrar data_element(CLSID_DataElement, [](REFIID iid, void** object) { return create_object<DataElement>(iid, object); });

}  // namespace

}  // namespace framework
