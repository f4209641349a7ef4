/*
 * Presents one tool of a toolbox's stored content as a COM object and builds the working tool
 * behind it only when needed. Load binds the object to a name's cached content, CreateInnerTool
 * picks a builder by the content's type, and validation, execution and kind-specific interfaces go
 * to that inner tool. Parameters are made from the content and normally handed out as copies.
 * Pending edits sit in a change record that several getters consult before the name object. The
 * content is a counted use of a cache entry, given back by FinalRelease or by deletion.
 */
#include "script_tools/GPPythonScriptTool.h"
#include "toolbox_objects/GPToolU.h"

#include "runtime_support/script_tool_services.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cwctype>
#include <functional>
#include <new>
#include <optional>

#include "com/password_hooks.h"
#include "core/GPFunctionTool.h"
#include "core/controls_list.h"
#include "host/framework/framework_classes.h"
#include "host/framework/metadata_interfaces.h"
#include "host/framework/python_host_interfaces.h"
#include "host/qorebase/Create.h"
#include "platform/environment.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/case_fold.h"
#include "runtime_support/error_info.h"
#include "runtime_support/error_info_text.h"
#include "runtime_support/function_ids.h"
#include "runtime_support/object_streams.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/systoolboxgen_flag.h"
#include "runtime_support/fnv1a.h"
#include "runtime_support/text_files.h"
#include "server_tools/server_tool_interfaces.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_metadata.h"
#include "toolbox_format/content/tool_params.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_objects/GPFunctionC.h"
#include "toolbox_objects/zip_toolbox_services.h"

namespace {

constexpr DWORD create_context = 23;
constexpr LONG tool_dataset_type = 18;
constexpr std::wstring_view tool_path_variable = L"_TOOL_PATH_";
// Answered by values whose copies are made through IClone.
constexpr IID IID_clonable_value = guid_from_literal("0BCC2E79-557E-4070-B876-F3928533830F");
constexpr IID IID_IConnectionPointContainer_local = guid_from_literal("B196B284-BAB4-101A-B69C-00AA00341D07");
constexpr IID IID_IMdModelEvents_local = guid_from_literal("A19A5A0E-CE7E-4FA2-9F0A-A027922EA20B");

// A function-local static is built on first use, so a maker can be registered from another file's
// static initialiser whatever the start-up order. The index is the content type and slots start
// null. Nothing locks the slots, so registration must not overlap with tool creation.
std::array<inner_tool_maker, 8>& kind_makers()
{
    static std::array<inner_tool_maker, 8> makers{};
    return makers;
}

// The length is passed explicitly, so an embedded U+0000 survives. The result is null when memory
// runs out.
unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A null BSTR counts as an empty string by COM convention. SysStringLen reads the stored length
// and so keeps embedded U+0000 units.
std::wstring wide_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

HRESULT put_text(BSTR* out, std::wstring_view text)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still yields a non-null BSTR, so null here means that the allocation failed.
    // The caller frees the string.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The environment variable's value, or none when it is not set.
std::optional<std::wstring> read_variable(std::wstring_view name)
{
    const std::wstring key(name);
    // The sizing call counts the terminator and the second call does not: for "abc" they answer 4
    // and 3, and the resize drops the spare unit. A variable set to an empty text answers 1 here,
    // so it gives an empty string and not "none".
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(length);
    return value;
}

// Sets "_TOOL_PATH_" for its life and puts the earlier value back on every exit; an earlier
// value that was absent or empty removes the variable.
class scoped_tool_path {
public:
    // m_before is initialised before the body runs, so the earlier value is read before it is
    // overwritten. The environment belongs to the whole process: while a guard lives, other
    // threads read this path too.
    explicit scoped_tool_path(const std::wstring& path) : m_before(read_variable(tool_path_variable))
    {
        SetEnvironmentVariableW(std::wstring(tool_path_variable).c_str(), path.c_str());
    }
    ~scoped_tool_path() { RestoreToolPathEnv(m_before); }
    scoped_tool_path(const scoped_tool_path&) = delete;
    scoped_tool_path& operator=(const scoped_tool_path&) = delete;

    static void RestoreToolPathEnv(const std::optional<std::wstring>& value) noexcept
    {
        const std::wstring name(tool_path_variable);
        // A null value makes SetEnvironmentVariableW remove the variable.
        SetEnvironmentVariableW(name.c_str(), value && !value->empty() ? value->c_str() : nullptr);
    }

private:
    std::optional<std::wstring> m_before;
};

constexpr std::wstring_view file_prefix = L"file:///";

std::wstring strip_file_prefix(const std::wstring& reference)
{
    return reference.starts_with(file_prefix) ? reference.substr(file_prefix.size()) : reference;
}

std::wstring with_file_prefix(const std::wstring& reference)
{
    // Applying this twice adds the prefix once.
    return reference.starts_with(file_prefix) ? reference : std::wstring(file_prefix) + reference;
}

// A null toolbox, one without the interface and one whose query fails all count as not a system
// toolbox.
bool is_system_toolbox(IUnknown* toolbox)
{
    if (toolbox == nullptr)
        return false;
    com_ptr<IWerkbinImpl> impl;
    VARIANT_BOOL system = VARIANT_FALSE;
    return SUCCEEDED(toolbox->QueryInterface(impl.put())) && SUCCEEDED(impl->get_IsSystemToolbox(&system)) &&
           system == VARIANT_TRUE;
}

// Installs the password services once, when start-up has not.
void ensure_password_services() noexcept
{
    // The static's initialiser runs once per process, and concurrent first callers wait for it.
    // Hooks are installed when either one is still null, so a pair set earlier is kept.
    static const bool installed = [] {
        if (lib_utbx::encrypt_text_hook == nullptr || lib_utbx::decrypt_text_hook == nullptr)
            vorn::InstallPasswordHooks();
        return true;
    }();
    (void)installed;
}

}  // namespace

// Returns the earlier maker so that a caller can put it back later. Null stands both for an empty
// slot and for a kind outside 0 to 7; in the second case nothing is stored.
inner_tool_maker SetInnerToolMaker(std::int32_t kind, inner_tool_maker maker) noexcept
{
    if (kind < 0 || kind >= static_cast<std::int32_t>(kind_makers().size()))
        return nullptr;
    auto& slot = kind_makers()[static_cast<std::size_t>(kind)];
    const inner_tool_maker before = slot;
    slot = maker;
    return before;
}

std::ptrdiff_t FindNoCase(std::wstring_view text, std::wstring_view pattern) noexcept
{
    // An empty pattern is "not found" here, unlike in std::wstring::find, which would answer 0.
    if (text.empty() || pattern.empty() || pattern.size() > text.size())
        return -1;
    // Only units below 0x80 are folded, so "É" and "é" stay different while ".LTBX" matches
    // ".ltbx". Both sides are folded, which lets callers write the pattern in either case.
    auto fold = [](wchar_t unit) { return unit < 0x80 ? static_cast<wchar_t>(std::toupper(static_cast<int>(unit))) : unit; };
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && fold(text[i + j]) == fold(pattern[j]))
            ++j;
        if (j == pattern.size())
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

std::wstring GetArchiveScriptPath(const utbx::tool_content_view* content)
{
    if (content == nullptr || content->type != lib_utbx::script_tool_kind)
        return {};
    // At least one character must stand before ".ltbx": "C:/t/a.ltbx/Clip" has it at 6 and gives
    // back the whole path, not just the archive's part, while a path that starts with ".ltbx"
    // gives an empty result.
    return FindNoCase(content->path, L".ltbx") >= 1 ? content->path : std::wstring();
}

// ---- creation and binding ---------------------------------------------------------------------

HRESULT GPToolU::CreateInstance(CComObject<GPToolU>** object) noexcept
{
    return CComObject<GPToolU>::CreateInstance(object);
}

// The object comes back with reference count 0. The caller must add a reference before using it in
// ways that add and release others, as CreateToolU and Clone do, or the first Release would
// destroy it.
CComObject<GPToolU>* GPToolU::Create(IUnknown* toolbox, IGPToolName* name) noexcept
{
    CComObject<GPToolU>* made = nullptr;
    if (FAILED(CreateInstance(&made)) || made == nullptr)
        return nullptr;
    if (!made->Load(toolbox, name)) {
        // Count 0: a reference taken and given back runs the release steps and frees it.
        made->AddRef();
        made->Release();
        return nullptr;
    }
    return made;
}

IGPTool* CreateToolU(IWerkbin* toolbox, IGPToolName* name) noexcept
{
    CComObject<GPToolU>* made = GPToolU::Create(toolbox, name);
    if (made == nullptr)
        return nullptr;
    IGPTool* tool = made;
    // This reference is the caller's to release.
    tool->AddRef();
    return tool;
}

GPToolU::~GPToolU()
{
    // ATL runs FinalRelease before this destructor, so the content and the inner tool have already
    // been given back and plain members are left.
    m_changes.reset();
    m_parameter_index.clear();
    m_parameters.clear();
}

bool GPToolU::Load(IUnknown* toolbox, IGPToolName* name) noexcept
{
    try {
        // The hooks have to be in place before the content is loaded below.
        ensure_password_services();
        if (name == nullptr)
            return false;
        utbx::tool_content_view* handle = nullptr;
        // This query yields a content view and not an interface pointer, so the result is not
        // released as one.
        if (FAILED(name->QueryInterface(IID_tool_content_handle, reinterpret_cast<void**>(&handle))) || handle == nullptr)
            return false;
        if (m_name.get() != name)
            m_name = com_ptr<IGPToolName>(name);
        utbx::error_type error;
        const utbx::tool_content_view* view = lib_utbx::load_name_content(handle, error);
        // On this path m_content stays null, so FinalRelease does not give the same use back a
        // second time.
        if (error.code != 0) {
            // A failed completion must not keep the tool cached for ever.
            lib_utbx::release_tool(handle, false);
            return false;
        }
        // From here the object holds one use of the content, returned by FinalRelease or by
        // MarkDeleted when it is asked to.
        m_content = view;
        if (toolbox != nullptr) {
            com_ptr<IWerkbin> werkbin;
            unique_bstr path;
            if (SUCCEEDED(toolbox->QueryInterface(werkbin.put())) && SUCCEEDED(werkbin->get_PathName(path.put())))
                m_toolbox_path = wide_of(path.get());
        } else {
            com_ptr<IName> full;
            unique_bstr text;
            if (SUCCEEDED(name->QueryInterface(full.put())) && SUCCEEDED(full->get_NameString(text.put()))) {
                std::wstring whole = wide_of(text.get());
                // Trailing separators go first, otherwise the cut below would remove nothing but
                // them: "C:\t\a.ltbx\Clip\" becomes "C:\t\a.ltbx\Clip" and then "C:\t\a.ltbx". A
                // name without a separator leaves the toolbox path empty.
                while (!whole.empty() && (whole.back() == L'\\' || whole.back() == L'/'))
                    whole.pop_back();
                const auto cut = whole.find_last_of(L"\\/");
                m_toolbox_path = cut == std::wstring::npos ? std::wstring() : whole.substr(0, cut);
            }
        }
        m_toolbox = com_ptr<IUnknown>(toolbox);
        return m_content != nullptr;
    } catch (...) {
        return false;
    }
}

void GPToolU::FinalRelease()
{
    // The toolbox is told first, while the name and the content are still in place. A clone has no
    // toolbox and skips this step.
    if (m_toolbox) {
        com_ptr<IGPToolCache> cache;
        if (SUCCEEDED(m_toolbox->QueryInterface(cache.put())))
            cache->ReleaseToolInstance(static_cast<IGPTool*>(this));
    }
    m_metadata = nullptr;
    m_name = nullptr;
    ResetInnerTool();
    if (m_content != nullptr) {
        // The flag depends on m_toolbox, so the toolbox reference has to outlive this call and is
        // dropped last.
        lib_utbx::release_tool(m_content, !is_system_toolbox(m_toolbox.get()));
        m_content = nullptr;
    }
    m_toolbox = nullptr;
}

// ---- identity ---------------------------------------------------------------------------------

HRESULT GPToolU::_InternalQueryInterface(REFIID iid, void** object) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    // Three stages follow: the interfaces this object carries itself, then the content handle,
    // then those that depend on the tool's kind.
    IUnknown* answer = nullptr;
    // With several interface bases, the one chosen for IUnknown must not vary, because COM
    // identity rests on that pointer. IDataset takes that part here.
    if (iid == IID_IUnknown || iid == uuidof<IDataset>())
        answer = static_cast<IDataset*>(this);
    else if (iid == uuidof<IGPTool>())
        answer = static_cast<IGPTool*>(this);
    else if (iid == uuidof<IGPToolImpl>())
        answer = static_cast<IGPToolImpl*>(this);
    else if (iid == uuidof<IMetadata>())
        answer = static_cast<IMetadata*>(this);
    else if (iid == uuidof<IGPToolLocalizeImpl>())
        answer = static_cast<IGPToolLocalizeImpl*>(this);
    else if (iid == uuidof<IGPToolEdit>())
        answer = static_cast<IGPToolEdit*>(this);
    else if (iid == uuidof<IClone>())
        answer = static_cast<IClone*>(this);
    else if (iid == uuidof<IPropertySet>())
        answer = static_cast<IPropertySet*>(this);
    else if (iid == uuidof<IGPToolUPrivate>())
        answer = static_cast<IGPToolUPrivate*>(this);
    if (answer != nullptr) {
        answer->AddRef();
        *object = answer;
        return S_OK;
    }
    // The view is handed out without a reference and must not be released as an interface. An
    // object without content answers S_OK with null, so a caller has to test both, as Load does.
    if (iid == IID_tool_content_handle) {
        *object = const_cast<utbx::tool_content_view*>(m_content);
        return S_OK;
    }
    // Callers see E_NOINTERFACE whatever the reason was. A query that gets this far can build the
    // inner tool as a side effect.
    if (FAILED(QueryKindInterface(iid, object))) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT GPToolU::InnerQuery(REFIID iid, void** object) noexcept
{
    RETURN_HR_IF(E_NOINTERFACE, m_inner == nullptr);
    // m_inner is the inner tool's own unknown. The inner tool is created with this object as its
    // outer, so under COM aggregation its other interfaces delegate queries back here, and asking
    // one of them could loop.
    return m_inner->QueryInterface(iid, object);
}

HRESULT GPToolU::QueryKindInterface(REFIID iid, void** object) noexcept
{
    // A connection point query is passed on when an inner tool exists but does not cause one to be
    // built.
    if (iid == IID_IConnectionPointContainer_local)
        return m_inner != nullptr ? InnerQuery(iid, object) : E_NOTIMPL;
    const std::int32_t kind = m_content != nullptr ? m_content->type : 0;
    // An interface is offered just for the content type it belongs to, so asking a script tool for
    // IGPModelTool fails without building anything. An object without content is treated as type
    // 0.
    const bool asks =
        (kind == lib_utbx::function_tool_kind && iid == uuidof<IGPFunctionTool>()) ||
        (kind == lib_utbx::model_tool_kind &&
         (iid == uuidof<IGPModelTool>() || iid == uuidof<IGPModelToolImpl>() || iid == IID_IMdModelEvents_local)) ||
        (kind == lib_utbx::script_tool_kind &&
         (iid == uuidof<IGPScriptTool>() || iid == uuidof<IGPScriptTool2>() || iid == uuidof<IGPScriptToolImpl>())) ||
        (kind == lib_utbx::server_tool_kind && iid == uuidof<IGPServerTool>());
    if (!asks)
        return E_NOTIMPL;
    // The inner tool must exist even for the interfaces that this object answers from its own
    // tables.
    if (!CreateInnerTool())
        return E_FAIL;
    // This object's own tables, which record what the commit must write.
    IUnknown* own = nullptr;
    // IGPModelToolImpl, IGPScriptTool2, the function and server interfaces and the model events
    // are not in this list and come from the inner tool.
    if (iid == uuidof<IGPModelTool>())
        own = static_cast<IGPModelTool*>(this);
    else if (iid == uuidof<IGPScriptTool>())
        own = static_cast<IGPScriptTool*>(this);
    else if (iid == uuidof<IGPScriptToolImpl>())
        own = static_cast<IGPScriptToolImpl*>(this);
    if (own != nullptr) {
        own->AddRef();
        *object = own;
        return S_OK;
    }
    return InnerQuery(iid, object);
}

// ---- the inner tool ---------------------------------------------------------------------------

bool GPToolU::CreateInnerTool(bool skip_model) noexcept
{
    // Deletion also clears m_content; both are tested before the existing inner tool is accepted.
    // Later calls on a built tool return true at once, so callers can ask before each use.
    if (m_deleted || m_content == nullptr)
        return false;
    if (m_inner != nullptr)
        return true;
    switch (m_content->type) {
    case lib_utbx::function_tool_kind:
        return CreateFunctionTool();
    case lib_utbx::model_tool_kind:
        return CreateModelTool(skip_model);
    case lib_utbx::script_tool_kind:
    case lib_utbx::server_tool_kind:
        return CreateKindTool(m_content->type);
    case lib_utbx::pyt_tool_kind:
        return CreatePythonScriptTool();
    default:
        return false;
    }
}

bool GPToolU::CreateFunctionTool() noexcept
{
    try {
        // The downcast is unchecked and rests on CreateInnerTool having switched on the content
        // type.
        const auto& function_view = static_cast<const utbx::function_content_view&>(*m_content);
        com_ptr<IGPFunction> function;
        // This id stands for a function made of exported entry points, which GPFunctionC serves.
        // Other ids name a function object that is created from the id.
        if (EqualsNoCase(function_view.guid, lib_utbx::default_function_guid)) {
            CComObject<GPFunctionC>* made = nullptr;
            if (SUCCEEDED(GPFunctionC::CreateInstance(&made)) && made != nullptr) {
                // The object starts with count 0. This reference is released by hand if filling
                // fails and is otherwise taken over by attach() without adding another.
                made->AddRef();
                std::vector<GPFunctionC::entry_point_text> pairs;
                for (const auto& entry : function_view.c_api)
                    pairs.emplace_back(entry.index, entry.text);
                // False means that a kind was outside the table. An entry point that merely could
                // not be resolved does not stop the tool from being built.
                if (!made->FillEntryPoints(pairs)) {
                    made->Release();
                    return false;
                }
                function.attach(static_cast<IGPFunction*>(made));
            }
        } else {
            const utbx::error_type error = lib_utbx::create_function_from_id(function_view.guid, function.put());
            if (error.code != 0 || !function) {
                if (!error.message.empty())
                    lib_utbx::set_error_info(error.message, E_FAIL);
                return false;
            }
        }
        GPFunctionTool* object = nullptr;
        // The leading :: is needed, since the plain name would find this method. The call gives
        // two views of one new tool: the returned base pointer and the concrete object.
        GPTool* tool = ::CreateFunctionTool(nullptr, static_cast<IUnknown*>(static_cast<IDataset*>(this)), &object);
        if (tool == nullptr || object == nullptr)
            return false;
        // m_inner is the counted reference and m_inner_tool a borrowed pointer into the same
        // object. ResetInnerTool therefore releases only the first.
        m_inner = object->GetOwnUnknown();
        m_inner_tool = tool;
        object->SetFunction(function.get());
        const std::wstring name = CurrentName();
        tool->SetStoredName(name);
        // Storing the name is part of the set-up and not an edit, so the flag is cleared after it.
        tool->ClearDirtyFlag();
        return true;
    } catch (...) {
        ResetInnerTool();
        return false;
    }
}

// Shared last step for the kinds built by registered makers. It either leaves both inner pointers
// set or leaves the object without an inner tool.
bool GPToolU::AttachInnerTool(std::int32_t kind, IGPToolCache* owner, const inner_tool_settings& settings,
                              IUnknown** background) noexcept
{
    if (kind < 0 || kind >= static_cast<std::int32_t>(kind_makers().size()))
        return false;
    const inner_tool_maker maker = kind_makers()[static_cast<std::size_t>(kind)];
    if (maker == nullptr)
        return false;
    inner_tool_parts parts;
    HRESULT hr = E_FAIL;
    // This method is noexcept, so a throwing maker is turned into an ordinary failure here.
    try {
        hr = maker(owner, static_cast<IUnknown*>(static_cast<IDataset*>(this)), settings, &parts);
    } catch (...) {
        hr = E_FAIL;
    }
    // A maker may report success with one part null, or fail after filling `inner`. An inner
    // object delivered in either case is released, since nobody else would own it.
    if (FAILED(hr) || parts.inner == nullptr || parts.tool == nullptr) {
        if (parts.inner != nullptr)
            parts.inner->Release();
        return false;
    }
    // The reference in `parts` passes to the member, so none is added.
    m_inner = parts.inner;
    m_inner_tool = parts.tool;
    // Handed on without adding a reference.
    if (background != nullptr)
        *background = parts.background;
    // The tool is already attached, so a throw while the name is stored has to detach it again.
    try {
        m_inner_tool->SetStoredName(settings.name);
    } catch (...) {
        ResetInnerTool();
        return false;
    }
    return true;
}

bool GPToolU::CreateKindTool(std::int32_t kind) noexcept
{
    try {
        inner_tool_settings settings;
        settings.name = CurrentName();
        if (kind == lib_utbx::script_tool_kind) {
            const auto& script = static_cast<const utbx::script_content_view&>(*m_content);
            // The inner tool gets the array this object would give to any caller: copies, or the
            // pending array. A failure does not stop the build; the tool is then made without
            // parameters.
            if (FAILED(get_ParameterInfo(settings.parameters.put())))
                settings.parameters = nullptr;
            std::wstring text;
            // True means that the text came out of the storage and is embedded. False covers a
            // script that exists on disk as well as a failed read, and the reference is then
            // passed on as a path.
            if (FillScriptContent(script.execute_script_ref, text))
                settings.embedded_script = std::move(text);
            else
                settings.script_path = strip_file_prefix(script.execute_script_ref);
            settings.password = script.pw;
            settings.product_code = m_content->product;
            if (!script.validate_script_ref.empty()) {
                std::wstring code;
                if (FillScriptContent(script.validate_script_ref, code))
                    settings.validation_code = std::move(code);
                else
                    settings.validation_code = with_file_prefix(script.validate_script_ref);
            }
        } else if (kind == lib_utbx::server_tool_kind) {
            const auto& server = static_cast<const utbx::server_content_view&>(*m_content);
            // The name from CurrentName is replaced, so the inner tool goes by the tool name in
            // the server content.
            settings.name = server.toolname;
            settings.service_tool_name = server.toolname;
            settings.machine = server.machine;
            settings.server = server.server;
            settings.url = server.uri;
            settings.user = server.user;
            settings.server_password = server.pw;
        } else {
            return false;
        }
        if (!AttachInnerTool(kind, nullptr, settings))
            return false;
        m_inner_tool->ClearDirtyFlag();
        return true;
    } catch (...) {
        ResetInnerTool();
        return false;
    }
}

bool GPToolU::CreatePythonScriptTool() noexcept
{
    namespace fs = std::filesystem;
    try {
        const auto& pyt = static_cast<const utbx::pyt_content_view&>(*m_content);
        // The field holds a path whose last component is the class. With the tool folder
        // "/t/box.ltbx/Clip.tool", the text "..\toolbox.module.py\Clip" joins to
        // "/t/box.ltbx/toolbox.module.py/Clip", which gives the module
        // "/t/box.ltbx/toolbox.module.py" and the class "Clip".
        std::wstring relative = pyt.python_class;
        for (auto& unit : relative)
            if (unit == L'\\')
                unit = L'/';
        const fs::path tool_folder(text::to_utf8(m_content->path));
        // lexically_normal resolves ".." in the text alone. The path may lie inside an archive,
        // where the file system could not follow it.
        const fs::path joined = (tool_folder / text::to_utf8(relative)).lexically_normal();
        const fs::path module = joined.parent_path();
        const std::wstring class_name = text::from_utf8(joined.filename().string());
        const fs::path toolbox = tool_folder.lexically_normal().parent_path();
        // Only the module directly in the tool's own toolbox is accepted; any other path ends
        // here. The comma form, also used below, records the error and then yields false.
        if (module.parent_path() != toolbox || module.filename() != "toolbox.module.py" || class_name.empty())
            return lib_utbx::set_error_info(L"the tool's class is not in its toolbox's module", E_FAIL), false;
        std::wstring module_path = text::from_utf8(module.string());
        std::error_code ignored;
        // A module that is not on disk is read from the archive's storage and written to the
        // temporary folder, so that the host can load it as a file.
        if (!fs::exists(module, ignored)) {
            lib_utbx::tool_cache_entry* entry = lib_utbx::find_tool_cache_entry(m_content);
            if (entry == nullptr || entry->storage == nullptr)
                return lib_utbx::set_error_info(L"make_params - unexpected error", E_FAIL), false;
            std::wstring text;
            const utbx::error_type read = lib_utbx::read_text(*entry->storage, module_path, text, false);
            if (read.code != 0)
                return lib_utbx::set_error_info(read.message, E_FAIL), false;
            wchar_t temp[4096] = {};
            const DWORD length = GetTempPathW(4096, temp);
            // GetTempPathW answers 0 on failure and the needed size when the buffer is too small,
            // hence both tests.
            if (length == 0 || length >= 4096)
                return lib_utbx::set_error_info(L"temp_directory_path", E_FAIL), false;
            // Named for the archive's full path, so that two archives of one file name never
            // share a copy.
            const std::string archive = toolbox.string();
            const std::uint64_t key = lib_utbx::fnv1a_bytes(reinterpret_cast<const unsigned char*>(archive.data()), archive.size());
            wchar_t hex[17] = {};
            // Walks from the top four bits to the lowest and writes all 16 digits, leading zeros
            // included: a key of 0x1F gives fourteen zeros and "1f". The last element stays the
            // terminator.
            for (int i = 15; i >= 0; --i)
                hex[15 - i] = L"0123456789abcdef"[(key >> (i * 4)) & 0xF];
            // For the archive "/t/box.ltbx" the file is called "box.ltbx@", the 16 digits, then
            // "@toolbox.module.py".
            const std::wstring copy = std::wstring(temp, length) + text::from_utf8(toolbox.filename().string()) + L"@" +
                                      hex + L"@" + text::from_utf8(module.filename().string());
            const fs::path copy_path(text::to_utf8(copy));
            const std::string bytes = text::to_utf8(text);
            bool same = false;
            // An existing copy is compared byte by byte with the archive's text and left alone
            // when equal. A changed archive thus replaces its copy on the next build.
            if (fs::is_regular_file(copy_path, ignored)) {
                std::ifstream in(copy_path, std::ios::binary);
                const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                same = held == bytes;
            }
            if (!same) {
                // An error in the removal is ignored; the answer of the save decides.
                fs::remove(copy_path, ignored);
                const utbx::error_type saved = lib_utbx::save_text_file(copy, text, 0, true);
                if (saved.code != 0)
                    return lib_utbx::set_error_info(saved.message, E_FAIL), false;
            }
            module_path = copy;
        }
        com_ptr<IGPPythonToolboxHost> host;
        HRESULT hr = AfCreateInstance(CLSID_GPPythonToolboxHost, nullptr, create_context, uuidof<IGPPythonToolboxHost>(),
                                      host.put_void());
        if (FAILED(hr) || !host)
            return SetUtbxErrorText(L"Python Interpreter", FAILED(hr) ? hr : E_FAIL), false;
        com_ptr<IUnknown> loaded;
        // The host has to load the module before the tool is attached and its parameter
        // definitions are requested.
        hr = host->LoadToolbox(make_bstr(module_path).get(), loaded.put());
        if (FAILED(hr))
            return SetUtbxErrorText(L"LoadPythonToolbox", hr), false;
        inner_tool_settings settings;
        settings.name = class_name;
        settings.script_path = module_path;
        IUnknown* background = nullptr;
        if (!AttachInnerTool(lib_utbx::pyt_tool_kind, nullptr, settings, &background))
            return SetUtbxErrorText(L"Python Interpreter", E_FAIL), false;
        // The runner comes from the background object that the maker returned with the tool.
        // Without it the definitions cannot be read, so the attached tool is given up again.
        const com_ptr<IGPPythonToolRunner> runner = com_query<IGPPythonToolRunner>(background);
        if (!runner) {
            ResetInnerTool();
            return SetUtbxErrorText(L"Python Interpreter", E_FAIL), false;
        }
        if (const auto python_tool = com_query<IGPPythonScriptTool>(m_inner))
            python_tool->put_ToolboxPath(make_bstr(module_path).get());
        static_cast<IGPTool*>(m_inner_tool)->put_Name(make_bstr(class_name).get());
        com_ptr<IArray> defined;
        unique_bstr error;
        hr = runner->GetParameterDefinitions(make_bstr(module_path).get(), make_bstr(class_name).get(), defined.put(),
                                             error.put());
        if (FAILED(hr)) {
            ResetInnerTool();
            return SetUtbxErrorText(error.get(), hr), false;
        }
        // The list made from the content must exist first, because SyncParameterValues only
        // updates parameters already listed.
        if (!EnsureParameters()) {
            ResetInnerTool();
            return false;
        }
        // Values defined by the class replace the stored ones where their texts differ. If the
        // class defines another number of parameters, none is changed.
        SyncParameterValues(defined.get());
        m_refresh_values = false;
        com_ptr<IArray> inner_parameters;
        m_inner_tool->get_ParameterInfo(inner_parameters.put());
        return true;
    } catch (...) {
        ResetInnerTool();
        return false;
    }
}

// Returns true only when the text was read from the tool's storage. A file on disk also gives
// false, which callers take as a sign to use the reference as a path.
bool GPToolU::FillScriptContent(const std::wstring& reference, std::wstring& text) noexcept
{
    try {
        std::wstring path = strip_file_prefix(reference);
        if (path.empty() || m_content == nullptr)
            return false;
        // A relative reference means a file of the tool folder, never of the current directory.
        const bool absolute = path.front() == L'/' || path.front() == L'\\' || (path.size() > 1 && path[1] == L':');
        if (!absolute)
            path = m_content->path + L"/" + path;
        std::error_code ignored;
        // A file on disk wins over an entry of the same path in the storage.
        if (std::filesystem::exists(std::filesystem::path(text::to_utf8(path)), ignored))
            return false;
        lib_utbx::tool_cache_entry* entry = lib_utbx::find_tool_cache_entry(m_content);
        if (entry == nullptr || entry->storage == nullptr) {
            lib_utbx::set_error_info(L"make_params - unexpected error", E_FAIL);
            return false;
        }
        return lib_utbx::read_text(*entry->storage, path, text, false).code == 0;
    } catch (...) {
        return false;
    }
}

void GPToolU::ResetInnerTool() noexcept
{
    if (m_inner == nullptr)
        return;
    // Done while m_inner is still held, since that reference keeps m_inner_tool's object alive.
    if (m_inner_tool != nullptr)
        m_inner_tool->ReleaseOwnerLink();
    IUnknown* inner = m_inner;
    // Both members are cleared before the release, so code that runs during it and comes back to
    // this object finds no inner tool.
    m_inner = nullptr;
    m_inner_tool = nullptr;
    inner->Release();
}

// ---- parameters -------------------------------------------------------------------------------

bool GPToolU::EnsureParameters() noexcept
{
    // An empty list means "not made yet". A tool without parameters therefore runs through the
    // whole method on each call, with the same result.
    if (!m_parameters.empty())
        return true;
    if (m_content == nullptr)
        return false;
    try {
        std::wstring prefix;
        // Only tools of a system toolbox get a prefix, and with it a controls lookup. If any of
        // these queries fails, the prefix stays empty and the lookup is skipped.
        if (m_name && m_toolbox && is_system_toolbox(m_toolbox.get())) {
            com_ptr<IWerkbin> werkbin;
            com_ptr<IDatasetName> dataset_name;
            unique_bstr alias;
            unique_bstr tool_name;
            if (SUCCEEDED(m_toolbox->QueryInterface(werkbin.put())) && SUCCEEDED(werkbin->get_Alias(alias.put())) &&
                SUCCEEDED(m_name->QueryInterface(dataset_name.put())) && SUCCEEDED(dataset_name->get_Name(tool_name.put())))
                prefix = wide_of(alias.get()) + L"." + wide_of(tool_name.get());
        }
        // Built aside and moved into the member at the end, so an error midway leaves the object's
        // list as it was.
        std::vector<parameter_entry> made;
        std::size_t n = 0;
        const std::vector<std::wstring> names = m_content->params;
        const utbx::error_type error = lib_utbx::make_params(m_content, [&](IGPParameter* parameter, const wchar_t* description) {
            if (!prefix.empty() && n < names.size()) {
                com_ptr<IGPParameterEdit> edit;
                // For the alias "Analysis", the tool "Clip" and the parameter "In" the key is
                // "analysis.clip/in". It relies on `n` moving in step with the parameters being
                // reported.
                if (SUCCEEDED(parameter->QueryInterface(edit.put())))
                    LookupControlsList(ToLowerCopy(prefix + L"/" + names[n]), edit.get());
            }
            parameter_entry entry;
            entry.parameter = com_ptr<IGPParameter>(parameter);
            // Keeps "no description" apart from an empty one, a difference
            // get_ParameterDialogReference passes on to its caller.
            entry.has_description = description != nullptr;
            if (description != nullptr)
                entry.description = description;
            made.push_back(std::move(entry));
            ++n;
            return false;
        });
        if (error.code != 0) {
            if (!error.message.empty())
                lib_utbx::set_error_info(error.message, E_FAIL);
            return false;
        }
        m_parameters = std::move(made);
        m_parameter_index.clear();
        // emplace keeps the first position when a name occurs twice. The loop stops at the shorter
        // of the two lists.
        for (std::size_t i = 0; i < m_parameters.size() && i < names.size(); ++i)
            m_parameter_index.emplace(names[i], i);
        return true;
    } catch (...) {
        return false;
    }
}

GPToolU::parameter_entry* GPToolU::FindParameter(std::wstring_view name) noexcept
{
    // The index describes the list made from the content. Once a pending array replaces that list,
    // a lookup would give an outdated parameter, so nothing is found.
    if (m_changes && m_changes->parameters)
        return nullptr;
    const auto found = m_parameter_index.find(std::wstring(name));
    return found == m_parameter_index.end() ? nullptr : &m_parameters[found->second];
}

void GPToolU::SyncParameterValues(IArray* parameters) noexcept
{
    LONG count = 0;
    // Parameters are paired by position, which makes sense only for lists of equal length;
    // otherwise nothing changes.
    if (parameters == nullptr || FAILED(parameters->get_Count(&count)) || count != static_cast<LONG>(m_parameters.size()))
        return;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        com_ptr<IGPParameter> given;
        if (FAILED(parameters->get_Element(i, element.put())) || !element || FAILED(element->QueryInterface(given.put())))
            continue;
        IGPParameter* listed = m_parameters[static_cast<std::size_t>(i)].parameter.get();
        com_ptr<IGPValue> given_value;
        com_ptr<IGPValue> listed_value;
        given->get_Value(given_value.put());
        listed->get_Value(listed_value.put());
        unique_bstr given_text;
        unique_bstr listed_text;
        if (given_value)
            given_value->GetAsText(given_text.put());
        if (listed_value)
            listed_value->GetAsText(listed_text.put());
        // Values are compared as text, with a null value reading as empty. Equal ones keep their
        // present value object and are not marked as replaced.
        if (wide_of(given_text.get()) == wide_of(listed_text.get()))
            continue;
        com_ptr<IGPParameterEdit> edit;
        if (SUCCEEDED(listed->QueryInterface(edit.put())))
            edit->putref_Value(given_value.get());
    }
}

HRESULT GPToolU::RefreshScriptValues()
{
    const auto& script = static_cast<const utbx::script_content_view&>(*m_content);
    com_ptr<IArray> copies;
    RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), copies.put_void()));
    // The validator works on clones, so whatever it changes reaches the stored list only through
    // the sync after a success.
    for (const auto& entry : m_parameters) {
        com_ptr<IClone> source;
        com_ptr<IClone> copy;
        if (SUCCEEDED(entry.parameter->QueryInterface(source.put())))
            source->Clone(copy.put());
        copies->Add(copy.get());
    }
    // Without a validator the stored values already are the answer.
    if (script.validate_script_ref.empty())
        return S_OK;
    com_ptr<IGPInProcessExecutor> executor;
    HRESULT hr = AfCreateInstance(CLSID_GPInProcessExecutor, nullptr, create_context, uuidof<IGPInProcessExecutor>(),
                                  executor.put_void());
    if (FAILED(hr) || !executor)
        return SetUtbxErrorText(L"Python Interpreter", FAILED(hr) ? hr : E_FAIL);
    std::wstring code;
    if (FillScriptContent(script.validate_script_ref, code)) {
        // A validator inside an archive imports from its tool folder.
        if (FindNoCase(m_content->path, L".ltbx") >= 1)
            code = MakeSysPathStatement(m_content->path) + code;
    } else {
        code = with_file_prefix(script.validate_script_ref);
    }
    unique_bstr error;
    hr = executor->Validate(make_bstr(code).get(), copies.get(), static_cast<IGPTool*>(this), error.put());
    // A failing validator leaves the stored values alone and its text becomes the error info.
    if (SUCCEEDED(hr))
        SyncParameterValues(copies.get());
    else
        SetUtbxErrorText(error.get(), hr);
    return hr;
}

HRESULT GPToolU::MakeCopies(IArray** copies)
{
    com_ptr<IArray> array;
    RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), array.put_void()));
    // The copies let a caller change parameters without touching the tool's own list.
    for (const auto& entry : m_parameters) {
        com_ptr<IUnknown> copy;
        com_ptr<IGPValue> value;
        com_ptr<IUnknown> clonable;
        // Parameters whose value answers this interface are copied through IClone; the rest,
        // including those without a value, are copied through a stream.
        if (SUCCEEDED(entry.parameter->get_Value(value.put())) && value &&
            SUCCEEDED(value->QueryInterface(IID_clonable_value, clonable.put_void())) && clonable) {
            com_ptr<IClone> source;
            com_ptr<IClone> made;
            if (SUCCEEDED(entry.parameter->QueryInterface(source.put())) && SUCCEEDED(source->Clone(made.put())) && made)
                copy = made.as<IUnknown>();
        } else {
            CloneThroughStream(entry.parameter.get(), copy.put());
        }
        array->Add(copy.get());
    }
    *copies = array.detach();
    return S_OK;
}

STDMETHODIMP GPToolU::get_ParameterInfo(IArray** parameters)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_PENDING, m_content == nullptr);
        // Pending parameters are handed out as the array itself and not as copies, and S_FALSE
        // tells the caller so. A null pointer is allowed here, which makes the call usable as a
        // plain question.
        if (m_changes && m_changes->parameters) {
            if (parameters != nullptr) {
                *parameters = m_changes->parameters.get();
                (*parameters)->AddRef();
            }
            return S_FALSE;
        }
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        RETURN_HR_IF(E_FAIL, !EnsureParameters());
        HRESULT answer = S_OK;
        if (m_refresh_values) {
            // Cleared before the work starts. The script validator is given this tool, and a call
            // from it back into this method must find the flag down or it would start another
            // refresh.
            m_refresh_values = false;
            if (m_content->type == lib_utbx::function_tool_kind && m_inner_tool != nullptr) {
                com_ptr<IArray> own;
                if (SUCCEEDED(m_inner_tool->get_ParameterInfo(own.put())) && own)
                    SyncParameterValues(own.get());
            } else if (m_content->type == lib_utbx::model_tool_kind && m_inner_tool != nullptr) {
                // On a refresh the model's inner tool fills the caller's array directly, and the
                // copies below are not made.
                return m_inner_tool->get_ParameterInfo(parameters);
            } else if (m_content->type == lib_utbx::script_tool_kind) {
                answer = RefreshScriptValues();
                // Other validator failures go on: the caller gets the copies together with the
                // failure code.
                if (answer == E_OUTOFMEMORY)
                    return answer;
            }
        }
        RETURN_IF_FAILED(MakeCopies(parameters));
        return answer;
    });
}

// ---- validation and execution -----------------------------------------------------------------

HRESULT GPToolU::RunWithToolPath(const std::function<HRESULT()>& call)
{
    // The inner tool is built before the variable is set, so only the operation itself runs with
    // "_TOOL_PATH_" changed.
    RETURN_HR_IF(E_PENDING, m_deleted);
    RETURN_HR_IF(E_PENDING, !CreateInnerTool());
    const std::wstring path = GetArchiveScriptPath(m_content);
    if (path.empty())
        return call();
    // The guard restores the earlier value when the call returns and also when it throws. Tools
    // outside an archive, and kinds other than script, leave the variable untouched.
    scoped_tool_path guard(path);
    return call();
}

STDMETHODIMP GPToolU::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                               IGPMessages** messages)
{
    return com_guard([&] {
        return RunWithToolPath([&] { return m_inner_tool->Validate(parameters, update, environment, messages); });
    });
}

STDMETHODIMP GPToolU::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                              IGPMessages* messages)
{
    return com_guard([&] {
        return RunWithToolPath([&] { return m_inner_tool->Execute(parameters, cancel, environment, messages); });
    });
}

// ---- names and identity -----------------------------------------------------------------------

std::wstring GPToolU::CurrentName()
{
    // An empty pending name means that the name was not changed. Without a pending name or a
    // usable name object the result is empty, which builders take as it is; get_Name reports an
    // error instead.
    if (m_changes && !m_changes->name.empty())
        return m_changes->name;
    com_ptr<IDatasetName> dataset_name;
    unique_bstr text;
    if (m_name && SUCCEEDED(m_name->QueryInterface(dataset_name.put())) && SUCCEEDED(dataset_name->get_Name(text.put())))
        return wide_of(text.get());
    return {};
}

ToolChangeRecord& GPToolU::Record()
{
    // Made on the first edit, so a null m_changes means that nothing is pending.
    if (!m_changes)
        m_changes = std::make_unique<ToolChangeRecord>();
    return *m_changes;
}

STDMETHODIMP GPToolU::get_Name(BSTR* name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        if (m_changes && !m_changes->name.empty())
            return put_text(name, m_changes->name);
        RETURN_HR_IF(E_FAIL, !m_name);
        com_ptr<IDatasetName> dataset_name;
        RETURN_HR_IF(E_FAIL, FAILED(m_name->QueryInterface(dataset_name.put())));
        return dataset_name->get_Name(name);
    });
}

STDMETHODIMP GPToolU::get_FullName(IName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    RETURN_HR_IF(E_FAIL, !m_name);
    return m_name->QueryInterface(name);
}

STDMETHODIMP GPToolU::get_DatasetDisplayName(BSTR* name)
{
    // Reads the name object directly, so a pending display name shows in get_DisplayName but not
    // here.
    RETURN_HR_IF(E_FAIL, !m_name);
    return m_name->get_DisplayName(name);
}

STDMETHODIMP GPToolU::put_DatasetDisplayName(BSTR) { return E_NOTIMPL; }

STDMETHODIMP GPToolU::get_DatasetType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = tool_dataset_type;
    return S_OK;
}

STDMETHODIMP GPToolU::get_DatasetCategory(BSTR* category)
{
    RETURN_HR_IF(E_FAIL, !m_name);
    com_ptr<IDatasetName> dataset_name;
    RETURN_HR_IF(E_FAIL, FAILED(m_name->QueryInterface(dataset_name.put())));
    return dataset_name->get_Category(category);
}

STDMETHODIMP GPToolU::get_Subsets(IEnumDataset**) { return E_NOTIMPL; }

STDMETHODIMP GPToolU::get_Workspace(IWorkspace** workspace)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        RETURN_HR_IF(E_FAIL, !m_name);
        com_ptr<IDatasetName> dataset_name;
        com_ptr<IWorkspaceName> workspace_name;
        // The calls run left to right and stop at the first failure. The last test covers a call
        // that succeeds but returns null.
        RETURN_HR_IF(E_FAIL, FAILED(m_name->QueryInterface(dataset_name.put())) ||
                                 FAILED(dataset_name->get_WorkspaceName(workspace_name.put())) || !workspace_name);
        com_ptr<IName> as_name;
        RETURN_IF_FAILED(workspace_name->QueryInterface(as_name.put()));
        com_ptr<IUnknown> opened;
        RETURN_IF_FAILED(as_name->Open(opened.put()));
        RETURN_HR_IF(E_FAIL, !opened);
        return opened->QueryInterface(workspace);
    });
}

STDMETHODIMP GPToolU::get_PropertySet(IPropertySet**) { return E_NOTIMPL; }

STDMETHODIMP GPToolU::CanCopy(VARIANT_BOOL* can_copy)
{
    RETURN_HR_IF(E_POINTER, can_copy == nullptr);
    *can_copy = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPToolU::Copy(BSTR, IWorkspace*, IDataset**) { return E_NOTIMPL; }

STDMETHODIMP GPToolU::CanDelete(VARIANT_BOOL* can_delete)
{
    // The flag is false in each case and may be omitted; the return code tells whether the content
    // has other users.
    if (can_delete != nullptr)
        *can_delete = VARIANT_FALSE;
    if (m_content == nullptr)
        return S_OK;
    const lib_utbx::tool_cache_entry* entry = lib_utbx::find_tool_cache_entry(m_content);
    // The count includes this object's own use: 1 leaves no others and gives S_OK, 3 leaves two
    // and gives S_FALSE. The test for 0 keeps the unsigned subtraction from wrapping.
    const std::uint32_t others = entry != nullptr && entry->ref_count > 0 ? entry->ref_count - 1 : 0;
    return others > 0 ? S_FALSE : S_OK;
}

HRESULT GPToolU::MarkDeleted(bool give_back_use) noexcept
{
    // A second deletion is refused, so the use of the content cannot be returned twice.
    RETURN_HR_IF(E_HANDLE, m_deleted);
    // Delete gives back this object's use of the content; DeleteHeldByToolbox does not and leaves
    // that use to the toolbox.
    if (give_back_use && m_content != nullptr)
        lib_utbx::release_tool(m_content, false);
    m_deleted = true;
    // FinalRelease skips the content when this is null, and likewise the toolbox reference cleared
    // below, so neither step is repeated at the end of the object's life.
    m_content = nullptr;
    m_parameter_index.clear();
    m_metadata = nullptr;
    m_name = nullptr;
    ResetInnerTool();
    m_toolbox = nullptr;
    return S_OK;
}

STDMETHODIMP GPToolU::Delete() { return MarkDeleted(true); }

HRESULT GPToolU::DeleteHeldByToolbox() noexcept { return MarkDeleted(false); }

STDMETHODIMP GPToolU::CanRename(VARIANT_BOOL* can_rename)
{
    RETURN_HR_IF(E_POINTER, can_rename == nullptr);
    *can_rename = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::Rename(BSTR) { return E_NOTIMPL; }

// A pending value wins over the name object's; "<>" stands for a value set to empty.
STDMETHODIMP GPToolU::get_DisplayName(BSTR* name)
{
    if (m_changes && !m_changes->display_name.empty())
        return put_text(name, m_changes->display_name);
    RETURN_HR_IF(E_FAIL, !m_name);
    return m_name->get_DisplayName(name);
}

STDMETHODIMP GPToolU::get_Description(BSTR* text)
{
    // Three cases share one string: empty means no pending change, the marker means changed to an
    // empty text, and anything else is the new text.
    if (m_changes && !m_changes->description.empty())
        return put_text(text, m_changes->description == pending_empty_text ? std::wstring() : m_changes->description);
    RETURN_HR_IF(E_FAIL, !m_name);
    return m_name->get_Description(text);
}

STDMETHODIMP GPToolU::get_Category(BSTR* category)
{
    if (m_changes && !m_changes->category.empty())
        return put_text(category, m_changes->category == pending_empty_text ? std::wstring() : m_changes->category);
    RETURN_HR_IF(E_FAIL, !m_name);
    return m_name->get_Category(category);
}

STDMETHODIMP GPToolU::get_Toolbox(IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        RETURN_HR_IF(E_FAIL, !m_name);
        com_ptr<IName> toolbox_name;
        // The toolbox is opened through the name object and not taken from m_toolbox, so this also
        // works for a clone, whose m_toolbox is null.
        RETURN_HR_IF(E_FAIL, FAILED(m_name->get_ToolboxName(toolbox_name.put())) || !toolbox_name);
        com_ptr<IUnknown> opened;
        RETURN_IF_FAILED(toolbox_name->Open(opened.put()));
        RETURN_HR_IF(E_FAIL, !opened);
        return opened->QueryInterface(toolbox);
    });
}

STDMETHODIMP GPToolU::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    RETURN_HR_IF(E_PENDING, m_content == nullptr);
    *kind = m_content->type;
    return S_OK;
}

STDMETHODIMP GPToolU::get_IsValid(VARIANT_BOOL* valid)
{
    // The question is settled by building the inner tool, so the first call can be slow and leaves
    // that tool in place. A failed build shows in the flag and not in the return code.
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = !m_deleted && CreateInnerTool() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::get_IsDeleted(VARIANT_BOOL* deleted)
{
    RETURN_HR_IF(E_POINTER, deleted == nullptr);
    *deleted = m_deleted ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::get_CanEdit(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    const bool editable = m_content != nullptr &&
                          (m_content->type == lib_utbx::model_tool_kind || m_content->type == lib_utbx::script_tool_kind);
    *can_edit = editable ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::get_KindFlag(LONG*) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::get_KindObject(IUnknown**) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::ReservedOperation() { return E_NOTIMPL; }

STDMETHODIMP GPToolU::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    // An inner tool is used if there is one but is not built for this call.
    if (m_inner_tool != nullptr)
        return m_inner_tool->GetOutputLayerFile(parameter, layer);
    return S_FALSE;
}

STDMETHODIMP GPToolU::get_PathName(BSTR* path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, path == nullptr);
        *path = nullptr;
        std::wstring joined = m_toolbox_path;
        unique_bstr category;
        if (m_name)
            m_name->get_Category(category.put());
        // With the toolbox path "C:\t\a.ltbx", the category "Prep" and the name "Clip" the result
        // is "C:\t\a.ltbx\Prep\Clip"; an empty part adds no separator. The category comes from the
        // name object, while the name may be a pending one.
        for (const std::wstring& part : {wide_of(category.get()), CurrentName()}) {
            if (part.empty())
                continue;
            if (!joined.empty())
                joined += L'\\';
            joined += part;
        }
        return put_text(path, joined);
    });
}

STDMETHODIMP GPToolU::get_RelativePaths(VARIANT_BOOL* relative)
{
    // Only a model tool that has been built keeps this setting itself; other cases report true.
    if (m_content != nullptr && m_content->type == lib_utbx::model_tool_kind && m_inner_tool != nullptr)
        return m_inner_tool->get_RelativePaths(relative);
    RETURN_HR_IF(E_POINTER, relative == nullptr);
    *relative = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPToolU::put_RelativePaths(VARIANT_BOOL relative)
{
    if (m_content != nullptr && m_content->type == lib_utbx::model_tool_kind && m_inner_tool != nullptr)
        return m_inner_tool->put_RelativePaths(relative);
    return S_FALSE;
}

STDMETHODIMP GPToolU::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    return S_OK;
}

STDMETHODIMP GPToolU::put_HelpFile(BSTR) { return E_NOTIMPL; }

STDMETHODIMP GPToolU::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_POINTER, context == nullptr);
    // -1 marks "not changed", which leaves 0 free as a pending value.
    if (m_changes && m_changes->help_context != -1)
        *context = m_changes->help_context;
    else
        *context = m_content != nullptr ? m_content->helpcontent : 0;
    return S_OK;
}

// ---- IGPToolImpl, IGPToolLocalizeImpl, IGPToolEdit --------------------------------------------

STDMETHODIMP GPToolU::get_ParameterDialogReference(BSTR parameter_name, BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        RETURN_HR_IF(E_FAIL, !EnsureParameters());
        parameter_entry* entry = FindParameter(wide_of(parameter_name));
        RETURN_HR_IF(E_FAIL, entry == nullptr);
        // A parameter without a description gives S_OK and null, while one with an empty
        // description gives an empty string. Once parameters are pending, the lookup above finds
        // nothing and the call fails.
        if (entry->has_description)
            return put_text(text, entry->description);
        return S_OK;
    });
}

STDMETHODIMP GPToolU::put_ParameterDialogReference(BSTR, BSTR) { return E_NOTIMPL; }

STDMETHODIMP GPToolU::get_RendererHelper(IUnknown** helper)
{
    RETURN_HR_IF(E_POINTER, helper == nullptr);
    *helper = nullptr;
    return m_inner_tool != nullptr ? m_inner_tool->get_RendererHelper(helper) : S_FALSE;
}

STDMETHODIMP GPToolU::putref_RendererHelper(IUnknown* helper)
{
    return m_inner_tool != nullptr ? m_inner_tool->putref_RendererHelper(helper) : S_FALSE;
}

STDMETHODIMP GPToolU::get_Localizer(IUnknown**) { return S_OK; }
STDMETHODIMP GPToolU::putref_Localizer(IUnknown*) { return S_OK; }

STDMETHODIMP GPToolU::get_LocalizedFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    return S_OK;
}

STDMETHODIMP GPToolU::put_LocalizedFile(BSTR) { return S_OK; }

STDMETHODIMP GPToolU::GetLocalizedResource(BSTR key, IGPDomain** resource)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_PENDING, m_content == nullptr);
        // Answered before the out-pointer is looked at, so nothing is written in this case.
        if (lib_utbx::is_systoolboxgen_running())
            return S_FALSE;
        RETURN_HR_IF(E_POINTER, resource == nullptr);
        *resource = nullptr;
        // The result is not needed: after a failure the lookup finds nothing and the next line
        // reports it.
        EnsureParameters();
        parameter_entry* entry = FindParameter(wide_of(key));
        RETURN_HR_IF(E_FAIL, entry == nullptr);
        com_ptr<IGPDomain> domain;
        RETURN_IF_FAILED(entry->parameter->get_Domain(domain.put()));
        if (!domain)
            return S_OK;
        // The caller gets a clone, because the domain belongs to the stored parameter and changes
        // to it would show in later calls.
        com_ptr<IClone> source;
        com_ptr<IClone> copy;
        RETURN_IF_FAILED(domain->QueryInterface(source.put()));
        RETURN_IF_FAILED(source->Clone(copy.put()));
        RETURN_HR_IF(E_FAIL, !copy);
        return copy->QueryInterface(resource);
    });
}

STDMETHODIMP GPToolU::get_CanCopy(VARIANT_BOOL* can_copy) { return CanCopy(can_copy); }

STDMETHODIMP GPToolU::CopyTo(IUnknown* target, IGPTool** copy)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, m_deleted);
        RETURN_HR_IF(E_POINTER, target == nullptr);
        com_ptr<IUnknown> destination(target);
        std::wstring toolset;
        com_ptr<IGPToolset> as_toolset;
        // The target may be a toolset or a toolbox. For a toolset, its toolbox becomes the
        // destination and its name is passed along; otherwise the toolset text stays empty.
        if (SUCCEEDED(target->QueryInterface(as_toolset.put())) && as_toolset) {
            unique_bstr path;
            as_toolset->get_Name(path.put());
            toolset = wide_of(path.get());
            com_ptr<IWerkbin> toolbox;
            RETURN_IF_FAILED(as_toolset->get_Toolbox(toolbox.put()));
            destination = toolbox.as<IUnknown>();
        }
        RETURN_HR_IF(E_INVALIDARG, !m_name || !destination);
        const std::wstring name = CurrentName();
        // A toolbox with this interface takes the tool object as it is. Others cannot, and receive
        // a copy made by the inner tool.
        com_ptr<IWerkbinUPrivate> zip_toolbox;
        if (SUCCEEDED(destination->QueryInterface(zip_toolbox.put())) && zip_toolbox)
            return zip_toolbox->AddTool(static_cast<IGPTool*>(this), make_bstr(name).get(), make_bstr(toolset).get(), 1, copy);
        RETURN_HR_IF(E_FAIL, !CreateInnerTool());
        // The inner tool does not know of pending changes, so the current name and display name
        // are stored in it before it copies itself.
        m_inner_tool->SetStoredName(name);
        unique_bstr display;
        if (SUCCEEDED(get_DisplayName(display.put())))
            m_inner_tool->put_DisplayName(display.get());
        // The original target is passed and not its toolbox, so a toolset is still seen as one.
        return m_inner_tool->CopyTo(target, copy);
    });
}

// ---- IMetadata --------------------------------------------------------------------------------

STDMETHODIMP GPToolU::get_Metadata(IPropertySet** metadata)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, metadata == nullptr);
        *metadata = nullptr;
        RETURN_HR_IF(E_FAIL, !m_name);
        // Built on the first request and kept until deletion or release; later calls share the
        // same property set.
        if (!m_metadata) {
            // The name object's handle: the tool's content as the toolbox knows it.
            void* handle = nullptr;
            RETURN_HR_IF(E_FAIL, FAILED(m_name->QueryInterface(IID_tool_content_handle, &handle)) || handle == nullptr);
            com_ptr<IPropertySet> made;
            const HRESULT hr =
                AfCreateInstance(CLSID_XmlPropertySet, nullptr, create_context, uuidof<IPropertySet>(), made.put_void());
            RETURN_IF_FAILED(hr);
            RETURN_HR_IF(E_FAIL, !made);
            const utbx::error_type error =
                lib_utbx::put_tool_metadata(static_cast<const utbx::tool_content_view*>(handle), made.get());
            if (error.code != 0)
                return SetErrorInfoText(error, E_FAIL);
            // Stored only after it has been filled, so a failed attempt is not cached and the next
            // call tries again.
            m_metadata = std::move(made);
        }
        return m_metadata->QueryInterface(metadata);
    });
}

STDMETHODIMP GPToolU::put_Metadata(IPropertySet*) { return E_NOTIMPL; }
STDMETHODIMP GPToolU::Synchronize(LONG, LONG) { return S_FALSE; }

// ---- IClone -----------------------------------------------------------------------------------

STDMETHODIMP GPToolU::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        RETURN_HR_IF(E_FAIL, m_deleted);
        // The clone is loaded afresh from the same name and so holds its own use of the content.
        CComObject<GPToolU>* made = Create(m_toolbox.get(), m_name.get());
        RETURN_HR_IF(E_FAIL, made == nullptr);
        com_ptr<IClone> result;
        {
            // Count 0 until queried.
            made->AddRef();
            // On success `result` keeps the object alive past the Release below; on failure that
            // Release destroys it.
            const HRESULT hr = made->QueryInterface(result.put());
            made->Release();
            RETURN_IF_FAILED(hr);
        }
        HRESULT answer = S_OK;
        const std::int32_t kind = m_content->type;
        // A server tool's settings live in its inner tool, so they are copied when one has been
        // built here. Function, script and Python clones stay as loaded from the name, without the
        // pending changes of this object.
        if (kind == lib_utbx::server_tool_kind && m_inner != nullptr) {
            if (!made->CreateInnerTool()) {
                answer = E_FAIL;
            } else {
                com_ptr<IClone> target;
                com_ptr<IClone> source;
                answer = made->m_inner->QueryInterface(target.put());
                if (SUCCEEDED(answer))
                    answer = m_inner->QueryInterface(source.put());
                if (SUCCEEDED(answer))
                    answer = target->Assign(source.get());
            }
        }
        if (kind == lib_utbx::model_tool_kind)
            answer = AssignModelTool(*made, *this);
        if (FAILED(answer))
            return answer;
        // A clone is in no toolbox's tool map.
        made->m_toolbox = nullptr;
        *clone = result.detach();
        return answer;
    });
}

STDMETHODIMP GPToolU::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, source == nullptr);
        // Assigning an object to itself would otherwise copy its inner tool onto itself.
        if (source == static_cast<IClone*>(this))
            return S_OK;
        // The private interface serves as a type test: the cast below is valid only because the
        // source answered it.
        com_ptr<IGPToolUPrivate> as_tool;
        RETURN_HR_IF(E_INVALIDARG, FAILED(source->QueryInterface(as_tool.put())));
        auto* other = static_cast<GPToolU*>(as_tool.get());
        if (m_content != nullptr && m_content->type == lib_utbx::model_tool_kind)
            return AssignModelTool(*this, *other);
        // With no inner tool built there is nothing to assign into, and the call succeeds without
        // a change.
        if (m_inner == nullptr)
            return S_OK;
        // The source's inner tool is built if needed, so assigning can change the state of the
        // source as well.
        RETURN_HR_IF(E_FAIL, !other->CreateInnerTool());
        com_ptr<IClone> mine;
        com_ptr<IClone> theirs;
        RETURN_IF_FAILED(m_inner->QueryInterface(mine.put()));
        RETURN_IF_FAILED(other->m_inner->QueryInterface(theirs.put()));
        return mine->Assign(theirs.get());
    });
}

STDMETHODIMP GPToolU::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    com_ptr<IGPToolUPrivate> as_tool;
    if (other == nullptr || FAILED(other->QueryInterface(as_tool.put())) || !as_tool)
        return S_FALSE;
    auto* tool = static_cast<GPToolU*>(as_tool.get());
    // Tools that share one content view are equal without a closer look, even if one has pending
    // changes. Two objects without content meet this test too.
    if (tool->m_content == m_content) {
        *equal = VARIANT_TRUE;
        return S_OK;
    }
    // Inner tools are compared only when both already exist; none is built for the comparison.
    if (m_inner != nullptr && tool->m_inner != nullptr) {
        com_ptr<IClone> mine;
        com_ptr<IClone> theirs;
        if (SUCCEEDED(m_inner->QueryInterface(mine.put())) && SUCCEEDED(tool->m_inner->QueryInterface(theirs.put())))
            return mine->IsEqual(theirs.get(), equal);
    }
    return S_FALSE;
}

STDMETHODIMP GPToolU::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- IGPToolUPrivate --------------------------------------------------------------------------

STDMETHODIMP_(void) GPToolU::putref_ToolName(IGPToolName* name)
{
    // Only the name object is exchanged. The content, the parameters and any metadata already
    // cached stay those of the earlier name, while later name queries go to the new one.
    if (m_name.get() != name)
        m_name = com_ptr<IGPToolName>(name);
}


