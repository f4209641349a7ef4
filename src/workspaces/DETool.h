// The catalog data element of a tool: Elmcore's dataset element with the type text "DETool",
// dataset type 17, described by DEToolType. It adds no fields of its own.
//
// Stream form: int16 version 1, then the dataset element's own part. Load refuses a newer
// version (compared unsigned) and short data with E_FAIL before anything changes.
//
// A plain value, used on the caller's thread; nothing here takes a lock.
#pragma once

#include "com/Unknown.h"
#include "host/elmcore/DataElement.h"

class DETool final : public vorn::Unknown, public DEDataset, public IDETool, public IDocumentVersionSupport {
public:
    // Empty. The library's class factory passes `outer`.
    explicit DETool(IUnknown* outer = nullptr);

    VORN_FORWARD_IUNKNOWN()

    // IDETool, the dataset interface, IDataElement, IDataElementImpl, IMetadata, IGPValue,
    // IGPDescribe, IXMLSerialize, IClone, IPersist and IPersistStream,
    // IGeodatabaseVersionSupportImpl, IDocumentVersionSupport, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"DETool"; }
    // Both IPersist's and the object base's.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return DataElement::GetClassID(clsid); }

    // IXMLSerialize: the type "DETool" in the framework's namespace, then the base's part.
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;

    // IClone: VARIANT_TRUE only for this very object.
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // IPersistStream. Save: E_FAIL when a write fails.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // IDocumentVersionSupport: supported from document version 3; the stand-in is a plain
    // value object of the host holding the element's text (S_OK with null when it cannot be
    // made).
    STDMETHOD(IsSupportedAtVersion)(LONG document_version, VARIANT_BOOL* supported) override;
    STDMETHOD(ConvertToSupportedObject)(LONG document_version, IUnknown** object) override;
};
