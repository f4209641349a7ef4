// Elmcore's data element types: the bases of the type objects that describe a kind of data
// element, make new elements of it and test values against it.
//
// As with the data elements (DataElement.h), the bases implement every operation but
// IUnknown; a class answers their interfaces through QueryBaseInterface. The values are
// constants given at construction.
#pragma once

#include <string>

#include "host/elmcore/elmcore_interfaces.h"

// The help file every data type of the catalog points at.
inline constexpr wchar_t data_element_type_help_file[] = L"gp_data_types.htm";

class GPDataType : public IGPDataType {
public:
    // IGPDataType. No control class and no name object (E_NOTIMPL); a value fits when it
    // answers the element interface, any text fits; values are made from the process's
    // class table.
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_ControlCLSID)(IUID** control) override;
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(ValidateValue)(IGPValue* value, IGPMessage** message) override;
    STDMETHOD(ValidateText)(BSTR text, IGPMessage** message) override;
    STDMETHOD(get_ValueClassID)(CLSID* clsid) override;
    STDMETHOD(CreateValue)(BSTR text, IGPValue** value) override;

    const std::wstring& HelpFile() const noexcept { return m_help_file; }

protected:
    GPDataType(std::wstring name, std::wstring display_name, std::wstring help_file, const CLSID& value_clsid,
               const IID& value_iid);
    virtual ~GPDataType() = default;
    GPDataType(const GPDataType&) = delete;
    GPDataType& operator=(const GPDataType&) = delete;

    const std::wstring m_name;
    const std::wstring m_display_name;
    const std::wstring m_help_file;
    const CLSID m_value_clsid;
    const IID m_value_iid;
};

class DataElementType : public GPDataType, public IDataElementType, public IClone {
public:
    // IGPDataType, IDataElementType and IClone, without a reference; null for others.
    virtual void* QueryBaseInterface(REFIID iid) noexcept;

    // IDataElementType; its name is the data type's.
    STDMETHOD(get_Name)(BSTR* name) override { return GPDataType::get_Name(name); }
    STDMETHOD(get_ElementClassID)(CLSID* clsid) override;
    STDMETHOD(get_ElementInterfaceID)(IID* iid) override;
    STDMETHOD(CreateDataElement)(IDataElement** element) override;

    // IClone: a type holds only constants, so a clone is a new object of the type's class,
    // Assign takes a type of the same class (E_INVALIDARG otherwise) and changes nothing,
    // and two types are equal when they describe the same element class.
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    const CLSID& TypeClassID() const noexcept { return m_type_clsid; }
    const IID& TypeInterfaceID() const noexcept { return m_type_iid; }

protected:
    DataElementType(std::wstring name, std::wstring display_name, std::wstring help_file, const CLSID& type_clsid,
                    const CLSID& element_clsid, const IID& type_iid, const IID& element_iid);

private:
    const CLSID m_type_clsid;
    const IID m_type_iid;
};

class DEDatasetType : public DataElementType, public IDEDatasetType {
public:
    // Also IDEDatasetType.
    void* QueryBaseInterface(REFIID iid) noexcept override;

    STDMETHOD(get_CategoryClassID)(CLSID* clsid) override;
    STDMETHOD(get_CatalogClassID)(CLSID* clsid) override;

protected:
    // In the order the type objects give them: name, display name, help file, the type's
    // own class, the category class, the element class, the catalog object class, the
    // type's marker interface and the element's interface.
    DEDatasetType(std::wstring name, std::wstring display_name, std::wstring help_file, const CLSID& type_clsid,
                  const CLSID& category_clsid, const CLSID& element_clsid, const CLSID& catalog_clsid,
                  const IID& type_iid, const IID& element_iid);

private:
    const CLSID m_category_clsid;
    const CLSID m_catalog_clsid;
};
