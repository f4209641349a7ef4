// The catalog data element of a toolbox: Elmcore's dataset element with the type text
// "DEToolbox", dataset type 17, described by DEToolboxType, and the toolbox's alias, display
// name, help file and help context. The geodatabase workspace also builds one in place to
// describe a toolbox stored as a catalog item.
//
// Stream form: int16 version (1 or 2), the dataset element's part, the alias, and from
// version 2 the display name, the help file (Qorebase strings) and the int32 help context.
// A save writes version 2 for the current document version and 1 for older ones. The oldest
// layout had no version word and no toolbox fields: a stream whose dataset part does not
// follow the version word is read again from its start as that layout, and the toolbox
// fields keep their values. Load reads everything before it changes anything; a newer
// version (compared unsigned) or short data is E_FAIL.
//
// XML form: the base's elements, then, unless the element is empty, "Alias", "DisplayName",
// "HelpFile" and "HelpContext".
//
// A plain value, used on the caller's thread; nothing here takes a lock.
#pragma once

#include <string>

#include "com/Unknown.h"
#include "host/elmcore/DataElement.h"

class DEToolbox final : public vorn::Unknown, public DEDataset, public IDEToolbox2, public IDocumentVersionSupport {
public:
    // Empty: no texts, help context 0. The library's class factory passes `outer`.
    explicit DEToolbox(IUnknown* outer = nullptr);

    VORN_FORWARD_IUNKNOWN()

    // IDEToolbox2 and IDEToolbox (one table), then as DETool.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"DEToolbox"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override { return DataElement::GetClassID(clsid); }

    // IDEToolbox: each put_ marks the value modified.
    STDMETHOD(get_Alias)(BSTR* alias) override;
    STDMETHOD(put_Alias)(BSTR alias) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(put_HelpFile)(BSTR file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(put_HelpContext)(LONG context) override;

    // IXMLSerialize. Deserialize: a missing text element gives the empty text, a missing
    // "HelpContext" leaves the help context as it was.
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // IClone. Assign takes any toolbox element (E_FAIL otherwise): the base's part, then the
    // four fields, without marking this one modified; a source the base refuses changes
    // nothing. IsEqual: the texts without regard to
    // case and the help context exactly, then the base decides; VARIANT_FALSE for anything
    // but a toolbox element. IsIdentical: VARIANT_TRUE only for this very object.
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // IPersistStream, as above. Save: E_FAIL when a write fails.
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;

    // IDocumentVersionSupport, as DETool's.
    STDMETHOD(IsSupportedAtVersion)(LONG document_version, VARIANT_BOOL* supported) override;
    STDMETHOD(ConvertToSupportedObject)(LONG document_version, IUnknown** object) override;

private:
    struct fields {
        std::wstring alias;
        std::wstring display_name;
        std::wstring help_file;
        LONG help_context = 0;
    };

    // Reads a whole stream form into `into` (base part included) without touching this.
    static HRESULT ReadStream(IStream* stream, DEToolbox& into);

    fields m_fields;
};
