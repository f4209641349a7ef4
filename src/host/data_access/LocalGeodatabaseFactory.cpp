// The factory of local geodatabase files and the table name: the host classes through which
// a stored name finds its geodatabase and its table again.
#include "host/data_access/data_access_internal.h"
#include "host/data_access/geodatabase.h"
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include <filesystem>
#include <system_error>

#include "platform/com_activation.h"
#include "platform/text.h"

namespace data_access {

namespace {

// A name that stays one entry of its folder: not empty, no separator, not "." or "..", no NUL.
bool is_one_component(std::wstring_view name)
{
    // The view is given its length of 3 because a plain literal would end at the NUL, and a name
    // with a NUL inside would then pass. "roads.db" and "..x" are accepted; "a/b", "a\b" and ".."
    // are refused.
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(std::wstring_view(L"/\\\0", 3)) == std::wstring_view::npos;
}

// The factory holds no state of its own, so separate instances are interchangeable. That matters
// because make_workspace_name creates a fresh one by class identifier for each name instead of
// passing on the instance that was called.
class LocalGeodatabaseFactory final : public gdb_object, public IWorkspaceFactory {
public:
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(OpenFromFile)(BSTR path, HWND, IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        const std::wstring file = text_of(path);
        // A BSTR carries its own length and so can hold a NUL in the middle. Such a path is
        // refused here, before OpenLocalGeodatabase sees it.
        RETURN_HR_IF(E_INVALIDARG, file.empty() || has_nul(file));
        return OpenLocalGeodatabase(file, workspace);
    }
    STDMETHOD(Open)(IPropertySet*, HWND, IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        return E_NOTIMPL;
    }
    // A new geodatabase file `name` in the folder `parent`, in the legacy schema with its
    // toolboxes table; the connection properties are not used. `name` is one path
    // component. HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) without the folder,
    // HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when the file is there (it stays as it was); a
    // file that cannot be made whole is not left behind.
    STDMETHOD(Create)(BSTR parent, BSTR name, IPropertySet*, HWND, IWorkspaceNameInfo** name_out) override
    {
        RETURN_HR_IF(E_POINTER, name_out == nullptr);
        *name_out = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring folder = text_of(parent);
            const std::wstring file = text_of(name);
            // The folder may hold separators but the file name may not, so the new file lands
            // directly in `parent`. All of this is decided before the disk is touched.
            RETURN_HR_IF(E_INVALIDARG, folder.empty() || has_nul(folder) || !is_one_component(file));
            std::error_code error;
            // With an error_code the test does not throw on a failed look-up but answers false, so
            // a folder that cannot be examined is reported as not found as well.
            RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                         !std::filesystem::is_directory(std::filesystem::path(text::to_utf8(folder)), error));
            // A separator is added just where the folder lacks one: "C:\data" and "x.db" give
            // "C:\data/x.db", while "C:\data\" gives "C:\data\x.db". Calling back() relies on the
            // check above that the folder is not empty.
            const std::wstring path = folder.back() == L'/' || folder.back() == L'\\' ? folder + file : folder + L"/" + file;
            {
                // The inner scope drops this reference to the new workspace before its name is
                // built. The caller receives a name, not an open geodatabase.
                com_ptr<IWorkspace> made;
                RETURN_IF_FAILED(CreateLocalGeodatabase(path, geodatabase_layout{}, made.put()));
            }
            com_ptr<IName> workspace_name;
            RETURN_IF_FAILED(make_workspace_name(path, workspace_name.put()));
            // The reference the caller owns comes from this QueryInterface; the local pointer
            // gives up its own on return.
            return workspace_name->QueryInterface(IID_IWorkspaceNameInfo, reinterpret_cast<void**>(name_out));
        });
    }
    STDMETHOD(ContainsWorkspace)(BSTR, IFileNames*, VARIANT_BOOL* contains) override
    {
        RETURN_HR_IF(E_POINTER, contains == nullptr);
        *contains = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(GetWorkspaceName)(BSTR path, IFileNames*, IWorkspaceNameInfo** name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        com_ptr<IName> made;
        // The path goes into the name as it is. Whether a file is there is not tested by this
        // method, unlike IsWorkspace.
        RETURN_IF_FAILED(make_workspace_name(text_of(path), made.put()));
        return made->QueryInterface(IID_IWorkspaceNameInfo, reinterpret_cast<void**>(name));
    }
    STDMETHOD(GetFactoryClassID)(IUID** clsid) override
    {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        *clsid = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(IsWorkspace)(BSTR path, VARIANT_BOOL* is_workspace) override
    {
        RETURN_HR_IF(E_POINTER, is_workspace == nullptr);
        // A look-up that fails, for instance on a missing file, ends as VARIANT_FALSE with S_OK,
        // not as an error. A folder gives VARIANT_FALSE too, since the test is for a regular file.
        std::error_code error;
        *is_workspace = std::filesystem::is_regular_file(std::filesystem::path(text::to_utf8(text_of(path))), error)
                            ? VARIANT_TRUE
                            : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(ConnectionPropertiesFromPath)(BSTR, IPropertySet** properties) override
    {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        *properties = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(get_WorkspaceDescription)(VARIANT_BOOL, BSTR* description) override
    {
        RETURN_HR_IF(E_POINTER, description == nullptr);
        *description = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Copy)(IWorkspaceNameInfo*, IWorkspaceNameInfo*, IWorkspaceNameInfo** copy, VARIANT_BOOL* replaced) override
    {
        RETURN_HR_IF(E_POINTER, copy == nullptr || replaced == nullptr);
        *copy = nullptr;
        *replaced = VARIANT_FALSE;
        return E_NOTIMPL;
    }
    STDMETHOD(Move)(IWorkspaceNameInfo*, IWorkspaceNameInfo*, VARIANT_BOOL* replaced) override
    {
        RETURN_HR_IF(E_POINTER, replaced == nullptr);
        *replaced = VARIANT_FALSE;
        return E_NOTIMPL;
    }
    STDMETHOD(get_WorkspaceType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = vorn_workspace_local_database;
        return S_OK;
    }

protected:
    // The cast has to come before the conversion to void*. With several base classes the interface
    // part can lie at another address than `this`, and the caller uses the result as exactly that
    // interface.
    void* find(REFIID iid) noexcept override
    {
        return iid == uuidof<IWorkspaceFactory>() ? static_cast<IWorkspaceFactory*>(this) : nullptr;
    }
    void* identity() noexcept override { return static_cast<IWorkspaceFactory*>(this); }
};

// A table name is a table's text plus a reference to the name of its workspace. The setters store
// what they get without looking anything up; the pieces are first resolved in Open, so a wrong
// name shows up there. Table::get_FullName fills one of these from a live table.
class TableName final : public gdb_object, public IDatasetName, public IName {
public:
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return copy_text(m_name, name); }
    STDMETHOD(put_Name)(BSTR name) override
    {
        return com_guard([&] {
            m_name = text_of(name);
            return S_OK;
        });
    }
    STDMETHOD(get_Type)(LONG* type) override
    {
        // The same value as Table::get_DatasetType returns; the two have to change together.
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = 10;
        return S_OK;
    }
    STDMETHOD(get_Category)(BSTR* category) override { return copy_text(m_category, category); }
    STDMETHOD(put_Category)(BSTR category) override
    {
        return com_guard([&] {
            m_category = text_of(category);
            return S_OK;
        });
    }
    STDMETHOD(get_WorkspaceName)(IWorkspaceName** name) override
    {
        // A name without a workspace gives a null pointer and S_OK, so callers must test the
        // pointer as well as the result. The AddRef is for the reference the caller then owns.
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = m_workspace.get();
        if (*name != nullptr)
            (*name)->AddRef();
        return S_OK;
    }
    STDMETHOD(putref_WorkspaceName)(IWorkspaceName* name) override
    {
        m_workspace = com_ptr<IWorkspaceName>(name);
        return S_OK;
    }
    STDMETHOD(get_SubsetNames)(IEnumDatasetName** names) override
    {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        return E_NOTIMPL;
    }

    STDMETHOD(put_NameString)(BSTR) override { return E_NOTIMPL; }
    // This is the table's text alone. It does not say which workspace the table is in, so it is
    // not enough to find the table again.
    STDMETHOD(get_NameString)(BSTR* text) override { return copy_text(m_name, text); }
    // The workspace, then the table by name.
    STDMETHOD(Open)(IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        // Each step asks for one more interface: the workspace name must also be an IName to be
        // opened, and what it opens must be an ITableWorkspace to look up tables. Lacking either
        // ends in E_FAIL, while errors from the opening calls are passed on unchanged.
        com_ptr<IName> workspace_name = m_workspace.as<IName>();
        RETURN_HR_IF(E_FAIL, !workspace_name);
        com_ptr<IUnknown> workspace;
        RETURN_IF_FAILED(workspace_name->Open(workspace.put()));
        com_ptr<ITableWorkspace> tables = workspace.as<ITableWorkspace>();
        RETURN_HR_IF(E_FAIL, !tables);
        unique_bstr name(SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size())));
        com_ptr<ITable> table;
        RETURN_IF_FAILED(tables->OpenTable(name.get(), table.put()));
        return table->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    }

protected:
    void* find(REFIID iid) noexcept override
    {
        if (iid == IID_IDatasetName)
            return static_cast<IDatasetName*>(this);
        if (iid == IID_IName)
            return static_cast<IName*>(this);
        return nullptr;
    }
    // COM requires one and the same IUnknown pointer for an object whichever interface is asked.
    // Both bases could serve, so the choice of IDatasetName must stay fixed.
    void* identity() noexcept override { return static_cast<IDatasetName*>(this); }

private:
    // Table::get_FullName stores the joined, qualified name here, so the text can be more than the
    // bare table name. Open hands it to OpenTable unsplit.
    std::wstring m_name;
    std::wstring m_category;
    com_ptr<IWorkspaceName> m_workspace;
};

// The registrars are constants at namespace scope, so their constructors run during static
// initialisation, ahead of ordinary calls. make_workspace_name asks for this class identifier and
// Table::get_FullName for the one below; a changed identifier has to change there too.
const framework::class_registrar factory_registrar(CLSID_LocalGeodatabaseFactory, [](REFIID iid, void** object) {
    return make_object_as<LocalGeodatabaseFactory>(iid, object);
});
const framework::class_registrar table_name_registrar(CLSID_TableName, [](REFIID iid, void** object) {
    return make_object_as<TableName>(iid, object);
});

}  // namespace

// Builds the name from two objects created by class identifier: an empty workspace name, and a
// factory that Initialize ties to it together with the path. On failure `*name` stays null and the
// local pointers release what was already created.
HRESULT make_workspace_name(const std::wstring& path, IName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    com_ptr<IWorkspaceName> workspace_name;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_WorkspaceName, nullptr, CLSCTX_INPROC_SERVER, IID_IWorkspaceName,
                                      workspace_name.put_void()));
    com_ptr<IWorkspaceFactory> factory;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_LocalGeodatabaseFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                      factory.put_void()));
    unique_bstr text(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
    RETURN_IF_FAILED(workspace_name->Initialize(text.get(), nullptr, factory.get()));
    return workspace_name->QueryInterface(IID_IName, reinterpret_cast<void**>(name));
}

}  // namespace data_access
