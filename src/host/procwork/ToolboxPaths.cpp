// Procwork's stored path forms: site-package toolboxes and the paths parameter values
// refer to.
#include <functional>

#include "host/procwork/GeoprocessingUtil.h"
#include "host/procwork/procwork_internal.h"
#include "host/strata/PathConversion.h"
#include "platform/windows.h"

using namespace procwork;

namespace {

constexpr wchar_t stored_prefix[] = L"site-packages";
// Values nest (a multivalue of value tables); stored data gets no deeper than this.
constexpr int max_value_depth = 16;

std::wstring forward_slashes(std::wstring path)
{
    for (auto& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

bool is_packages_folder_name(const std::wstring& name) { return name == L"site-packages" || name == L"dist-packages"; }

// The part of `path` below `folder`, or empty when `path` is not inside it.
std::wstring below(const std::wstring& path, std::wstring folder)
{
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != L'/')
        return {};
    return path.substr(folder.size() + 1);
}

// Each component of a stored rest: no empty one, no "." or "..".
bool is_clean_rest(const std::wstring& rest)
{
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = rest.find(L'/', start);
        const std::wstring part = rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'\0') != std::wstring::npos)
            return false;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return true;
}

using path_change = std::function<bool(const std::wstring& path, std::wstring& result)>;

HRESULT convert_value(IGPValue* value, const path_change& change, int depth)
{
    if (value == nullptr || depth > max_value_depth)
        return S_OK;
    com_ptr<IGPMultiValue> multi;
    if (SUCCEEDED(value->QueryInterface(multi.put()))) {
        LONG count = 0;
        RETURN_IF_FAILED(multi->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> member;
            if (SUCCEEDED(multi->get_Value(i, member.put())))
                RETURN_IF_FAILED(convert_value(member.get(), change, depth + 1));
        }
        return S_OK;
    }
    com_ptr<IGPValueTable> table;
    if (SUCCEEDED(value->QueryInterface(table.put()))) {
        LONG rows = 0;
        LONG columns = 0;
        RETURN_IF_FAILED(table->get_RowCount(&rows));
        RETURN_IF_FAILED(table->get_ColumnCount(&columns));
        for (LONG row = 0; row < rows; ++row) {
            for (LONG column = 0; column < columns; ++column) {
                com_ptr<IGPValue> cell;
                if (SUCCEEDED(table->GetValue(row, column, cell.put())))
                    RETURN_IF_FAILED(convert_value(cell.get(), change, depth + 1));
            }
        }
        return S_OK;
    }
    com_ptr<IDataElement> element;
    if (FAILED(value->QueryInterface(element.put())))
        return S_OK;
    unique_bstr path;
    RETURN_IF_FAILED(element->get_CatalogPath(path.put()));
    std::wstring result;
    if (!change(bstr_text(path.get()), result) || result.empty() || result == bstr_text(path.get()))
        return S_OK;
    unique_bstr text(SysAllocString(result.c_str()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
    return element->put_CatalogPath(text.get());
}

HRESULT convert_element(IUnknown* element, const path_change& change)
{
    if (element == nullptr)
        return S_OK;
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPValue> value;
        com_ptr<IGPParameter> parameter;
        if (SUCCEEDED(element->QueryInterface(parameter.put())))
            RETURN_IF_FAILED(parameter->get_Value(value.put()));
        else if (FAILED(element->QueryInterface(value.put())))
            return S_OK;
        return convert_value(value.get(), change, 0);
    });
}

}  // namespace

std::vector<std::wstring> GeoprocessingUtil::GetSitePackagesFolders()
{
    return folders_or(L"VORN_SITE_PACKAGES", L"Python/site-packages");
}

bool GeoprocessingUtil::MakeRelativeSitePackageToolboxPath(const std::wstring& path, std::wstring& stored)
{
    stored.clear();
    try {
        const std::wstring full = forward_slashes(path);
        if (full.empty() || full.front() != L'/')
            return false;
        std::wstring rest;
        for (const auto& folder : GetSitePackagesFolders()) {
            rest = below(full, forward_slashes(folder));
            if (!rest.empty())
                break;
        }
        if (rest.empty()) {
            // Any packages folder of any Python: the component nearest the end wins.
            std::size_t end = full.size();
            while (rest.empty() && end > 0) {
                const std::size_t slash = full.rfind(L'/', end - 1);
                if (slash == std::wstring::npos)
                    break;
                const std::wstring name = full.substr(slash + 1, end - slash - 1);
                if (is_packages_folder_name(name) && end < full.size())
                    rest = full.substr(end + 1);
                end = slash;
            }
        }
        if (rest.empty() || !is_clean_rest(rest))
            return false;
        for (auto& c : rest)
            if (c == L'/')
                c = L'\\';
        stored = std::wstring(stored_prefix) + L"\\" + rest;
        return true;
    } catch (...) {
        stored.clear();
        return false;
    }
}

bool GeoprocessingUtil::MakeFullnameSitePackageToolboxPath(const std::wstring& stored, std::wstring& path)
{
    path.clear();
    try {
        const std::wstring form = forward_slashes(stored);
        const std::wstring prefix = std::wstring(stored_prefix) + L"/";
        if (form.compare(0, prefix.size(), prefix) != 0)
            return false;
        const std::wstring rest = form.substr(prefix.size());
        if (!is_clean_rest(rest))
            return false;
        for (const auto& folder : GetSitePackagesFolders()) {
            const std::wstring candidate = join(folder, rest);
            if (exists(candidate)) {
                path = candidate;
                return true;
            }
        }
        return false;
    } catch (...) {
        path.clear();
        return false;
    }
}

HRESULT GeoprocessingUtil::ConvertToRelativePath(IUnknown* element, const std::wstring& base)
{
    return convert_element(element, [&](const std::wstring& path, std::wstring& result) {
        return Strata::ConvertToRelativePath(base, path, result);
    });
}

HRESULT GeoprocessingUtil::ConvertToFullPath(IUnknown* element, const std::wstring& base)
{
    return convert_element(element, [&](const std::wstring& path, std::wstring& result) {
        return Strata::ConvertToFullPath(base, path, result);
    });
}
