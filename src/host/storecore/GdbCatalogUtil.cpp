#include "host/storecore/GdbCatalogUtil.h"

#include <string>

#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

HRESULT copy_out(const std::wstring& text, BSTR* out)
{
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, *out);
    return S_OK;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool GdbCatalogUtil::IsCatalogSchema(IUnknown* workspace) noexcept
{
    if (workspace == nullptr)
        return false;
    com_ptr<IGeodatabaseSchema> schema;
    VARIANT_BOOL catalog = VARIANT_FALSE;
    return SUCCEEDED(workspace->QueryInterface(schema.put())) && SUCCEEDED(schema->get_IsCatalogSchema(&catalog)) &&
           catalog == VARIANT_TRUE;
}

HRESULT GdbCatalogUtil::GetRootFolderPath(IWorkspace* workspace, BSTR* path) noexcept
{
    RETURN_HR_IF(E_POINTER, path == nullptr);
    *path = nullptr;
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    com_ptr<ICatalog> catalog;
    RETURN_IF_FAILED(workspace->QueryInterface(catalog.put()));
    return catalog->get_RootFolderPath(path);
}

HRESULT GdbCatalogUtil::AddDataElementToCatalog(IWorkspace* workspace, IDataElement* element, BSTR name, LONG folder,
                                                const GUID* id, ICatalogItem** item) noexcept
{
    RETURN_HR_IF(E_POINTER, item == nullptr);
    *item = nullptr;
    RETURN_HR_IF(E_POINTER, workspace == nullptr || element == nullptr);
    com_ptr<ICatalog> catalog;
    RETURN_IF_FAILED(workspace->QueryInterface(catalog.put()));
    com_ptr<ICatalogItemService> service;
    RETURN_IF_FAILED(catalog->get_ItemService(service.put()));
    return service->AddDataElement(element, name, folder, id, item);
}

HRESULT GdbCatalogUtil::ParseCatalogPath(BSTR path, BSTR* first, BSTR* second) noexcept
{
    RETURN_HR_IF(E_POINTER, first == nullptr || second == nullptr);
    *first = *second = nullptr;
    return com_guard([&]() -> HRESULT {
        std::wstring text = path ? std::wstring(path, SysStringLen(path)) : std::wstring();
        std::size_t start = 0;
        while (start < text.size() && is_separator(text[start]))
            ++start;
        std::size_t end = text.size();
        while (end > start && is_separator(text[end - 1]))
            --end;
        const std::wstring inner = text.substr(start, end - start);
        std::size_t last = std::wstring::npos;
        for (std::size_t i = inner.size(); i-- > 0;)
            if (is_separator(inner[i])) {
                last = i;
                break;
            }
        unique_bstr a;
        unique_bstr b;
        RETURN_IF_FAILED(copy_out(last == std::wstring::npos ? inner : inner.substr(0, last), a.put()));
        RETURN_IF_FAILED(copy_out(last == std::wstring::npos ? std::wstring() : inner.substr(last + 1), b.put()));
        *first = a.release();
        *second = b.release();
        return S_OK;
    });
}
