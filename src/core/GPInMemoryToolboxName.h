// The persistent name of an in-memory toolbox: the class identifier text of the function
// factory whose functions make up the toolbox. Opening it rebuilds the toolbox from that
// factory. For current documents the name of the in-memory form of the system toolbox
// "Model Tools.tbx" converts itself into a folder toolbox name of that file.
//
// Stream form: int16 version (from the document version with the table {-1, -1, -1, 1};
// up to 1 read) | the name. XML form: type "WerkbinName" in the framework's namespace, the
// element "Name" only when the name is not empty.
//
// Used on the host's calling thread; nothing here takes a lock.
#pragma once

#include <string>

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "platform/objidl.h"

class GPInMemoryToolboxName final : public vorn::Unknown,
                                    public IName,
                                    public IDatasetName,
                                    public IWerkbinName,
                                    public IWerkbinNameImpl,
                                    public IPersistStream,
                                    public IXMLSerialize,
                                    public IDocumentVersionSupport {
public:
    explicit GPInMemoryToolboxName(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}

    VORN_FORWARD_IUNKNOWN()
    // IName, IDatasetName, IWerkbinName, IWerkbinNameImpl, IPersistStream and IPersist,
    // IXMLSerialize, IDocumentVersionSupport, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPInMemoryToolboxName"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // ---- IName ----
    STDMETHOD(put_NameString)(BSTR text) override;
    STDMETHOD(get_NameString)(BSTR* text) override;
    // A new in-memory toolbox initialised from the factory the name identifies. The factory
    // is made only from the classes already in the process and kept only when it is a
    // function factory; otherwise the toolbox stays empty (S_OK).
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
    STDMETHOD(get_PathName)(BSTR* path) override;

    // ---- IWerkbinNameImpl ----
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;

    // ---- IPersistStream ----
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    // E_UNEXPECTED, nothing written, for a document older than version 4.
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // ---- IXMLSerialize ----
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // ---- IDocumentVersionSupport ----
    // Document version 4 and later.
    STDMETHOD(IsSupportedAtVersion)(LONG document_version, VARIANT_BOOL* supported) override;
    // From document version 206 on, the name of the "Model Tools.tbx" factory becomes a
    // toolbox name of that file in the install resources, when the file is there; S_OK and
    // no object otherwise.
    STDMETHOD(ConvertToSupportedObject)(LONG document_version, IUnknown** object) override;

private:
    std::wstring m_name;
    std::wstring m_display_name;
    bool m_dirty = false;
};
