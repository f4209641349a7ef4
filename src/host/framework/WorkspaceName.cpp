// The framework's workspace name ("PathName", "Type", "FactoryProgID", the connection
// properties as an object, the name the catalog shows) and its plain data element ("Name",
// "CatalogPath").
//
// A workspace name opens through its factory. The factory object given to Initialize is held
// for this process only: a factory need not be persistable, and a stored name has to open in
// another process, so what the bag (and so every stored form) keeps is the factory's ProgID.
// Without a held factory the name makes one from that ProgID; without either there is
// nothing to open it with.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geodatabase_interfaces.h"
#include "platform/com_activation.h"
#include "platform/com_memory.h"
#include "platform/progid.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

constexpr std::wstring_view progid_slot = L"FactoryProgID";
// Where a name once kept the factory object itself; read, never written.
constexpr std::wstring_view factory_slot = L"Factory";

// The ProgID registered for the class the factory names; empty when it names none or its
// class is not registered.
std::wstring factory_progid(IWorkspaceFactory* factory)
{
    com_ptr<IUID> uid;
    if (FAILED(factory->GetFactoryClassID(uid.put())) || !uid)
        return {};
    unique_variant value;
    if (FAILED(uid->get_Value(value.get())) || value.get()->vt != VT_BSTR || value.get()->bstrVal == nullptr)
        return {};
    CLSID clsid = GUID_NULL;
    if (FAILED(CLSIDFromString(value.get()->bstrVal, &clsid)))
        return {};
    LPOLESTR progid = nullptr;
    if (FAILED(ProgIDFromCLSID(clsid, &progid)) || progid == nullptr)
        return {};
    std::wstring text(progid);
    CoTaskMemFree(progid);
    return text;
}

class WorkspaceName final : public object_base, public IWorkspaceName, public IWorkspaceNameInfo, public IName {
public:
    WorkspaceName() : object_base(CLSID_WorkspaceName) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_PathName)(BSTR* path) override { return get_text(L"PathName", path); }
    STDMETHOD(put_PathName)(BSTR path) override { return put_text(L"PathName", path); }
    STDMETHOD(get_Type)(LONG* type) override { return get_long(L"Type", vorn_workspace_file_system, type); }
    STDMETHOD(get_WorkspaceFactoryProgID)(BSTR* prog_id) override { return get_text(progid_slot, prog_id); }
    // Another ProgID lets go of the held factory, which is of the old one.
    STDMETHOD(put_WorkspaceFactoryProgID)(BSTR prog_id) override
    {
        const std::wstring* held = m_bag.get_text(progid_slot);
        const std::wstring_view given = prog_id != nullptr ? std::wstring_view(prog_id, SysStringLen(prog_id)) : std::wstring_view();
        if (held == nullptr || prog_id == nullptr || *held != given)
            m_factory = nullptr;
        return put_text(progid_slot, prog_id);
    }
    STDMETHOD(Initialize)(BSTR path, IPropertySet* connection, IWorkspaceFactory* factory) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_IF_FAILED(put_text(L"PathName", path));
            RETURN_IF_FAILED(put_object(L"Connection", connection));
            m_factory = com_ptr<IWorkspaceFactory>(factory);
            m_bag.erase(progid_slot);
            LONG type = connection != nullptr ? vorn_workspace_remote_database : vorn_workspace_file_system;
            if (factory != nullptr) {
                if (std::wstring progid = factory_progid(factory); !progid.empty())
                    m_bag.set_text(progid_slot, std::move(progid));
                factory->get_WorkspaceType(&type);
            }
            return put_long(L"Type", type);
        });
    }
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) override { return get_object(L"Connection", properties); }
    // The held factory, else a new one of the stored ProgID (whose failure is returned);
    // S_OK with null when the name has neither.
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, factory == nullptr);
            *factory = nullptr;
            if (m_factory)
                return m_factory.copy_to(factory);
            const std::wstring* progid = m_bag.get_text(progid_slot);
            if (progid == nullptr || progid->empty())
                return S_OK;
            CLSID clsid = GUID_NULL;
            RETURN_IF_FAILED(CLSIDFromProgID(progid->c_str(), &clsid));
            return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWorkspaceFactory, reinterpret_cast<void**>(factory));
        });
    }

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
        RETURN_IF_FAILED(get_WorkspaceFactory(factory.put()));
        RETURN_HR_IF(E_FAIL, !factory);
        BSTR path = nullptr;
        RETURN_IF_FAILED(get_text(L"PathName", &path));
        com_ptr<IWorkspace> workspace;
        const HRESULT hr = factory->OpenFromFile(path, nullptr, workspace.put());
        SysFreeString(path);
        RETURN_IF_FAILED(hr);
        return workspace.query(object);
    }

    // A copy, like an assignment, holds the same factory as its source.
    STDMETHOD(Clone)(IClone** clone) override
    {
        RETURN_IF_FAILED(object_base::Clone(clone));
        if (auto* copy = dynamic_cast<WorkspaceName*>(*clone))
            copy->m_factory = m_factory;
        return S_OK;
    }
    STDMETHOD(Assign)(IClone* source) override
    {
        auto* other = dynamic_cast<WorkspaceName*>(source);
        if (other == this)
            return S_OK;
        RETURN_IF_FAILED(object_base::Assign(source));
        if (other != nullptr)
            m_factory = other->m_factory;
        return S_OK;
    }

    // What a codec loaded describes the name whole: the factory held before belongs to the
    // old content. A factory object stored in the bag moves out of it into the held one.
    STDMETHOD(BagLoaded)() override
    {
        m_factory = nullptr;
        if (IUnknown* stored = m_bag.get_object(factory_slot)) {
            com_ptr<IWorkspaceFactory> factory;
            if (SUCCEEDED(stored->QueryInterface(IID_IWorkspaceFactory, factory.put_void())))
                m_factory = factory;
        }
        m_bag.erase(factory_slot);
        return S_OK;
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

private:
    com_ptr<IWorkspaceFactory> m_factory;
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
