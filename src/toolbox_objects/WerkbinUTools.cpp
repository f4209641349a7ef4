// The tools and toolsets of a zip-based toolbox object: listings through enumerators, the
// toolset map, creating, adding, storing, renaming and deleting tools, and the toolsets
// that live only in this object. Every change of the toolbox goes through the
// toolbox-format code; this object then brings its tool map and toolset map into line.
#include <array>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/GPToolName.h"
#include "core/GPToolset.h"
#include "core/enumerator_helper.h"
#include "platform/oleauto.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/tool_content_services.h"
#include "runtime_support/zip_tool_records.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_import.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_objects/GPToolU.h"
#include "toolbox_objects/WerkbinU.h"

namespace {

// The toolbox's enumerators leave the out-pointer as the caller had it at the end of a walk:
// only a step that hands an element out (or a tool that cannot be opened) writes it.
template <class Enum, class Item, class Walk>
using walk_enumerator = enumerator_helper::com_enumerable<Enum, Item, Walk, false>;
using toolset_enumerator = walk_enumerator<IEnumGPToolset, IGPToolset, WerkbinU::toolset_walk>;

// The toolbox-format code's code for a tool name that is taken.
constexpr std::int32_t tool_exists_code = 52;
constexpr HRESULT create_tool_failure = static_cast<HRESULT>(0x8FD80000L);
// The flag that makes a new function tool use the DLL function object.
constexpr LONG function_object_flag = 0x1000;
constexpr LONG function_tool_kind = 1;
constexpr LONG reference_tool_kind = 0;

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

unique_bstr name_bstr(const std::wstring& text)
{
    unique_bstr made(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!made)
        throw std::bad_alloc();
    return made;
}

HRESULT format_failure(const utbx::error_type& result) { return lib_utbx::set_error_info(result.message, E_FAIL); }

// The create's answer for a failure of the toolbox-format code: its code in the low bits.
HRESULT create_failure(std::int32_t code) { return create_tool_failure | static_cast<HRESULT>(code); }

// Equal as the user's locale compares them, a difference of case counting.
bool same_text(std::wstring_view a, std::wstring_view b)
{
    unique_bstr first(SysAllocStringLen(a.data(), static_cast<UINT>(a.size())));
    unique_bstr second(SysAllocStringLen(b.data(), static_cast<UINT>(b.size())));
    if ((!first && !a.empty()) || (!second && !b.empty()))
        throw std::bad_alloc();
    return VarBstrCmp(first.get(), second.get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

template <class Object, HRESULT (STDMETHODCALLTYPE Object::*Get)(BSTR*)>
std::wstring text_from(Object* object)
{
    unique_bstr text;
    if (object == nullptr || FAILED((object->*Get)(text.put())))
        return {};
    return text_of(text.get());
}

std::wstring category_of(IGPToolName* name) { return text_from<IGPToolName, &IGPToolName::get_Category>(name); }
std::wstring display_name_of(IGPToolName* name) { return text_from<IGPToolName, &IGPToolName::get_DisplayName>(name); }

// The record's entry of exactly `name`, or null.
const utbx::toolbox_content_view::tool_entry* record_entry(const utbx::toolbox_content_view& record, std::wstring_view name)
{
    for (const auto& tool : record.tools) {
        if (tool.name == name)
            return &tool;
    }
    return nullptr;
}

// The validator's refusal of a new tool name: its text as error info, E_INVALIDARG. S_OK for
// a valid name.
HRESULT check_tool_name(std::wstring_view name)
{
    const utbx::error_type result = lib_utbx::validate_tool_name(name);
    return result.code == 0 ? S_OK : lib_utbx::set_error_info(result.message, E_INVALIDARG);
}

// A caller's name with every unit that breaks the tool-name rule removed, first to last.
std::wstring cleaned_tool_name(std::wstring name)
{
    for (;;) {
        const utbx::error_type result = lib_utbx::validate_tool_name(name);
        if (result.code == 0 || name.empty())
            return name;
        const auto at = static_cast<std::size_t>(result.code) - 1;
        if (at >= name.size())
            return {};
        name.erase(at, 1);
    }
}

// The handlers of ChangeToolEntry: the record, the tool, the new value.
using entry_change = utbx::error_type (*)(utbx::toolbox_content_view*, const std::wstring&, const std::wstring&);

struct entry_change_key {
    std::wstring_view key;
    entry_change change;
};

const std::array<entry_change_key, 2>& entry_change_keys()
{
    static const std::array<entry_change_key, 2> keys{{
        {L"toolset",
         [](utbx::toolbox_content_view* record, const std::wstring& tool, const std::wstring& value) {
             return lib_utbx::rename_or_delete_tool(record, tool, tool, value.c_str());
         }},
        {L"name",
         [](utbx::toolbox_content_view* record, const std::wstring& tool, const std::wstring& value) {
             return lib_utbx::rename_or_delete_tool(record, tool, value, nullptr);
         }},
    }};
    return keys;
}

}  // namespace

// ---- listings ---------------------------------------------------------------------------------

WerkbinU::tool_walk WerkbinU::ListTools() const
{
    tool_walk walk;
    walk.tools.reserve(m_tools.size());
    for (const auto& [key, entry] : m_tools)
        walk.tools.push_back({&key, entry->name, entry});
    return walk;
}

WerkbinU::name_and_instance* WerkbinU::FindListed(const listed_tool& listed) const
{
    // The map owns every entry: one that has gone or was replaced has expired. A live one is
    // still the map's entry under the listed key, whose node still holds it.
    const std::shared_ptr<name_and_instance> entry = listed.entry.lock();
    return entry != nullptr && entry->name == listed.name ? entry.get() : nullptr;
}

HRESULT WerkbinU::NextToolName(IGPToolName** name, tool_walk& walk, bool first)
{
    if (first)
        walk.next = 0;
    while (walk.next < walk.tools.size()) {
        const listed_tool& listed = walk.tools[walk.next++];
        if (name_and_instance* entry = FindListed(listed))
            return entry->name ? entry->name.copy_to(name) : E_FAIL;
    }
    return E_FAIL;
}

HRESULT WerkbinU::NextTool(IGPTool** tool, tool_walk& walk, bool first)
{
    if (first)
        walk.next = 0;
    while (walk.next < walk.tools.size()) {
        const listed_tool& listed = walk.tools[walk.next++];
        if (name_and_instance* entry = FindListed(listed)) {
            if (OpenToolEntry(*listed.key, *entry, tool))
                return S_OK;
            *tool = nullptr;
            return E_FAIL;
        }
    }
    return E_FAIL;
}

HRESULT WerkbinU::NextToolset(IGPToolset** toolset, toolset_walk& walk, bool first)
{
    if (first)
        walk.next = 0;
    while (walk.next < walk.keys.size()) {
        const auto found = m_toolsets.find(walk.keys[walk.next++]);
        if (found == m_toolsets.end())
            continue;
        if (!found->second)
            found->second.attach(static_cast<IDAGChild*>(GPToolset::Create(found->first, ToolboxUnknown())));
        com_ptr<IGPToolset> node;
        if (found->second && SUCCEEDED(found->second->QueryInterface(uuidof<IGPToolset>(), node.put_void())) && node) {
            *toolset = node.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

template <class Enum, class Item>
HRESULT WerkbinU::CreateToolWalk(Enum** out, HRESULT (WerkbinU::*next)(Item**, tool_walk&, bool))
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    return com_guard([&]() -> HRESULT {
        LoadToolNames();
        // An enumerator that cannot be made leaves the out-pointer null and still answers S_OK.
        walk_enumerator<Enum, Item, tool_walk>::Create(
            ToolboxUnknown(), ListTools(),
            [this, next](Item** item, tool_walk& walk, bool first) { return (this->*next)(item, walk, first); }, out);
        return S_OK;
    });
}

HRESULT WerkbinU::CreateToolEnumerator(IEnumGPTool** tools) { return CreateToolWalk(tools, &WerkbinU::NextTool); }

STDMETHODIMP WerkbinU::get_ToolNames(IEnumGPToolName** names) { return CreateToolWalk(names, &WerkbinU::NextToolName); }

STDMETHODIMP WerkbinU::get_Tools(IEnumGPTool** tools) { return CreateToolEnumerator(tools); }

STDMETHODIMP WerkbinU::GetTools(VARIANT_BOOL, IEnumGPTool** tools) { return CreateToolEnumerator(tools); }

// ---- toolsets ---------------------------------------------------------------------------------

void WerkbinU::BuildToolsets()
{
    if (!m_toolsets.empty() || m_record == nullptr)
        return;
    // Only each tool's own toolset is a key: its parent toolsets are not.
    for (const auto& tool : m_record->tools) {
        if (!tool.toolset.empty() && m_toolsets.find(tool.toolset) == m_toolsets.end())
            m_toolsets.emplace(tool.toolset, nullptr);
    }
}

STDMETHODIMP WerkbinU::get_Toolsets(IEnumGPToolset** toolsets)
{
    RETURN_HR_IF(E_POINTER, toolsets == nullptr);
    *toolsets = nullptr;
    RETURN_HR_IF(E_FAIL, m_record == nullptr);
    return com_guard([&]() -> HRESULT {
        LoadToolNames();
        BuildToolsets();
        toolset_walk walk;
        walk.keys.reserve(m_toolsets.size());
        for (const auto& [key, node] : m_toolsets)
            walk.keys.push_back(key);
        toolset_enumerator::Create(
            ToolboxUnknown(), std::move(walk),
            [this](IGPToolset** toolset, toolset_walk& state, bool first) { return NextToolset(toolset, state, first); },
            toolsets);
        return S_OK;
    });
}

STDMETHODIMP WerkbinU::AddToolset(BSTR path, IGPToolset** toolset)
{
    RETURN_HR_IF(E_POINTER, toolset == nullptr);
    *toolset = nullptr;
    RETURN_HR_IF(E_INVALIDARG, path == nullptr || m_record == nullptr);
    return com_guard([&]() -> HRESULT {
        LoadToolNames();
        BuildToolsets();
        const std::wstring given = text_of(path);
        auto found = m_toolsets.find(given);
        if (found == m_toolsets.end())
            found = m_toolsets.emplace(given, nullptr).first;
        // A key met again keeps its first spelling.
        if (!found->second)
            found->second.attach(static_cast<IDAGChild*>(GPToolset::Create(found->first, ToolboxUnknown())));
        RETURN_HR_IF(E_FAIL, !found->second);
        return found->second->QueryInterface(uuidof<IGPToolset>(), reinterpret_cast<void**>(toolset));
    });
}

STDMETHODIMP WerkbinU::RenameToolset(IGPToolset* toolset, BSTR new_path)
{
    RETURN_HR_IF(E_INVALIDARG, toolset == nullptr || m_record == nullptr || new_path == nullptr);
    return com_guard([&]() -> HRESULT {
        unique_bstr old_text;
        RETURN_IF_FAILED(toolset->get_Name(old_text.put()));
        const std::wstring old_path = text_of(old_text.get());
        // Found only while the map still holds it from a listing or an add.
        RETURN_HR_IF(E_INVALIDARG, m_toolsets.find(old_path) == m_toolsets.end());
        const std::wstring target = text_of(new_path);
        if (same_text(old_path, target))
            return S_OK;
        std::vector<std::wstring> moving;
        for (const auto& [key, entry] : m_tools) {
            if (same_text(category_of(entry->name.get()), old_path))
                moving.push_back(key);
        }
        // Tools moved before a refusal stay moved.
        for (const std::wstring& key : moving) {
            const HRESULT hr = RenameToolEntry(key, key.c_str(), target.c_str());
            if (hr != S_OK)
                return hr;
        }
        return toolset->put_Name(new_path);
    });
}

// ---- renaming and storing ---------------------------------------------------------------------

HRESULT WerkbinU::NewToolEntry(IWerkbinName* toolbox_name, const std::wstring& key, const std::wstring& toolset,
                               std::unique_ptr<name_and_instance>& item)
{
    CComObject<GPToolName>* made = CreateLazyToolName(toolbox_name, key, toolset.empty() ? nullptr : toolset.c_str());
    RETURN_HR_IF(E_OUTOFMEMORY, made == nullptr);
    auto entry = std::make_unique<name_and_instance>();
    made->AddRef();
    const HRESULT hr = made->QueryInterface(IID_IGPToolName, entry->name.put_void());
    made->Release();
    RETURN_IF_FAILED(hr);
    item = std::move(entry);
    return S_OK;
}

HRESULT WerkbinU::EnterNewTool(const std::wstring& name)
{
    const auto* entry = record_entry(*m_record, name);
    if (entry == nullptr)
        return lib_utbx::set_error_info(L"cannot find tool: " + name, E_FAIL);
    com_ptr<IName> full_name;
    RETURN_IF_FAILED(get_FullName(full_name.put()));
    com_ptr<IWerkbinName> toolbox_name;
    RETURN_IF_FAILED(full_name->QueryInterface(uuidof<IWerkbinName>(), toolbox_name.put_void()));
    std::unique_ptr<name_and_instance> item;
    RETURN_IF_FAILED(NewToolEntry(toolbox_name.get(), entry->name, entry->toolset, item));
    if (const auto replaced = m_tools.find(entry->name); replaced != m_tools.end())
        EraseTool(replaced);
    m_tools.emplace(entry->name, std::move(item));
    return S_OK;
}

HRESULT WerkbinU::RenameToolEntry(const std::wstring& old_name, const wchar_t* new_name, const wchar_t* new_toolset)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring target = new_name != nullptr ? std::wstring(new_name) : old_name;
        const bool same_name = EqualsNoCase(old_name, target);
        if (new_toolset == nullptr && same_name)
            return S_FALSE;
        RETURN_HR_IF(E_FAIL, m_record == nullptr);
        const auto* entry = record_entry(*m_record, old_name);
        if (same_name && new_toolset != nullptr && entry != nullptr && EqualsNoCase(entry->toolset, new_toolset))
            return S_FALSE;
        // A new name becomes a folder of the toolbox: it is checked before the storage is asked.
        if (!same_name)
            RETURN_IF_FAILED(check_tool_name(target));
        const utbx::error_type result = lib_utbx::rename_or_delete_tool(m_record, old_name, target, new_toolset);
        if (result.code != 0)
            return format_failure(result);

        IGPTool* live = nullptr;
        const auto old_entry = m_tools.find(old_name);
        const bool listed = old_entry != m_tools.end();
        if (listed) {
            live = old_entry->second->instance;
            EraseTool(old_entry);
        }
        ClearToolsets();
        // A tool map not yet filled is filled from the record on next need.
        if (!listed)
            return S_OK;
        com_ptr<IName> full_name;
        if (const HRESULT hr = get_FullName(full_name.put()); FAILED(hr))
            return lib_utbx::set_error_info(L"get_FullName()", hr);
        com_ptr<IWerkbinName> toolbox_name;
        RETURN_IF_FAILED(full_name->QueryInterface(uuidof<IWerkbinName>(), toolbox_name.put_void()));
        const auto* renamed = record_entry(*m_record, same_name ? old_name : target);
        const std::wstring key = renamed != nullptr ? renamed->name : target;
        const std::wstring toolset = renamed != nullptr ? renamed->toolset : std::wstring(new_toolset ? new_toolset : L"");
        std::unique_ptr<name_and_instance> item;
        RETURN_IF_FAILED(NewToolEntry(toolbox_name.get(), key, toolset, item));
        IGPToolName* name = item->name.get();
        if (const auto replaced = m_tools.find(key); replaced != m_tools.end())
            EraseTool(replaced);
        const auto entered = m_tools.emplace(key, std::move(item)).first;
        SetInstance(entered, live);
        if (live != nullptr) {
            com_ptr<IGPToolUPrivate> tool_private;
            if (SUCCEEDED(live->QueryInterface(uuidof<IGPToolUPrivate>(), tool_private.put_void())) && tool_private)
                tool_private->putref_ToolName(name);
        }
        return S_OK;
    });
}

STDMETHODIMP WerkbinU::StoreTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, tool == nullptr);
        com_ptr<IGPToolUPrivate> tool_private;
        if (FAILED(tool->QueryInterface(uuidof<IGPToolUPrivate>(), tool_private.put_void())) || !tool_private)
            return E_INVALIDARG;
        const auto found = FindInstance(tool);
        RETURN_HR_IF(E_INVALIDARG, found == m_tools.end());
        const std::wstring* key = &found->first;
        unique_bstr name, category;
        RETURN_IF_FAILED(tool->get_Name(name.put()));
        RETURN_IF_FAILED(tool->get_Category(category.put()));
        const std::wstring old_name = *key;
        const std::wstring new_name = text_of(name.get());
        const std::wstring new_category = text_of(category.get());
        return RenameToolEntry(old_name, new_name.c_str(), new_category.c_str());
    });
}

// ---- deleting ---------------------------------------------------------------------------------

STDMETHODIMP WerkbinU::DeleteTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, tool == nullptr || !IsEditable());
        const auto found = FindInstance(tool);
        RETURN_HR_IF(E_INVALIDARG, found == m_tools.end());
        void* handle_slot = nullptr;
        if (FAILED(tool->QueryInterface(IID_tool_content_handle, &handle_slot)) || handle_slot == nullptr)
            return E_FAIL;
        const auto* handle = static_cast<const utbx::tool_content_view*>(handle_slot);
        // The tool object was made by this toolbox for this entry: a GPToolU.
        auto* object = static_cast<GPToolU*>(found->second->instance);
        // The toolbox may be held only through the tool, which lets go of it when marked.
        com_ptr<IUnknown> self(ToolboxUnknown());

        const std::wstring key = found->first;
        const utbx::error_type result = lib_utbx::rename_or_delete_tool(m_record, key, L"", nullptr);
        // A refused delete leaves the tool as it was, with its use of the content.
        if (result.code != 0)
            return format_failure(result);
        // The toolset map stays as it is until something empties it.
        if (const auto gone = m_tools.find(key); gone != m_tools.end())
            EraseTool(gone);
        // The tool object's one use of its content is given back here, once, and the object
        // is marked without giving it back again; a clone keeps its own use.
        lib_utbx::release_tool(handle, false);
        object->DeleteHeldByToolbox();
        return S_OK;
    });
}

// ---- creating and adding ----------------------------------------------------------------------

STDMETHODIMP WerkbinU::CreateTool(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown*,
                                  IGPTool** tool)
{
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    *tool = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, !IsEditable());
        const std::wstring given = text_of(name);
        // A reference is "name:folder"; its entry is named by the part before the colon.
        std::wstring tool_name = given;
        if (kind == reference_tool_kind)
            tool_name = given.substr(0, given.find(L':'));
        // The name becomes the tool's folder: it is checked before the storage is asked.
        if (const utbx::error_type check = lib_utbx::validate_tool_name(tool_name); check.code != 0)
            return lib_utbx::set_error_info(check.message, create_failure(check.code));
        const std::wstring shown = display_name != nullptr && SysStringLen(display_name) != 0 ? text_of(display_name) : tool_name;
        LoadToolNames();
        if (FindTool(tool_name) != nullptr)
            return create_failure(tool_exists_code);

        const std::wstring text = text_of(description);
        const std::wstring toolset = text_of(category);
        utbx::tool_properties properties;
        properties.displayname = shown;
        properties.toolset = category != nullptr ? toolset.c_str() : nullptr;
        properties.description = text;
        const LONG stored_kind = kind == function_tool_kind ? (function_object_flag | function_tool_kind) : kind;
        const utbx::error_type result = lib_utbx::add_tool(m_record, stored_kind, given, properties);
        if (result.code != 0)
            return lib_utbx::set_error_info(result.message, create_failure(result.code));

        HRESULT hr = EnterNewTool(tool_name);
        if (SUCCEEDED(hr))
            hr = OpenTool(name_bstr(tool_name).get(), tool);
        if (FAILED(hr)) {
            // Nothing half made stays: the entry and the tool go again.
            if (const auto made = m_tools.find(tool_name); made != m_tools.end())
                EraseTool(made);
            lib_utbx::rename_or_delete_tool(m_record, tool_name, L"", nullptr);
            return hr;
        }
        return S_OK;
    });
}

STDMETHODIMP WerkbinU::AddTool(IGPTool* source, BSTR name, BSTR category, LONG make_unique, IGPTool** tool)
{
    if (tool != nullptr)
        *tool = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, m_record == nullptr || name == nullptr);
        RETURN_HR_IF(E_INVALIDARG, source == nullptr);
        LoadToolNames();
        const std::wstring source_name = [&] {
            unique_bstr text;
            return SUCCEEDED(source->get_Name(text.put())) ? text_of(text.get()) : std::wstring();
        }();
        std::wstring base = text_of(name);
        if (!base.empty()) {
            base = cleaned_tool_name(std::move(base));
            if (base.empty())
                base = source_name;
        } else if (make_unique != 0) {
            base = source_name;
        }
        // Also the source's name, which may come from a toolbox of other rules.
        RETURN_IF_FAILED(check_tool_name(base));

        std::wstring final_name = base;
        for (int counter = 1; FindTool(final_name) != nullptr; ++counter) {
            if (make_unique == 0)
                return lib_utbx::set_error_info(L"tool exists", E_INVALIDARG);
            final_name = base + std::to_wstring(counter);
        }

        std::wstring display = [&] {
            unique_bstr text;
            return SUCCEEDED(source->get_DisplayName(text.put())) ? text_of(text.get()) : std::wstring();
        }();
        if (display.empty())
            display = final_name;
        if (make_unique != 0) {
            const std::wstring first = display;
            for (int counter = 1;; ++counter) {
                bool taken = false;
                for (const auto& [key, entry] : m_tools) {
                    if (same_text(display_name_of(entry->name.get()), display)) {
                        taken = true;
                        break;
                    }
                }
                if (!taken)
                    break;
                display = first + L" " + std::to_wstring(counter);
            }
        }

        const std::wstring toolset = text_of(category);
        utbx::tool_properties properties;
        properties.displayname = display;
        properties.toolset = category != nullptr ? toolset.c_str() : nullptr;
        void* handle_slot = nullptr;
        utbx::error_type result;
        if (SUCCEEDED(source->QueryInterface(IID_tool_content_handle, &handle_slot)) && handle_slot != nullptr)
            result = lib_utbx::copy_tool_into_toolbox(*m_record, static_cast<const utbx::tool_content_view*>(handle_slot),
                                                      final_name, properties);
        else
            result = lib_utbx::import_tool_into_toolbox(*m_record, source, final_name, properties);
        if (result.code != 0)
            return format_failure(result);

        RETURN_IF_FAILED(EnterNewTool(final_name));
        if (tool == nullptr)
            return S_OK;
        return OpenTool(name_bstr(final_name).get(), tool);
    });
}

// ---- ChangeToolEntry --------------------------------------------------------------------------

STDMETHODIMP WerkbinU::ChangeToolEntry(BSTR tool_name, BSTR key)
{
    return com_guard([&]() -> HRESULT {
        // Only before the object lists or opens tools, whose map would not follow the change.
        RETURN_HR_IF(E_FAIL, !IsEditable() || tool_name == nullptr || key == nullptr || !m_tools.empty());
        // The key carries the new value: "name=" or "toolset=" and the value.
        const std::wstring text = text_of(key);
        const std::size_t equals = text.find(L'=');
        const std::wstring_view which = std::wstring_view(text).substr(0, equals);
        const entry_change_key* handler = nullptr;
        for (const entry_change_key& entry : entry_change_keys()) {
            if (entry.key == which)
                handler = &entry;
        }
        RETURN_HR_IF(E_FAIL, handler == nullptr);
        RETURN_HR_IF(E_INVALIDARG, equals == std::wstring::npos);
        const std::wstring value = text.substr(equals + 1);
        // An empty new name would delete the tool; a new name becomes its folder.
        if (handler->key == L"name")
            RETURN_IF_FAILED(check_tool_name(value));
        const utbx::error_type result = handler->change(m_record, text_of(tool_name), value);
        return result.code != 0 ? format_failure(result) : S_OK;
    });
}
