// Catalog path parts.
#include "host/elmcore/GPCatalogPath.h"

namespace {

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// [begin, end) of the last component.
std::pair<std::size_t, std::size_t> last_component(const std::wstring& path)
{
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && !is_separator(path[begin - 1]))
        --begin;
    return {begin, end};
}

// The position of the extension's dot inside [begin, end), or end. A leading dot is part of
// the name.
std::size_t extension_start(const std::wstring& path, std::size_t begin, std::size_t end)
{
    for (std::size_t i = end; i > begin + 1; --i)
        if (path[i - 1] == L'.')
            return i - 1;
    return end;
}

}  // namespace

std::wstring GPCatalogPath::GetName() const
{
    const auto [begin, end] = last_component(m_path);
    return m_path.substr(begin, end - begin);
}

std::wstring GPCatalogPath::GetBaseName() const
{
    const auto [begin, end] = last_component(m_path);
    return m_path.substr(begin, extension_start(m_path, begin, end) - begin);
}

std::wstring GPCatalogPath::GetExtension() const
{
    const auto [begin, end] = last_component(m_path);
    const std::size_t dot = extension_start(m_path, begin, end);
    return m_path.substr(dot, end - dot);
}

std::wstring GPCatalogPath::GetParent() const
{
    std::size_t begin = last_component(m_path).first;
    while (begin > 1 && is_separator(m_path[begin - 1]))
        --begin;
    return m_path.substr(0, begin);
}

void GPCatalogPath::SetExtension(const std::wstring& extension)
{
    const auto [begin, end] = last_component(m_path);
    const std::size_t dot = extension_start(m_path, begin, end);
    m_path = m_path.substr(0, dot) + extension + m_path.substr(end);
}
