// The toolsets of the toolbox base: the map derived from the visible tools' categories,
// and adding, deleting and renaming toolsets with their events.
#include <unordered_set>

#include "core/GPTool_internal.h"
#include "core/GPToolset.h"
#include "core/WerkbinBase.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "runtime_support/string_compare.h"

namespace {

using gptool_detail::text_of;

// Delete and rename before the map was ever built.
constexpr HRESULT toolset_map_absent = static_cast<HRESULT>(0x8000000AL);

std::wstring category_of(IGPToolName* name)
{
    unique_bstr text;
    if (name == nullptr || FAILED(name->get_Category(text.put())))
        return {};
    return text_of(text.get());
}

HRESULT name_of(IGPToolset* toolset, std::wstring& path)
{
    unique_bstr text;
    RETURN_IF_FAILED(toolset->get_Name(text.put()));
    path = text_of(text.get());
    return S_OK;
}

bool same_object(IUnknown* a, IUnknown* b)
{
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    if (a == nullptr || b == nullptr || FAILED(a->QueryInterface(first.put())) || FAILED(b->QueryInterface(second.put())))
        return false;
    return first.get() == second.get();
}

}  // namespace

com_ptr<IDAGChild> WerkbinBase::CreateToolset(const std::wstring& path, IUnknown* toolbox)
{
    com_ptr<IDAGChild> made;
    made.attach(static_cast<IDAGChild*>(GPToolset::Create(path, toolbox)));
    return made;
}

void WerkbinBase::CollectToolsetPaths(std::wstring_view category, name_set& paths)
{
    std::wstring path(category);
    while (!path.empty()) {
        // A path already entered came with its ancestors: nothing above it is new.
        if (!paths.insert(path).second)
            break;
        const std::size_t cut = path.rfind(L'\\');
        if (cut == std::wstring::npos)
            break;
        path.resize(cut);
    }
}

bool WerkbinBase::IsAtOrBelow(std::wstring_view category, std::wstring_view path) noexcept
{
    return StartsWithNoCase(category, path) && (category.size() == path.size() || category[path.size()] == L'\\');
}

void WerkbinBase::RebuildToolsets()
{
    name_set collected;
    // Many tools share a category: one met before in the very same spelling adds nothing.
    std::unordered_set<std::wstring> seen;
    for (const auto& [key, item] : m_tools) {
        if (!GeoprocessingUtil::IsVisibleTool(item.name.get()))
            continue;
        std::wstring category = category_of(item.name.get());
        if (seen.insert(category).second)
            CollectToolsetPaths(category, collected);
    }
    if (!m_toolsets || m_toolsets->empty()) {
        auto fresh = std::make_unique<toolset_map>();
        for (auto& path : collected)
            fresh->try_emplace(path);
        m_toolsets = std::move(fresh);
        return;
    }
    for (const auto& path : collected)
        m_toolsets->try_emplace(path);
    for (auto entry = m_toolsets->begin(); entry != m_toolsets->end();) {
        if (collected.contains(entry->first)) {
            ++entry;
            continue;
        }
        if (entry->second)
            entry->second->Detach();
        entry = m_toolsets->erase(entry);
    }
}

bool WerkbinBase::CanEditTools()
{
    VARIANT_BOOL can_edit = VARIANT_FALSE;
    return SUCCEEDED(static_cast<IWerkbinImpl*>(this)->CanEditTool(nullptr, &can_edit)) && can_edit != VARIANT_FALSE;
}

STDMETHODIMP WerkbinBase::get_Toolsets(IEnumGPToolset** toolsets)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolsets == nullptr);
        *toolsets = nullptr;
        if (!m_toolsets)
            RebuildToolsets();
        return CreateToolsetEnumerator(toolsets);
    });
}

STDMETHODIMP WerkbinBase::AddToolset(BSTR path, IGPToolset** toolset)
{
    if (toolset != nullptr)
        *toolset = nullptr;
    RETURN_HR_IF(E_FAIL, !CanEditTools());
    return AddToolsetCore(path, toolset);
}

STDMETHODIMP WerkbinBase::DeleteToolset(IGPToolset* toolset)
{
    RETURN_HR_IF(E_FAIL, !CanEditTools());
    return DeleteToolsetCore(toolset);
}

STDMETHODIMP WerkbinBase::RenameToolset(IGPToolset* toolset, BSTR new_path)
{
    RETURN_HR_IF(E_FAIL, !CanEditTools());
    return RenameToolsetCore(toolset, new_path);
}

HRESULT WerkbinBase::AddToolsetCore(BSTR path, IGPToolset** toolset)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolset == nullptr);
        *toolset = nullptr;
        const std::wstring wanted = text_of(path);
        RETURN_HR_IF(E_FAIL, wanted.empty());
        RETURN_HR_IF(E_FAIL, !CanEditTools());
        if (!m_toolsets)
            RebuildToolsets();
        auto [entry, added] = m_toolsets->try_emplace(wanted);
        if (!entry->second)
            entry->second = CreateToolset(entry->first, GetControllingUnknown());
        RETURN_IF_FAILED(entry->second->QueryInterface(uuidof<IGPToolset>(), reinterpret_cast<void**>(toolset)));
        if (!added)
            return S_FALSE;
        FireToolsetAdded(*toolset);
        return S_OK;
    });
}

HRESULT WerkbinBase::DeleteToolsetCore(IGPToolset* toolset)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, toolset == nullptr);
        std::wstring path;
        RETURN_IF_FAILED(name_of(toolset, path));
        RETURN_HR_IF(toolset_map_absent, !m_toolsets);
        RETURN_HR_IF(S_FALSE, !m_toolsets->contains(path));

        std::vector<std::wstring> doomed;
        for (const auto& [key, item] : m_tools) {
            if (IsAtOrBelow(category_of(item.name.get()), path))
                doomed.push_back(key);
        }
        // The tools themselves are neither deleted nor told.
        for (const auto& key : doomed) {
            const auto entry = m_tools.find(key);
            if (entry != m_tools.end())
                RemoveCacheItem(entry);
        }
        RebuildToolsets();
        FireToolsetDeleted(toolset);
        return S_OK;
    });
}

HRESULT WerkbinBase::ReRootToolCategories(const std::wstring& old_path, const std::wstring& new_path,
                                          std::vector<moved_tool>& moved)
{
    std::vector<std::wstring> keys;
    for (const auto& [key, item] : m_tools) {
        if (IsAtOrBelow(category_of(item.name.get()), old_path))
            keys.push_back(key);
    }
    for (const auto& key : keys) {
        const auto entry = m_tools.find(key);
        com_ptr<IGPTool> tool;
        if (entry == m_tools.end() || FAILED(GetToolInstance(entry, tool.put())) || !tool)
            continue;
        unique_bstr category;
        if (FAILED(tool->get_Category(category.put())))
            continue;
        const std::wstring old_category = text_of(category.get());
        const std::wstring rest = old_category.size() > old_path.size() ? old_category.substr(old_path.size()) : std::wstring();
        const std::wstring fresh = new_path + rest;
        unique_bstr text(SysAllocStringLen(fresh.data(), static_cast<UINT>(fresh.size())));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
        if (FAILED(tool->put_Category(text.get())))
            continue;
        moved.push_back({std::move(tool), old_category});
    }
    return S_OK;
}

HRESULT WerkbinBase::RenameToolsetCore(IGPToolset* toolset, BSTR new_path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, toolset == nullptr);
        std::wstring old_path;
        RETURN_IF_FAILED(name_of(toolset, old_path));
        RETURN_HR_IF(toolset_map_absent, !m_toolsets);
        const auto entry = m_toolsets->find(old_path);
        RETURN_HR_IF(S_FALSE, entry == m_toolsets->end());
        RETURN_HR_IF(E_FAIL, entry->second && !same_object(entry->second.get(), toolset));
        const std::wstring target = text_of(new_path);
        // An empty path would put the tools below at "\B"; a path another toolset has would
        // merge the two and detach the other's object from its clients.
        if (target.empty())
            return lib_utbx::set_error_info(L"toolset path is empty", E_INVALIDARG);
        if (!EqualsNoCase(target, old_path) && m_toolsets->contains(target))
            return lib_utbx::set_error_info(L"toolset exists: " + target, E_INVALIDARG);

        // The map's own reference travels with the object to its new entry.
        com_ptr<IDAGChild> kept = std::move(entry->second);
        m_toolsets->erase(entry);

        std::vector<moved_tool> moved;
        HRESULT result = ReRootToolCategories(old_path, target, moved);
        if (SUCCEEDED(result))
            result = S_OK;
        bool store_failed = false;
        for (const moved_tool& item : moved) {
            IGPTool* tool = item.tool.get();
            RefreshCacheItem(tool);
            const HRESULT stored = static_cast<IWerkbinImpl*>(this)->StoreTool(tool);
            if (SUCCEEDED(stored)) {
                result = stored;
                continue;
            }
            // Its stored bytes still say the old category: the tool goes back there, so that
            // the listing and the tool agree and the old toolset keeps it.
            store_failed = true;
            unique_bstr back(SysAllocStringLen(item.old_category.data(), static_cast<UINT>(item.old_category.size())));
            if (back && SUCCEEDED(tool->put_Category(back.get())))
                RefreshCacheItem(tool);
        }
        // One failed store is enough: an earlier failure is not hidden by a later success.
        if (store_failed)
            result = S_FALSE;
        moved.clear();
        RenameMetadataToolset(old_path, target);
        RebuildToolsets();

        unique_bstr name(SysAllocStringLen(target.data(), static_cast<UINT>(target.size())));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
        toolset->put_Name(name.get());
        if (kept) {
            // A toolset that received no tool is entered too: its client keeps a toolset
            // that still answers its toolbox; the next rebuild of the map drops it.
            auto& slot = (*m_toolsets)[target];
            if (slot && slot.get() != kept.get())
                slot->Detach();
            slot = std::move(kept);
        }
        FireToolsetRenamed(toolset);
        return result;
    });
}
