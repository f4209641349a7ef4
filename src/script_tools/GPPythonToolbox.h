// The Python toolbox: the toolbox of a ".pyt" file, whose tools are the tool classes the
// module lists. The toolbox never reads the file itself: the outside Python toolbox host
// loads the module and describes it, and each listed class becomes a tool name in the tool
// cache; a Python script tool (kind 6) is made only when a tool is opened. A ".pyt" is run
// only through that host, never anything else.
//
// Side files, beside the ".pyt" (never written in a system toolboxes folder):
//   "<base>.pyt.xml"         the toolbox metadata; rewritten on load when the ".pyt" is
//                            newer, and on every metadata change; removed with metadata none.
//   "<base>.<tool>.pyt.xml"  a tool's metadata; written when the ".pyt" is newer and on a
//                            tool store. Only for a tool name that is one clean component.
// Help metadata ("<alias>_toolbox.xml", "<tool>_<alias>.xml") found in the help folders
// is preferred when it exists. Newer means a greater last-write time; a missing file is older.
//
// Nothing of the Python code can be edited: creating, editing and deleting tools, setting
// help or the display name are refused (E_FAIL); only metadata and the file as a whole
// (copy, rename, delete) change. A new name for a copy or rename must be one clean file
// name (E_INVALIDARG otherwise, before any file changes); side files are matched by literal
// prefix and suffix, and those that belong to another ".pyt" of the folder are left alone.
//
// Made by its class factory; the folder workspace loads it (Load) before it hands it its
// workspace. Used on the host's calling thread; no lock.
#pragma once

#include <string>

#include "core/WerkbinBase.h"
#include "host/framework/python_host_interfaces.h"

// Offered by Python toolboxes: the tools of a ".pyt" loaded through the Python toolbox host.
COM_INTERFACE(IGPPythonToolbox, "F35BE5A8-B82E-4620-835D-325DEABAAABE") : public IUnknown
{
    // Fills the toolbox from a toolbox object that the host has loaded. E_POINTER for none;
    // a failing "pathname" read is returned before anything but the held object changed.
    STDMETHOD(Open)(IUnknown* toolbox) = 0;
    // Empties the cache, loads the ".pyt" through the host (asked to forget the path first
    // when `reload` is not VARIANT_FALSE), then opens it. A failed load is returned with the
    // module's error text as the error description; the cache stays empty.
    STDMETHOD(Load)(BSTR path, VARIANT_BOOL reload) = 0;
};

class GPPythonToolbox final : public WerkbinBase, public IGPPythonToolbox {
public:
    explicit GPPythonToolbox(IUnknown* outer = nullptr);
    // Empties the cache, then releases the host toolbox and the host.
    ~GPPythonToolbox() override;

    VORN_FORWARD_IUNKNOWN()
    // IGPPythonToolbox, then the toolbox base's interfaces.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPPythonToolbox"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // A Python script tool filled from the tool class (its load failure kept as its load
    // status) and given its metadata; null when the entry's kind makes no Python script tool.
    GPTool* CreateToolInstance(cache_item& item) override;

    // ---- IGPPythonToolbox ----
    STDMETHOD(Open)(IUnknown* toolbox) override;
    STDMETHOD(Load)(BSTR path, VARIANT_BOOL reload) override;

    // ---- IDataset ----
    // A new Python toolbox name of the path, with the workspace's own name when there is one.
    STDMETHOD(get_FullName)(IName** name) override;
    // Copies the ".pyt" and its side files into a folder workspace of this library; E_FAIL
    // for another workspace or when the target already has a toolbox of that name.
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override;
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    // Removes the ".pyt" (E_FAIL and nothing else when it cannot) and its side files.
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    // E_INVALIDARG for a missing or unclean name; E_FAIL when the file cannot be renamed
    // (an existing target is never replaced). Loads the renamed file again.
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IWerkbin, IWerkbin3 ----
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(CreateTool)(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown* extra,
                          IGPTool** tool) override;
    // Kept in memory only.
    STDMETHOD(put_Alias)(BSTR alias) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(SetHelp)(BSTR file, LONG context) override;
    STDMETHOD(get_CanEditDisplayName)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;

    // ---- IWerkbinImpl ----
    STDMETHOD(CanDeleteTool)(IGPTool* tool, VARIANT_BOOL* can_delete) override;
    STDMETHOD(CanEditTool)(IGPTool* tool, VARIANT_BOOL* can_edit) override;
    STDMETHOD(DeleteTool)(IGPTool* tool) override;
    // Writes the tool's side file; fires no event. S_OK in every case.
    STDMETHOD(StoreTool)(IGPTool* tool) override;
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) override;
    // Writes the toolbox side file, or removes it for none; the writer's result.
    STDMETHOD(Save)(IPropertySet* metadata) override;

    // ---- IMetadata, IMetadataEdit ----
    STDMETHOD(get_Metadata)(IPropertySet** metadata) override;
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) override;

private:
    std::wstring Folder() const;
    bool InSystemFolder() const;
    HRESULT EnsureHost();
    // The path of the tool side file of `tool`, or empty when the name is not one clean
    // file-name component.
    std::wstring ToolSideFile(const std::wstring& tool) const;
    // Whether the ".pyt" is newer than `file` (a missing file is older).
    bool PytIsNewerThan(const std::wstring& file) const;

    // Fields, in this order.
    bool m_store_writes_side_file = true;
    com_ptr<IGPPythonToolboxHost> m_host;
    com_ptr<IUnknown> m_host_toolbox;
    // Made once by Open, handed to every tool name.
    com_ptr<IName> m_own_name;
};
