// The tool name object: its interfaces, opening, the lazy record, and its stream and XML
// forms.
#include "core/GPToolName.h"

#include <atomic>

#include "com/BaseArray.h"
#include "com/SimpleEnumerator.h"
#include "com/class_ids.h"
#include "core/GPTool.h"
#include "core/GPTool_internal.h"
#include "core/core_interfaces_pending.h"
#include "script_tools/GPPythonToolboxName.h"
#include "core/library_text.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/Stream.h"
#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/model_save_marker.h"
#include "runtime_support/xml_element.h"

using gptool_detail::copy_text;
using gptool_detail::text_of;

namespace {

constexpr DWORD create_context = 23;
constexpr UINT text_toolbox_tool = 5020;
// get_Type reports 18 for this object itself, while 17 is the one dataset type that
// putref_DatasetName and get_ToolboxNames accept, because the parent of a tool is a toolbox.
constexpr LONG dataset_type_tool = 18;
constexpr LONG dataset_type_toolbox = 17;
constexpr SHORT newest_version = 3;
// Save hands this table and its length to AfStreamGetSaveVersion to pick the record layout. The
// entries are only 2 and 3, so layout 1 can be read by Load but is not in the table to be written.
// A new layout needs newest_version, this table, Save and Load changed together.
constexpr SHORT save_versions[] = {2, 2, 2, 2, 3};
// Only ToolboxNameToWrite compares against these two kinds; tools of other kinds keep their real
// toolbox name when saved.
constexpr LONG kind_function = 1;
constexpr LONG kind_python_script = 6;
constexpr HRESULT no_lazy_record = static_cast<HRESULT>(0x8000000A);

// Null until the zip-based toolbox objects plug their services in.
std::atomic<const lazy_tool_record_services*> g_lazy_services{nullptr};

// The explicit length keeps embedded NULs, and an empty view gives an empty but non-null BSTR.
// Callers often pass make_bstr(...).get() straight into a call, so that pointer lives only until
// the end of the full expression.
unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// Folds A to Z only and leaves other letters as they are, so the comparison does not depend on the
// user's locale.
wchar_t fold_ascii(wchar_t c) noexcept { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Compares the end of text with tail, ignoring ASCII case and treating both slash forms as equal.
// With tail "Resources\LumToolBox\Toolboxes", the text "C:/App/resources/lumtoolbox/toolboxes"
// matches. An empty tail matches any text.
bool ends_with_no_case(std::wstring_view text, std::wstring_view tail) noexcept
{
    if (tail.size() > text.size())
        return false;
    // The size check above makes this subtraction non-negative; unsigned arithmetic would wrap
    // otherwise. After it, both views have the same length and can share one index.
    text.remove_prefix(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const wchar_t a = text[i], b = tail[i];
        if (is_separator(a) && is_separator(b))
            continue;
        if (fold_ascii(a) != fold_ascii(b))
            return false;
    }
    return true;
}

// One path component: not empty, no separator, not "." or "..", no NUL.
bool is_single_component(std::wstring_view name) noexcept
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c == L'\0' || is_separator(c))
            return false;
    return true;
}

// A null name and a failed path query both give an empty string, so callers can't tell the two
// apart and treat empty as "no path".
std::wstring path_name_of(IWerkbinName* name)
{
    unique_bstr path;
    if (name == nullptr || FAILED(name->get_PathName(path.put())))
        return {};
    return text_of(path.get());
}

// COM guarantees a stable pointer only for IUnknown, so two interface pointers to one object may
// differ until both are queried for it. Two nulls compare equal, which makes clearing an already
// empty toolbox a no-op in the setters.
bool same_object(IUnknown* a, IUnknown* b)
{
    // The references are held until the comparison is done, so neither address can be freed and
    // reused in between.
    com_ptr<IUnknown> first, second;
    if (a != nullptr)
        a->QueryInterface(IID_IUnknown, first.put_void());
    if (b != nullptr)
        b->QueryInterface(IID_IUnknown, second.put_void());
    return first.get() == second.get();
}

// T must be the exact interface requested: each base of a multiply inherited object can sit at its
// own address, so the pointer stored has to be the already converted one.
template <class T>
HRESULT answer(T* self, void** object) noexcept
{
    self->AddRef();
    *object = self;
    return S_OK;
}

HRESULT refuse(void** object, HRESULT hr) noexcept
{
    *object = nullptr;
    return hr;
}

}  // namespace

// The pointer is stored without ownership, and CreateLazy copies it into each lazy name it makes.
// The services must therefore outlive those names, and a later call here affects only names
// created afterwards.
void SetLazyToolRecordServices(const lazy_tool_record_services* services) noexcept { g_lazy_services.store(services); }

// ---- identity and life ----------------------------------------------------------------------

HRESULT GPToolName::_InternalQueryInterface(REFIID iid, void** object) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    // IUnknown is always answered through the IName base, giving the single identity pointer that
    // same_object depends on.
    if (iid == IID_IUnknown || iid == IID_IName)
        return answer(static_cast<IName*>(this), object);
    if (iid == IID_IDatasetName)
        return answer(static_cast<IDatasetName*>(this), object);
    if (iid == uuidof<IDatasetName2>())
        return answer(static_cast<IDatasetName2*>(this), object);
    if (iid == IID_IGPToolName)
        return answer(static_cast<IGPToolName*>(this), object);
    if (iid == uuidof<IGPToolLocalizeImpl>())
        return HasLazyRecord() ? refuse(object, E_NOTIMPL) : answer(static_cast<IGPToolLocalizeImpl*>(this), object);
    if (iid == uuidof<IGPToolID>())
        return answer(static_cast<IGPToolID*>(this), object);
    if (iid == IID_IPropertySet)
        return HasLazyRecord() ? answer(static_cast<IPropertySet*>(this), object) : refuse(object, E_NOTIMPL);
    if (iid == IID_IPersistStream)
        return answer(static_cast<IPersistStream*>(this), object);
    // IPersist is reached through IPersistStream, the base that carries it here.
    if (iid == uuidof<IPersist>())
        return answer(static_cast<IPersist*>(static_cast<IPersistStream*>(this)), object);
    if (iid == IID_IXMLSerialize)
        return answer(static_cast<IXMLSerialize*>(this), object);
    if (iid == uuidof<IDocumentVersionSupport>())
        return answer(static_cast<IDocumentVersionSupport*>(this), object);
    // The caller must not release this pointer, and it stays usable only until the lazy record is
    // dropped. S_OK can come with a null handle, when loading yields nothing or throws, so the
    // pointer has to be tested as well as the result.
    if (iid == IID_tool_content_handle) {
        // No interface: the handle itself, uncounted.
        if (!HasLazyRecord())
            return E_FAIL;
        try {
            *object = LazyContent();
        } catch (...) {
            *object = nullptr;
        }
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT GPToolName::CreateInstance(CComObject<GPToolName>** result) noexcept
{
    return CComObject<GPToolName>::CreateInstance(result);
}

GPToolName::~GPToolName() { DropLazyRecord(); }

// Builds a name whose display name, description and kind are fetched from the toolbox content on
// first use. If no services are registered, the result is an ordinary name with only toolbox, name
// and category set. A null return covers every failure, since exceptions may not leave a noexcept
// function.
CComObject<GPToolName>* GPToolName::CreateLazy(IWerkbinName* toolbox_name, const std::wstring& tool_name,
                                               const wchar_t* category) noexcept
{
    CComObject<GPToolName>* created = nullptr;
    if (FAILED(CreateInstance(&created)))
        return nullptr;
    try {
        created->m_toolbox_name = com_ptr<IWerkbinName>(toolbox_name);
        created->m_name = tool_name;
        created->m_category = category != nullptr ? category : L"";
        // The global is loaded once into a local, so the null test and the stored pointer refer to
        // the same services even if another thread replaces them meanwhile.
        if (const lazy_tool_record_services* services = g_lazy_services.load()) {
            auto record = std::make_unique<lazy_tool_record>();
            record->toolbox_name = toolbox_name;
            record->tool_name = tool_name;
            record->category = created->m_category;
            // The record and its services are set as a pair; code that finds a record uses
            // m_services without testing it.
            created->m_lazy = std::move(record);
            created->m_services = services;
        }
    } catch (...) {
        // The object has not been handed to anyone yet, so it is deleted directly. Its destructor
        // also disposes of a record that was already attached.
        delete created;
        return nullptr;
    }
    return created;
}

CComObject<GPToolName>* CreateLazyToolName(IWerkbinName* toolbox_name, const std::wstring& tool_name,
                                           const wchar_t* category) noexcept
{
    return GPToolName::CreateLazy(toolbox_name, tool_name, category);
}

// Loads the content on the first call and keeps it in the record, so later calls return the same
// pointer. A null load result is not remembered: the next call tries again. The lock covers the
// load, so two threads can't both load and lose one handle.
utbx::tool_content_view* GPToolName::LazyContent()
{
    std::scoped_lock lock(m_lazy_mutex);
    if (!m_lazy)
        return nullptr;
    if (m_lazy->content == nullptr)
        m_lazy->content = m_services->load(m_lazy->toolbox_name, m_lazy->tool_name);
    return m_lazy->content;
}

// Ends the lazy state: later getters fall back to the stored fields or the localizer. Handles
// returned by LazyContent become invalid here. Calling it with no record does nothing, so the
// destructor, the toolbox setters and Load call it unconditionally.
void GPToolName::DropLazyRecord() noexcept
{
    // The record is moved out under the lock but released after it, so the service's release code
    // never runs while m_lazy_mutex is held by this function.
    std::unique_ptr<lazy_tool_record> record;
    {
        std::scoped_lock lock(m_lazy_mutex);
        record = std::move(m_lazy);
    }
    if (record && record->content != nullptr)
        m_services->release(record->content);
}

// ---- IName --------------------------------------------------------------------------------------

STDMETHODIMP GPToolName::put_NameString(BSTR) { return S_OK; }

// Joins toolbox path and tool name: path "C:\T\A.tbx" and name "Clip" give "C:\T\A.tbx\Clip".
// Without a toolbox the result is the bare tool name; with one whose path can't be read it is
// "\Clip".
STDMETHODIMP GPToolName::get_NameString(BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        if (!m_toolbox_name)
            return copy_text(m_name, text);
        return copy_text(path_name_of(m_toolbox_name.get()) + L"\\" + m_name, text);
    });
}

// Goes through the toolbox: its name is opened, the opened object must be an IWerkbin, and that is
// asked for the tool by m_name. A missing toolbox or an object of another type gives E_FAIL, while
// failures of the inner calls are passed on unchanged.
STDMETHODIMP GPToolName::Open(IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(E_FAIL, !m_toolbox_name);
        com_ptr<IName> as_name = m_toolbox_name.as<IName>();
        RETURN_HR_IF(E_FAIL, !as_name);
        com_ptr<IUnknown> opened;
        RETURN_IF_FAILED(as_name->Open(opened.put()));
        com_ptr<IWerkbin> toolbox = opened.as<IWerkbin>();
        RETURN_HR_IF(E_FAIL, !toolbox);
        com_ptr<IGPTool> tool;
        RETURN_IF_FAILED(toolbox->OpenTool(make_bstr(m_name).get(), tool.put()));
        RETURN_HR_IF(E_FAIL, !tool);
        // This query takes a separate reference for the caller; the one held by the local pointer
        // is dropped on return.
        return tool->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    });
}

// ---- IDatasetName and IDatasetName2 ------------------------------------------------------------

STDMETHODIMP GPToolName::get_Name(BSTR* name)
{
    return com_guard([&] { return copy_text(m_name, name); });
}

STDMETHODIMP GPToolName::put_Name(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        m_name = text_of(name);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPToolName::get_Type(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = dataset_type_tool;
    return S_OK;
}

HRESULT GPToolName::get_DatasetCategory(BSTR* category)
{
    return com_guard([&] {
        // The text is looked up once, on the first call, and reused for the life of the process.
        static const std::wstring text = LibraryText(text_toolbox_tool, L"Toolbox Tool");
        return copy_text(text, category);
    });
}

// S_FALSE is a success code, so callers that test with SUCCEEDED go on although the value was
// ignored.
HRESULT GPToolName::put_DatasetCategory(BSTR) { return S_FALSE; }

// The tool has no workspace of its own and passes on the toolbox's. Without a toolbox that
// supports IDatasetName the call succeeds with a null result, which callers must expect.
STDMETHODIMP GPToolName::get_WorkspaceName(IWorkspaceName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    com_ptr<IDatasetName> toolbox = m_toolbox_name.as<IDatasetName>();
    if (!toolbox)
        return S_OK;
    return toolbox->get_WorkspaceName(name);
}

STDMETHODIMP GPToolName::putref_WorkspaceName(IWorkspaceName*) { return S_FALSE; }

STDMETHODIMP GPToolName::get_SubsetNames(IEnumDatasetName** names)
{
    if (names != nullptr)
        *names = nullptr;
    return S_OK;
}

// The enumerator holds at most one entry, the parent toolbox. With no toolbox it is still created,
// just empty, so the caller gets S_OK and an enumerator rather than null.
STDMETHODIMP GPToolName::get_ToolboxNames(LONG dataset_type, IEnumDatasetName** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        RETURN_HR_IF(E_FAIL, dataset_type != dataset_type_toolbox);
        vorn::BaseArray<IDatasetName*> elements;
        com_ptr<IDatasetName> toolbox = m_toolbox_name.as<IDatasetName>();
        if (toolbox)
            RETURN_HR_IF(E_OUTOFMEMORY, !elements.Add(toolbox.get()));
        return vorn::SimpleEnumerator<IEnumDatasetName, IDatasetName>::Create(elements, nullptr, names);
    });
}

// Accepts only names that report dataset type 17, and rejects null; to clear the toolbox,
// putref_ToolboxName is the way. Setting the toolbox already held returns early and keeps both the
// lazy record and the dirty flag as they are.
STDMETHODIMP GPToolName::putref_DatasetName(IDatasetName* name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, name == nullptr);
        LONG type = -1;
        RETURN_HR_IF(E_FAIL, FAILED(name->get_Type(&type)) || type != dataset_type_toolbox);
        com_ptr<IWerkbinName> toolbox;
        // The result is ignored on purpose of the check below: an object without IWerkbinName
        // leaves toolbox null, and the stored toolbox is then cleared.
        name->QueryInterface(uuidof<IWerkbinName>(), toolbox.put_void());
        if (same_object(toolbox.get(), m_toolbox_name.get()))
            return S_OK;
        // The record was made for the old toolbox, and its content would otherwise keep supplying
        // the name's texts and kind.
        DropLazyRecord();
        m_toolbox_name = std::move(toolbox);
        m_dirty = true;
        return S_OK;
    });
}

// ---- IGPToolName ----------------------------------------------------------------------------------

STDMETHODIMP GPToolName::get_DisplayName(BSTR* name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        if (HasLazyRecord()) {
            const utbx::tool_content_view* content = LazyContent();
            return copy_text(content != nullptr ? m_services->display_name(content) : std::wstring(), name);
        }
        if (com_ptr<IGPToolLocalizer> localizer = m_localizer.as<IGPToolLocalizer>())
            return localizer->get_DisplayName(name);
        return copy_text(m_display_name, name);
    });
}

STDMETHODIMP GPToolName::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        m_display_name = text_of(name);
        m_dirty = true;
        return S_OK;
    });
}

// Here the localizer works on top of the stored description instead of replacing the lookup: it
// receives the string already copied out and may change it through the pointer. Its result is
// ignored, so a failed localization still returns S_OK.
STDMETHODIMP GPToolName::get_Description(BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        if (HasLazyRecord()) {
            const utbx::tool_content_view* content = LazyContent();
            return copy_text(content != nullptr ? m_services->description(content) : std::wstring(), text);
        }
        RETURN_IF_FAILED(copy_text(m_description, text));
        if (com_ptr<IGPToolLocalizerDescription> localizer = m_localizer.as<IGPToolLocalizerDescription>())
            localizer->LocalizeDescription(text);
        return S_OK;
    });
}

STDMETHODIMP GPToolName::put_Description(BSTR text)
{
    return com_guard([&]() -> HRESULT {
        m_description = text_of(text);
        m_dirty = true;
        return S_OK;
    });
}

HRESULT GPToolName::get_ToolCategory(BSTR* category)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, category == nullptr);
        *category = nullptr;
        // The category is kept in the record itself, so this answer does not load the toolbox
        // content, unlike display name and description.
        if (HasLazyRecord()) {
            std::scoped_lock lock(m_lazy_mutex);
            return copy_text(m_lazy->category, category);
        }
        if (com_ptr<IGPToolLocalizer> localizer = m_localizer.as<IGPToolLocalizer>())
            return localizer->get_Category(category);
        return copy_text(m_category, category);
    });
}

// The value goes to both places because the getter reads the record while one exists, and Save
// copies the record's category back over m_category.
HRESULT GPToolName::put_ToolCategory(BSTR category)
{
    return com_guard([&]() -> HRESULT {
        m_category = text_of(category);
        if (HasLazyRecord()) {
            std::scoped_lock lock(m_lazy_mutex);
            m_lazy->category = m_category;
        }
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPToolName::get_ToolType(LONG* kind)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, kind == nullptr);
        if (HasLazyRecord()) {
            const utbx::tool_content_view* content = LazyContent();
            // The kind from the content is also stored in m_kind. Unavailable content gives 0.
            m_kind = content != nullptr ? m_services->kind(content) : 0;
        }
        *kind = m_kind;
        return S_OK;
    });
}

// Refused in the lazy state, where the kind belongs to the toolbox content and the next
// get_ToolType would overwrite the value set here.
STDMETHODIMP GPToolName::put_ToolType(LONG kind)
{
    RETURN_HR_IF(E_FAIL, HasLazyRecord());
    m_kind = kind;
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPToolName::get_ToolboxName(IName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    // The query result is not passed on, so S_OK may come with a null name, both for a missing
    // toolbox and for one without IName.
    if (m_toolbox_name)
        m_toolbox_name->QueryInterface(IID_IName, reinterpret_cast<void**>(name));
    return S_OK;
}

// Null is valid and clears the toolbox, as does a name without IWerkbinName. Like
// putref_DatasetName, it leaves everything untouched when the same object is set again.
STDMETHODIMP GPToolName::putref_ToolboxName(IName* name)
{
    return com_guard([&]() -> HRESULT {
        if (same_object(name, m_toolbox_name.get()))
            return S_OK;
        com_ptr<IWerkbinName> toolbox;
        if (name != nullptr)
            name->QueryInterface(uuidof<IWerkbinName>(), toolbox.put_void());
        DropLazyRecord();
        m_toolbox_name = std::move(toolbox);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPToolName::get_UID(IUID** uid)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, uid == nullptr);
        *uid = nullptr;
        if (!m_uid)
            return S_OK;
        // The caller gets a fresh UID object with the same value, so changing it does not alter
        // the one held here.
        com_ptr<IUID> copy;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_UID, nullptr, create_context, IID_IUID, copy.put_void())) || !copy);
        unique_variant value;
        RETURN_HR_IF(E_FAIL, FAILED(m_uid->get_Value(value.put())));
        // An empty variant means the held UID has no value yet; the copy is then returned unset
        // instead of being given VT_EMPTY.
        if (value.get()->vt != VT_EMPTY)
            RETURN_HR_IF(E_FAIL, FAILED(copy->put_Value(*value.get())));
        *uid = copy.detach();
        return S_OK;
    });
}

STDMETHODIMP GPToolName::putref_UID(IUID* uid)
{
    // The passed object itself is held, not a copy, so later changes the caller makes to it are
    // seen here.
    m_uid = com_ptr<IUID>(uid);
    m_dirty = true;
    return S_OK;
}

// ---- IGPToolLocalizeImpl -------------------------------------------------------------------------

STDMETHODIMP GPToolName::get_Localizer(IUnknown** localizer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, localizer == nullptr);
        *localizer = nullptr;
        // The localizer is loaded on the first request and then kept. get_DisplayName,
        // get_Description and get_ToolCategory only use m_localizer as it stands, so they give
        // localized text only after this call or putref_Localizer has filled it.
        if (!m_localizer && !m_localized_file.IsEmpty()) {
            com_ptr<IUnknown> loaded;
            RETURN_IF_FAILED(LoadLocalizer(m_name, m_localized_file.str(), loaded.put()));
            m_localizer = std::move(loaded);
        }
        // A file without an entry for this tool is not an error: LoadLocalizer returns S_OK with
        // null, and the caller sees S_FALSE. Nothing is cached in that case, so the next call
        // searches again.
        if (!m_localizer)
            return S_FALSE;
        return m_localizer->QueryInterface(uuidof<IGPToolLocalizer>(), reinterpret_cast<void**>(localizer));
    });
}

STDMETHODIMP GPToolName::putref_Localizer(IUnknown* localizer)
{
    m_localizer = com_ptr<IUnknown>(localizer);
    return S_OK;
}

STDMETHODIMP GPToolName::get_LocalizedFile(BSTR* file)
{
    return com_guard([&] { return copy_text(m_localized_file.str(), file); });
}

STDMETHODIMP GPToolName::put_LocalizedFile(BSTR file)
{
    return com_guard([&]() -> HRESULT {
        m_localized_file = String(text_of(file));
        return S_OK;
    });
}

STDMETHODIMP GPToolName::GetLocalizedResource(BSTR, IGPDomain** resource)
{
    if (resource != nullptr)
        *resource = nullptr;
    return E_NOTIMPL;
}

// Finds the help file, reads it as a serialized array and returns the first entry whose name
// matches the tool. A file that can't be found, content that is not an array, or no match gives
// S_OK with a null localizer. Once the file is found, failures to open or parse it are returned as
// errors.
HRESULT GPToolName::LoadLocalizer(const std::wstring& tool_name, const std::wstring& localized_file, IUnknown** localizer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, localizer == nullptr);
        *localizer = nullptr;
        // The stored value is outside input: only its last component names the file.
        GPCatalogPath file(GPCatalogPath(localized_file).GetName());
        // For example, "C:\a\Tools.dat" is cut to "Tools.dat" and becomes "Tools.xml" below. The
        // test is repeated after the extension change because that rewrites the string that is
        // actually used in the search.
        if (!is_single_component(file.GetPath()))
            return S_OK;
        file.SetExtension(L".xml");
        if (!is_single_component(file.GetPath()))
            return S_OK;
        std::wstring found;
        // Comparing with S_OK instead of using FAILED makes S_FALSE count as not found too.
        if (GeoprocessingUtil::TestExistGPHelpFilepath(L"Toolboxes", file.GetPath(), found) != S_OK || found.empty())
            return S_OK;

        com_ptr<IXMLFileStream> source;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_XMLFileStream, nullptr, create_context,
                                                     uuidof<IXMLFileStream>(), source.put_void())) || !source);
        RETURN_IF_FAILED(source->LoadFromFile(make_bstr(found).get()));
        com_ptr<IXMLReader> reader;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_XMLReader, nullptr, create_context, uuidof<IXMLReader>(),
                                                     reader.put_void())) || !reader);
        RETURN_IF_FAILED(reader->ReadFrom(source.get()));
        com_ptr<IXMLSerializer> serializer;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_XMLSerializer, nullptr, create_context,
                                                     uuidof<IXMLSerializer>(), serializer.put_void())) || !serializer);
        com_ptr<IUnknown> read;
        RETURN_IF_FAILED(serializer->ReadObject(reader.get(), nullptr, nullptr, read.put()));
        com_ptr<IArray> elements = read.as<IArray>();
        if (!elements)
            return S_OK;
        LONG count = 0;
        if (FAILED(elements->get_Count(&count)))
            return S_OK;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            // One unreadable or unnamed entry is skipped so that it does not hide a matching entry
            // after it.
            if (FAILED(elements->get_Element(i, element.put())) || !element)
                continue;
            com_ptr<IGPToolLocalizerName> named = element.as<IGPToolLocalizerName>();
            unique_bstr name;
            if (!named || FAILED(named->get_Name(name.put())))
                continue;
            // The comparison ignores case, and the first match ends the search, so later
            // duplicates have no effect.
            if (String(text_of(name.get())).CompareNoCase(String(tool_name)) == 0)
                return element->QueryInterface(uuidof<IGPToolLocalizer>(), reinterpret_cast<void**>(localizer));
        }
        return S_OK;
    });
}

// ---- IGPToolID ------------------------------------------------------------------------------------

STDMETHODIMP GPToolName::get_ToolID(LONG* id)
{
    RETURN_HR_IF(E_POINTER, id == nullptr);
    *id = m_tool_id;
    return S_OK;
}

STDMETHODIMP GPToolName::put_ToolID(LONG id)
{
    m_tool_id = id;
    m_dirty = true;
    return S_OK;
}

// ---- IPropertySet ---------------------------------------------------------------------------------

STDMETHODIMP GPToolName::get_Count(LONG* count)
{
    RETURN_HR_IF(E_POINTER, count == nullptr);
    *count = 0;
    return S_OK;
}

STDMETHODIMP GPToolName::GetProperty(BSTR name, VARIANT* value)
{
    return com_guard([&]() -> HRESULT {
        // Checked before the arguments, so an object without a record answers with this code even
        // if the call is also malformed.
        RETURN_HR_IF(no_lazy_record, !HasLazyRecord());
        // SysStringLen returns 0 for a null BSTR, so null and empty names are both rejected here.
        RETURN_HR_IF(E_INVALIDARG, value == nullptr || SysStringLen(name) == 0);
        // Held through the service call, which keeps another thread's DropLazyRecord from taking
        // the record away while it is being read.
        std::scoped_lock lock(m_lazy_mutex);
        return m_services->property(*m_lazy, text_of(name), value);
    });
}

STDMETHODIMP GPToolName::GetProperties(VARIANT, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP GPToolName::SetProperty(BSTR, VARIANT) { return E_NOTIMPL; }
STDMETHODIMP GPToolName::SetProperties(VARIANT, VARIANT) { return E_NOTIMPL; }
STDMETHODIMP GPToolName::IsEqual(IPropertySet*, VARIANT_BOOL*) { return E_NOTIMPL; }
STDMETHODIMP GPToolName::GetAllProperties(VARIANT*, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP GPToolName::RemoveProperty(BSTR) { return E_NOTIMPL; }

// ---- IPersistStream -------------------------------------------------------------------------------

STDMETHODIMP GPToolName::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPToolName;
    return S_OK;
}

STDMETHODIMP GPToolName::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP GPToolName::GetSizeMax(ULARGE_INTEGER*) { return S_OK; }

// Reads fields in exactly the order Save writes them: version, four texts, kind, toolbox, UID,
// tool ID and, from version 3, the localized file. The stream has no field tags, so a changed
// order or integer width would misread everything after it.
STDMETHODIMP GPToolName::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        // The layouts of other versions are unknown here, and reading on would take wrong bytes
        // for later fields.
        RETURN_HR_IF(E_FAIL, version < 1 || version > newest_version);
        unique_bstr texts[4];
        for (unique_bstr& text : texts)
            RETURN_IF_FAILED(ReadString(stream, text.put()));
        LONG kind = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &kind));
        com_ptr<IName> toolbox;
        RETURN_IF_FAILED(LoadObject(toolbox.put_void(), IID_IName, stream, nullptr));
        com_ptr<IUID> uid;
        RETURN_IF_FAILED(LoadObject(uid.put_void(), IID_IUID, stream, nullptr));
        // Version 1 holds two more objects between the UID and the tool ID. They are read and
        // thrown away to bring the stream to the tool ID.
        if (version == 1) {
            for (int i = 0; i < 2; ++i) {
                com_ptr<IUID> dropped;
                RETURN_IF_FAILED(LoadObject(dropped.put_void(), IID_IUID, stream, nullptr));
            }
        }
        LONG tool_id = -1;
        RETURN_IF_FAILED(AfStreamRead(stream, &tool_id));
        if (version >= 3) {
            String file;
            RETURN_IF_FAILED(file.Read(stream));
            m_localized_file = std::move(file);
        }

        // A toolbox name that stands for another in current documents is replaced by it.
        if (com_ptr<IDocumentVersionSupport> support = toolbox.as<IDocumentVersionSupport>()) {
            com_ptr<IUnknown> converted;
            // A failed conversion or a null result keeps the toolbox as read. A converted object
            // without IName leaves it null.
            if (SUCCEEDED(support->ConvertToSupportedObject(current_document_version, converted.put())) && converted)
                toolbox = converted.as<IName>();
        }

        // Only the tool name is folded; the other three texts are taken as stored.
        std::wstring name = FoldStoredToolName(text_of(texts[0].get()));
        std::wstring display_name = text_of(texts[1].get());
        std::wstring description = text_of(texts[2].get());
        std::wstring category = text_of(texts[3].get());
        com_ptr<IWerkbinName> toolbox_name = toolbox.as<IWerkbinName>();

        // All reads and string conversions are finished here, so a truncated stream fails before
        // the name, toolbox or kind is touched. The record has to go because getters would prefer
        // its content to the values just loaded.
        DropLazyRecord();
        m_name = std::move(name);
        m_display_name = std::move(display_name);
        m_description = std::move(description);
        m_category = std::move(category);
        m_kind = kind;
        m_toolbox_name = std::move(toolbox_name);
        m_uid = std::move(uid);
        m_tool_id = tool_id;
        m_dirty = false;
        return S_OK;
    });
}

// Chooses the toolbox name that goes into the stream, which for lazy tools in the system toolbox
// folder can be a substitute. It depends on m_kind being current, which Save ensures beforehand.
// Whenever a condition or a step fails, the real toolbox name is used, so a failed substitution
// does not fail the save.
com_ptr<IUnknown> GPToolName::ToolboxNameToWrite() const
{
    com_ptr<IUnknown> plain = m_toolbox_name.as<IUnknown>();
    if (!HasLazyRecord() || (m_kind != kind_python_script && m_kind != kind_function))
        return plain;
    wchar_t probe[2] = {};
    // The substitution needs either a model save in progress or the environment variable to exist,
    // whatever its value. A return of 0 alone would not separate a missing variable from an empty
    // one, hence the last-error test directly after the call.
    if (!lib_utbx::model_save_in_progress() && GetEnvironmentVariableW(L"UTBX-SAVE-SYSTEM-PYT", probe, 2) == 0 &&
        GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return plain;
    const std::wstring path = path_name_of(m_toolbox_name.get());
    if (path.empty())
        return plain;
    GPCatalogPath catalog(path);
    if (!ends_with_no_case(catalog.GetParent(), L"Resources\\LumToolBox\\Toolboxes"))
        return plain;

    // For a path "X.abc", "X.tbx" must exist on disk, and the name written then points to "X.pyt"
    // in the same folder. Only the .tbx file is checked for; the .pyt path is set without looking.
    if (m_kind == kind_python_script) {
        GPCatalogPath legacy(path);
        legacy.SetExtension(L".tbx");
        if (!FileSystemPath(String(legacy.GetPath())).Exists())
            return plain;
        com_ptr<IGPPythonToolboxName> python;
        if (FAILED(AfCreateInstance(CLSID_GPPythonToolboxName, nullptr, create_context, uuidof<IGPPythonToolboxName>(),
                                    python.put_void())) ||
            !python)
            return plain;
        GPCatalogPath script(path);
        script.SetExtension(L".pyt");
        if (FAILED(python->put_PathName(make_bstr(script.GetPath()).get())))
            return plain;
        return python.as<IUnknown>();
    }

    com_ptr<IDatasetName> own = m_toolbox_name.as<IDatasetName>();
    unique_bstr own_name;
    // This comparison is exact, including case. Any other toolbox holding a function tool is
    // written under its real name.
    if (!own || FAILED(own->get_Name(own_name.put())) || text_of(own_name.get()) != L"Model Tools.tbx")
        return plain;
    com_ptr<IDatasetName> in_memory;
    if (FAILED(AfCreateInstance(CLSID_GPInMemoryToolboxName, nullptr, create_context, IID_IDatasetName,
                                in_memory.put_void())) ||
        !in_memory)
        return plain;
    if (FAILED(in_memory->put_Name(make_bstr(model_tools_factory_clsid_text).get())))
        return plain;
    return in_memory.as<IUnknown>();
}

STDMETHODIMP GPToolName::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        // A lazy name may never have filled its stored fields, so they are refreshed from the
        // content first. This must come before the first write, so that a failure leaves the
        // stream untouched, and before ToolboxNameToWrite, which reads m_kind.
        if (HasLazyRecord()) {
            try {
                const utbx::tool_content_view* content = LazyContent();
                m_display_name = content != nullptr ? m_services->display_name(content) : std::wstring();
                m_description = content != nullptr ? m_services->description(content) : std::wstring();
                m_kind = content != nullptr ? m_services->kind(content) : 0;
                // Taken only after LazyContent has returned, since that function locks the same
                // mutex itself.
                std::scoped_lock lock(m_lazy_mutex);
                m_category = m_lazy->category;
            } catch (...) {
                return E_FAIL;
            }
        }
        // The target document's version decides the layout. When 2 is chosen, the localized file
        // name is left out, and the version number written first tells Load not to expect it.
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        for (const std::wstring* text : {&m_name, &m_display_name, &m_description, &m_category})
            RETURN_IF_FAILED(WriteString(stream, String(*text)));
        RETURN_IF_FAILED(AfStreamWrite(stream, m_kind));
        RETURN_IF_FAILED(SaveObject(ToolboxNameToWrite().get(), stream, clear_dirty));
        RETURN_IF_FAILED(SaveObject(m_uid.get(), stream, clear_dirty));
        RETURN_IF_FAILED(AfStreamWrite(stream, m_tool_id));
        if (version >= 3)
            RETURN_IF_FAILED(m_localized_file.Write(stream));
        // Cleared only after every write has succeeded, so a failed save leaves the object dirty.
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

// ---- IXMLSerialize --------------------------------------------------------------------------------

STDMETHODIMP GPToolName::Serialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        RETURN_IF_FAILED(data->SetType(make_bstr(framework_xml_namespace).get(), make_bstr(L"GPToolName").get()));
        RETURN_IF_FAILED(data->AddString(make_bstr(L"Name").get(), make_bstr(m_name).get()));
        RETURN_IF_FAILED(data->AddString(make_bstr(L"DisplayName").get(), make_bstr(m_display_name).get()));
        RETURN_IF_FAILED(data->AddString(make_bstr(L"Description").get(), make_bstr(m_description).get()));
        RETURN_IF_FAILED(data->AddString(make_bstr(L"Category").get(), make_bstr(m_category).get()));
        RETURN_IF_FAILED(data->AddInteger(make_bstr(L"Type").get(), m_kind));
        if (m_toolbox_name)
            RETURN_IF_FAILED(data->AddObject(make_bstr(L"WerkbinName").get(), m_toolbox_name.get()));
        RETURN_IF_FAILED(data->AddObject(make_bstr(L"DialogCLSID").get(), m_uid.get()));
        RETURN_IF_FAILED(data->AddInteger(make_bstr(L"ID").get(), m_tool_id));
        if (!m_localized_file.IsEmpty())
            RETURN_IF_FAILED(data->AddString(make_bstr(L"LocalizedFile").get(), make_bstr(m_localized_file.str()).get()));
        return S_OK;
    });
}

STDMETHODIMP GPToolName::Deserialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        // The field is assigned only after the read has succeeded, so a failed read leaves that
        // field as it was.
        const auto read_string = [&](const wchar_t* key, std::wstring& field) -> HRESULT {
            BString text;
            RETURN_IF_FAILED(ReadXmlStringElement(data, make_bstr(key).get(), text));
            field = text_of(text.get());
            return S_OK;
        };
        RETURN_IF_FAILED(read_string(L"Name", m_name));
        RETURN_IF_FAILED(read_string(L"DisplayName", m_display_name));
        RETURN_IF_FAILED(read_string(L"Description", m_description));
        RETURN_IF_FAILED(read_string(L"Category", m_category));

        LONG index = -1;
        // Type is mandatory: without it the whole call fails, in contrast to the toolbox, the UID
        // and the ID below.
        RETURN_HR_IF(E_FAIL, FAILED(data->Find(make_bstr(L"Type").get(), &index)) || index < 0);
        LONG kind = 0;
        RETURN_HR_IF(E_FAIL, FAILED(data->GetInteger(index, &kind)));
        m_kind = kind;

        // Set back to -1 before each search, because the index from the previous one would
        // otherwise pass the test if Find succeeded without writing a new value.
        index = -1;
        if (SUCCEEDED(data->Find(make_bstr(L"WerkbinName").get(), &index)) && index >= 0) {
            com_ptr<IUnknown> object;
            RETURN_HR_IF(E_FAIL, FAILED(data->GetObject(index, nullptr, nullptr, object.put())));
            m_toolbox_name = object.as<IWerkbinName>();
        } else {
            // An absent element means the name was written without a toolbox, so one held earlier
            // must not survive.
            m_toolbox_name = nullptr;
        }

        index = -1;
        // Reading stops here with a success code if there is no UID element; the tool ID and
        // localized file then keep their present values.
        if (FAILED(data->Find(make_bstr(L"DialogCLSID").get(), &index)) || index < 0)
            return S_FALSE;
        com_ptr<IUnknown> uid;
        RETURN_IF_FAILED(data->GetObject(index, make_bstr(framework_xml_namespace).get(), make_bstr(L"UID").get(), uid.put()));
        m_uid = uid.as<IUID>();

        index = -1;
        // The ID is optional, and m_tool_id keeps its value when the element is absent.
        if (SUCCEEDED(data->Find(make_bstr(L"ID").get(), &index)) && index >= 0) {
            LONG id = -1;
            RETURN_IF_FAILED(data->GetInteger(index, &id));
            m_tool_id = id;
        }
        std::wstring file;
        RETURN_IF_FAILED(read_string(L"LocalizedFile", file));
        m_localized_file = String(std::move(file));
        return S_OK;
    });
}

// ---- IDocumentVersionSupport -----------------------------------------------------------------

STDMETHODIMP GPToolName::IsSupportedAtVersion(LONG document_version, VARIANT_BOOL* supported)
{
    // Every non-negative document version is reported as supported, 0 included, which fits with
    // ConvertToSupportedObject offering no replacement object.
    RETURN_HR_IF(E_POINTER, supported == nullptr);
    *supported = document_version >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolName::ConvertToSupportedObject(LONG, IUnknown** object)
{
    if (object != nullptr)
        *object = nullptr;
    return E_NOTIMPL;
}
