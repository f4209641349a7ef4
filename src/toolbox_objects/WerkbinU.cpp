/*
 * Presents one zip-based toolbox as a COM object on top of a record that the toolbox-format code
 * owns. Open fetches the record and sets the path, the system flag and the workspace; Create makes
 * the toolbox first and then goes through Open. Getters read the record or the path, and edits are
 * passed to lib_utbx functions, whose error text becomes COM error info. The tool map is filled by
 * LoadToolNames on first need and emptied by Open, Rename and Delete, while a second index leads
 * from a live tool back to its map entry. FinalRelease gives up the record and the workspace.
 */
#include "toolbox_objects/WerkbinU.h"

#include <iterator>

#include "com/class_ids.h"
#include "core/GPToolName.h"
#include "core/WerkbinBase.h"
#include "core/name_order.h"
#include "host/qorebase/Create.h"
#include "platform/text.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "runtime_support/string_compare.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_objects/GPToolU.h"
#include "toolbox_objects/localized_folders.h"
#include "toolbox_objects/zip_toolbox_services.h"

namespace {

constexpr DWORD create_context = 23;
constexpr wchar_t help_file[] = L"LumInfoMain.chm";

// A null BSTR counts as an empty string. The length comes from SysStringLen, so embedded nulls
// survive the copy and is_plain_file_name can see and refuse them.
std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

HRESULT copy_text(std::wstring_view text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT answer_bool(bool value, VARIANT_BOOL* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The format code's failure: its text as error info, E_FAIL.
HRESULT format_failure(const utbx::error_type& result)
{
    return lib_utbx::set_error_info(result.message, E_FAIL);
}

std::wstring_view file_name_of(std::wstring_view path)
{
    const auto at = path.find_last_of(L"/\\");
    return at == std::wstring_view::npos ? path : path.substr(at + 1);
}

std::wstring parent_folder_of(std::wstring_view path)
{
    const auto at = path.find_last_of(L"/\\");
    if (at == std::wstring_view::npos)
        return {};
    std::wstring parent(path.substr(0, at));
    // Repeated separators go too: for "/a//b" the cut leaves "/a/", and this loop makes it "/a".
    while (parent.size() > 1 && (parent.back() == L'/' || parent.back() == L'\\'))
        parent.pop_back();
    return parent;
}

// One file name beside the toolbox: what a rename may give, as the workspace's create and
// delete take a toolbox name.
bool is_plain_file_name(std::wstring_view name)
{
    // An embedded null is refused because a C-string call would stop there and see a shorter name
    // than the one tested.
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring_view::npos &&
           name.find(L'\0') == std::wstring_view::npos;
}

}  // namespace

bool WerkbinU::ci_less::operator()(std::wstring_view a, std::wstring_view b) const noexcept
{
    return gpext::_less<1>{}(a, b);
}

HRESULT WerkbinU::CreateObject(CComObject<WerkbinU>** object) noexcept { return CComObject<WerkbinU>::CreateInstance(object); }

// Before Open and after Delete there is no record, so the object is not editable then. The null
// test must stand before the read of writable.
bool WerkbinU::IsEditable() const noexcept { return !m_system && m_record != nullptr && m_record->writable; }

void WerkbinU::ClearToolsets() noexcept
{
    // A caller may still hold a toolset after the map drops its reference, so Detach is called
    // while the map can still reach the node.
    for (auto& [path, node] : m_toolsets)
        if (node)
            node->Detach();
    m_toolsets.clear();
}

void WerkbinU::FinalRelease()
{
    // The order matters: the workspace is given up last, because its cache is reached through it.
    // Delete leaves m_record null, so a deleted toolbox is not released a second time.
    ClearToolsets();
    ClearTools();
    if (m_workspace) {
        com_ptr<IWerkbinCache> cache;
        if (SUCCEEDED(m_workspace->QueryInterface(uuidof<IWerkbinCache>(), cache.put_void())) && cache)
            cache->RemoveToolbox(static_cast<IWerkbin3*>(this));
    }
    if (m_record != nullptr) {
        lib_utbx::release_toolbox(m_record, !m_system);
        m_record = nullptr;
    }
    m_workspace.reset();
}

// ---- IDataset ---------------------------------------------------------------------------------

STDMETHODIMP WerkbinU::get_Name(BSTR* name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        std::wstring stem(file_name_of(m_path));
        // The last extension goes, and a leading dot does not start one: "Tools.v2.ltbx" gives
        // "Tools.v2", and ".ltbx" stays whole.
        const auto dot = stem.find_last_of(L'.');
        if (dot != std::wstring::npos && dot != 0)
            stem.resize(dot);
        return copy_text(stem, name);
    });
}

STDMETHODIMP WerkbinU::get_FullName(IName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        // The name is put together in local pointers and handed out at the end, so a failure on
        // the way releases what was made and leaves the caller with null.
        com_ptr<IDatasetName> made;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName, made.put_void()));
        RETURN_HR_IF(E_FAIL, !made);
        unique_bstr file(SysAllocStringLen(file_name_of(m_path).data(), static_cast<UINT>(file_name_of(m_path).size())));
        RETURN_HR_IF(E_OUTOFMEMORY, !file);
        RETURN_IF_FAILED(made->put_Name(file.get()));
        com_ptr<IName> as_name;
        RETURN_IF_FAILED(made->QueryInterface(IID_IName, as_name.put_void()));
        unique_bstr whole(SysAllocStringLen(m_path.data(), static_cast<UINT>(m_path.size())));
        RETURN_HR_IF(E_OUTOFMEMORY, !whole);
        RETURN_IF_FAILED(as_name->put_NameString(whole.get()));
        // Without a workspace the name has none either.
        if (m_workspace) {
            // The workspace name is reached in steps: the workspace as a dataset, its full name,
            // and that name as IWorkspaceName, the type that is handed to putref_WorkspaceName. A
            // failing step fails the call.
            com_ptr<IDataset> workspace;
            com_ptr<IName> workspace_name;
            com_ptr<IWorkspaceName> as_workspace_name;
            RETURN_IF_FAILED(m_workspace->QueryInterface(IID_IDataset, workspace.put_void()));
            RETURN_IF_FAILED(workspace->get_FullName(workspace_name.put()));
            RETURN_HR_IF(E_FAIL, !workspace_name);
            RETURN_IF_FAILED(workspace_name->QueryInterface(IID_IWorkspaceName, as_workspace_name.put_void()));
            RETURN_IF_FAILED(made->putref_WorkspaceName(as_workspace_name.get()));
        }
        *name = as_name.detach();
        return S_OK;
    });
}

STDMETHODIMP WerkbinU::get_DatasetDisplayName(BSTR* name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    // The caller has to set its BSTR to null beforehand, since S_OK does not tell whether a string
    // was written.
    if (m_record == nullptr || m_record->displayname.empty())
        return S_OK;
    return copy_text(m_record->displayname, name);
}

STDMETHODIMP WerkbinU::put_DatasetDisplayName(BSTR) { return E_NOTIMPL; }

STDMETHODIMP WerkbinU::get_DatasetType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_dataset_type_toolbox;
    return S_OK;
}

STDMETHODIMP WerkbinU::get_DatasetCategory(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::get_Subsets(IEnumDataset**) { return E_NOTIMPL; }

STDMETHODIMP WerkbinU::get_Workspace(IWorkspace** workspace) { return m_workspace.copy_to(workspace); }

STDMETHODIMP WerkbinU::get_PropertySet(IPropertySet**) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::CanCopy(VARIANT_BOOL* can_copy) { return answer_bool(false, can_copy); }
STDMETHODIMP WerkbinU::Copy(BSTR, IWorkspace*, IDataset**) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::CanDelete(VARIANT_BOOL* can_delete) { return answer_bool(IsEditable(), can_delete); }

STDMETHODIMP WerkbinU::Delete()
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, !IsEditable());
        // The result has three outcomes: a code other than 0 is a refusal and the object keeps its
        // record; code 0 with a message means that the record is gone but files stayed; code 0
        // without one is full success.
        const utbx::error_type result = lib_utbx::delete_toolbox(m_record);
        if (result.code != 0)
            return format_failure(result);
        // The format code has taken the record out of its cache and destroyed it, also when
        // the files stay (the path then counts as deleted in this process): the object has
        // no record from here on.
        ClearToolsets();
        ClearTools();
        // With a null record FinalRelease has nothing to release, and a second Delete fails the
        // IsEditable test.
        m_record = nullptr;
        // A toolbox made at this path later is another toolbox: the workspace's key goes now,
        // not when this object goes.
        if (m_workspace) {
            com_ptr<IWerkbinCache> cache;
            if (SUCCEEDED(m_workspace->QueryInterface(uuidof<IWerkbinCache>(), cache.put_void())) && cache)
                cache->RemoveToolbox(static_cast<IWerkbin3*>(this));
        }
        // Files that stay are a failure the caller must hear of.
        if (!result.message.empty())
            return format_failure(result);
        return S_OK;
    });
}

STDMETHODIMP WerkbinU::CanRename(VARIANT_BOOL* can_rename) { return answer_bool(IsEditable(), can_rename); }

STDMETHODIMP WerkbinU::Rename(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, !IsEditable() || name == nullptr);
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0);
        const std::wstring wanted = text_of(name);
        // The toolbox stays in its folder: a name with a folder part would move it anywhere,
        // relative to whatever the process's current folder is.
        if (!is_plain_file_name(wanted))
            return lib_utbx::set_error_info(L"invalid toolbox name: " + wanted, E_INVALIDARG);
        // On failure the message is the error text. On success it is the new full path, or the
        // fixed words "the same path".
        const utbx::error_type result = lib_utbx::rename_toolbox(m_record, wanted);
        if (result.code != 0)
            return format_failure(result);
        // "the same path" reports a rename onto the toolbox's own name: the path stays. The
        // workspace finds the new path when it next looks in its cache.
        if (result.message != L"the same path")
            m_path = result.message;
        // The tool names were made from the toolbox's full name, which holds the old path, so the
        // map is emptied and LoadToolNames builds it from the current one. A live tool goes on
        // without an entry, and the next OpenTool of its name makes a new object.
        ClearTools();
        return S_OK;
    });
}

// ---- IWerkbin ---------------------------------------------------------------------------------

STDMETHODIMP WerkbinU::get_PathName(BSTR* path)
{
    RETURN_HR_IF(E_POINTER, path == nullptr);
    *path = nullptr;
    return copy_text(m_path, path);
}

STDMETHODIMP WerkbinU::get_Alias(BSTR* alias)
{
    RETURN_HR_IF(E_POINTER, alias == nullptr);
    *alias = nullptr;
    RETURN_HR_IF(E_FAIL, m_record == nullptr);
    return copy_text(m_record->alias, alias);
}

STDMETHODIMP WerkbinU::OpenTool(BSTR name, IGPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        RETURN_HR_IF(E_INVALIDARG, name == nullptr || SysStringLen(name) == 0);
        // The map may be empty because nothing was listed yet or a rename cleared it, so it is
        // filled before the search. The search ignores ASCII case: "buffer" finds a tool stored as
        // "Buffer", and the stored spelling is passed on as the key.
        LoadToolNames();
        const auto found = m_tools.find(std::wstring_view(name, SysStringLen(name)));
        RETURN_HR_IF(E_FAIL, found == m_tools.end());
        return OpenToolEntry(found->first, *found->second, tool) ? S_OK : E_FAIL;
    });
}

STDMETHODIMP WerkbinU::get_IsDeleted(VARIANT_BOOL*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::get_CanEdit(VARIANT_BOOL* can_edit) { return answer_bool(IsEditable(), can_edit); }

// Property ids are 0 for the alias, 1 for the display name and 2 for the description, as in
// Create; SetHelp uses 3, which carries a number instead of text. A null text is passed on as an
// empty string.
HRESULT WerkbinU::SetTextProperty(std::int32_t id, BSTR text, bool test_editable)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, test_editable && !IsEditable());
        const lib_utbx::toolbox_property_list properties{{id, text_of(text)}};
        const utbx::error_type result = lib_utbx::set_toolbox_properties(m_record, properties);
        return result.code != 0 ? format_failure(result) : S_OK;
    });
}

STDMETHODIMP WerkbinU::put_Alias(BSTR alias) { return SetTextProperty(0, alias, true); }
STDMETHODIMP WerkbinU::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    return copy_text(help_file, file);
}

STDMETHODIMP WerkbinU::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_POINTER, context == nullptr);
    *context = m_record != nullptr ? m_record->helpcontext : 0;
    return S_OK;
}

STDMETHODIMP WerkbinU::SetHelp(BSTR, LONG context)
{
    return com_guard([&]() -> HRESULT {
        const lib_utbx::toolbox_property_list properties{{3, static_cast<std::int32_t>(context)}};
        const utbx::error_type result = lib_utbx::set_toolbox_properties(m_record, properties);
        return result.code != 0 ? format_failure(result) : S_OK;
    });
}

STDMETHODIMP WerkbinU::get_DisplayName(BSTR* name) { return get_DatasetDisplayName(name); }
STDMETHODIMP WerkbinU::get_CanEditDisplayName(VARIANT_BOOL* can_edit) { return answer_bool(IsEditable(), can_edit); }
STDMETHODIMP WerkbinU::put_DisplayName(BSTR name) { return SetTextProperty(1, name, true); }

STDMETHODIMP WerkbinU::get_Abstract(BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    if (m_record == nullptr || m_record->description.empty())
        return S_OK;
    return copy_text(m_record->description, text);
}

STDMETHODIMP WerkbinU::put_Abstract(BSTR text) { return SetTextProperty(2, text, true); }

// ---- IWerkbinImpl -----------------------------------------------------------------------------

STDMETHODIMP WerkbinU::putref_Workspace(IWorkspace*) { return E_NOTIMPL; }

STDMETHODIMP WerkbinU::CanDeleteTool(IGPTool* tool, VARIANT_BOOL* can_delete)
{
    RETURN_HR_IF(E_POINTER, can_delete == nullptr);
    *can_delete = VARIANT_FALSE;
    // A toolbox that cannot be edited and a null tool are answered with S_OK and VARIANT_FALSE:
    // the question has an answer, so it is no error.
    if (!IsEditable() || tool == nullptr)
        return S_OK;
    com_ptr<IWerkbin> owner;
    // Interfaces of one object can have different addresses, so both sides are compared as
    // IWerkbin, reached through the IWerkbin3 base as in the COM map. A pointer taken from another
    // base could miss the match.
    if (SUCCEEDED(tool->get_Toolbox(owner.put())) && owner.get() == static_cast<IWerkbin*>(static_cast<IWerkbin3*>(this)))
        *can_delete = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP WerkbinU::CanEditTool(IGPTool* tool, VARIANT_BOOL* can_edit) { return CanDeleteTool(tool, can_edit); }
STDMETHODIMP WerkbinU::NotifyToolChanged(IGPTool*) { return S_OK; }
STDMETHODIMP WerkbinU::get_IsSystemToolbox(VARIANT_BOOL* system) { return answer_bool(m_system, system); }
STDMETHODIMP WerkbinU::Save(IPropertySet*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::putref_Metadata(IPropertySet*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::GetDefaultToolName(LONG, BSTR*, BSTR*) { return E_NOTIMPL; }

STDMETHODIMP WerkbinU::DeleteToolset(IGPToolset*) { return E_NOTIMPL; }

// ---- IWerkbinUPrivate -------------------------------------------------------------------------

STDMETHODIMP WerkbinU::Open(IWorkspace* workspace, BSTR path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, path == nullptr || SysStringLen(path) == 0);
        const std::wstring given = text_of(path);
        utbx::error_type result;
        // The new record is opened before the old one is let go, so a failed open leaves the
        // object on the toolbox it had.
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(given, GetLocalizedToolboxPath(given), result);
        // A failed open hands out the shared empty record, which is never kept.
        if (result.code != 0 || record == nullptr || record == &lib_utbx::empty_toolbox_record())
            return format_failure(result);
        // This must come before m_system is set again: the old record is released with the flag
        // that belonged to it.
        if (m_record != nullptr)
            lib_utbx::release_toolbox(m_record, !m_system);
        m_record = record;
        m_system = IsSystemToolboxPath(parent_folder_of(given));
        m_path = given;
        m_workspace = com_ptr<IWorkspace>(workspace);
        ClearTools();
        return S_OK;
    });
}

STDMETHODIMP WerkbinU::Create(IWorkspace* workspace, BSTR path, BSTR alias, BSTR display_name, BSTR description)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, path == nullptr || SysStringLen(path) == 0);
        const lib_utbx::toolbox_property_list properties{
            {0, text_of(alias)}, {1, text_of(display_name)}, {2, text_of(description)}};
        const utbx::error_type result = lib_utbx::create_toolbox(text_of(path), properties);
        if (result.code != 0)
            return format_failure(result);
        return Open(workspace, path);
    });
}

// ---- IGPToolCache -----------------------------------------------------------------------------

STDMETHODIMP WerkbinU::ReleaseToolInstance(IGPTool* tool)
{
    const auto found = FindInstance(tool);
    if (found == m_tools.end())
        return E_INVALIDARG;
    // The entry keeps its name and loses just the tool, so a later OpenTool can make a new one.
    SetInstance(found, nullptr);
    return S_OK;
}

// Goes from pointer to key through the index and from key to entry through the map. The pointer is
// hashed and compared but not dereferenced, so a tool can be looked up while it is being
// destroyed.
WerkbinU::tool_map::iterator WerkbinU::FindInstance(IGPTool* tool)
{
    if (tool == nullptr)
        return m_tools.end();
    const auto known = m_instance_keys.find(tool);
    if (known == m_instance_keys.end())
        return m_tools.end();
    const auto found = m_tools.find(known->second);
    if (found != m_tools.end() && found->second->instance == tool)
        return found;
    // Not reached while every change goes through the helpers below; a stale key answers as
    // no entry, as the map itself would.
    m_instance_keys.erase(known);
    return m_tools.end();
}

void WerkbinU::SetInstance(tool_map::iterator entry, IGPTool* tool)
{
    // A reference to the entry's own pointer: the old tool's index key must be erased before the
    // assignment below overwrites it.
    IGPTool*& held = entry->second->instance;
    if (held != nullptr)
        m_instance_keys.erase(held);
    held = tool;
    if (tool != nullptr)
        m_instance_keys.insert_or_assign(tool, entry->first);
}

void WerkbinU::EraseTool(tool_map::iterator entry)
{
    if (entry->second->instance != nullptr)
        m_instance_keys.erase(entry->second->instance);
    m_tools.erase(entry);
}

// Tools are held uncounted, so none is released here; the map's references to the name objects go
// with the entries. Weak references kept by listings expire.
void WerkbinU::ClearTools() noexcept
{
    m_tools.clear();
    m_instance_keys.clear();
}

// ---- IPropertySet -----------------------------------------------------------------------------

STDMETHODIMP WerkbinU::get_Count(LONG* count)
{
    RETURN_HR_IF(E_POINTER, count == nullptr);
    *count = 0;
    return S_OK;
}

STDMETHODIMP WerkbinU::GetProperty(BSTR name, VARIANT* value)
{
    RETURN_HR_IF(E_PENDING, m_record == nullptr);
    // The value is overwritten without being cleared, so one that already owned a string or an
    // object would leak it.
    RETURN_HR_IF(E_INVALIDARG, value == nullptr || value->vt != VT_EMPTY || name == nullptr);
    const std::wstring_view key(name, SysStringLen(name));
    if (EqualsNoCase(key, L"browsable")) {
        value->vt = VT_BOOL;
        value->boolVal = m_record->browsable ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (EqualsNoCase(key, L"content")) {
        value->vt = VT_BYREF | VT_VOID;
        // This is the record itself and not a copy: the pointer can go stale when the toolbox is
        // deleted, opened again or released.
        value->byref = m_record;
        return S_OK;
    }
    return E_FAIL;
}

STDMETHODIMP WerkbinU::GetProperties(VARIANT, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::SetProperty(BSTR, VARIANT) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::SetProperties(VARIANT, VARIANT) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::IsEqual(IPropertySet*, VARIANT_BOOL*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::GetAllProperties(VARIANT*, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP WerkbinU::RemoveProperty(BSTR) { return E_NOTIMPL; }

// ---- tools ------------------------------------------------------------------------------------

void WerkbinU::LoadToolNames()
{
    // An empty map counts as not loaded, so a toolbox without tools runs the rest at each call.
    // The early returns below leave the map empty, which makes the next call try again.
    if (m_record == nullptr || !m_tools.empty())
        return;
    com_ptr<IName> full_name;
    if (FAILED(get_FullName(full_name.put())) || !full_name)
        return;
    ClearToolsets();
    com_ptr<IWerkbinName> toolbox_name;
    if (FAILED(full_name->QueryInterface(uuidof<IWerkbinName>(), toolbox_name.put_void())) || !toolbox_name)
        return;
    for (const auto& tool : m_record->tools) {
        // Entry and count in one block: a listing of many tools makes one allocation fewer each.
        auto entry = std::make_shared<name_and_instance>();
        // One look-up, none for names met in the map's order (they go in at its end); a name
        // already in the map keeps its entry and the later one is dropped.
        const std::size_t had = m_tools.size();
        const auto at = m_tools.emplace_hint(m_tools.end(), tool.name, std::move(entry));
        if (m_tools.size() == had)
            continue;
        CComObject<GPToolName>* made =
            CreateLazyToolName(toolbox_name.get(), tool.name, tool.toolset.empty() ? nullptr : tool.toolset.c_str());
        if (made == nullptr) {
            m_tools.erase(at);
            continue;
        }
        com_ptr<IGPToolName>& name = at->second->name;
        if (FAILED(made->QueryInterface(IID_IGPToolName, name.put_void())) || !name) {
            // Count 0 until queried: a failed query leaves it to be freed here.
            made->AddRef();
            made->Release();
            m_tools.erase(at);
            continue;
        }
    }
}

// Searches the map as it stands and does not load it, so LoadToolNames must have run. The pointer
// is good until the entry leaves the map.
WerkbinU::name_and_instance* WerkbinU::FindTool(std::wstring_view name) const
{
    const auto found = m_tools.find(name);
    return found == m_tools.end() ? nullptr : found->second.get();
}

bool WerkbinU::OpenToolEntry(const std::wstring& key, name_and_instance& entry, IGPTool** tool)
{
    // Both branches leave the caller with one reference: a new tool brings its own and a live one
    // is counted up. When no tool can be made, entry and index stay unchanged.
    if (entry.instance == nullptr) {
        IGPTool* made = CreateToolU(static_cast<IWerkbin3*>(this), entry.name.get());
        if (made == nullptr)
            return false;
        entry.instance = made;
        // Entry and index must change together, or the tool's release would not find its entry.
        // insert_or_assign also replaces a leftover key at a reused address.
        m_instance_keys.insert_or_assign(made, key);
        // The entry holds the new tool uncounted: the caller takes over its one reference.
        *tool = entry.instance;
    } else {
        entry.instance->AddRef();
        *tool = entry.instance;
    }
    // Every open through the toolbox starts from the stored tool.
    com_ptr<IGPToolUPrivate> tool_private;
    // This holds for a tool that was already live too: another holder of the same object loses its
    // pending edits as well.
    if (SUCCEEDED(entry.instance->QueryInterface(uuidof<IGPToolUPrivate>(), tool_private.put_void())) && tool_private)
        tool_private->DiscardPendingChanges();
    return true;
}
