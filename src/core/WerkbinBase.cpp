// The toolbox base: construction and destruction, the interface map, the base behaviour of
// the toolbox interfaces, the tool cache, default names, the tool creation helper and the
// event fan-out.
#include "core/WerkbinBase.h"

#include <filesystem>
#include <unordered_set>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "core/library_text.h"
#include "core/tool_factory.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/String.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"

namespace {

// Passed as the class context in both AfCreateInstance calls of the code below.
constexpr DWORD create_context = 23;
constexpr LONG dataset_type_toolbox = vorn_dataset_type_toolbox;
constexpr UINT text_model = 5000;
constexpr UINT text_script = 5001;
constexpr UINT text_tool = 5002;
constexpr UINT text_python_script = 5021;
constexpr UINT text_toolbox = 5022;
constexpr UINT text_server_tool = 5035;
// The error text of a tool name that another tool of the toolbox has.
constexpr std::wstring_view tool_exists_text = L"tool already exists";

using gptool_detail::copy_text;
using gptool_detail::text_of;

// Copies by length, so an empty text gives a zero-length string rather than a null one. It throws
// instead of returning null: each caller runs inside com_guard or its own try block, and a new
// caller needs the same.
unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// The name an IDatasetName answers; empty when it has none.
HRESULT dataset_name_of(IUnknown* object, std::wstring& name)
{
    name.clear();
    com_ptr<IDatasetName> dataset_name;
    RETURN_IF_FAILED(object->QueryInterface(dataset_name.put()));
    unique_bstr text;
    RETURN_IF_FAILED(dataset_name->get_Name(text.put()));
    name = text_of(text.get());
    return S_OK;
}

// A tool that fails to answer its name looks the same as one with an empty name. The cache
// functions treat both as "no name", so such a tool is not found by FindCacheItemByInstance even
// when it has an entry.
std::wstring tool_name_of(IGPTool* tool)
{
    unique_bstr text;
    if (FAILED(tool->get_Name(text.put())))
        return {};
    return text_of(text.get());
}

// The start text of new tool names: the base, or the kind's default text; a task's start
// text, given or not, is made a valid tool name.
std::wstring default_start_text(std::wstring_view base, LONG kind)
{
    std::wstring start(base);
    // A given base wins over the kind's text. A task has no case of its own, so without a base it
    // starts from the general tool text and is then put through the character replacement below.
    if (start.empty()) {
        switch (kind) {
        case vorn_tool_kind_model: start = LibraryText(text_model, L"Model"); break;
        case vorn_tool_kind_script: start = LibraryText(text_script, L"Script"); break;
        case vorn_tool_kind_server: start = LibraryText(text_server_tool, L"ServerTool"); break;
        case vorn_tool_kind_python_script: start = LibraryText(text_python_script, L"Python Script"); break;
        default: start = LibraryText(text_tool, L"Tool"); break;
        }
    }
    if (kind == vorn_tool_kind_task)
        start = GeoprocessingUtil::ReplaceInvalidCharsInName(start, L' ');
    return start;
}

// Going through char8_t makes the path constructor read the bytes as UTF-8. With a plain char
// string on Windows it would use the process's narrow code page and could change characters
// outside it.
std::filesystem::path fs_path(std::wstring_view path)
{
    const std::string utf8 = text::to_utf8(path);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The canonical form of `path`; false when it has none.
bool canonical_form(std::wstring_view path, std::wstring& result)
{
    std::error_code error;
    // canonical resolves links and dot segments and needs the path to exist. The error_code form
    // turns a missing folder into an ordinary false, and `result` is left untouched then.
    const std::filesystem::path canonical = std::filesystem::canonical(fs_path(path), error);
    if (error)
        return false;
    const std::u8string utf8 = canonical.u8string();
    result = text::from_utf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
    return true;
}

// The set is made on first use and kept for the life of the process, so folders that change later
// are not noticed. An empty set from a failed listing is kept in the same way; only an exception
// leaves the static unset, and the next call builds it again.
const WerkbinBase::name_set& system_toolbox_folders()
{
    // Built once under the runtime's thread-safe initialisation, only read afterwards.
    static const WerkbinBase::name_set folders = [] {
        WerkbinBase::name_set result;
        com_ptr<IStringArray> list;
        if (FAILED(AfCreateInstance(CLSID_StrArray, nullptr, create_context, uuidof<IStringArray>(), list.put_void())) || !list)
            return result;
        if (FAILED(GeoprocessingUtil::GetSystemToolboxesPaths(list.get())))
            return result;
        LONG count = 0;
        list->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            unique_bstr text;
            // One unreadable element is passed over, so the remaining folders still count.
            if (FAILED(list->get_Element(i, text.put())))
                continue;
            std::wstring folder = text_of(text.get());
            std::wstring canonical;
            // A folder that has no canonical form, for example because it does not exist, is kept
            // as it was listed, so an identically written path still matches it.
            result.insert(canonical_form(folder, canonical) ? canonical : folder);
        }
        return result;
    }();
    return folders;
}

}  // namespace

// The path is looked up as given first, which needs no disk access, and only then in canonical
// form. With C:\Sys in the set, C:\Sys\Sub\.. misses the first lookup and, if it exists, is found
// by the second as C:\Sys. Any exception counts as "not a system path", so callers need no guard
// of their own.
bool IsSystemToolboxPath(std::wstring_view path)
{
    try {
        if (path.empty())
            return false;
        const WerkbinBase::name_set& folders = system_toolbox_folders();
        if (folders.contains(path))
            return true;
        std::wstring canonical;
        return canonical_form(path, canonical) && folders.contains(canonical);
    } catch (...) {
        return false;
    }
}

// ---- construction and identity ------------------------------------------------------------

WerkbinBase::WerkbinBase(IUnknown* outer) : ConnectionPointContainer(outer)
{
    // FireEvent finds its connection point by these identifiers and does nothing when there is
    // none, so a further event interface must be added to this list to be heard. A constructor has
    // no HRESULT to return, hence the exception.
    for (const IID* iid : {&IID_IWerkbinEvents, &IID_IWerkbinEvents2, &IID_IWerkbinImplEvents}) {
        if (FAILED(AddConnectionPoint(*iid)))
            throw std::bad_alloc();
    }
}

WerkbinBase::~WerkbinBase()
{
    // The cache is emptied while the rest of the object is still whole: entries drop their streams
    // and name objects, and toolsets are detached before the members themselves are destroyed.
    EmptyCache();
    if (m_workspace) {
        // A workspace need not offer IWerkbinCache; one that does is told to drop this toolbox, so
        // that it does not keep a pointer to a destroyed object.
        if (com_ptr<IWerkbinCache> cache = m_workspace.as<IWerkbinCache>())
            cache->RemoveToolbox(AsWerkbin());
    }
}

// Each interface is cast explicitly because the object has several COM bases, and every one sits
// at its own address. A null `object` skips the table and is left to the base class.
HRESULT WerkbinBase::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IDataset>())
            return AnswerInterface(static_cast<IDataset*>(this), object);
        if (iid == uuidof<IWerkbin>())
            return AnswerInterface(AsWerkbin(), object);
        // Both identifiers get the same pointer, which holds as long as IWerkbin3 extends
        // IWerkbin2.
        if (iid == uuidof<IWerkbin2>() || iid == uuidof<IWerkbin3>())
            return AnswerInterface(static_cast<IWerkbin3*>(this), object);
        if (iid == uuidof<IWerkbinImpl>())
            return AnswerInterface(static_cast<IWerkbinImpl*>(this), object);
        if (iid == uuidof<IGPToolCache>())
            return AnswerInterface(static_cast<IGPToolCache*>(this), object);
        if (iid == uuidof<IMetadata>())
            return AnswerInterface(static_cast<IMetadata*>(this), object);
        if (iid == uuidof<IMetadataEdit>())
            return AnswerInterface(static_cast<IMetadataEdit*>(this), object);
        if (iid == uuidof<IDocumentVersion>())
            return AnswerInterface(static_cast<IDocumentVersion*>(this), object);
        // The private identifier hands out the bare WerkbinBase address without adding a
        // reference, unlike a normal QueryInterface answer. The stored type must stay exactly
        // WerkbinBase*, because FromUnknown casts the void pointer straight back to it.
        if (iid == IID_WerkbinBaseInternal) {
            *object = this;
            return S_OK;
        }
    }
    return ConnectionPointContainer::NonDelegatingQueryInterface(iid, object);
}

LPCWSTR WerkbinBase::GetClassName() const noexcept { return L"WerkbinBase"; }

// The result is borrowed: it must not be released, and it is valid only while the caller holds a
// reference to `object`. Null comes back for a null object or for one that is not built on this
// class.
WerkbinBase* WerkbinBase::FromUnknown(IUnknown* object) noexcept
{
    if (object == nullptr)
        return nullptr;
    void* raw = nullptr;
    if (FAILED(object->QueryInterface(IID_WerkbinBaseInternal, &raw)))
        return nullptr;
    return static_cast<WerkbinBase*>(raw);
}

// ---- IDataset -----------------------------------------------------------------------------

STDMETHODIMP WerkbinBase::get_Name(BSTR* name)
{
    return com_guard([&] { return copy_text(m_name, name); });
}

STDMETHODIMP WerkbinBase::get_FullName(IName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        // A deleted toolbox gives out no name object. RefreshToolNamesToolbox depends on this
        // method too, and so fails after deletion.
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        com_ptr<IDatasetName> result;
        if (FAILED(AfCreateInstance(CLSID_WerkbinName, nullptr, create_context, uuidof<IDatasetName>(), result.put_void())) ||
            !result)
            return E_FAIL;
        // The name object gets the last part of the path, extension included, not m_name: for
        // C:\Data\Tools.tbx it is Tools.tbx. A path without a separator is used whole.
        const std::size_t separator = m_path.find_last_of(L"\\/");
        const std::wstring_view last =
            separator == std::wstring::npos ? std::wstring_view(m_path) : std::wstring_view(m_path).substr(separator + 1);
        RETURN_IF_FAILED(result->put_Name(make_bstr(last).get()));
        // The workspace part is optional. If there is no workspace, or it gives no usable name,
        // the result is still returned, only without a workspace name.
        if (m_workspace) {
            com_ptr<IName> workspace_name;
            if (com_ptr<IDataset> dataset = m_workspace.as<IDataset>())
                dataset->get_FullName(workspace_name.put());
            if (com_ptr<IWorkspaceName> as_workspace_name = workspace_name.as<IWorkspaceName>())
                result->putref_WorkspaceName(as_workspace_name.get());
        }
        com_ptr<IName> as_name = result.as<IName>();
        RETURN_HR_IF(E_FAIL, !as_name);
        *name = as_name.detach();
        return S_OK;
    });
}

// This and the setter below go through the virtual IWerkbin3 methods, so a derived toolbox that
// overrides the display name there also changes what IDataset callers see and set.
STDMETHODIMP WerkbinBase::get_DatasetDisplayName(BSTR* name) { return static_cast<IWerkbin3*>(this)->get_DisplayName(name); }

STDMETHODIMP WerkbinBase::put_DatasetDisplayName(BSTR name) { return static_cast<IWerkbin3*>(this)->put_DisplayName(name); }

STDMETHODIMP WerkbinBase::get_DatasetType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = dataset_type_toolbox;
    return S_OK;
}

STDMETHODIMP WerkbinBase::get_DatasetCategory(BSTR* category)
{
    return com_guard([&] { return copy_text(LibraryText(text_toolbox, L"Toolbox"), category); });
}

STDMETHODIMP WerkbinBase::get_Workspace(IWorkspace** workspace) { return m_workspace.copy_to(workspace); }

STDMETHODIMP WerkbinBase::get_PropertySet(IPropertySet** properties)
{
    // S_FALSE with a null pointer tells the caller that there is no property set, without
    // reporting an error.
    RETURN_HR_IF(E_POINTER, properties == nullptr);
    *properties = nullptr;
    return S_FALSE;
}

STDMETHODIMP WerkbinBase::CanCopy(VARIANT_BOOL* can_copy)
{
    RETURN_HR_IF(E_POINTER, can_copy == nullptr);
    *can_copy = VARIANT_TRUE;
    return S_OK;
}


// ---- IWerkbin, IWerkbin2, IWerkbin3 --------------------------------------------------------

STDMETHODIMP WerkbinBase::get_PathName(BSTR* path)
{
    return com_guard([&] { return copy_text(m_path, path); });
}

STDMETHODIMP WerkbinBase::get_Alias(BSTR* alias)
{
    return com_guard([&] { return copy_text(m_alias, alias); });
}

STDMETHODIMP WerkbinBase::OpenTool(BSTR name, IGPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        RETURN_HR_IF(E_INVALIDARG, name == nullptr || SysStringLen(name) == 0);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // The lookup uses the cache key, not the name a live tool answers at the moment. A tool
        // renamed from Clip to Cut is therefore still opened as Clip until RefreshCacheItem has
        // moved its entry.
        const auto entry = m_tools.find(std::wstring_view(name, SysStringLen(name)));
        RETURN_HR_IF(E_FAIL, entry == m_tools.end());
        return GetToolInstance(entry, tool);
    });
}

STDMETHODIMP WerkbinBase::get_IsDeleted(VARIANT_BOOL* deleted)
{
    RETURN_HR_IF(E_POINTER, deleted == nullptr);
    *deleted = m_deleted != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WerkbinBase::get_HelpFile(BSTR* file)
{
    return com_guard([&] { return copy_text(m_help_file, file); });
}

STDMETHODIMP WerkbinBase::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_POINTER, context == nullptr);
    *context = m_help_context;
    return S_OK;
}

STDMETHODIMP WerkbinBase::get_DisplayName(BSTR* name)
{
    // The override hides the stored display name while it is not empty; an empty override means
    // that none is set.
    return com_guard([&] { return copy_text(m_display_name_override.empty() ? m_display_name : m_display_name_override, name); });
}

// ---- IWerkbinImpl -------------------------------------------------------------------------

STDMETHODIMP WerkbinBase::putref_Workspace(IWorkspace* workspace)
{
    if (workspace != m_workspace.get())
        m_workspace = com_ptr<IWorkspace>(workspace);
    return S_OK;
}

// The entry leaves the cache before the tool is marked and the event fired, so a sink that looks
// into the toolbox no longer finds the tool. The pointer stays usable throughout because the
// caller holds the reference, not the cache.
STDMETHODIMP WerkbinBase::DeleteTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        const auto entry = FindCacheItemByInstance(tool);
        RETURN_HR_IF(E_FAIL, entry == m_tools.end());
        RETURN_IF_FAILED(RemoveCacheItem(entry));
        if (GPTool* raw = GPTool::FromUnknown(tool))
            raw->MarkDeleted();
        FireToolDeleted(tool);
        return S_OK;
    });
}

STDMETHODIMP WerkbinBase::StoreTool(IGPTool* tool)
{
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    return com_guard([&] {
        // Toolsets are built on demand, so there is nothing to renew until someone has asked for
        // them. The rebuild comes before the event so that sinks see the toolsets as they are
        // after the store.
        if (m_toolsets)
            RebuildToolsets();
        FireToolStored(tool);
        return S_OK;
    });
}

STDMETHODIMP WerkbinBase::NotifyToolChanged(IGPTool* tool)
{
    FireToolChanged(tool);
    return S_OK;
}

STDMETHODIMP WerkbinBase::get_IsSystemToolbox(VARIANT_BOOL* system)
{
    RETURN_HR_IF(E_POINTER, system == nullptr);
    *system = VARIANT_FALSE;
    // Without a workspace, or with one that gives no path, the answer is VARIANT_FALSE with S_OK,
    // not an error.
    if (!m_workspace)
        return S_OK;
    // The test is on the folder that holds the toolbox, not on the toolbox's own path.
    unique_bstr path;
    if (SUCCEEDED(m_workspace->get_WorkspacePath(path.put())) && IsSystemToolboxPath(text_of(path.get())))
        *system = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP WerkbinBase::putref_Metadata(IPropertySet* metadata)
{
    if (metadata != m_metadata.get())
        m_metadata = com_ptr<IPropertySet>(metadata);
    return S_OK;
}

STDMETHODIMP WerkbinBase::GetDefaultToolName(LONG kind, BSTR* name, BSTR* display_name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr || display_name == nullptr);
        *name = nullptr;
        *display_name = nullptr;
        // Both strings are made before either is handed out, so a failure leaves both outputs null
        // and nothing for the caller to free. Nothing is reserved: the same names come back until
        // a tool using them is known to the toolbox. The two are numbered separately, for example
        // Model2 beside the display name Model 1.
        unique_bstr made_name = make_bstr(MakeDefaultToolName({}, kind));
        unique_bstr made_display = make_bstr(MakeDefaultDisplayName({}, kind));
        *name = made_name.release();
        *display_name = made_display.release();
        return S_OK;
    });
}

// ---- IGPToolCache -------------------------------------------------------------------------

STDMETHODIMP WerkbinBase::ReleaseToolInstance(IGPTool* tool)
{
    // Cuts the link between an entry and a live tool that is going away. The entry keeps its name
    // object and bytes, so GetToolInstance can make the tool again. The cache holds no reference
    // to live tools, which is why a pointer not cleared here would dangle.
    RETURN_HR_IF(E_POINTER, tool == nullptr);
    // m_live_keys remembers the key under which a tool became live, which avoids a search. It is
    // only a hint: RefreshCacheItem can move an entry to a new key without updating it, so the
    // entry found is checked against the tool before it is used.
    if (const auto hint = m_live_keys.find(tool); hint != m_live_keys.end()) {
        const auto entry = m_tools.find(hint->second);
        // The lookup above has to come first, since erasing the hint destroys the key it reads.
        m_live_keys.erase(hint);
        // The first entry in key order whose live tool this is: the hinted one, when it is
        // that tool's, since a live tool is the instance of one entry only.
        if (entry != m_tools.end() && entry->second.instance != nullptr && static_cast<IGPTool*>(entry->second.instance) == tool) {
            entry->second.instance = nullptr;
            return S_OK;
        }
    }
    // Reached when there was no hint or it had gone stale, for instance after a rename from Clip
    // to Cut, where the hint still says Clip.
    for (auto& [key, item] : m_tools) {
        if (item.instance != nullptr && static_cast<IGPTool*>(item.instance) == tool) {
            item.instance = nullptr;
            return S_OK;
        }
    }
    // The tool had no entry, as after DeleteTool or EmptyCache; this is not an error.
    return S_FALSE;
}

// ---- IMetadata, IMetadataEdit, IDocumentVersion --------------------------------------------

STDMETHODIMP WerkbinBase::put_DocumentVersion(LONG version)
{
    m_document_version = version;
    return S_OK;
}

STDMETHODIMP WerkbinBase::get_DocumentVersion(LONG* version)
{
    RETURN_HR_IF(E_POINTER, version == nullptr);
    *version = m_document_version;
    return S_OK;
}

// ---- the tool cache -----------------------------------------------------------------------

void WerkbinBase::EmptyCache() noexcept
{
    // Bytes go before the name object of each entry.
    for (auto& [key, item] : m_tools) {
        item.bytes = nullptr;
        item.name = nullptr;
    }
    // Live tools are not released here, because the cache owns no reference to them. They live on
    // with their holders, and a later ReleaseToolInstance for one of them simply finds nothing.
    m_tools.clear();
    m_live_keys.clear();
    if (m_toolsets) {
        for (auto& [path, toolset] : *m_toolsets) {
            // Toolsets can outlive the map through references held elsewhere, so each is detached
            // before the map lets go of it.
            if (toolset)
                toolset->Detach();
        }
        // This returns the toolsets to the "not built" state that StoreTool tests for.
        m_toolsets.reset();
    }
}

void WerkbinBase::ClearCache() { EmptyCache(); }

// The hint in m_live_keys is left behind and goes when the tool itself is released. The iterator
// is invalid after this call.
HRESULT WerkbinBase::RemoveCacheItem(tool_cache::iterator entry)
{
    entry->second.bytes = nullptr;
    entry->second.name = nullptr;
    m_tools.erase(entry);
    return S_OK;
}

// The key is the name that the name object answers. S_OK means a new entry; S_FALSE means the key
// was taken, in which case the old entry stays unchanged, `instance` and `bytes` are ignored, and
// `entry` points to the old one. Callers that must not lose a tool have to tell the two apart.
HRESULT WerkbinBase::InsertCacheItem(IGPToolName* name, GPTool* instance, IStream* bytes, tool_cache::iterator* entry)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        std::wstring key;
        RETURN_IF_FAILED(dataset_name_of(name, key));
        // An unnamed tool gets the first free numbered name, so with warpedName1 taken it becomes
        // warpedName2. The name is also written back to the name object, otherwise the object and
        // its key would disagree.
        if (key.empty()) {
            for (unsigned long n = 1;; ++n) {
                key = L"warpedName" + std::to_wstring(n);
                if (!m_tools.contains(key))
                    break;
            }
            com_ptr<IDatasetName> dataset_name;
            RETURN_IF_FAILED(name->QueryInterface(dataset_name.put()));
            RETURN_IF_FAILED(dataset_name->put_Name(make_bstr(key).get()));
        }
        auto [position, inserted] = m_tools.try_emplace(std::move(key));
        if (inserted) {
            position->second.instance = instance;
            // The key string has been moved into the map by now, so the hint is copied from
            // position->first. insert_or_assign matters because a new tool can be created at the
            // address of an earlier one whose hint is still there.
            if (instance != nullptr)
                m_live_keys.insert_or_assign(static_cast<IGPTool*>(instance), position->first);
            position->second.name = com_ptr<IGPToolName>(name);
            position->second.bytes = com_ptr<IStream>(bytes);
        }
        if (entry != nullptr)
            *entry = position;
        return inserted ? S_OK : S_FALSE;
    });
}

// Tries the tool's present name first and accepts that entry only if it holds this very tool;
// otherwise it searches by pointer. If a tool cached as Clip now answers Cut, the lookup misses or
// meets another tool, and the search still returns the Clip entry. The result can thus have a key
// that differs from the tool's name.
WerkbinBase::tool_cache::iterator WerkbinBase::FindCacheItemByInstance(IGPTool* tool)
{
    if (tool == nullptr || m_tools.empty())
        return m_tools.end();
    const std::wstring name = tool_name_of(tool);
    if (name.empty())
        return m_tools.end();
    const auto by_name = m_tools.find(name);
    if (by_name != m_tools.end() && by_name->second.instance != nullptr &&
        static_cast<IGPTool*>(by_name->second.instance) == tool)
        return by_name;
    // Renamed since it entered the cache, perhaps onto the key of another tool's entry.
    for (auto entry = m_tools.begin(); entry != m_tools.end(); ++entry) {
        if (entry->second.instance != nullptr && static_cast<IGPTool*>(entry->second.instance) == tool)
            return entry;
    }
    return m_tools.end();
}

// Brings an entry into line with a tool whose name may have changed. If the tool cached as Clip
// now answers Cut, the name lookup misses, the pointer search finds Clip, and the entry moves to
// the key Cut with its bytes and live pointer. When the key is already right, only the name object
// is replaced.
HRESULT WerkbinBase::RefreshCacheItem(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        // A clash is refused before anything changes; the move at the end relies on the key being
        // free.
        RETURN_IF_FAILED(CheckNameFree(tool));
        const std::wstring name = tool_name_of(tool);
        auto entry = name.empty() ? m_tools.end() : m_tools.find(name);
        const bool by_name = entry != m_tools.end();
        if (!by_name)
            entry = FindCacheItemByInstance(tool);
        RETURN_HR_IF(E_FAIL, entry == m_tools.end());

        // The new name object is obtained before the map is touched, so a tool that cannot supply
        // one leaves its entry as it was.
        com_ptr<IDataset> dataset;
        RETURN_IF_FAILED(tool->QueryInterface(dataset.put()));
        com_ptr<IName> full_name;
        RETURN_IF_FAILED(dataset->get_FullName(full_name.put()));
        com_ptr<IGPToolName> fresh = full_name.as<IGPToolName>();
        RETURN_HR_IF(E_FAIL, !fresh);

        if (by_name) {
            entry->second.name = std::move(fresh);
            return S_OK;
        }
        // A map key cannot be changed in place. Extracting the node allows it without copying the
        // item or making a new entry.
        auto node = m_tools.extract(entry);
        node.key() = name;
        node.mapped().name = std::move(fresh);
        // CheckNameFree found the key free: the entry moves whole.
        m_tools.insert(std::move(node));
        return S_OK;
    });
}

// S_OK when the name is empty, unused, or belongs to this tool's own entry. Suppose this tool is
// cached as Cut and now answers Clip: an existing Clip entry gives E_INVALIDARG with error text,
// whether or not that other tool is open.
HRESULT WerkbinBase::CheckNameFree(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        const std::wstring name = tool_name_of(tool);
        const auto entry = name.empty() ? m_tools.end() : m_tools.find(name);
        // An entry without a live tool has a null instance, which cannot equal the non-null
        // `tool`, so it goes on to the test below.
        if (entry == m_tools.end() || static_cast<IGPTool*>(entry->second.instance) == tool)
            return S_OK;
        // Another live tool's entry, or an entry without a live tool while this tool has an
        // entry of its own: either way another tool's.
        if (entry->second.instance != nullptr || FindCacheItemByInstance(tool) != m_tools.end())
            return lib_utbx::set_error_info(tool_exists_text, E_INVALIDARG);
        // The entry has no live tool and this tool has no entry of its own, so the entry is taken
        // to be this tool's.
        return S_OK;
    });
}

// Finds names that the keys do not show yet: a live tool renamed from Clip to Cut occupies Cut
// before its entry has moved. Passing null for `except` excludes no tool, as entries without a
// live tool are skipped first.
bool WerkbinBase::IsNameOfLiveTool(std::wstring_view name, const IGPTool* except) const
{
    const auto& order = m_tools.key_comp();
    const std::wstring wanted(name);
    for (const auto& [key, item] : m_tools) {
        if (item.instance == nullptr || static_cast<const IGPTool*>(item.instance) == except)
            continue;
        // The name the tool answers, as the cache is keyed by (a function tool's is its
        // function's).
        const std::wstring current = tool_name_of(static_cast<IGPTool*>(item.instance));
        // Two names are equal when neither sorts before the other. Using the map's own ordering
        // keeps this test in step with what the cache accepts as one key.
        if (!order(current, wanted) && !order(wanted, current))
            return true;
    }
    return false;
}

// Returns the live tool with one more reference, or makes it from the entry's stored bytes. Two
// callers opening the same tool therefore share one object for as long as it lives.
HRESULT WerkbinBase::GetToolInstance(tool_cache::iterator entry, IGPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        cache_item& item = entry->second;
        if (item.instance != nullptr) {
            IGPTool* live = item.instance;
            live->AddRef();
            *tool = live;
            return S_OK;
        }
        GPTool* made = CreateToolInstance(item);
        RETURN_HR_IF(E_FAIL, made == nullptr);
        // From here the new tool's one reference is released on every way out; the tool
        // then tells this toolbox that it goes.
        com_ptr<IGPTool> owned;
        owned.attach(static_cast<IGPTool*>(made));

        unique_bstr current;
        com_ptr<IDataset> dataset;
        // Stored bytes can yield a tool without a name; it then takes the one from its name
        // object, so that FindCacheItemByInstance can find it by name. A failure to set it does
        // not stop the opening.
        if (SUCCEEDED(owned->QueryInterface(dataset.put())) && dataset->get_Name(current.put()) == S_OK &&
            SysStringLen(current.get()) == 0) {
            std::wstring stored;
            if (item.name && SUCCEEDED(dataset_name_of(item.name.get(), stored)) && !stored.empty())
                owned->put_Name(make_bstr(stored).get());
        }
        // Localisation is attached to the name object, not to the stored bytes, so it has to be
        // passed on each time the tool is made. Without a localizer the tool is left as loaded.
        if (com_ptr<IGPToolLocalizeImpl> name_localize = item.name.as<IGPToolLocalizeImpl>()) {
            com_ptr<IUnknown> localizer;
            if (SUCCEEDED(name_localize->get_Localizer(localizer.put())) && localizer) {
                if (com_ptr<IGPToolLocalizeImpl> tool_localize = owned.as<IGPToolLocalizeImpl>()) {
                    unique_bstr file;
                    name_localize->get_LocalizedFile(file.put());
                    tool_localize->putref_Localizer(localizer.get());
                    tool_localize->put_LocalizedFile(file.get());
                }
            }
        }
        // The entry keeps a plain pointer and the caller receives the one reference. When the last
        // holder lets go, ReleaseToolInstance has to clear this pointer.
        item.instance = made;
        m_live_keys.insert_or_assign(static_cast<IGPTool*>(made), entry->first);
        *tool = owned.detach();
        return S_OK;
    });
}

// Gives every cached tool name a newly made name object of this toolbox, shared by them all. It is
// needed once the path or workspace has changed, because the name objects otherwise go on pointing
// to the old toolbox name. E_FAIL when no toolbox name can be made; a single tool name that
// refuses it is passed over.
HRESULT WerkbinBase::RefreshToolNamesToolbox()
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IName> full_name;
        get_FullName(full_name.put());
        RETURN_HR_IF(E_FAIL, !full_name.as<IWerkbinName>());
        for (auto& [key, item] : m_tools) {
            if (item.name)
                item.name->putref_ToolboxName(full_name.get());
        }
        return S_OK;
    });
}

// ---- naming and the factory ---------------------------------------------------------------

std::wstring WerkbinBase::MakeDefaultToolName(std::wstring_view base, LONG kind) const
{
    const std::wstring start = default_start_text(base, kind);
    std::wstring candidate = start;
    // A name must be free both as a key and as the current name of a live tool. Numbers are added
    // to the start text, not to the last attempt: with Model and Model1 taken the result is
    // Model2, while a taken base Clip2 becomes Clip21.
    for (unsigned long n = 1; m_tools.contains(candidate) || IsNameOfLiveTool(candidate, nullptr); ++n)
        candidate = start + std::to_wstring(n);
    return candidate;
}

std::wstring WerkbinBase::MakeDefaultDisplayName(std::wstring_view base, LONG kind) const
{
    // Display names are collected from the name objects and compared exactly, character by
    // character. The number follows a space, so a second Model becomes Model 1, whereas the tool
    // name would be Model1.
    const std::wstring start = default_start_text(base, kind);
    std::unordered_set<std::wstring> used;
    for (const auto& [key, item] : m_tools) {
        unique_bstr text;
        if (item.name && SUCCEEDED(item.name->get_DisplayName(text.put())) && SysStringLen(text.get()) != 0)
            used.insert(text_of(text.get()));
    }
    std::wstring candidate = start;
    for (unsigned long n = 1; used.contains(candidate); ++n)
        candidate = start + L" " + std::to_wstring(n);
    return candidate;
}

std::wstring WerkbinBase::MakeUniqueName(const name_set& names, std::wstring_view base, std::wstring_view pattern)
{
    const std::wstring start(base);
    String candidate(start);
    // Counting starts at 2, the unnumbered name being the first: with the pattern "%s (%d)" a
    // taken Tools becomes Tools (2), then Tools (3). The pattern must take the text and then the
    // number; if it left out the number, each attempt would be the same and the loop would not
    // end.
    for (int n = 2; names.contains(candidate.str()); ++n)
        candidate.Format(pattern, start.c_str(), n);
    return candidate.str();
}

// Makes a tool with unique names but does not cache it: the caller receives a plain pointer and
// has to insert it. The names passed in are starting points, not promises. With Clip taken and no
// display name given, the tool is named Clip1, and its display name is Clip1 too, or Clip1 1 if
// that is in use.
HRESULT WerkbinBase::CreateNewTool(LONG kind, LONG tool_id, std::wstring_view name, std::wstring_view display_name,
                                   std::wstring_view description, std::wstring_view category, IUnknown* extra, GPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        // Python script tools cannot be made this way; the kind is refused before any name is
        // worked out.
        RETURN_HR_IF(E_FAIL, kind == vorn_tool_kind_python_script);
        const std::wstring unique_name = MakeDefaultToolName(name, kind);
        const std::wstring unique_display = MakeDefaultDisplayName(display_name.empty() ? unique_name : display_name, kind);
        // All strings are allocated before the tool exists. `made` is a bare pointer, so an
        // exception from make_bstr after its creation would leak the tool.
        unique_bstr name_text = make_bstr(unique_name);
        unique_bstr display_text = make_bstr(unique_display);
        unique_bstr description_text = make_bstr(description);
        unique_bstr category_text = make_bstr(category);

        GPTool* made = CreateToolByType(AsToolCache(), kind);
        RETURN_HR_IF(E_FAIL, made == nullptr);
        IGPTool* as_tool = made;
        static_cast<IGPToolID*>(made)->put_ToolID(tool_id);
        HRESULT hr = as_tool->put_Name(name_text.get());
        if (SUCCEEDED(hr))
            hr = as_tool->put_DisplayName(display_text.get());
        // Only the two names decide success, since a tool without them is of no use in the cache.
        // Failures to set the description or category below are ignored.
        if (FAILED(hr)) {
            delete made;
            return hr;
        }
        as_tool->put_Description(description_text.get());
        as_tool->put_Category(category_text.get());
        com_ptr<IGPCustomTool> custom;
        // Only a custom tool answers this interface. It receives null as its implementation when
        // `extra` is null or does not offer IGPToolExtension.
        if (SUCCEEDED(as_tool->QueryInterface(custom.put()))) {
            com_ptr<IGPToolExtension> implementation;
            if (extra != nullptr)
                extra->QueryInterface(implementation.put());
            custom->putref_Implementation(implementation.get());
        }
        *tool = made;
        return S_OK;
    });
}

// ---- events -------------------------------------------------------------------------------

template <class Sink, class Call>
void WerkbinBase::FireEvent(REFIID iid, Call&& call) noexcept
{
    // Nothing that goes wrong here reaches the caller, because events are sent after the work is
    // done and must not make it look failed. `Sink` has to be the interface that `iid` names, as
    // the cast below does not check it.
    try {
        com_ptr<IConnectionPoint> point;
        if (FAILED(FindConnectionPoint(iid, point.put())) || !point)
            return;
        com_ptr<IEnumConnections> connections;
        if (FAILED(point->EnumConnections(connections.put())) || !connections)
            return;
        CONNECTDATA connection{};
        while (connections->Next(1, &connection, nullptr) == S_OK) {
            // The point keeps each sink as the event interface it answered.
            Sink* sink = static_cast<Sink*>(connection.pUnk);
            try {
                if (sink != nullptr)
                    call(sink);
            } catch (...) {
                // A failing sink is passed over; the others still hear the event.
            }
            // Next hands over a reference with each connection, so it is released here even when
            // the sink threw. Clearing the record afterwards keeps an old pointer from being
            // released twice.
            if (connection.pUnk != nullptr)
                connection.pUnk->Release();
            connection = {};
        }
    } catch (...) {
    }
}

void WerkbinBase::FireToolDeleted(IGPTool* tool) noexcept
{
    FireEvent<IWerkbinEvents>(IID_IWerkbinEvents, [&](IWerkbinEvents* sink) { sink->OnToolDeleted(tool); });
}

void WerkbinBase::FireToolStored(IGPTool* tool) noexcept
{
    FireEvent<IWerkbinEvents>(IID_IWerkbinEvents, [&](IWerkbinEvents* sink) { sink->OnToolStored(tool); });
}

void WerkbinBase::FireToolChanged(IGPTool* tool) noexcept
{
    FireEvent<IWerkbinEvents>(IID_IWerkbinEvents, [&](IWerkbinEvents* sink) { sink->OnToolChanged(tool); });
}

void WerkbinBase::FireToolsetAdded(IGPToolset* toolset) noexcept
{
    // Toolset events travel on their own connection point, so a sink connected only for
    // IWerkbinEvents does not receive them.
    FireEvent<IWerkbinImplEvents>(IID_IWerkbinImplEvents, [&](IWerkbinImplEvents* sink) { sink->OnToolsetAdded(toolset); });
}

void WerkbinBase::FireToolsetDeleted(IGPToolset* toolset) noexcept
{
    FireEvent<IWerkbinImplEvents>(IID_IWerkbinImplEvents, [&](IWerkbinImplEvents* sink) { sink->OnToolsetDeleted(toolset); });
}

void WerkbinBase::FireToolsetRenamed(IGPToolset* toolset) noexcept
{
    FireEvent<IWerkbinImplEvents>(IID_IWerkbinImplEvents, [&](IWerkbinImplEvents* sink) { sink->OnToolsetRenamed(toolset); });
}

void WerkbinBase::FireToolAdded(IGPTool* tool) noexcept
{
    FireEvent<IWerkbinEvents>(IID_IWerkbinEvents, [&](IWerkbinEvents* sink) { sink->OnToolAdded(tool); });
}

void WerkbinBase::FireToolboxDeleted() noexcept
{
    FireEvent<IWerkbinEvents>(IID_IWerkbinEvents, [&](IWerkbinEvents* sink) { sink->OnToolboxDeleted(); });
}

void WerkbinBase::FireToolboxRenamed(const std::wstring& old_name, const std::wstring& new_name) noexcept
{
    try {
        // One pair of strings serves all sinks and is freed here after the last call; as input
        // arguments they are not the sinks' to free. If they cannot be allocated, the event is
        // dropped without an error.
        unique_bstr old_text = make_bstr(old_name);
        unique_bstr new_text = make_bstr(new_name);
        FireEvent<IWerkbinEvents>(IID_IWerkbinEvents,
                                  [&](IWerkbinEvents* sink) { sink->OnToolboxRenamed(old_text.get(), new_text.get()); });
    } catch (...) {
    }
}

void WerkbinBase::FireDisplayNameChanged(const std::wstring& old_text, const std::wstring& new_text) noexcept
{
    try {
        unique_bstr old_value = make_bstr(old_text);
        unique_bstr new_value = make_bstr(new_text);
        // This event belongs to the second event interface, so a sink must be connected to that
        // point as well to hear of display-name changes.
        FireEvent<IWerkbinEvents2>(IID_IWerkbinEvents2,
                                   [&](IWerkbinEvents2* sink) { sink->OnDisplayNameChanged(old_value.get(), new_value.get()); });
    } catch (...) {
    }
}
