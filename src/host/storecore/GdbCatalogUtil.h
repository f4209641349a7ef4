// Storecore's catalog helpers: which toolbox storage schema a geodatabase uses, the
// catalog's root folder, adding a data element as a catalog item, and splitting a catalog
// path. Each reaches the geodatabase only through its data-access interfaces.
#pragma once

#include "host/data_access/data_access_interfaces.h"

class GdbCatalogUtil {
public:
    // True for a geodatabase in the catalog schema; false for the legacy schema and for an
    // object that does not say.
    static bool IsCatalogSchema(IUnknown* workspace) noexcept;
    // The catalog's root folder path; E_NOINTERFACE without a catalog.
    static HRESULT GetRootFolderPath(IWorkspace* workspace, BSTR* path) noexcept;
    // The element as a new item named `name` under `folder` (-1: the root); `id` null gives a
    // new identifier. *item is the new item (counted), null after a failure.
    static HRESULT AddDataElementToCatalog(IWorkspace* workspace, IDataElement* element, BSTR name, LONG folder,
                                           const GUID* id, ICatalogItem** item) noexcept;
    // A tool item's path "\toolbox\tool" as its toolbox part and its last element; a path of
    // one element gives that element and an empty second part. Both '\' and '/' separate.
    static HRESULT ParseCatalogPath(BSTR path, BSTR* first, BSTR* second) noexcept;
};
