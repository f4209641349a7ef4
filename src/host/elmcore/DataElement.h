// Elmcore's data elements: the bases of the values that describe catalog items.
//
// `GPValue` keeps the modified flag of a value. `DataElement` is a value that names a
// catalog item (name, catalog path, metadata) and supplies its catalog behaviour: the text
// form (the catalog path), the describe properties, the XML form, cloning, comparison and
// the stream part. `DEDataset` is a data element of a dataset, with its dataset type.
//
// The bases implement every operation of their interfaces except IUnknown: a class derives
// from its object base (which owns the reference count and the identity) and from one of
// these, forwards IUnknown to its controlling unknown, and answers the bases' interfaces in
// its QueryInterface through QueryBaseInterface. Its IPersist::GetClassID is the class
// identifier given to the base.
//
// Stream part (all integers little-endian, Qorebase forms): int16 part version (1) |
// uint32 tag data_element_stream_tag | string name | string catalog path | int32
// geodatabase release | metadata (SaveObject, none for no metadata). Load reads everything
// before it changes anything and refuses another version or tag with E_FAIL.
//
// XML form: the strings "CatalogPath" and "Name", in that order.
#pragma once

#include <string>

#include "host/elmcore/elmcore_interfaces.h"

class GPValue : public IGPValue {
public:
    // Marks the value changed (or, with false, unchanged); IPersistStream::IsDirty answers it.
    void SetModified(bool modified = true) noexcept { m_modified = modified; }
    bool IsModified() const noexcept { return m_modified; }

protected:
    GPValue() = default;
    virtual ~GPValue() = default;
    GPValue(const GPValue&) = delete;
    GPValue& operator=(const GPValue&) = delete;

private:
    bool m_modified = false;
};

inline constexpr ULONG data_element_stream_tag = 0x4C454544;  // "DEEL"
inline constexpr SHORT data_element_stream_version = 1;

class DataElement : public GPValue,
                    public IDataElement,
                    public IDataElementImpl,
                    public IMetadata,
                    public IGPDescribe,
                    public IXMLSerialize,
                    public IClone,
                    public IPersistStream,
                    public IGeodatabaseVersionSupportImpl {
public:
    // The interface of `iid` that the base answers, without a reference, or null: IGPValue,
    // IDataElement, IDataElementImpl, IMetadata, IGPDescribe, IXMLSerialize, IClone,
    // IPersist, IPersistStream and IGeodatabaseVersionSupportImpl.
    virtual void* QueryBaseInterface(REFIID iid) noexcept;

    // IGPValue. The data type is a new object of the type class; the text is the catalog
    // path, and setting it takes the path's last component as the name.
    STDMETHOD(get_DataType)(IGPDataType** type) override;
    STDMETHOD(IsEmpty)(VARIANT_BOOL* empty) override;
    STDMETHOD(Empty)() override;
    STDMETHOD(GetAsText)(BSTR* text) override;
    STDMETHOD(SetAsText)(BSTR text, IGPMessage** message) override;

    // IDataElement
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_CatalogPath)(BSTR* path) override;
    STDMETHOD(put_CatalogPath)(BSTR path) override;

    // IDataElementImpl
    STDMETHOD(get_TypeName)(BSTR* name) override;
    STDMETHOD(get_TypeClassID)(CLSID* clsid) override;

    // IMetadata: a property set made on first use; Synchronize does nothing.
    STDMETHOD(get_Metadata)(IPropertySet** metadata) override;
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;

    // IGPDescribe: "name", "catalogPath" and "dataType" (the type text).
    STDMETHOD(GetPropertyValue)(BSTR name, VARIANT* value) override;

    // IXMLSerialize
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // IClone. Clone makes the class from the process's class table and assigns this to it.
    // Assign and IsEqual take an element of the same class only (Assign: E_INVALIDARG);
    // equal means the same name and catalog path without regard to case. Assign clones the
    // metadata and leaves the modified flag alone.
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // IPersistStream: the stream part above. Save with `clear_dirty` and Load clear the
    // modified flag.
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // IGeodatabaseVersionSupportImpl: a number kept for the caller, 0 at first.
    STDMETHOD(put_GeodatabaseRelease)(LONG release) override;
    STDMETHOD(get_GeodatabaseRelease)(LONG* release) override;

protected:
    DataElement(std::wstring type_name, const CLSID& clsid, const CLSID& type_clsid);

    // A describe property the base does not know: E_INVALIDARG by default.
    virtual HRESULT DescribeProperty(const std::wstring& folded_name, VARIANT* value);

    const std::wstring& TypeName() const noexcept { return m_type_name; }
    const CLSID& ClassID() const noexcept { return m_clsid; }

private:
    IUnknown* Identity() noexcept { return static_cast<IDataElement*>(this); }

    const std::wstring m_type_name;
    const CLSID m_clsid;
    const CLSID m_type_clsid;
    std::wstring m_name;
    std::wstring m_catalog_path;
    com_ptr<IPropertySet> m_metadata;
    LONG m_release = 0;
};

class DEDataset : public DataElement, public IDEDataset {
public:
    // Also IDEDataset.
    void* QueryBaseInterface(REFIID iid) noexcept override;

    STDMETHOD(get_DatasetType)(LONG* type) override;

protected:
    DEDataset(std::wstring type_name, const CLSID& clsid, const CLSID& type_clsid, LONG dataset_type);

    // Adds "datasetType".
    HRESULT DescribeProperty(const std::wstring& folded_name, VARIANT* value) override;

private:
    const LONG m_dataset_type;
};
