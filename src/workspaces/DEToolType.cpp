/*
 * Implements both type objects with one class driven by a constant identity record. The
 * constructor hands the record's identifiers to the dataset type base, and the later answers for
 * class identifier and filter come from the same record. The two derived classes add only their
 * marker interface: they test for it first and leave other requests to the shared query.
 */
#include "workspaces/DEToolType.h"

#include "com/class_ids.h"
#include "core/library_text.h"
#include "host/framework/framework_classes.h"
#include "platform/guid.h"
#include "platform/result_macros.h"
#include "workspaces/data_element_support.h"

namespace workspaces_detail {

// Names its filter as text and has no filter class, so get_Filters has to parse the text.
const element_type_identity tool_type_identity{
    L"DETool",        5002, L"Tool", &CLSID_DEToolType, &CLSID_DETool, &uuidof<IDEToolType>(), &uuidof<IDETool>(),
    L"DEToolType",    L"{ab8b13b2-0cc4-43a6-8f15-d669a1b4007b}", nullptr};

// The opposite case: no filter text, so get_Filters uses the class identifier as it stands.
const element_type_identity toolbox_type_identity{
    L"DEToolbox",     5022, L"Toolbox", &CLSID_DEToolboxType, &CLSID_DEToolbox, &uuidof<IDEToolboxType>(),
    &uuidof<IDEToolbox2>(), L"DEToolboxType", nullptr, &CLSID_GxFilterToolboxes};

// The record is kept by reference and must outlive the object, which the two namespace-level
// constants do.
ElementType::ElementType(IUnknown* outer, const element_type_identity& identity)
    : Unknown(outer),
      DEDatasetType(identity.name, LibraryText(identity.display_name_id, identity.display_name), data_element_type_help_file,
                    *identity.type_clsid, CLSID_DataElementTypeCategory, *identity.element_clsid, CLSID_DataElementCatalogClass,
                    *identity.type_iid, *identity.element_iid),
      m_identity(identity)
{
}

HRESULT ElementType::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    if (iid == uuidof<IDEDatasetType>() || iid == uuidof<IDataElementType>())
        return answer(QueryBaseInterface(iid), object);
    if (iid == uuidof<IGxFilterInfo>())
        return answer(static_cast<IGxFilterInfo*>(this), object);
    // These two come from the base, after the filter interface has been tested.
    if (iid == IID_IGPDataType || iid == IID_IClone)
        return answer(QueryBaseInterface(iid), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ElementType::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = *m_identity.type_clsid;
    return S_OK;
}

STDMETHODIMP ElementType::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    return is_same_object(GetControllingUnknown(), other, identical);
}

STDMETHODIMP ElementType::get_Filters(IArray** filters)
{
    RETURN_HR_IF(E_POINTER, filters == nullptr);
    *filters = nullptr;
    // GUID_NULL is only the starting value when the record has no filter class; a filter text,
    // where present, replaces whatever was chosen here.
    CLSID filter = m_identity.filter_clsid ? *m_identity.filter_clsid : GUID_NULL;
    if (m_identity.filter_text != nullptr) {
        unique_bstr text = bstr(m_identity.filter_text);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
        // A text that does not parse fails the call, with the caller's array already set to null.
        RETURN_IF_FAILED(CLSIDFromString(text.get(), &filter));
    }
    return make_filter_array(filter, filters);
}

STDMETHODIMP ElementType::get_BrowseFilters(IArray** filters) { return get_Filters(filters); }

}  // namespace workspaces_detail

HRESULT DEToolType::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    if (iid == uuidof<IDEToolType>())
        return workspaces_detail::answer(static_cast<IDEToolType*>(this), object);
    return ElementType::NonDelegatingQueryInterface(iid, object);
}

// Same order as in DEToolType: the marker first, then the shared list.
HRESULT DEToolboxType::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    if (iid == uuidof<IDEToolboxType>())
        return workspaces_detail::answer(static_cast<IDEToolboxType*>(this), object);
    return ElementType::NonDelegatingQueryInterface(iid, object);
}
