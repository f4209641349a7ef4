// The type objects of the tool and toolbox data elements: Elmcore's dataset types with the
// constants of their element, and the catalog filter that browses for it.
//
// Constant objects; nothing here takes a lock.
#pragma once

#include "com/Unknown.h"
#include "host/elmcore/DataElementType.h"

// The class identifiers every dataset type gives its base as category and catalog class.
inline constexpr CLSID CLSID_DataElementTypeCategory = guid_from_literal("E41CFD44-5741-4F2B-8ACE-1A49E146D329");
inline constexpr CLSID CLSID_DataElementCatalogClass = guid_from_literal("330553E6-A5FD-11D5-A682-0008C711C8C1");

namespace workspaces_detail {

// The parts in which the two type objects differ.
struct element_type_identity {
    const wchar_t* name;
    UINT display_name_id;
    const wchar_t* display_name;
    const CLSID* type_clsid;
    const CLSID* element_clsid;
    const IID* type_iid;
    const IID* element_iid;
    const wchar_t* class_name;
    // The catalog filter's class: a class identifier text when the filter is named as text,
    // else `filter_clsid`.
    const wchar_t* filter_text;
    const CLSID* filter_clsid;
};

extern const element_type_identity tool_type_identity;
extern const element_type_identity toolbox_type_identity;

// One type object, by its identity.
class ElementType : public vorn::Unknown, public DEDatasetType, public IGxFilterInfo {
public:
    ElementType(IUnknown* outer, const element_type_identity& identity);

    VORN_FORWARD_IUNKNOWN()

    // The marker interface, IDEDatasetType, IDataElementType, IGxFilterInfo, IGPDataType,
    // IClone, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return m_identity.class_name; }
    HRESULT GetClassID(CLSID* clsid) override;

    // IClone: VARIANT_TRUE only for this very object.
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // IGxFilterInfo: the host's array holding one new catalog filter of the element's kind;
    // S_OK with a null array when the filter cannot be made. Both give the same.
    STDMETHOD(get_Filters)(IArray** filters) override;
    STDMETHOD(get_BrowseFilters)(IArray** filters) override;

private:
    const element_type_identity& m_identity;
};

}  // namespace workspaces_detail

class DEToolType final : public workspaces_detail::ElementType, public IDEToolType {
public:
    explicit DEToolType(IUnknown* outer = nullptr) : ElementType(outer, workspaces_detail::tool_type_identity) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
};

class DEToolboxType final : public workspaces_detail::ElementType, public IDEToolboxType {
public:
    explicit DEToolboxType(IUnknown* outer = nullptr) : ElementType(outer, workspaces_detail::toolbox_type_identity) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
};
