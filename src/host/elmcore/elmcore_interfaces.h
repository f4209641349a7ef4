// Elmcore's interfaces of data elements, their type objects and name objects, besides the
// framework's IDataElement, IDEDataset, IGPValue, IGPDataType and IName.
//
// Getters hand out counted references and BSTRs that the caller frees; a failure is a
// negative HRESULT with the out-parameter null.
#pragma once

#include "host/framework/framework.h"

// What a data element says of its own kind.
COM_INTERFACE(IDataElementImpl, "0462D40D-F5EF-4DC2-AF35-19D6B662B1D2") : public IUnknown
{
    // The element's type text ("DETool").
    STDMETHOD(get_TypeName)(BSTR* name) = 0;
    // The class of the type object that describes the element.
    STDMETHOD(get_TypeClassID)(CLSID* clsid) = 0;
};

// The properties a describe call reads of a value, by name without regard to ASCII case.
COM_INTERFACE(IGPDescribe, "9C0CD14D-11FF-476F-A0C4-53C327A974B1") : public IUnknown
{
    // E_INVALIDARG, with VT_EMPTY, for a name the value does not describe.
    STDMETHOD(GetPropertyValue)(BSTR name, VARIANT* value) = 0;
};

// The geodatabase release a value was last written for.
COM_INTERFACE(IGeodatabaseVersionSupportImpl, "C3F941FB-C363-43A8-B9D8-A8AB4AAFF4B7") : public IUnknown
{
    STDMETHOD(put_GeodatabaseRelease)(LONG release) = 0;
    STDMETHOD(get_GeodatabaseRelease)(LONG* release) = 0;
};

// A type object of data elements: which element class and interface it describes.
COM_INTERFACE(IDataElementType, "BEF8181D-26D9-4E5D-9839-CDA17FA697F8") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_ElementClassID)(CLSID* clsid) = 0;
    STDMETHOD(get_ElementInterfaceID)(IID* iid) = 0;
    // A new, empty element of the described class.
    STDMETHOD(CreateDataElement)(IDataElement** element) = 0;
};

// A type object of dataset elements.
COM_INTERFACE(IDEDatasetType, "5656FA87-16B2-4C69-9169-425121ECF4D8") : public IUnknown
{
    // The category class and the catalog object class the type was made with.
    STDMETHOD(get_CategoryClassID)(CLSID* clsid) = 0;
    STDMETHOD(get_CatalogClassID)(CLSID* clsid) = 0;
};

// The catalog filters a type object offers for browsing.
COM_INTERFACE(IGxFilterInfo, "B0EC6142-1ACC-4768-8E03-383FFBD5AF9D") : public IUnknown
{
    STDMETHOD(get_Filters)(IArray** filters) = 0;
    STDMETHOD(get_BrowseFilters)(IArray** filters) = 0;
};

// A geoprocessing name: its texts and the factory it came from.
COM_INTERFACE(IGPName, "30C69F34-2134-49C6-AD82-3B1090E2F59A") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_Description)(BSTR* text) = 0;
    STDMETHOD(put_Description)(BSTR text) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    // The name's help topic; S_FALSE and null when it has none.
    STDMETHOD(get_HelpTopic)(BSTR* topic) = 0;
    // The object that made the name, or null.
    STDMETHOD(get_Factory)(IUnknown** factory) = 0;
    STDMETHOD(putref_Factory)(IUnknown* factory) = 0;
};

inline constexpr IID IID_IDataElementImpl = uuidof<IDataElementImpl>();
inline constexpr IID IID_IGPDescribe = uuidof<IGPDescribe>();
inline constexpr IID IID_IGPName = uuidof<IGPName>();
