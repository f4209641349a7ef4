// Procwork's settings and the folder lists they give.
#include "host/procwork/procwork_internal.h"

#include <filesystem>
#include <system_error>

#include "host/qorebase/Folders.h"
#include "platform/windows.h"

namespace procwork {

namespace {

std::vector<std::wstring> split_list(const std::wstring& list)
{
    std::vector<std::wstring> items;
    std::wstring item;
    for (const wchar_t c : list) {
        if (c == L':') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

}  // namespace

std::wstring setting(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size)
        return {};
    value.resize(length);
    return value;
}

std::vector<std::wstring> folders_or(const wchar_t* name, const wchar_t* below)
{
    auto items = split_list(setting(name));
    if (items.empty())
        items.push_back(join(AfGetInstallFolder().str(), below));
    return items;
}

bool exists(const std::wstring& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(text::to_utf8(path)), error);
}

std::wstring join(const std::wstring& folder, const std::wstring& name)
{
    std::wstring out = folder;
    while (out.size() > 1 && (out.back() == L'/' || out.back() == L'\\'))
        out.pop_back();
    if (name.empty())
        return out;
    if (!out.empty() && out.back() != L'/')
        out += L'/';
    return out + name;
}

std::wstring bstr_text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

com_ptr<IGPParameter> parameter_at(IArray* parameters, LONG index)
{
    com_ptr<IUnknown> element;
    if (FAILED(parameters->get_Element(index, element.put())) || !element)
        return nullptr;
    return element.as<IGPParameter>();
}

}  // namespace procwork
