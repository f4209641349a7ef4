// Storecore's core helpers: catalog paths, and the user metadata a geodatabase keeps for
// its items by name and dataset type. Each reaches the geodatabase only through its
// data-access interfaces (E_NOINTERFACE when it has no metadata store).
#pragma once

#include "host/data_access/data_access_interfaces.h"

class GdbCoreUtil {
public:
    // `name` appended to `root` with one '\' between them.
    static HRESULT MakePath(BSTR root, BSTR name, BSTR* path) noexcept;
    // S_FALSE with null when nothing is stored under the name.
    static HRESULT ReadUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type, IPropertySet** metadata) noexcept;
    static HRESULT WriteUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type, IPropertySet* metadata) noexcept;
    // S_FALSE when nothing was stored.
    static HRESULT DeleteUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type) noexcept;
    static HRESULT RenameUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type, BSTR new_name) noexcept;
};
