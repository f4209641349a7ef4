// The data element bases: catalog behaviour, text and XML forms, cloning and the stream part.
#include "host/elmcore/DataElement.h"

#include "host/elmcore/GPCatalogPath.h"
#include "host/elmcore/elmcore_internal.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/String.h"
#include "platform/windows.h"

using namespace elmcore;

DataElement::DataElement(std::wstring type_name, const CLSID& clsid, const CLSID& type_clsid)
    : m_type_name(std::move(type_name)), m_clsid(clsid), m_type_clsid(type_clsid)
{
}

void* DataElement::QueryBaseInterface(REFIID iid) noexcept
{
    if (iid == IID_IGPValue)
        return static_cast<IGPValue*>(this);
    if (iid == IID_IDataElement)
        return static_cast<IDataElement*>(this);
    if (iid == IID_IDataElementImpl)
        return static_cast<IDataElementImpl*>(this);
    if (iid == IID_IMetadata)
        return static_cast<IMetadata*>(this);
    if (iid == IID_IGPDescribe)
        return static_cast<IGPDescribe*>(this);
    if (iid == IID_IXMLSerialize)
        return static_cast<IXMLSerialize*>(this);
    if (iid == IID_IClone)
        return static_cast<IClone*>(this);
    if (iid == IID_IPersist || iid == IID_IPersistStream)
        return static_cast<IPersistStream*>(this);
    if (iid == uuidof<IGeodatabaseVersionSupportImpl>())
        return static_cast<IGeodatabaseVersionSupportImpl*>(this);
    return nullptr;
}

// ---- IGPValue ------------------------------------------------------------------------------

STDMETHODIMP DataElement::get_DataType(IGPDataType** type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = nullptr;
    return CoCreateInstance(m_type_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IGPDataType, reinterpret_cast<void**>(type));
}

STDMETHODIMP DataElement::IsEmpty(VARIANT_BOOL* empty)
{
    RETURN_HR_IF(E_POINTER, empty == nullptr);
    *empty = m_catalog_path.empty() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP DataElement::Empty()
{
    m_name.clear();
    m_catalog_path.clear();
    m_metadata = nullptr;
    SetModified();
    return S_OK;
}

STDMETHODIMP DataElement::GetAsText(BSTR* text) { return copy_text(m_catalog_path, text); }

STDMETHODIMP DataElement::SetAsText(BSTR text, IGPMessage** message)
{
    if (message != nullptr)
        *message = nullptr;
    return com_guard([&] {
        std::wstring path = text_of(text);
        std::wstring name = GPCatalogPath(path).GetName();
        m_catalog_path = std::move(path);
        m_name = std::move(name);
        SetModified();
        return S_OK;
    });
}

// ---- IDataElement, IDataElementImpl ----------------------------------------------------------

STDMETHODIMP DataElement::get_Name(BSTR* name) { return copy_text(m_name, name); }

STDMETHODIMP DataElement::put_Name(BSTR name)
{
    return com_guard([&] {
        m_name = text_of(name);
        SetModified();
        return S_OK;
    });
}

STDMETHODIMP DataElement::get_CatalogPath(BSTR* path) { return copy_text(m_catalog_path, path); }

STDMETHODIMP DataElement::put_CatalogPath(BSTR path)
{
    return com_guard([&] {
        m_catalog_path = text_of(path);
        SetModified();
        return S_OK;
    });
}

STDMETHODIMP DataElement::get_TypeName(BSTR* name) { return copy_text(m_type_name, name); }

STDMETHODIMP DataElement::get_TypeClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_type_clsid;
    return S_OK;
}

// ---- IMetadata -------------------------------------------------------------------------------

STDMETHODIMP DataElement::get_Metadata(IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    if (!m_metadata)
        RETURN_IF_FAILED(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet,
                                          m_metadata.put_void()));
    *metadata = com_ptr<IPropertySet>(m_metadata).detach();
    return S_OK;
}

STDMETHODIMP DataElement::put_Metadata(IPropertySet* metadata)
{
    m_metadata = com_ptr<IPropertySet>(metadata);
    SetModified();
    return S_OK;
}

STDMETHODIMP DataElement::Synchronize(LONG, LONG) { return S_OK; }

// ---- IGPDescribe -----------------------------------------------------------------------------

STDMETHODIMP DataElement::GetPropertyValue(BSTR name, VARIANT* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    VariantInit(value);
    return com_guard([&]() -> HRESULT {
        const std::wstring folded = fold_case(text_of(name));
        if (folded == L"name")
            return text_variant(m_name, value);
        if (folded == L"catalogpath")
            return text_variant(m_catalog_path, value);
        if (folded == L"datatype")
            return text_variant(m_type_name, value);
        return DescribeProperty(folded, value);
    });
}

HRESULT DataElement::DescribeProperty(const std::wstring&, VARIANT*) { return E_INVALIDARG; }

// ---- IXMLSerialize ---------------------------------------------------------------------------

STDMETHODIMP DataElement::Serialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(add_string(data, L"CatalogPath", m_catalog_path));
        return add_string(data, L"Name", m_name);
    });
}

STDMETHODIMP DataElement::Deserialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        std::wstring path;
        std::wstring name;
        RETURN_IF_FAILED(read_string(data, L"CatalogPath", path));
        RETURN_IF_FAILED(read_string(data, L"Name", name));
        m_catalog_path = std::move(path);
        m_name = std::move(name);
        return S_OK;
    });
}

// ---- IClone ----------------------------------------------------------------------------------

STDMETHODIMP DataElement::Clone(IClone** clone)
{
    RETURN_HR_IF(E_POINTER, clone == nullptr);
    *clone = nullptr;
    com_ptr<IClone> made;
    RETURN_IF_FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, IID_IClone,
                                      made.put_void()));
    RETURN_IF_FAILED(made->Assign(static_cast<IClone*>(this)));
    *clone = made.detach();
    return S_OK;
}

STDMETHODIMP DataElement::Assign(IClone* source)
{
    RETURN_HR_IF(E_POINTER, source == nullptr);
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, !same_class(source, m_clsid));
        com_ptr<IDataElement> element;
        RETURN_HR_IF(E_INVALIDARG, FAILED(source->QueryInterface(element.put())));
        unique_bstr name;
        unique_bstr path;
        RETURN_IF_FAILED(element->get_Name(name.put()));
        RETURN_IF_FAILED(element->get_CatalogPath(path.put()));
        com_ptr<IPropertySet> metadata;
        com_ptr<IMetadata> source_metadata;
        if (SUCCEEDED(source->QueryInterface(source_metadata.put())))
            RETURN_IF_FAILED(clone_metadata(source_metadata.get(), metadata));
        LONG release = 0;
        com_ptr<IGeodatabaseVersionSupportImpl> version;
        if (SUCCEEDED(source->QueryInterface(uuidof<IGeodatabaseVersionSupportImpl>(), version.put_void())))
            version->get_GeodatabaseRelease(&release);
        m_name = text_of(name.get());
        m_catalog_path = text_of(path.get());
        m_metadata = std::move(metadata);
        m_release = release;
        return S_OK;
    });
}

STDMETHODIMP DataElement::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    if (other == nullptr || !same_class(other, m_clsid))
        return S_OK;
    com_ptr<IDataElement> element;
    if (FAILED(other->QueryInterface(element.put())))
        return S_OK;
    unique_bstr name;
    unique_bstr path;
    if (FAILED(element->get_Name(name.put())) || FAILED(element->get_CatalogPath(path.put())))
        return S_OK;
    return com_guard([&] {
        if (String(m_name).CompareNoCase(String(text_of(name.get()))) == 0 &&
            String(m_catalog_path).CompareNoCase(String(text_of(path.get()))) == 0)
            *equal = VARIANT_TRUE;
        return S_OK;
    });
}

STDMETHODIMP DataElement::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr || other == nullptr);
    *identical = same_object(Identity(), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- IPersistStream --------------------------------------------------------------------------

STDMETHODIMP DataElement::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_clsid;
    return S_OK;
}

STDMETHODIMP DataElement::IsDirty() { return IsModified() ? S_OK : S_FALSE; }

STDMETHODIMP DataElement::Load(IStream* stream)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        SHORT version = 0;
        ULONG tag = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version != data_element_stream_version);
        RETURN_IF_FAILED(AfStreamRead(stream, &tag));
        RETURN_HR_IF(E_FAIL, tag != data_element_stream_tag);
        unique_bstr name;
        unique_bstr path;
        LONG release = 0;
        com_ptr<IPropertySet> metadata;
        RETURN_IF_FAILED(ReadString(stream, name.put()));
        RETURN_IF_FAILED(ReadString(stream, path.put()));
        RETURN_IF_FAILED(AfStreamRead(stream, &release));
        RETURN_IF_FAILED(LoadObject(metadata.put_void(), IID_IPropertySet, stream, nullptr));
        m_name = text_of(name.get());
        m_catalog_path = text_of(path.get());
        m_release = release;
        m_metadata = std::move(metadata);
        SetModified(false);
        return S_OK;
    });
}

STDMETHODIMP DataElement::Save(IStream* stream, BOOL clear_dirty)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(AfStreamWrite(stream, data_element_stream_version));
        RETURN_IF_FAILED(AfStreamWrite(stream, data_element_stream_tag));
        RETURN_IF_FAILED(WriteString(stream, String(m_name)));
        RETURN_IF_FAILED(WriteString(stream, String(m_catalog_path)));
        RETURN_IF_FAILED(AfStreamWrite(stream, m_release));
        RETURN_IF_FAILED(SaveObject(m_metadata.get(), stream, clear_dirty));
        if (clear_dirty)
            SetModified(false);
        return S_OK;
    });
}

STDMETHODIMP DataElement::GetSizeMax(ULARGE_INTEGER* size)
{
    RETURN_HR_IF(E_POINTER, size == nullptr);
    return E_NOTIMPL;
}

// ---- IGeodatabaseVersionSupportImpl ----------------------------------------------------------

STDMETHODIMP DataElement::put_GeodatabaseRelease(LONG release)
{
    m_release = release;
    return S_OK;
}

STDMETHODIMP DataElement::get_GeodatabaseRelease(LONG* release)
{
    RETURN_HR_IF(E_POINTER, release == nullptr);
    *release = m_release;
    return S_OK;
}

// ---- DEDataset -------------------------------------------------------------------------------

DEDataset::DEDataset(std::wstring type_name, const CLSID& clsid, const CLSID& type_clsid, LONG dataset_type)
    : DataElement(std::move(type_name), clsid, type_clsid), m_dataset_type(dataset_type)
{
}

void* DEDataset::QueryBaseInterface(REFIID iid) noexcept
{
    if (iid == uuidof<IDEDataset>())
        return static_cast<IDEDataset*>(this);
    return DataElement::QueryBaseInterface(iid);
}

STDMETHODIMP DEDataset::get_DatasetType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = m_dataset_type;
    return S_OK;
}

HRESULT DEDataset::DescribeProperty(const std::wstring& folded_name, VARIANT* value)
{
    if (folded_name != L"datasettype")
        return DataElement::DescribeProperty(folded_name, value);
    value->vt = VT_I4;
    value->lVal = m_dataset_type;
    return S_OK;
}
