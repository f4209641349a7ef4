// The workspace factory of folders of toolboxes: the host's catalog (and the library's own
// name objects and copy code) asks it to open a folder as a toolbox workspace, by
// connection properties ("DATABASE": the folder), by path or by connection string
// ("DATABASE=<folder>"). It follows the host's workspace-factory protocol: the host's
// support object, made in the constructor and kept for the factory's life, is asked first
// for a workspace already open for the same properties and is given every new one; each
// workspace asks the factory to forget it when it goes.
//
// One instance per thread (the singleton class factory), apartment-threaded; no lock. It
// offers ISupportErrorInfo under its versioned ProgID and sets no error text of its own.
// The window-handle arguments are ignored.
#pragma once

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "host/framework/toolbox_workspace_interfaces.h"

class ToolboxWorkspaceFactory final : public vorn::Unknown,
                                      public IWorkspaceFactory2,
                                      public IWorkspaceFactoryImpl,
                                      public IToolboxWorkspaceFactory {
public:
    // Makes the support object; when it cannot be made or lacks its interface the
    // construction fails (std::runtime_error), which the class factory reports as E_FAIL.
    explicit ToolboxWorkspaceFactory(IUnknown* outer = nullptr);
    ~ToolboxWorkspaceFactory() override;

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"ToolboxWorkspaceFactory"; }
    HRESULT GetClassID(CLSID* clsid) override;
    LPCWSTR GetErrorProgID() const noexcept override { return L"vornGeoprocessing.ToolboxWorkspaceFactory.1"; }
    // The setting VORN_ERROR_HELP_FILE, else "vornErrors.chm".
    LPCWSTR GetHelpFile() const noexcept override;

    // ---- IWorkspaceFactory, IWorkspaceFactory2 ----
    // The workspace the support object holds for the set, else a new folder workspace,
    // connected (E_FAIL when the folder does not exist), given this factory and the display
    // name "Toolbox Data", and handed to the support object.
    STDMETHOD(Open)(IPropertySet* connection, HWND window, IWorkspace** workspace) override;
    STDMETHOD(OpenFromFile)(BSTR path, HWND window, IWorkspace** workspace) override;
    // Connects to `parent`/`name` when it is a workspace folder, else creates that folder
    // (0x8004025A when something is there); gives the new workspace's name only.
    STDMETHOD(Create)(BSTR parent, BSTR name, IPropertySet* connection, HWND window, IWorkspaceNameInfo** name_out) override;
    // VARIANT_TRUE when a name of the list ends with ".tbx", ".pyt" or ".ltbx".
    STDMETHOD(ContainsWorkspace)(BSTR parent, IFileNames* names, VARIANT_BOOL* contains) override;
    STDMETHOD(GetWorkspaceName)(BSTR path, IFileNames* names, IWorkspaceNameInfo** name) override;
    STDMETHOD(GetFactoryClassID)(IUID** clsid) override;
    // A directory whose extension is not exactly ".tbx" (a ".tbx" folder is a toolbox).
    STDMETHOD(IsWorkspace)(BSTR path, VARIANT_BOOL* is_workspace) override;
    STDMETHOD(ConnectionPropertiesFromPath)(BSTR path, IPropertySet** properties) override;
    STDMETHOD(get_WorkspaceDescription)(VARIANT_BOOL plural, BSTR* description) override;
    STDMETHOD(get_WorkspaceType)(LONG* type) override;
    STDMETHOD(Copy)(IWorkspaceNameInfo* source, IWorkspaceNameInfo* target, IWorkspaceNameInfo** copy,
                    VARIANT_BOOL* replaced) override;
    STDMETHOD(Move)(IWorkspaceNameInfo* source, IWorkspaceNameInfo* target, VARIANT_BOOL* replaced) override;
    STDMETHOD(OpenFromString)(BSTR connection_string, HWND window, IWorkspace** workspace) override;

    // ---- IWorkspaceFactoryImpl ----
    STDMETHOD(RemoveWorkspace)(IWorkspace* workspace) override;
    // 0x80040502 when the set has no "DATABASE".
    STDMETHOD(CheckConnectionProperties)(IPropertySet* connection, BSTR* message, LONG* reserved) override;
    STDMETHOD(GetConnectionString)(IPropertySet* connection, BSTR* text) override;
    // The last token named "DATABASE" (ASCII case ignored) of the text; an empty set when
    // there is none.
    STDMETHOD(ParseConnectionString)(BSTR text, IPropertySet** connection) override;
    STDMETHOD(FlushWorkspaces)(IPropertySet* connection, VARIANT_BOOL* flushed) override;
    STDMETHOD(RefreshFactory)() override;

private:
    IWorkspaceFactory* AsFactory() noexcept { return static_cast<IWorkspaceFactory2*>(this); }

    com_ptr<IWorkspaceFactorySupport> m_support;
};
