/*
 * Joins catalog paths and passes user metadata calls on to the geodatabase's own store. Each
 * metadata method asks the workspace for IUserMetadataStore through store_of, stops with that
 * error if there is none, and otherwise hands its arguments over unchanged and returns the store's
 * result. Nothing is kept between calls.
 */
#include "host/storecore/GdbCoreUtil.h"

#include <string>

#include "platform/result_macros.h"

namespace {

HRESULT store_of(IWorkspace* workspace, com_ptr<IUserMetadataStore>& store)
{
    // Tested here once for the four metadata methods, which pass their workspace on untested.
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    return workspace->QueryInterface(store.put());
}

}  // namespace

HRESULT GdbCoreUtil::MakePath(BSTR root, BSTR name, BSTR* path) noexcept
{
    RETURN_HR_IF(E_POINTER, path == nullptr);
    *path = nullptr;
    // Building the string can throw, and this method is noexcept, so the work runs inside
    // com_guard.
    return com_guard([&]() -> HRESULT {
        std::wstring joined = root ? std::wstring(root, SysStringLen(root)) : std::wstring();
        // A null or empty root also gets the separator: null and "Tools" give "\Tools". A root
        // that already ends in either separator gets no second one: "\A/" and "B" give "\A/B".
        if (joined.empty() || (joined.back() != L'\\' && joined.back() != L'/'))
            joined += L'\\';
        if (name != nullptr)
            joined.append(name, SysStringLen(name));
        *path = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, *path);
        return S_OK;
    });
}

HRESULT GdbCoreUtil::ReadUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type, IPropertySet** metadata) noexcept
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    com_ptr<IUserMetadataStore> store;
    RETURN_IF_FAILED(store_of(workspace, store));
    return store->ReadMetadata(name, dataset_type, metadata);
}

HRESULT GdbCoreUtil::WriteUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type, IPropertySet* metadata) noexcept
{
    com_ptr<IUserMetadataStore> store;
    RETURN_IF_FAILED(store_of(workspace, store));
    return store->WriteMetadata(name, dataset_type, metadata);
}

HRESULT GdbCoreUtil::DeleteUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type) noexcept
{
    com_ptr<IUserMetadataStore> store;
    RETURN_IF_FAILED(store_of(workspace, store));
    return store->DeleteMetadata(name, dataset_type);
}

HRESULT GdbCoreUtil::RenameUserMetadata(IWorkspace* workspace, BSTR name, LONG dataset_type, BSTR new_name) noexcept
{
    com_ptr<IUserMetadataStore> store;
    RETURN_IF_FAILED(store_of(workspace, store));
    return store->RenameMetadata(name, dataset_type, new_name);
}
