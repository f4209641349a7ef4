// One folder on disk as a workspace whose datasets are toolboxes: it lists the folder's
// ".tbx", ".pyt" and ".ltbx" entries, opens a toolbox by name as the right kind, creates
// and deletes toolboxes and hands out their name objects. The workspace factory makes it
// through COM activation, gives it its folder, connects it and gives it its factory and
// display name.
//
// Kinds of a path: 1 a ".tbx" file (the legacy toolbox, made directly and loaded), 2 a
// ".pyt" (the Python toolbox, made through COM), 3 an ".ltbx" file or folder and 4 a ".tbx"
// folder (the zip-based toolbox object); 0 anything else, including a path whose status
// cannot be read.
//
// Ownership: every toolbox it opens or creates holds a counted reference to it and sits in
// its toolbox cache uncounted; the caller gets the reference that creation made (or a new
// one for a cached toolbox). When the last reference goes the workspace asks its factory
// to forget it.
//
// Names given to CreateToolbox and DeleteToolbox are one plain file name: no separator,
// not "." or "..", no NUL; anything else is refused with E_INVALIDARG and changes nothing.
// OpenToolbox takes any name, an absolute path too (opening it is its job). A closed
// toolbox in the system toolboxes folder is never removed from disk here.
//
// Apartment-threaded: used from the host's calling thread; no lock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "workspaces/ToolboxCache.h"

class WerkbinWorkspace final : public vorn::Unknown,
                               public ToolboxCache,
                               public IDataset,
                               public IWorkspace,
                               public IWorkspaceConnection,
                               public IToolboxWorkspace,
                               public IWorkspaceDataElements2,
                               public IWorkspaceNameImpl2 {
public:
    explicit WerkbinWorkspace(IUnknown* outer = nullptr);
    ~WerkbinWorkspace() override;

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"WerkbinWorkspace"; }
    HRESULT GetClassID(CLSID* clsid) override;
    // Asks the stored factory to forget this workspace.
    void FinalRelease() override;

    // ---- IToolboxWorkspace ----
    // Name objects of the folder's toolbox entries (a failed one passed over).
    STDMETHOD(get_ToolboxNames)(IEnumWerkbinName** names) override;
    // The folder's toolboxes, each opened when asked for (a failed open passed over).
    STDMETHOD(get_Toolboxes)(IEnumWerkbin** toolboxes) override;
    // The open toolbox of that name, else the first of name, name + ".pyt", + ".tbx",
    // + ".ltbx" that is a toolbox. A failure: E_FAIL or the toolbox's own result, with the
    // path (then "\n\n" and the error pending before) as error description.
    STDMETHOD(OpenToolbox)(BSTR name, IWerkbin** toolbox) override;
    // A new toolbox; a name without extension gets ".tbx", ".pyt" makes a legacy ".tbx".
    // "toolbox exists" and "unexpected toolbox format" with E_INVALIDARG; a file that cannot
    // be written (a name too long for the file system, for one) gives "create toolbox : "
    // and the path, with the failure of the write.
    STDMETHOD(CreateToolbox)(BSTR name, BSTR alias, IWerkbin** toolbox) override;
    // Deletes the toolbox of that name: an open one through its own Delete ("toolbox is
    // readonly" when it cannot), a closed one from disk (links are removed, never followed).
    // "toolbox not exists" with E_INVALIDARG.
    STDMETHOD(DeleteToolbox)(BSTR name) override;

    // ---- IDataset ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override;
    STDMETHOD(put_DatasetDisplayName)(BSTR name) override;
    STDMETHOD(get_DatasetType)(LONG* type) override;
    STDMETHOD(get_DatasetCategory)(BSTR* category) override;
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override;
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override;
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override;
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) override;
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override;
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IWorkspace ----
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) override;
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) override;
    STDMETHOD(get_Datasets)(LONG dataset_type, IEnumDataset** datasets) override;
    STDMETHOD(get_DatasetNames)(LONG dataset_type, IEnumDatasetName** names) override;
    STDMETHOD(get_WorkspacePath)(BSTR* path) override;
    STDMETHOD(get_WorkspaceType)(LONG* type) override;
    STDMETHOD(get_IsDirectory)(VARIANT_BOOL* directory) override;
    STDMETHOD(Exists)(VARIANT_BOOL* exists) override;
    STDMETHOD(ExecuteStatement)(BSTR statement, VARIANT* result) override;

    // ---- IWorkspaceConnection ----
    STDMETHOD(Connect)(HWND window) override;
    STDMETHOD(Create)() override;
    STDMETHOD(Disconnect)() override;
    STDMETHOD(Reconnect)(HWND window) override;
    // VARIANT_TRUE when the set's folder, made full and normalised, is this folder exactly:
    // folders that differ in letter case are two folders here.
    STDMETHOD(IsSameWorkspace)(IPropertySet* connection, VARIANT_BOOL* same) override;
    STDMETHOD(put_ConnectionProperties)(IPropertySet* connection) override;
    STDMETHOD(putref_WorkspaceFactory)(IWorkspaceFactory* factory) override;
    STDMETHOD(put_PathName)(BSTR path) override;

    // ---- IWorkspaceDataElements, IWorkspaceDataElements2 ----
    STDMETHOD(GetWorkspaceDataElement)(IUnknown* options, IUnknown* filter, IDataElement** element) override;
    STDMETHOD(GetDatasetDataElement)(IUnknown* dataset, IUnknown* options, IDataElement** element) override;
    STDMETHOD(GetChildDataElements)(IUnknown* options, IUnknown* filter, IUnknown** elements) override;

    // ---- IWorkspaceNameImpl2 ----
    STDMETHOD(GetChildName)(BSTR toolbox_name, BSTR child_name, LONG dataset_type, IDatasetName** name) override;
    STDMETHOD(GetChildObjectName)(BSTR toolbox_name, BSTR child_name, IUnknown** object) override;
    STDMETHOD(GetChildDataset)(BSTR toolbox_name, BSTR child_name, LONG dataset_type, IDataset** dataset) override;

    // ---- the folder's entries ----

    // The full paths of the folder's entries whose extension is ".tbx", ".pyt" or ".ltbx"
    // (ASCII case ignored), files and folders, in directory order. False when the folder
    // cannot be read to its end (a folder that cannot be opened gives an empty list).
    static bool ListToolboxFiles(const std::wstring& folder, std::vector<std::wstring>& paths);
    static int ClassifyToolboxPath(const std::wstring& path);
    // The first candidate with a kind, or the joined path with kind 0.
    static std::pair<std::wstring, int> ResolveToolboxPath(const std::wstring& folder, const std::wstring& name);
    // The description of the thread's error info becomes `path`, then "\n\n" and the
    // description of the error info that was pending; `result` is given back.
    static HRESULT ComposeErrorInfo(HRESULT result, const std::wstring& path);
    const std::wstring& Folder() const noexcept { return m_folder; }

protected:
    // A toolbox directly in the folder is keyed by its file name, as the base keys it; one
    // elsewhere (a name with a folder part that leads out of the folder, or an absolute one)
    // by its full path in lexically normal form, lower-cased the same way, so that it never
    // takes the key of a toolbox of this folder.
    std::wstring KeyOf(std::wstring_view path) const override;

private:
    IWorkspace* AsWorkspace() noexcept { return static_cast<IWorkspace*>(this); }
    // The folder of the connection properties' "DATABASE", made full; a trailing separator
    // is dropped once unless it is the root.
    static HRESULT GetDatabaseFolder(IPropertySet* connection, std::wstring& folder);
    HRESULT OpenResolved(const std::wstring& path, int kind, bool cache, IWerkbin** toolbox);
    HRESULT MakeToolboxName(const std::wstring& path, IWorkspaceName* workspace_name, IDatasetName** name);
    HRESULT WorkspaceNameOf(IWorkspaceName** name);
    // The enumerator of the folder's toolbox names, as `E` handing out `I`.
    template <class E, class I>
    HRESULT ListNames(E** names);
    std::wstring LastComponent() const;

    std::wstring m_folder;
    std::wstring m_display_name;
    com_ptr<IWorkspaceFactory> m_factory;
};
