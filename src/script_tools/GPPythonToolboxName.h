// The persistent name of a ".pyt" toolbox: its file name, its full path and the workspace
// name of the folder that holds it. The Python toolbox hands one out as its full name, the
// folder workspace lists ".pyt" entries as such names, and documents store them. Opening
// one opens the folder workspace and asks it for the toolbox by file name.
//
// Its display name and validity come from loading the ".pyt" in the Python toolbox host,
// at most once per object (a failed first load is not tried again). A validity check loads
// the module only when the user's settings ask for labels (IGPToolboxSettings), so that a
// check alone runs no code; a missing file is invalid without any load.
//
// Stream form: int16 version (from the document version with {-1, -1, -1, -1, -1, 1}; up to
// 1 read), the path (the utilities' stored form when it begins with "Toolboxes", else the
// full path), then the workspace name object (or none). XML form: type "WerkbinName" in the
// framework's namespace, the element "Name" only when the name is not empty.
//
// Used on the host's calling thread; nothing here takes a lock.
#pragma once

#include <string>

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "host/framework/python_host_interfaces.h"
#include "platform/objidl.h"

// The name of a Python toolbox: the first setter takes the toolbox's full path (name, path
// and workspace name follow from it), the second sets the path alone. Both answer S_OK.
COM_INTERFACE(IGPPythonToolboxName, "37FB92FB-7124-4A6F-B17F-34F06F40EE72") : public IUnknown
{
    STDMETHOD(put_PathName)(BSTR path) = 0;
    STDMETHOD(put_PathOnly)(BSTR path) = 0;
};

class GPPythonToolboxName final : public vorn::Unknown,
                                  public IName,
                                  public IDatasetName,
                                  public IGPPythonToolboxName,
                                  public IWerkbinName,
                                  public IWerkbinNameImpl,
                                  public IPersistStream,
                                  public IXMLSerialize,
                                  public IDocumentVersionSupport {
public:
    explicit GPPythonToolboxName(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}
    ~GPPythonToolboxName() override;

    VORN_FORWARD_IUNKNOWN()
    // IName, IDatasetName, IGPPythonToolboxName, IWerkbinName, IWerkbinNameImpl,
    // IPersistStream and IPersist, IXMLSerialize, IDocumentVersionSupport, then the base's.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPPythonToolboxName"; }

    // ---- IName ----
    STDMETHOD(put_NameString)(BSTR text) override;
    STDMETHOD(get_NameString)(BSTR* text) override;
    // The toolbox by file name from the folder's workspace (E_FAIL without a workspace name
    // or a toolbox workspace); the label is loaded first and its failure returned.
    STDMETHOD(Open)(IUnknown** object) override;

    // ---- IDatasetName ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_Type)(LONG* type) override;
    STDMETHOD(get_Category)(BSTR* category) override;
    STDMETHOD(put_Category)(BSTR category) override;
    STDMETHOD(get_WorkspaceName)(IWorkspaceName** name) override;
    STDMETHOD(putref_WorkspaceName)(IWorkspaceName* name) override;
    STDMETHOD(get_SubsetNames)(IEnumDatasetName** names) override;

    // ---- IGPPythonToolboxName ----
    // The name becomes the file name, the path the text; the folder's workspace (opened
    // through the library's workspace factory, which hands out the folder's one workspace)
    // gives the workspace name. S_OK in every case; the dirty flag is not touched.
    STDMETHOD(put_PathName)(BSTR path) override;
    STDMETHOD(put_PathOnly)(BSTR path) override;

    // ---- IWerkbinName ----
    STDMETHOD(get_PathName)(BSTR* path) override;

    // ---- IWerkbinNameImpl ----
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    // The module's label, else the file name without ".pyt".
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;

    // ---- IPersistStream ----
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // ---- IXMLSerialize ----
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // ---- IDocumentVersionSupport ----
    STDMETHOD(IsSupportedAtVersion)(LONG document_version, VARIANT_BOOL* supported) override;
    // For documents of version 206 on: a folder toolbox name of the ".tbx" beside a ".pyt"
    // that is gone. S_OK and no object otherwise.
    STDMETHOD(ConvertToSupportedObject)(LONG document_version, IUnknown** object) override;

private:
    // Runs only once per object and only with a path: loads the ".pyt" and takes its label.
    HRESULT LoadLabel();

    // Fields, in this order.
    com_ptr<IGPPythonToolboxHost> m_host;
    com_ptr<IUnknown> m_host_toolbox;
    std::wstring m_name;
    std::wstring m_display_name;
    com_ptr<IWorkspaceName> m_workspace_name;
    std::wstring m_path;
    bool m_valid = true;
    bool m_dirty = false;
};
