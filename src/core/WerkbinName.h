// The persistent name of a toolbox in a workspace: the toolbox's name (normally its file
// name) and the workspace name of the folder or geodatabase that holds it. Toolboxes hand
// one out as their full name, workspaces list their toolboxes as such names, and documents
// store them (stream and XML). Opening one opens the workspace, then the toolbox by name.
//
// Stream form: int16 version (3 written, up to 3 read), the name, an int32 location kind
// (version 2 on: 2 when the workspace lies in a system toolboxes folder, else 0; 3 reads
// like 2), the workspace path (versions 1 and 2 only), then the workspace name object.
//
// Used on the host's calling thread; nothing here takes a lock.
#pragma once

#include <string>

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "platform/objidl.h"

// A new workspace name of the framework, as the interface that initialises it; null when it
// cannot be made.
com_ptr<IWorkspaceName> CreateWorkspaceName();

class WerkbinName final : public vorn::Unknown,
                          public IName,
                          public IDatasetName,
                          public IWerkbinName,
                          public IWerkbinNameImpl,
                          public ISQLPrivilege,
                          public IPersistStream,
                          public IXMLSerialize {
public:
    // Empty: no name, no workspace name, not dirty. The library's class factory passes
    // `outer`; the class may be aggregated.
    explicit WerkbinName(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}

    VORN_FORWARD_IUNKNOWN()

    // IName, IDatasetName, IWerkbinName, IWerkbinNameImpl, ISQLPrivilege (only for a
    // workspace of type remote database), IPersistStream and IPersist, IXMLSerialize, then
    // the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"WerkbinName"; }

    // ---- IName ----
    STDMETHOD(put_NameString)(BSTR text) override;
    STDMETHOD(get_NameString)(BSTR* text) override;
    // The toolbox, opened by name through the workspace's IToolboxWorkspace.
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

    // ---- IWerkbinName ----
    // The workspace path joined with the name; a file-system name without extension gets
    // the first of ".pyt", ".ltbx" that exists, else ".tbx".
    STDMETHOD(get_PathName)(BSTR* path) override;

    // ---- IWerkbinNameImpl ----
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;

    // ---- ISQLPrivilege: forwarded to the opened workspace's dataset privileges ----
    STDMETHOD(Grant)(BSTR user, LONG privileges, VARIANT_BOOL with_grant) override;
    STDMETHOD(Revoke)(BSTR user, LONG privileges) override;
    STDMETHOD(get_SQLPrivileges)(BSTR user, LONG* privileges) override;

    // ---- IPersistStream ----
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // ---- IXMLSerialize ----
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

private:
    // The workspace's path; empty without a workspace name or when it gives none.
    std::wstring WorkspacePath() const;
    // The workspace name's type; -1 without one or when it gives none.
    LONG WorkspaceType() const;
    // The workspace, opened through the workspace name; E_FAIL when there is none.
    HRESULT OpenWorkspace(IUnknown** workspace) const;
    HRESULT PrivilegesOfWorkspace(IDatasetPrivileges** privileges) const;

    // Fields, in this order.
    std::wstring m_name;
    std::wstring m_display_name;
    com_ptr<IWorkspaceName> m_workspace_name;
    bool m_dirty = false;
    // 0 not yet decided, 1 no SQL privileges, 2 SQL privileges offered.
    LONG m_privilege_state = 0;
};
