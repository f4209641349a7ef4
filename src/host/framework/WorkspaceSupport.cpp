// The data-access platform's helpers of workspaces and their factories: the support object
// that keeps a factory's open workspaces, the support object that makes the catalog items
// of a workspace, the holder of a name shown as a catalog item, and a list of file names.
#include <algorithm>
#include <string>
#include <vector>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geodatabase_interfaces.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

// Keeps the open workspaces of one factory, uncounted: each workspace tells its factory
// when it goes away, and the factory passes that on here. Whether a held workspace is the
// one a connection names is the workspace's own answer (IWorkspaceConnection).
class WorkspaceFactorySupport final : public object_base, public IWorkspaceFactorySupport {
public:
    WorkspaceFactorySupport() : object_base(CLSID_WorkspaceFactorySupport) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(AddWorkspace)(IWorkspace* workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        try {
            if (std::find(m_workspaces.begin(), m_workspaces.end(), workspace) == m_workspaces.end())
                m_workspaces.push_back(workspace);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    STDMETHOD(RemoveWorkspace)(IWorkspace* workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        const auto found = std::find(m_workspaces.begin(), m_workspaces.end(), workspace);
        if (found == m_workspaces.end())
            return S_FALSE;
        m_workspaces.erase(found);
        return S_OK;
    }
    STDMETHOD(FindWorkspace)(IPropertySet* connection, IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        RETURN_HR_IF(E_POINTER, connection == nullptr);
        for (IWorkspace* held : m_workspaces) {
            if (Matches(held, connection)) {
                held->AddRef();
                *workspace = held;
                return S_OK;
            }
        }
        return S_FALSE;
    }
    STDMETHOD(get_WorkspaceCount)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = static_cast<LONG>(m_workspaces.size());
        return S_OK;
    }
    STDMETHOD(GetWorkspace)(LONG index, IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_workspaces.size());
        *workspace = m_workspaces[static_cast<std::size_t>(index)];
        (*workspace)->AddRef();
        return S_OK;
    }
    STDMETHOD(FlushWorkspaces)(IPropertySet* connection, VARIANT_BOOL* flushed) override
    {
        RETURN_HR_IF(E_POINTER, flushed == nullptr);
        const auto before = m_workspaces.size();
        std::erase_if(m_workspaces, [&](IWorkspace* held) { return connection == nullptr || Matches(held, connection); });
        *flushed = m_workspaces.size() != before ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IWorkspaceFactorySupport>())
            return static_cast<IWorkspaceFactorySupport*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_xml() const noexcept override { return false; }
    bool offers_json() const noexcept override { return false; }

private:
    static bool Matches(IWorkspace* workspace, IPropertySet* connection)
    {
        com_ptr<IWorkspaceConnection> link;
        if (FAILED(workspace->QueryInterface(uuidof<IWorkspaceConnection>(), link.put_void())) || !link)
            return false;
        VARIANT_BOOL same = VARIANT_FALSE;
        return SUCCEEDED(link->IsSameWorkspace(connection, &same)) && same == VARIANT_TRUE;
    }

    std::vector<IWorkspace*> m_workspaces;
};

HRESULT make_element(const std::wstring& name, const std::wstring& path, IDataElement** element)
{
    RETURN_HR_IF(E_POINTER, element == nullptr);
    *element = nullptr;
    com_ptr<IDataElement> made;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_DataElement, nullptr, CLSCTX_INPROC_SERVER, IID_IDataElement, made.put_void()));
    unique_bstr name_text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    unique_bstr path_text(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
    RETURN_HR_IF(E_OUTOFMEMORY, !name_text || !path_text);
    RETURN_IF_FAILED(made->put_Name(name_text.get()));
    RETURN_IF_FAILED(made->put_CatalogPath(path_text.get()));
    *element = made.detach();
    return S_OK;
}

std::wstring text_of(const unique_bstr& text) { return text ? std::wstring(text.get(), SysStringLen(text.get())) : std::wstring(); }

// Makes the plain catalog items of a workspace and its datasets: the item's name and its
// catalog path (the workspace's path, and for a dataset its name below it).
class WorkspaceDataElementSupport final : public object_base, public IWorkspaceDataElementSupport {
public:
    WorkspaceDataElementSupport() : object_base(CLSID_WorkspaceDataElementSupport) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(GetWorkspaceDataElement)(IWorkspace* workspace, IUnknown*, IUnknown*, IDataElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        unique_bstr path, name;
        RETURN_IF_FAILED(workspace->get_WorkspacePath(path.put()));
        com_ptr<IDataset> dataset;
        if (SUCCEEDED(workspace->QueryInterface(IID_IDataset, dataset.put_void())) && dataset)
            dataset->get_Name(name.put());
        return make_element(text_of(name), text_of(path), element);
    }
    STDMETHOD(GetDatasetDataElement)(IUnknown* object, IUnknown*, IDataElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        com_ptr<IDataset> dataset;
        RETURN_HR_IF(E_INVALIDARG, object == nullptr || FAILED(object->QueryInterface(IID_IDataset, dataset.put_void())));
        unique_bstr name, path;
        RETURN_IF_FAILED(dataset->get_Name(name.put()));
        com_ptr<IWorkspace> workspace;
        if (SUCCEEDED(dataset->get_Workspace(workspace.put())) && workspace)
            workspace->get_WorkspacePath(path.put());
        std::wstring catalog_path = text_of(path);
        if (!catalog_path.empty())
            catalog_path += L'/';
        catalog_path += text_of(name);
        return make_element(text_of(name), catalog_path, element);
    }
    STDMETHOD(GetDatasetDataElements)(IWorkspace*, LONG, IUnknown** elements) override
    {
        RETURN_HR_IF(E_POINTER, elements == nullptr);
        *elements = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(GetDataElementByPath)(IWorkspace*, BSTR, IDataElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(RefreshDataElement)(IDataElement*) override { return E_NOTIMPL; }
    STDMETHOD(GetChildDataElements)(IWorkspace*, IUnknown*, IUnknown*, IUnknown** elements) override
    {
        RETURN_HR_IF(E_POINTER, elements == nullptr);
        *elements = nullptr;
        return E_NOTIMPL;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IWorkspaceDataElementSupport>())
            return static_cast<IWorkspaceDataElementSupport*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_xml() const noexcept override { return false; }
    bool offers_json() const noexcept override { return false; }
};

// A name shown as a catalog item.
class NameItem final : public object_base, public INameItemInit, public INameItem {
public:
    NameItem() : object_base(CLSID_NameItem) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(putref_Name)(IName* name) override { return put_object(L"Name", name); }
    STDMETHOD(get_Name)(IName** name) override { return get_object(L"Name", name); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<INameItemInit>())
            return static_cast<INameItemInit*>(this);
        if (iid == uuidof<INameItem>())
            return static_cast<INameItem*>(this);
        return object_base::find_interface(iid);
    }
};

// A list of file names with a position; Next past the end answers S_FALSE and null.
class FileNames final : public object_base, public IFileNames {
public:
    FileNames() : object_base(CLSID_FileNames) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(Add)(BSTR name) override
    {
        try {
            m_names.emplace_back(name ? std::wstring(name, SysStringLen(name)) : std::wstring());
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    // Drops the name last handed out by Next.
    STDMETHOD(Remove)() override
    {
        RETURN_HR_IF(E_FAIL, m_next == 0 || m_next > m_names.size());
        m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(--m_next));
        return S_OK;
    }
    STDMETHOD(Reset)() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHOD(Next)(BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        if (m_next >= m_names.size())
            return S_FALSE;
        const std::wstring& text = m_names[m_next];
        *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        RETURN_HR_IF(E_OUTOFMEMORY, *name == nullptr);
        ++m_next;
        return S_OK;
    }
    STDMETHOD(IsDirectory)(VARIANT_BOOL* directory) override
    {
        RETURN_HR_IF(E_POINTER, directory == nullptr);
        *directory = VARIANT_FALSE;
        return S_OK;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IFileNames>())
            return static_cast<IFileNames*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_xml() const noexcept override { return false; }
    bool offers_json() const noexcept override { return false; }

private:
    std::vector<std::wstring> m_names;
    std::size_t m_next = 0;
};

const class_registrar factory_support(CLSID_WorkspaceFactorySupport, [](REFIID iid, void** object) {
    return create_object<WorkspaceFactorySupport>(iid, object);
});
const class_registrar data_element_support(CLSID_WorkspaceDataElementSupport, [](REFIID iid, void** object) {
    return create_object<WorkspaceDataElementSupport>(iid, object);
});
const class_registrar name_item(CLSID_NameItem, [](REFIID iid, void** object) { return create_object<NameItem>(iid, object); });
const class_registrar file_names(CLSID_FileNames, [](REFIID iid, void** object) { return create_object<FileNames>(iid, object); });

}  // namespace

}  // namespace framework
