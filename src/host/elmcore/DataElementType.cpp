// The data element type bases.
#include "host/elmcore/DataElementType.h"

#include "host/elmcore/elmcore_internal.h"
#include "host/qorebase/String.h"
#include "platform/windows.h"

using namespace elmcore;

GPDataType::GPDataType(std::wstring name, std::wstring display_name, std::wstring help_file, const CLSID& value_clsid,
                       const IID& value_iid)
    : m_name(std::move(name)),
      m_display_name(std::move(display_name)),
      m_help_file(std::move(help_file)),
      m_value_clsid(value_clsid),
      m_value_iid(value_iid)
{
}

STDMETHODIMP GPDataType::get_Name(BSTR* name) { return copy_text(m_name, name); }

STDMETHODIMP GPDataType::get_DisplayName(BSTR* name) { return copy_text(m_display_name, name); }

STDMETHODIMP GPDataType::get_ControlCLSID(IUID** control)
{
    RETURN_HR_IF(E_POINTER, control == nullptr);
    *control = nullptr;
    return S_OK;
}

STDMETHODIMP GPDataType::get_FullName(IName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP GPDataType::ValidateValue(IGPValue* value, IGPMessage** message)
{
    RETURN_HR_IF(E_POINTER, message == nullptr);
    *message = nullptr;
    com_ptr<IUnknown> fits;
    if (value != nullptr && SUCCEEDED(value->QueryInterface(m_value_iid, fits.put_void())) && fits)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPMessage> made;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMessage, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessage>(),
                                          made.put_void()));
        String text;
        text.Format(L"The value is not a %s.", m_display_name);
        unique_bstr description(SysAllocString(text.GetString()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, description.get());
        RETURN_IF_FAILED(made->put_Type(vorn_gp_message_error));
        RETURN_IF_FAILED(made->put_Description(description.get()));
        *message = made.detach();
        return S_OK;
    });
}

STDMETHODIMP GPDataType::ValidateText(BSTR, IGPMessage** message)
{
    RETURN_HR_IF(E_POINTER, message == nullptr);
    *message = nullptr;
    return S_OK;
}

STDMETHODIMP GPDataType::get_ValueClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_value_clsid;
    return S_OK;
}

STDMETHODIMP GPDataType::CreateValue(BSTR text, IGPValue** value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = nullptr;
    com_ptr<IGPValue> made;
    RETURN_IF_FAILED(CoCreateInstance(m_value_clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, IID_IGPValue,
                                      made.put_void()));
    if (text != nullptr) {
        com_ptr<IGPMessage> problem;
        RETURN_IF_FAILED(made->SetAsText(text, problem.put()));
        RETURN_HR_IF(E_FAIL, problem);
    }
    *value = made.detach();
    return S_OK;
}

DataElementType::DataElementType(std::wstring name, std::wstring display_name, std::wstring help_file,
                                 const CLSID& type_clsid, const CLSID& element_clsid, const IID& type_iid,
                                 const IID& element_iid)
    : GPDataType(std::move(name), std::move(display_name), std::move(help_file), element_clsid, element_iid),
      m_type_clsid(type_clsid),
      m_type_iid(type_iid)
{
}

void* DataElementType::QueryBaseInterface(REFIID iid) noexcept
{
    if (iid == IID_IGPDataType)
        return static_cast<IGPDataType*>(this);
    if (iid == uuidof<IDataElementType>())
        return static_cast<IDataElementType*>(this);
    if (iid == IID_IClone)
        return static_cast<IClone*>(this);
    return nullptr;
}

STDMETHODIMP DataElementType::get_ElementClassID(CLSID* clsid) { return get_ValueClassID(clsid); }

STDMETHODIMP DataElementType::get_ElementInterfaceID(IID* iid)
{
    RETURN_HR_IF(E_POINTER, iid == nullptr);
    *iid = m_value_iid;
    return S_OK;
}

STDMETHODIMP DataElementType::CreateDataElement(IDataElement** element)
{
    RETURN_HR_IF(E_POINTER, element == nullptr);
    *element = nullptr;
    return CoCreateInstance(m_value_clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, IID_IDataElement,
                            reinterpret_cast<void**>(element));
}

STDMETHODIMP DataElementType::Clone(IClone** clone)
{
    RETURN_HR_IF(E_POINTER, clone == nullptr);
    *clone = nullptr;
    return CoCreateInstance(m_type_clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, IID_IClone,
                            reinterpret_cast<void**>(clone));
}

STDMETHODIMP DataElementType::Assign(IClone* source)
{
    RETURN_HR_IF(E_POINTER, source == nullptr);
    VARIANT_BOOL equal = VARIANT_FALSE;
    RETURN_IF_FAILED(IsEqual(source, &equal));
    return equal != VARIANT_FALSE ? S_OK : E_INVALIDARG;
}

STDMETHODIMP DataElementType::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    com_ptr<IDataElementType> type;
    CLSID element{};
    if (other != nullptr && SUCCEEDED(other->QueryInterface(uuidof<IDataElementType>(), type.put_void())) &&
        SUCCEEDED(type->get_ElementClassID(&element)) && element == m_value_clsid)
        *equal = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP DataElementType::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr || other == nullptr);
    *identical = same_object(static_cast<IDataElementType*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

DEDatasetType::DEDatasetType(std::wstring name, std::wstring display_name, std::wstring help_file,
                             const CLSID& type_clsid, const CLSID& category_clsid, const CLSID& element_clsid,
                             const CLSID& catalog_clsid, const IID& type_iid, const IID& element_iid)
    : DataElementType(std::move(name), std::move(display_name), std::move(help_file), type_clsid, element_clsid,
                      type_iid, element_iid),
      m_category_clsid(category_clsid),
      m_catalog_clsid(catalog_clsid)
{
}

void* DEDatasetType::QueryBaseInterface(REFIID iid) noexcept
{
    if (iid == uuidof<IDEDatasetType>())
        return static_cast<IDEDatasetType*>(this);
    return DataElementType::QueryBaseInterface(iid);
}

STDMETHODIMP DEDatasetType::get_CategoryClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_category_clsid;
    return S_OK;
}

STDMETHODIMP DEDatasetType::get_CatalogClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_catalog_clsid;
    return S_OK;
}
