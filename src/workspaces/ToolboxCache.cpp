/*
 * Keeps a table from folded name keys to uncounted toolbox pointers, and enters, finds, re-keys
 * and removes its entries. AddToolbox, FindToolbox and RefreshKeys all get their keys from the
 * virtual KeyOf, so a derived class that changes it changes entry and lookup together.
 * RemoveToolbox goes by pointer instead, so it needs neither the key nor the toolbox's present
 * name.
 */
#include "workspaces/ToolboxCache.h"

#include <cwctype>
#include <utility>
#include <vector>

#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

std::wstring_view file_name_part(std::wstring_view path)
{
    // Both separators count: "work\old/A.tbx" gives "A.tbx". A trailing separator gives an empty
    // part, and so an empty key, which the callers refuse.
    const auto at = path.find_last_of(L"/\\");
    return at == std::wstring_view::npos ? path : path.substr(at + 1);
}

// The platform's rule: an extension starts at the last '.' that is not the first
// character; "." and ".." have none; a ':' ends the name for this test.
bool has_extension(std::wstring_view name)
{
    name = name.substr(0, name.find(L':'));
    if (name == L"." || name == L"..")
        return false;
    const auto dot = name.find_last_of(L'.');
    // ".tbx" has no extension, "a.tbx" has one, and "a:b.tbx" is cut to "a" above and has none.
    return dot != std::wstring_view::npos && dot != 0;
}

}  // namespace

std::wstring ToolboxCache::CacheKey(std::wstring_view path) { return WholeNameKey(file_name_part(path)); }

std::wstring ToolboxCache::WholeNameKey(std::wstring_view name)
{
    std::wstring key(name);
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return key;
}

std::wstring ToolboxCache::KeyOf(std::wstring_view path) const
{
    return m_form == key_form::whole_name ? WholeNameKey(path) : CacheKey(path);
}

void ToolboxCache::RefreshKeys()
{
    try {
        // Renamed entries are set aside and entered after the walk, because emplacing during it
        // could rehash the table and invalidate `entry`. It also lets two toolboxes swap names:
        // both old keys are gone before either new one is entered.
        std::vector<std::pair<std::wstring, IWerkbin*>> moved;
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            unique_bstr own;
            // A toolbox that cannot tell its path keeps the key it has.
            if (FAILED(entry->second->get_PathName(own.put())) || !own) {
                ++entry;
                continue;
            }
            std::wstring key = KeyOf(std::wstring_view(own.get(), SysStringLen(own.get())));
            if (key.empty() || key == entry->first) {
                ++entry;
                continue;
            }
            moved.emplace_back(std::move(key), entry->second);
            entry = m_entries.erase(entry);
        }
        for (auto& [key, toolbox] : moved)
            m_entries.emplace(std::move(key), toolbox);
    } catch (...) {
        // An entry the table could not take again is left out: its toolbox is no longer
        // found, never found under a key that is not its own.
    }
}

STDMETHODIMP ToolboxCache::RemoveToolbox(IWerkbin* toolbox)
{
    if (toolbox == nullptr)
        return S_FALSE;
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        // Only the pointer value is compared and nothing is called on the toolbox, which may be in
        // the middle of its destruction.
        if (entry->second == toolbox) {
            m_entries.erase(entry);
            return S_OK;
        }
    }
    return S_FALSE;
}

bool ToolboxCache::AddToolbox(IWerkbin* toolbox, const wchar_t* path)
{
    try {
        if (toolbox == nullptr)
            return false;
        std::wstring text;
        if (path != nullptr) {
            text = path;
        } else {
            unique_bstr own;
            if (SUCCEEDED(toolbox->get_PathName(own.put())) && own)
                text.assign(own.get(), SysStringLen(own.get()));
        }
        std::wstring key = KeyOf(text);
        if (key.empty())
            return false;
        return m_entries.emplace(std::move(key), toolbox).second;
    } catch (...) {
        return false;
    }
}

IWerkbin* ToolboxCache::FindToolbox(const wchar_t* path) const
{
    try {
        if (m_entries.empty() || path == nullptr || *path == L'\0')
            return nullptr;
        const std::wstring key = KeyOf(path);
        if (key.empty())
            return nullptr;
        if (const auto found = m_entries.find(key); found != m_entries.end())
            return found->second;
        // An exact match has been tried by now. "Tools" goes on to "tools.tbx", "tools.pyt" and
        // "tools.ltbx"; "Tools.v2" counts as having an extension and is a miss.
        if (m_form == key_form::whole_name || has_extension(file_name_part(path)))
            return nullptr;
        // The suffixes are in lower case because the stored keys are folded.
        for (const wchar_t* suffix : {L".tbx", L".pyt", L".ltbx"})
            if (const auto found = m_entries.find(key + suffix); found != m_entries.end())
                return found->second;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}
