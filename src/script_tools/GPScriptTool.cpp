// The script tool: its fields and interfaces, the user setting of run in process, the copy
// operations, the parameter list with its validation code, and the stream.
#include "script_tools/GPScriptTool.h"
#include "script_tools/GPScriptTool_internal.h"

#include <iterator>

#include "core/GPToolLocalization.h"
#include "core/GPTool_internal.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Encrypt.h"
#include "host/qorebase/Stream.h"
#include "host/strata/PathConversion.h"
#include "platform/result_macros.h"
#include "platform/winreg.h"
#include "runtime_support/error_info.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/outside_objects.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/script_protection.h"
#include "runtime_support/script_tool_services.h"
#include "runtime_support/error_info_text.h"
#include "runtime_support/text_files.h"
#include "runtime_support/string_compare.h"
#include "vorn_toolbox/class_ids.h"

using namespace script_tool_detail;

namespace {

using gptool_detail::copy_text;
using gptool_detail::text_of;

constexpr DWORD create_context = 23;
constexpr SHORT newest_version = 11;
// AfStreamGetSaveVersion picks one of these by the document's version. The last entry, 11, equals
// newest_version, the highest number Load accepts. Raising the table without raising
// newest_version would make Load refuse what Save has just written.
constexpr SHORT save_versions[] = {4, 4, 5, 8, 10, 11};
constexpr wchar_t settings_key[] = L"Software\\VORN\\LumToolbox\\Settings";
constexpr wchar_t in_process_value[] = L"AllowPythonInProc";
constexpr wchar_t help_path_key[] = L"tool/lumToolboxHelpPath";

// COM callers may pass 1 as well as VARIANT_TRUE (-1) for true; both count here. as_variant_bool
// turns the flag back into the -1 or 0 that COM callers expect.
bool is_true(VARIANT_BOOL value) noexcept { return value != 0; }
VARIANT_BOOL as_variant_bool(bool value) noexcept { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A copy of `text` into `field`; a null text empties it.
HRESULT store_text(unique_bstr& field, const wchar_t* text) noexcept
{
    // An empty text is kept as no string at all, so a field set through here is either null or
    // holds at least one character.
    if (text == nullptr || *text == L'\0') {
        field.reset();
        return S_OK;
    }
    // The copy is made before the old text is released: on E_OUTOFMEMORY the field keeps what it
    // had, and `text` may point into the field itself.
    BSTR copy = SysAllocString(text);
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    field.reset(copy);
    return S_OK;
}

// Gives the caller a copy of its own, to be freed with SysFreeString. A null field is answered as
// a null string with S_OK, which COM treats as empty text. Copying by length keeps zero characters
// inside the text.
HRESULT hand_out(BSTR text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    if (text == nullptr)
        return S_OK;
    *out = SysAllocStringLen(text, SysStringLen(text));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Answers null rather than an error code when the array cannot be created, so the callers that go
// on to fill the list test it first and return E_FAIL.
com_ptr<IArray> new_array()
{
    com_ptr<IArray> list;
    if (FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), list.put_void())))
        return nullptr;
    return list;
}

// Two texts both present and equal ignoring case.
bool both_equal_no_case(BSTR first, BSTR second)
{
    return first != nullptr && second != nullptr && EqualsNoCase(text_of(first), text_of(second));
}

// '\' separators, "." elements dropped, an element and a ".." after it removed together.
std::wstring normal_form(const std::wstring& path)
{
    // Works on the text alone and does not touch the disk. "C:/a/./b/../c" becomes the parts C: a
    // . b .. c; "." is skipped, ".." takes b away again, and the kept parts C: a c join to
    // "C:\a\c".
    std::wstring text = path;
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    // The comparison is <= so that a text ending in a separator yields a last empty part: "C:\a\"
    // gives C:, a and an empty one, and joining them restores the closing separator. An empty text
    // gives one empty part and so an empty result.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::wstring> kept;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::wstring& part = parts[i];
        // The two empty parts in front of "\\server\share" are the network root and have to
        // survive. An empty part further inside comes from a doubled separator and is dropped,
        // except as the last part.
        const bool leading_empty = i == 0 || (i == 1 && parts[0].empty());
        if (part == L"." || (part.empty() && !leading_empty && i + 1 != parts.size()))
            continue;
        // A ".." with nothing to cancel is kept: at the start of a relative path ("..\x.py"),
        // after another "..", after a root's empty part, and after a drive, so "C:\.." stays as it
        // is.
        if (part == L".." && !kept.empty() && kept.back() != L".." && !kept.back().empty() &&
            kept.back().back() != L':') {
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::wstring result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += L'\\';
        result += kept[i];
    }
    return result;
}

}  // namespace

// A drive letter, ':' and a separator, or a network root.
bool script_tool_detail::is_full_path(std::wstring_view path)
{
    if (path.size() >= 3 && ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'))
        return true;
    // A single leading '/' counts as full, a single leading '\' does not: "/opt/x.py" is full,
    // while "\x.py" is taken as relative to the toolbox.
    return !path.empty() && path[0] == L'/';
}

// Asks the controlling object, not the script tool itself, so that an aggregated tool passes its
// outer object to the executor and looks up the toolbox through it. Null when there is no
// controlling object or it is no IGPTool.
com_ptr<IGPTool> script_tool_detail::query_outer_tool(IUnknown* controlling)
{
    com_ptr<IGPTool> tool;
    if (controlling == nullptr || FAILED(controlling->QueryInterface(tool.put())))
        return nullptr;
    return tool;
}

// Every failure on the way gives an empty path, which callers read as "no toolbox":
// ToolboxContextGuard then changes nothing and GetScriptLocation uses the script path alone.
std::wstring script_tool_detail::toolbox_path(IGPTool* tool)
{
    if (tool == nullptr)
        return {};
    com_ptr<IWerkbin> toolbox;
    if (FAILED(tool->get_Toolbox(toolbox.put())) || !toolbox)
        return {};
    unique_bstr path;
    if (FAILED(toolbox->get_PathName(path.put())))
        return {};
    return text_of(path.get());
}

// While the guard lives, the utilities' toolbox path is that of the tool's toolbox; the destructor
// puts the former path back. Declare it before the work that depends on the path and let it live
// until that work has returned. A non-null m_utilities is the mark that there is something to
// restore.
ToolboxContextGuard::ToolboxContextGuard(IGPTool* tool)
{
    const std::wstring path = toolbox_path(tool);
    if (path.empty())
        return;
    if (FAILED(CreateGPUtilities(m_utilities.put())))
        return;
    // The former path must be read before it is overwritten. If it cannot be read, the utilities
    // are let go, so the destructor does not write an empty path over a value that was never
    // saved.
    if (FAILED(m_utilities->get_ToolboxPath(m_kept.put()))) {
        m_utilities = nullptr;
        return;
    }
    const GPCatalogPath catalog(path);
    unique_bstr text(SysAllocString(catalog.GetPath().c_str()));
    m_utilities->put_ToolboxPath(text.get());
}

ToolboxContextGuard::~ToolboxContextGuard()
{
    if (m_utilities)
        m_utilities->put_ToolboxPath(m_kept.get());
}

// Puts a statement that sets up the module search path in front of the validation code. Both runs
// of UpdateParameters go through here, so the code sees the same path in each. The result is null
// when the allocation fails; both callers answer that with E_OUTOFMEMORY.
unique_bstr script_tool_detail::executor_code(BSTR code)
{
    const std::wstring text = MakeSysPathStatement(GetToolPathEnv()) + text_of(code);
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// ---- construction and identity ---------------------------------------------------------------

GPScriptTool::GPScriptTool(IGPToolCache* owner, IUnknown* outer) : Unknown(outer), GPTool(owner)
{
    // The outcome is not checked here, so m_own_helper may stay null; GetOutputLayerFile tests it
    // before use.
    CreateGPToolHelper(m_own_helper.put());
    // Applied at construction so that the user's setting holds even for a tool on which
    // put_RunInProcess is never called and which is not loaded from a stream.
    ApplyInProcessSetting();
    EnsurePythonHost();
}

GPScriptTool::~GPScriptTool() = default;

GPTool* CreateScriptTool(IGPToolCache* owner, IUnknown* outer, GPScriptTool** object) noexcept
{
    // The function is noexcept, so an exception from the constructor that got past this block
    // would end the process. It becomes a null result, which Clone reports as E_OUTOFMEMORY.
    try {
        auto* tool = new GPScriptTool(owner, outer);
        if (object != nullptr)
            *object = tool;
        return tool;
    } catch (...) {
        if (object != nullptr)
            *object = nullptr;
        return nullptr;
    }
}

HRESULT GPScriptTool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPScriptTool>())
            return AnswerInterface(static_cast<IGPScriptTool*>(this), object);
        if (iid == uuidof<IGPScriptToolImpl>())
            return AnswerInterface(static_cast<IGPScriptToolImpl*>(this), object);
        if (iid == uuidof<IGPScriptTool2>())
            return AnswerInterface(static_cast<IGPScriptTool2*>(this), object);
        if (iid == uuidof<IGPToolBackgroundImpl>())
            return AnswerInterface(static_cast<IGPToolBackgroundImpl*>(this), object);
        if (iid == uuidof<IClone>())
            return AnswerInterface(static_cast<IClone*>(this), object);
        // This answer is a borrowed pointer: no reference is added, unlike the interfaces above.
        // The caller must not release it and may use it only while it holds the tool by another
        // reference, as IsEqual does.
        if (iid == IID_inner_script_fields) {
            *object = static_cast<inner_script_fields*>(this);
            return S_OK;
        }
    }
    // The base tool's interfaces come next, and only E_NOINTERFACE passes the question on to
    // Unknown; any other answer, failure or not, is final.
    const HRESULT hr = InternalQueryInterface(iid, object);
    return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPScriptTool::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPScriptTool;
    return S_OK;
}

HRESULT GPScriptTool::EnsurePythonHost()
{
    // Fetched once and then kept. The answer is S_OK whatever python_host() gave, so success here
    // does not prove that m_python_host is set.
    if (!m_python_host)
        m_python_host = com_ptr<IGPPythonHost>(lib_utbx::python_host());
    return S_OK;
}

void GPScriptTool::ApplyInProcessSetting() noexcept
{
    // The user's setting can only switch run in process off. A missing key, a missing value or one
    // of another type leaves the flag as it was. It therefore has to run after each step that sets
    // the flag from outside, as put_RunInProcess and Load do.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return;
    unique_hkey key(opened);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key.get(), in_process_value, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
        ERROR_SUCCESS)
        return;
    // A DWORD of 1 leaves the flag alone and any other number clears it: with 0 stored, a tool set
    // to run in process ends up with m_run_in_process false. The type and size tests keep a string
    // or a shorter value from being read as a number.
    if (type == REG_DWORD && size == sizeof(value) && value != 1)
        m_run_in_process = false;
}

// ---- inner fields ----------------------------------------------------------------------------

void GPScriptTool::SetParameterArray(IArray* parameters) noexcept { m_default_parameters = com_ptr<IArray>(parameters); }
// These setters write the field directly, with neither the deleted check nor the dirty mark of
// put_ScriptPath. A caller that wants the change saved has to see to the dirty flag itself.
HRESULT GPScriptTool::SetScriptPath(const wchar_t* path) noexcept { return store_text(m_script_path, path); }
HRESULT GPScriptTool::SetEmbeddedScript(const wchar_t* text) noexcept { return store_text(m_embedded_script, text); }
HRESULT GPScriptTool::SetPasswordText(const wchar_t* text) noexcept { return store_text(m_password, text); }

// ---- the tool base ---------------------------------------------------------------------------

STDMETHODIMP GPScriptTool::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = vorn_tool_kind_script;
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    // An embedded script takes precedence over the path, so a tool that has both is not an
    // executable. The suffix test ignores case: "run.EXE" without an embedded script answers
    // VARIANT_TRUE, which is -1 in the LONG.
    const bool executable = SysStringLen(m_embedded_script.get()) == 0 && SysStringLen(m_script_path.get()) > 0 &&
                            EndsWithNoCase(text_of(m_script_path.get()), L".exe");
    *flag = as_variant_bool(executable);
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_CanEdit(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // A tool without an owner, such as one made by Clone, has no toolbox cache to ask; it answers
    // with the value that Assign took from its source.
    if (!m_owner) {
        *can_edit = m_standalone_can_edit;
        return S_OK;
    }
    return GPTool::get_CanEdit(can_edit);
}

STDMETHODIMP GPScriptTool::get_ParameterInfo(IArray** parameters)
{
    // Hands out clones, so a caller's edits do not reach the stored defaults. The first call on a
    // tool with validation code also runs that code over the clones and keeps the outcome as the
    // new defaults; later calls skip the run.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        com_ptr<IArray> copies = new_array();
        RETURN_HR_IF(E_FAIL, !copies);
        LONG count = 0;
        if (m_default_parameters)
            RETURN_IF_FAILED(m_default_parameters->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(m_default_parameters->get_Element(i, element.put()));
            // An element that cannot be cloned goes in as a null entry, which keeps the positions
            // of the others unchanged. InitializeParameters looks for such elements and fails on
            // them.
            com_ptr<IClone> source = element.as<IClone>();
            com_ptr<IClone> copy;
            if (source)
                RETURN_IF_FAILED(source->Clone(copy.put()));
            RETURN_IF_FAILED(copies->Add(copy.get()));
        }
        // The flag is set in this branch too. A tool that had no validation code at its first call
        // therefore counts as initialised from then on.
        if (SysStringLen(m_validation_code.get()) == 0 || m_parameters_initialised) {
            m_parameters_initialised = true;
            *parameters = copies.detach();
            return S_OK;
        }
        com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
        // Stays in scope to the end of the lambda, so the toolbox path is in place while the
        // validation code runs and is restored on every way out.
        ToolboxContextGuard context(tool.get());
        com_ptr<IGPInProcessExecutor> executor;
        HRESULT hr = AfCreateInstance(CLSID_GPInProcessExecutor, nullptr, create_context, uuidof<IGPInProcessExecutor>(),
                                      executor.put_void());
        if (SUCCEEDED(hr) && !executor)
            hr = E_FAIL;
        unique_bstr message;
        if (SUCCEEDED(hr)) {
            unique_bstr code = executor_code(m_validation_code.get());
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, code.get());
            hr = executor->UpdateParameters(code.get(), copies.get(), tool.get(), message.put());
        }
        // Only a successful run replaces the defaults and sets the flag. After a failure both stay
        // as they were, so the next call runs the code again.
        if (SUCCEEDED(hr)) {
            ApplyParameterControls(copies.get());
            m_default_parameters = copies;
            m_parameters_initialised = true;
            *parameters = copies.detach();
            return S_OK;
        }
        *parameters = copies.detach();
        // The caller gets the list together with the failure code; Assign relies on this and
        // ignores the code. The executor's message becomes the error info.
        return lib_utbx::set_error_info(text_of(message.get()), hr);
    });
}

STDMETHODIMP GPScriptTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
        ToolboxContextGuard context(tool.get());
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        // Three sources are tried in order: the tool helper, the layer stored for this parameter
        // through SetSymbologyLayer, and the default layer. A failing helper ends the search,
        // while a helper that succeeds without a layer lets it go on.
        if (m_tool_helper2) {
            RETURN_IF_FAILED(m_tool_helper2->GetParameterLayer(parameter, layer));
            if (*layer != nullptr)
                return S_OK;
        }
        unique_bstr name;
        RETURN_IF_FAILED(parameter->get_Name(name.put()));
        unique_bstr text;
        // A stored layer that is missing, empty or cannot be made into a layer file is no error
        // here; the default layer file is used instead.
        if (m_symbology && SUCCEEDED(GetSymbologyLayer(name.get(), text.put())) && SysStringLen(text.get()) > 0 &&
            m_own_helper) {
            com_ptr<IUnknown> file;
            if (SUCCEEDED(m_own_helper->MakeLayerFile(text.get(), file.put())) && file) {
                *layer = file.detach();
                return S_OK;
            }
        }
        return GetDefaultOutputLayerFile(parameter, layer);
    });
}

std::wstring GPScriptTool::GetScriptLocation()
{
    const std::wstring script = text_of(m_script_path.get());
    std::wstring location;
    // A full script path stands on its own. A relative one, or any path of a tool with an embedded
    // script, is taken from the toolbox path; without a toolbox the script text is used as it is.
    if (SysStringLen(m_embedded_script.get()) == 0 && is_full_path(script)) {
        location = script;
    } else {
        com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
        const std::wstring folder = toolbox_path(tool.get());
        if (folder.empty())
            location = script;
        else if (script.empty())
            location = folder;
        else
            location = folder + L"\\" + script;
    }
    // The toolbox path is joined whole, file name included, and the ".." in the script path
    // removes that name: "C:\t\a.tbx" with "..\s\x.py" gives "C:\t\a.tbx\..\s\x.py" and then
    // "C:\t\s\x.py".
    return normal_form(location);
}

// ---- IGPScriptTool -----------------------------------------------------------------------------

STDMETHODIMP GPScriptTool::get_ScriptPath(BSTR* path) { return hand_out(m_script_path.get(), path); }

STDMETHODIMP GPScriptTool::put_ScriptPath(BSTR path)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // Setting the same text again does not mark the tool dirty. The comparison is exact, so a
    // change from "a.py" to "A.py" counts, although IsEqual treats the two as equal.
    if (text_of(path) == text_of(m_script_path.get()))
        return S_OK;
    RETURN_IF_FAILED(store_text(m_script_path, path));
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPScriptTool::putref_ParameterInfo(IArray* parameters)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // The array is kept by reference, not copied. Null is replaced with an empty list, so that "no
    // parameters" is a list of its own and InitializeParameters does not build one from the
    // validation code.
    m_default_parameters = com_ptr<IArray>(parameters);
    if (!m_default_parameters)
        m_default_parameters = new_array();
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_ObjectArray(IArray** objects)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // The temporary com_ptr adds the reference that detach passes to the caller. This is the
    // tool's own array, not a copy, and null when the tool has none.
    RETURN_HR_IF(E_POINTER, objects == nullptr);
    *objects = com_ptr<IArray>(m_objects).detach();
    return S_OK;
}

STDMETHODIMP GPScriptTool::putref_ObjectArray(IArray* objects)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    m_objects = com_ptr<IArray>(objects);
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_ShowCommandWindow(VARIANT_BOOL* show)
{
    RETURN_HR_IF(E_POINTER, show == nullptr);
    *show = as_variant_bool(m_show_command_window);
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_ShowCommandWindow(VARIANT_BOOL show)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    m_dirty = true;
    m_show_command_window = is_true(show);
    return S_OK;
}

// ---- IGPScriptTool2 ----------------------------------------------------------------------------

STDMETHODIMP GPScriptTool::get_RunInProcess(VARIANT_BOOL* in_process)
{
    RETURN_HR_IF(E_POINTER, in_process == nullptr);
    *in_process = as_variant_bool(m_run_in_process);
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_RunInProcess(VARIANT_BOOL in_process)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // The order matters: the caller's wish is stored first and the user's setting then has the
    // last word. With the setting at 0, putting VARIANT_TRUE still leaves the flag false.
    m_run_in_process = is_true(in_process);
    ApplyInProcessSetting();
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_ValidationCode(BSTR* code) { return hand_out(m_validation_code.get(), code); }

STDMETHODIMP GPScriptTool::put_ValidationCode(BSTR code)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // The same code again leaves the tool clean, as with the script path; the comparison is exact,
    // since case matters in Python.
    if (text_of(code) == text_of(m_validation_code.get()))
        return S_OK;
    RETURN_IF_FAILED(store_text(m_validation_code, code));
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPScriptTool::InitializeParameters(BSTR* message)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        if (message != nullptr)
            *message = nullptr;
        // An existing list is not rebuilt, only checked: get_ParameterInfo hands out clones, so
        // every element has to support IClone. An empty list passes.
        if (m_default_parameters) {
            LONG count = 0;
            RETURN_IF_FAILED(m_default_parameters->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> element;
                RETURN_IF_FAILED(m_default_parameters->get_Element(i, element.put()));
                RETURN_HR_IF(E_FAIL, !element.as<IClone>());
            }
            return S_OK;
        }
        com_ptr<IArray> list = new_array();
        RETURN_HR_IF(E_FAIL, !list);
        // Without validation code there is nothing that could define parameters, and the empty
        // list is stored as the result.
        if (SysStringLen(m_validation_code.get()) == 0) {
            m_default_parameters = std::move(list);
            return S_OK;
        }
        com_ptr<IGPInProcessExecutor> executor;
        if (FAILED(AfCreateInstance(CLSID_GPInProcessExecutor, nullptr, create_context, uuidof<IGPInProcessExecutor>(),
                                    executor.put_void())) ||
            !executor)
            return E_FAIL;
        unique_bstr code = executor_code(m_validation_code.get());
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, code.get());
        com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
        unique_bstr ignored;
        // The code starts from an empty list and is expected to fill it. The executor's text goes
        // to the caller's `message` when there is one; its error code is folded into E_FAIL.
        if (FAILED(executor->UpdateParameters(code.get(), list.get(), tool.get(), message != nullptr ? message : ignored.put())))
            return E_FAIL;
        // Stored only after the run succeeded. A failed run leaves the field null, so a later call
        // tries again.
        m_default_parameters = std::move(list);
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::get_HostValue1(LONG* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = m_host_value1;
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_HostValue1(LONG value)
{
    // Only a real change marks the tool dirty, so writing back a value just read does not cause a
    // save.
    if (value != m_host_value1) {
        m_host_value1 = value;
        m_dirty = true;
    }
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_HostValue2(LONG* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = m_host_value2;
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_HostValue2(LONG value)
{
    if (value != m_host_value2) {
        m_host_value2 = value;
        m_dirty = true;
    }
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_HostFlag1(VARIANT_BOOL* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = as_variant_bool(m_host_flag1);
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_HostFlag1(VARIANT_BOOL value)
{
    // Compared as booleans: with the flag already true, a caller that passes 1 instead of
    // VARIANT_TRUE makes no change and leaves the tool clean.
    if (is_true(value) != m_host_flag1) {
        m_host_flag1 = is_true(value);
        m_dirty = true;
    }
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_HostFlag2(VARIANT_BOOL* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = as_variant_bool(m_host_flag2);
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_HostFlag2(VARIANT_BOOL value)
{
    if (is_true(value) != m_host_flag2) {
        m_host_flag2 = is_true(value);
        m_dirty = true;
    }
    return S_OK;
}

STDMETHODIMP GPScriptTool::GetSymbologyLayer(BSTR parameter_name, BSTR* layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, layer == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // S_FALSE tells "no layer was ever set" from a look-up in the property set. It is a
        // success code, so callers need to compare with S_OK or test the text, as Assign and
        // GetOutputLayerFile do.
        if (!m_symbology)
            return S_FALSE;
        unique_variant value;
        const HRESULT hr = m_symbology->GetProperty(parameter_name, value.put());
        // The string moves to the caller without a copy. Marking the variant empty afterwards is
        // essential: its destructor would otherwise free the string the caller now owns. A value
        // of another type is answered as null.
        if (value.get()->vt == VT_BSTR) {
            *layer = value.get()->bstrVal;
            value.get()->vt = VT_EMPTY;
        } else {
            *layer = nullptr;
        }
        return hr;
    });
}

STDMETHODIMP GPScriptTool::SetSymbologyLayer(BSTR parameter_name, BSTR layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // The property set is made on first use, so a tool without any layers keeps a null
        // m_symbology.
        if (!m_symbology)
            RETURN_IF_FAILED(RecreatePropertySet(m_symbology));
        if (SysStringLen(layer) > 0) {
            // The variant merely borrows the caller's string. It is a plain VARIANT and is not
            // cleared, since clearing it would free a string that belongs to the caller.
            VARIANT value;
            value.vt = VT_BSTR;
            value.bstrVal = layer;
            RETURN_IF_FAILED(m_symbology->SetProperty(parameter_name, value));
        } else {
            // An empty layer means "remove the entry". The result is ignored, so removing a name
            // that has no entry also ends in S_OK.
            m_symbology->RemoveProperty(parameter_name);
        }
        m_dirty = true;
        return S_OK;
    });
}

// ---- IGPScriptToolImpl -------------------------------------------------------------------------

STDMETHODIMP GPScriptTool::get_DebugMode(VARIANT_BOOL* debug)
{
    RETURN_HR_IF(E_POINTER, debug == nullptr);
    *debug = as_variant_bool(m_debug);
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_DebugMode(VARIANT_BOOL debug)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    m_debug = debug == VARIANT_TRUE;
    return S_OK;
}

// True when an outer object controls this one, which shows as a controlling unknown other than the
// tool's own. StoreScript decides by it whether the password text is passed on as key.
bool GPScriptTool::IsAggregated() const noexcept { return GetControllingUnknown() != const_cast<GPScriptTool*>(this)->GetOwnUnknown(); }

HRESULT GPScriptTool::PlainScript(unique_bstr& plain)
{
    // Gives the embedded script in readable form. Without a password the stored text is already
    // plain and is copied. `plain` stays null with S_OK when there is no embedded script, so
    // callers must not take success as proof of a text.
    plain.reset();
    if (SysStringLen(m_password.get()) == 0) {
        if (m_embedded_script.get() != nullptr) {
            plain.reset(SysAllocStringLen(m_embedded_script.get(), SysStringLen(m_embedded_script.get())));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, plain.get());
        }
        return S_OK;
    }
    if (SysStringLen(m_embedded_script.get()) == 0)
        return S_OK;
    const script_decryption found = DecryptScriptText(m_embedded_script.get(), plain.put(), m_password.get());
    // The output is emptied before the error is reported, so no partly decrypted or mismatched
    // text reaches the caller.
    if (found != script_decryption::plain) {
        plain.reset();
        return ReportScriptDecryption(found);
    }
    return S_OK;
}

// The counterpart of PlainScript: turns a plain text into what m_embedded_script holds. It fills
// `stored` and leaves the fields alone, so a caller can give up on failure with the tool
// unchanged.
HRESULT GPScriptTool::StoreScript(const wchar_t* text, const wchar_t* password_text, unique_bstr& stored)
{
    stored.reset();
    // No password means no encryption; the text is kept as it is, and an empty one becomes null.
    if (password_text == nullptr || *password_text == L'\0') {
        if (text != nullptr)
            RETURN_IF_FAILED(store_text(stored, text));
        return S_OK;
    }
    // The password text goes along as key only for an aggregated tool; otherwise the script is
    // encrypted without key. SetPassword has to cope with both kinds later.
    RETURN_IF_FAILED(EncryptScriptText(text, stored.put(), IsAggregated() ? password_text : nullptr));
    RETURN_HR_IF(E_FAIL, stored.get() == nullptr);
    return S_OK;
}

STDMETHODIMP GPScriptTool::ImportScript(BSTR path, BSTR password)
{
    return com_guard([&]() -> HRESULT {
        // The password is checked before the file is read, so a wrong one fails without any file
        // access.
        RETURN_HR_IF(E_FAIL, !CheckScriptPassword(m_password.get(), password));
        com_ptr<IGPScriptRunner> runner;
        RETURN_IF_FAILED(CreateScriptRunner(runner.put()));
        unique_bstr text;
        RETURN_IF_FAILED(runner->ReadScript(path, text.put()));
        unique_bstr stored;
        RETURN_IF_FAILED(StoreScript(text.get(), m_password.get(), stored));
        // The field is replaced only after reading and encrypting have both succeeded; a failed
        // import leaves the former script in place.
        m_embedded_script = std::move(stored);
        if (SysStringLen(m_password.get()) == 0)
            m_password.reset();
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::ExportScript(BSTR path, BSTR password, VARIANT_BOOL keep_embedded)
{
    return com_guard([&]() -> HRESULT {
        if (SysStringLen(m_embedded_script.get()) == 0)
            return S_FALSE;
        RETURN_HR_IF(E_FAIL, !CheckScriptPassword(m_password.get(), password));
        // A null path and an empty one differ: null means "write no file" and is allowed, while an
        // empty string is an argument error.
        RETURN_HR_IF(E_INVALIDARG, path != nullptr && SysStringLen(path) == 0);
        unique_bstr plain;
        // Done even when no file is to be written, so a script that cannot be decrypted is not
        // dropped by the step further down.
        RETURN_IF_FAILED(PlainScript(plain));
        if (path != nullptr) {
            // Written beside the target and renamed into place: a failed export leaves
            // whatever the target held.
            const utbx::error_type saved = lib_utbx::save_text_file(text_of(path), text_of(plain.get()), 0, false);
            if (saved.code != 0)
                return SetErrorInfoText(saved, E_FAIL);
        }
        // Runs after the file has been written, as the embedded text may be the only copy. The
        // tool then points at the exported file and no longer has a password; with a null path the
        // script path becomes empty as well.
        if (keep_embedded == VARIANT_FALSE) {
            m_password.reset();
            m_embedded_script.reset();
            RETURN_IF_FAILED(store_text(m_script_path, path));
            m_dirty = true;
        }
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::SetPassword(BSTR old_password, BSTR new_password)
{
    return com_guard([&]() -> HRESULT {
        // The cases, in order: nothing to clear; clearing; a password without a script; a first
        // password; a change of password. In each, the new values are complete before a field is
        // replaced, so a failure leaves script and password matching.
        RETURN_HR_IF(E_FAIL, !CheckScriptPassword(m_password.get(), old_password));
        const bool protected_now = SysStringLen(m_password.get()) > 0;
        const bool clearing = SysStringLen(new_password) == 0;
        if (!protected_now && clearing)
            return S_OK;
        if (clearing) {
            unique_bstr plain;
            // The script must be decrypted while m_password is still set, since PlainScript takes
            // an empty password to mean that the text is already plain.
            RETURN_IF_FAILED(PlainScript(plain));
            if (SysStringLen(m_embedded_script.get()) > 0)
                m_embedded_script = std::move(plain);
            m_password.reset();
            return S_OK;
        }
        unique_bstr new_text;
        // m_password holds the text made here, not what the user typed; CheckScriptPassword
        // compares the typed password with this stored form.
        RETURN_IF_FAILED(MakeScriptPasswordText(new_password, new_text.put()));
        RETURN_HR_IF(E_FAIL, new_text.get() == nullptr);
        if (SysStringLen(m_embedded_script.get()) == 0) {
            m_password = std::move(new_text);
            return S_OK;
        }
        if (!protected_now) {
            unique_bstr stored;
            // The script is still plain at this point, so it can go straight to StoreScript, with
            // the new password text passed in because m_password is not yet set.
            RETURN_IF_FAILED(StoreScript(m_embedded_script.get(), new_text.get(), stored));
            m_embedded_script = std::move(stored);
            m_password = std::move(new_text);
            return S_OK;
        }
        // A script whose plain text carries the old password text in front is re-keyed,
        // whoever holds the tool now; one protected without key stays as it is.
        unique_bstr plain;
        // Called with a null password, unlike in PlainScript, because the code below needs to see
        // whether a password text stands in front of the script.
        const script_decryption found = DecryptScriptText(m_embedded_script.get(), plain.put(), nullptr);
        if (found != script_decryption::plain)
            return ReportScriptDecryption(found);
        const std::wstring decrypted = text_of(plain.get());
        const std::wstring old_key = text_of(m_password.get());
        // The old password text is cut off by its length: with 20 characters in front, the script
        // starts at index 20. The rest is encrypted again with the new text as key, so that the
        // key in front and m_password stay the same.
        if (has_key_prefix(decrypted) && decrypted.starts_with(old_key)) {
            const std::wstring script = decrypted.substr(old_key.size());
            unique_bstr stored;
            RETURN_IF_FAILED(EncryptScriptText(script.c_str(), stored.put(), new_text.get()));
            RETURN_HR_IF(E_FAIL, stored.get() == nullptr);
            m_embedded_script = std::move(stored);
        } else if (has_key_prefix(decrypted)) {
            // The text carries a password text, but not the one this tool holds. Script and
            // password do not belong together, and nothing is changed.
            return ReportScriptDecryption(script_decryption::key_mismatch);
        }
        m_password = std::move(new_text);
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::CheckPassword(BSTR password, VARIANT_BOOL* match)
{
    RETURN_HR_IF(E_POINTER, match == nullptr);
    *match = as_variant_bool(CheckScriptPassword(m_password.get(), password));
    return S_OK;
}

STDMETHODIMP GPScriptTool::get_HasEmbeddedScript(VARIANT_BOOL* embedded)
{
    RETURN_HR_IF(E_POINTER, embedded == nullptr);
    *embedded = as_variant_bool(SysStringLen(m_embedded_script.get()) > 0);
    return S_OK;
}

// These two hand out the stored forms as they are. They belong together: Assign copies both, since
// a script encrypted with a key can be read only along with its own password text.
STDMETHODIMP GPScriptTool::get_EncryptedPassword(BSTR* password) { return hand_out(m_password.get(), password); }
STDMETHODIMP GPScriptTool::get_EncryptedScript(BSTR* script) { return hand_out(m_embedded_script.get(), script); }

// ---- IGPToolBackgroundImpl ---------------------------------------------------------------------

STDMETHODIMP GPScriptTool::get_CanRunInBackground(VARIANT_BOOL* can_run)
{
    RETURN_HR_IF(E_POINTER, can_run == nullptr);
    *can_run = as_variant_bool(m_run_in_background);
    return S_OK;
}

STDMETHODIMP GPScriptTool::put_CanRunInBackground(VARIANT_BOOL can_run)
{
    m_run_in_background = can_run == VARIANT_TRUE;
    return S_OK;
}

// ---- IClone ------------------------------------------------------------------------------------

STDMETHODIMP GPScriptTool::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        GPScriptTool* copy = nullptr;
        // The copy has neither owner nor outer object, so it stands outside any toolbox, and its
        // get_CanEdit answers from the value copied by Assign.
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, CreateScriptTool(nullptr, nullptr, &copy));
        copy->Assign(static_cast<IClone*>(this));
        *clone = static_cast<IClone*>(copy);
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, source == nullptr);
        com_ptr<IGPScriptTool> script;
        com_ptr<IGPTool> tool;
        // All the interfaces needed are obtained before the first field changes, so an object that
        // is not a full script tool leaves this one untouched.
        RETURN_HR_IF(E_FAIL, FAILED(source->QueryInterface(script.put())) || FAILED(source->QueryInterface(tool.put())));
        com_ptr<IGPScriptTool2> script2;
        com_ptr<IGPScriptToolImpl> impl;
        com_ptr<IGPToolBackgroundImpl> background;
        RETURN_HR_IF(E_FAIL, FAILED(source->QueryInterface(script2.put())) || FAILED(source->QueryInterface(impl.put())) ||
                                 FAILED(source->QueryInterface(background.put())));
        RETURN_IF_FAILED(CopyFrom(tool.get()));

        unique_bstr text;
        RETURN_IF_FAILED(script->get_ScriptPath(text.put()));
        m_script_path = std::move(text);
        com_ptr<IArray> parameters;
        // A failed run of the source's validation code still hands out its plain clones.
        tool->get_ParameterInfo(parameters.put());
        m_default_parameters = parameters;
        VARIANT_BOOL flag = VARIANT_FALSE;
        // What the source answers now is stored as this tool's own answer for when it has no
        // owner. If the source cannot say, the former value stays.
        if (SUCCEEDED(tool->get_CanEdit(&flag)))
            m_standalone_can_edit = flag;
        RETURN_IF_FAILED(script->get_ShowCommandWindow(&flag));
        m_show_command_window = is_true(flag);
        RETURN_IF_FAILED(script2->get_RunInProcess(&flag));
        m_run_in_process = is_true(flag);
        RETURN_IF_FAILED(script2->get_ValidationCode(text.put()));
        m_validation_code = std::move(text);
        RETURN_IF_FAILED(script2->get_HostValue1(&m_host_value1));
        RETURN_IF_FAILED(script2->get_HostValue2(&m_host_value2));
        RETURN_IF_FAILED(script2->get_HostFlag1(&flag));
        m_host_flag1 = is_true(flag);
        RETURN_IF_FAILED(script2->get_HostFlag2(&flag));
        m_host_flag2 = is_true(flag);
        com_ptr<IArray> objects;
        RETURN_IF_FAILED(script->get_ObjectArray(objects.put()));
        m_objects = std::move(objects);
        RETURN_IF_FAILED(impl->get_DebugMode(&flag));
        m_debug = is_true(flag);
        RETURN_IF_FAILED(impl->get_EncryptedPassword(text.put()));
        m_password = std::move(text);
        RETURN_IF_FAILED(impl->get_EncryptedScript(text.put()));
        m_embedded_script = std::move(text);
        RETURN_IF_FAILED(background->get_CanRunInBackground(&flag));
        m_run_in_background = is_true(flag);

        // The source's interface offers layers by parameter name only, so the set is rebuilt by
        // asking for each parameter in turn. Clearing it first removes entries of the former
        // content. Layers under names that match no parameter are not carried over.
        m_symbology = nullptr;
        LONG count = 0;
        if (parameters)
            parameters->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            if (FAILED(parameters->get_Element(i, element.put())))
                continue;
            com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
            unique_bstr name;
            if (!parameter || FAILED(parameter->get_Name(name.put())))
                continue;
            unique_bstr layer;
            // The exact test for S_OK matters, because S_FALSE from a source without layers would
            // pass SUCCEEDED.
            if (script2->GetSymbologyLayer(name.get(), layer.put()) == S_OK && SysStringLen(layer.get()) > 0)
                SetSymbologyLayer(name.get(), layer.get());
        }
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = VARIANT_FALSE;
        if (other == nullptr)
            return S_OK;
        com_ptr<IGPScriptTool> script;
        com_ptr<IGPTool> tool;
        com_ptr<IDataset> dataset;
        if (FAILED(other->QueryInterface(script.put())) || FAILED(other->QueryInterface(tool.put())) ||
            FAILED(other->QueryInterface(dataset.put())))
            return S_OK;
        unique_bstr text;
        // The answer was set to VARIANT_FALSE above, so each early S_OK from here on means
        // "compared, and different". An object that lacks an interface or fails a getter counts as
        // different too, not as an error.
        if (FAILED(dataset->get_Name(text.put())) || !EqualsNoCase(text_of(text.get()), m_name))
            return S_OK;
        if (FAILED(tool->get_DisplayName(text.put())) || !EqualsNoCase(text_of(text.get()), m_display_name))
            return S_OK;
        if (FAILED(tool->get_Category(text.put())) || !EqualsNoCase(text_of(text.get()), m_category))
            return S_OK;
        com_ptr<IGPUtilities2> utilities;
        CreateGPUtilities2(utilities.put());
        // Two missing arrays are equal, and one missing array differs from any present one, even
        // an empty one. If the utilities could not be created, two present arrays count as
        // different.
        const auto arrays_equal = [&](IArray* first, IArray* second) {
            if (first == nullptr || second == nullptr)
                return first == nullptr && second == nullptr;
            VARIANT_BOOL same = VARIANT_FALSE;
            return utilities && SUCCEEDED(utilities->AreArraysEqual(first, second, &same)) && same == VARIANT_TRUE;
        };
        // The other tool's own list when it is a script tool of ours, not fresh clones.
        com_ptr<IArray> parameters;
        void* raw = nullptr;
        // get_ParameterInfo on the other tool could run its validation code and change its
        // defaults, which a comparison must not do. The raw pointer carries no reference; `other`
        // keeps the object alive during the call.
        if (SUCCEEDED(other->QueryInterface(IID_inner_script_fields, &raw)) && raw != nullptr)
            parameters = com_ptr<IArray>(static_cast<inner_script_fields*>(raw)->ParameterArray());
        else
            tool->get_ParameterInfo(parameters.put());
        if (!arrays_equal(m_default_parameters.get(), parameters.get()))
            return S_OK;
        com_ptr<IArray> objects;
        script->get_ObjectArray(objects.put());
        if (!arrays_equal(m_objects.get(), objects.get()))
            return S_OK;
        if (FAILED(script->get_ScriptPath(text.put())) || !both_equal_no_case(m_script_path.get(), text.get()))
            return S_OK;
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (m_show_command_window || m_run_in_process || m_run_in_background)
            return S_OK;
        if (FAILED(script->get_ShowCommandWindow(&flag)) || is_true(flag))
            return S_OK;
        com_ptr<IGPScriptTool2> script2;
        com_ptr<IGPToolBackgroundImpl> background;
        if (FAILED(other->QueryInterface(script2.put())) || FAILED(other->QueryInterface(background.put())))
            return S_OK;
        if (FAILED(script2->get_RunInProcess(&flag)) || is_true(flag))
            return S_OK;
        if (FAILED(background->get_CanRunInBackground(&flag)) || is_true(flag))
            return S_OK;
        if (FAILED(script2->get_ValidationCode(text.put())) || !both_equal_no_case(m_validation_code.get(), text.get()))
            return S_OK;
        LONG number = 0;
        if (FAILED(script2->get_HostValue1(&number)) || number != m_host_value1)
            return S_OK;
        if (FAILED(script2->get_HostValue2(&number)) || number != m_host_value2)
            return S_OK;
        if (FAILED(script2->get_HostFlag1(&flag)) || is_true(flag) != m_host_flag1)
            return S_OK;
        if (FAILED(script2->get_HostFlag2(&flag)) || is_true(flag) != m_host_flag2)
            return S_OK;
        *equal = VARIANT_TRUE;
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    *identical = VARIANT_FALSE;
    if (other == nullptr)
        return S_OK;
    // COM promises that one object answers IUnknown with the same pointer every time, so these two
    // can be compared directly; other interface pointers cannot. Asking through the controlling
    // unknown makes an aggregated tool and its outer object count as one.
    com_ptr<IUnknown> mine;
    com_ptr<IUnknown> theirs;
    if (SUCCEEDED(GetControllingUnknown()->QueryInterface(mine.put())) && SUCCEEDED(other->QueryInterface(theirs.put())) &&
        mine.get() == theirs.get())
        *identical = VARIANT_TRUE;
    return S_OK;
}

// ---- the stream ----------------------------------------------------------------------------------

namespace {

HRESULT write_flag(IStream* stream, bool value) { return AfStreamWrite(stream, static_cast<BYTE>(value ? 1 : 0)); }

HRESULT read_flag(IStream* stream, bool& value)
{
    // Flags take one byte in the stream. write_flag writes 0 or 1, while any non-zero byte is read
    // as true.
    BYTE byte = 0;
    RETURN_IF_FAILED(AfStreamRead(stream, &byte));
    value = byte != 0;
    return S_OK;
}

// A stored text of the current form in the older encrypted form that version 9 holds; an
// empty text stays empty.
HRESULT older_form(BSTR stored, unique_bstr& result)
{
    result.reset();
    if (SysStringLen(stored) == 0)
        return S_OK;
    Encrypt service;
    unique_variant value;
    RETURN_IF_FAILED(service.FromString(String(text_of(stored)), value.put()));
    unique_bstr plain;
    RETURN_IF_FAILED(service.DecryptString(value.get(), plain.put()));
    unique_variant legacy;
    RETURN_IF_FAILED(service.EncryptString(String(text_of(plain.get())), legacy.put(), true));
    return service.ToString(legacy.get(), result.put());
}

// The elements of `list` (none for null) as a count and SaveObject each; `each` runs on an
// element before it is saved and `after` once it was (whatever the save gave).
template <class Before, class After>
HRESULT save_elements(IStream* stream, IArray* list, BOOL clear_dirty, Before each, After after)
{
    // A null list is written as a count of 0, the same as an empty one, so the stream does not
    // tell the two apart.
    LONG count = 0;
    if (list != nullptr)
        RETURN_IF_FAILED(list->get_Count(&count));
    RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<std::int32_t>(count)));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        RETURN_IF_FAILED(list->get_Element(i, element.put()));
        each(element.get());
        const HRESULT hr = SaveObject(element.get(), stream, clear_dirty);
        // Runs before the result is looked at. Checking first would leave the element with
        // relative paths in memory whenever its save failed.
        after(element.get());
        RETURN_IF_FAILED(hr);
    }
    return S_OK;
}

}  // namespace

STDMETHODIMP GPScriptTool::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        // The document's version decides how much is written, so that older documents stay
        // readable for older programs. Load finds the number first and reads exactly the fields
        // that belong to it.
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        RETURN_IF_FAILED(GPTool::Save(stream, clear_dirty));
        String folder;
        if (m_relative_paths != 0)
            GetToolboxFolder(folder);
        RETURN_IF_FAILED(SaveFields(stream, version, clear_dirty, folder));
        // Cleared only once everything has been written; after a failed save the tool still counts
        // as changed.
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

HRESULT GPScriptTool::SaveFields(IStream* stream, SHORT version, BOOL clear_dirty, const String& folder)
{
    // Writes the fields in the order in which Load reads them, later versions adding theirs at the
    // end. Version 5, for example, stops after the command window flag; version 8 goes on to the
    // validation code, the host values and the layers, but has no embedded script; versions 10 and
    // 11 write everything.
    const bool relative = m_relative_paths != 0;
    const std::wstring base = folder.str();
    std::wstring script = text_of(m_script_path.get());
    // The conversion works on a local copy, so m_script_path stays in full. If no relative form
    // can be made, the text goes out unchanged.
    if (relative && !script.empty()) {
        std::wstring converted;
        if (Strata::ConvertToRelativePath(base, script, converted) && !converted.empty())
            script = converted;
    }
    RETURN_IF_FAILED(WriteString(stream, String(script)));

    // Each value goes out relative and is put back in full in memory, whatever the save gave.
    const auto make_relative = [&](IUnknown* element) {
        if (relative && element != nullptr)
            GeoprocessingUtil::ConvertToRelativePath(element, base);
    };
    const auto make_full = [&](IUnknown* element) {
        if (relative && element != nullptr)
            GeoprocessingUtil::ConvertToFullPath(element, std::wstring());
    };
    RETURN_IF_FAILED(save_elements(stream, m_default_parameters.get(), clear_dirty, make_relative, make_full));
    RETURN_IF_FAILED(save_elements(stream, m_objects.get(), clear_dirty, [](IUnknown*) {}, [](IUnknown*) {}));

    if (version >= 2) {
        // Needs a folder to be relative to: with an empty one the metadata is written with its
        // full paths.
        const bool metadata_relative = relative && version >= 5 && !folder.IsEmpty();
        if (metadata_relative)
            ConvertMetadataPaths(folder);
        com_ptr<IPropertySet> metadata;
        com_ptr<IMetadata> owner_metadata;
        // Asked of the controlling object, so an outer object that has its own metadata supplies
        // it. The result is held in `saved` and not returned at once, because the paths must first
        // be made full again.
        HRESULT saved = GetControllingUnknown()->QueryInterface(owner_metadata.put());
        if (SUCCEEDED(saved))
            saved = owner_metadata->get_Metadata(metadata.put());
        if (SUCCEEDED(saved))
            saved = GeoprocessingUtil::SaveMetadata(stream, clear_dirty, metadata.get());
        if (metadata_relative)
            MakeMetadataPathsFull();
        RETURN_IF_FAILED(saved);
    }
    if (version >= 3)
        RETURN_IF_FAILED(write_flag(stream, m_show_command_window));
    if (version >= 6) {
        RETURN_IF_FAILED(write_flag(stream, m_run_in_process));
        RETURN_IF_FAILED(WriteString(stream, m_validation_code.get()));
    }
    if (version >= 7) {
        RETURN_IF_FAILED(write_flag(stream, m_host_flag1));
        RETURN_IF_FAILED(write_flag(stream, m_host_flag2));
        // The second value goes before the first. Load reads them in this same order, and both are
        // the same size, so swapping one side alone would exchange the values without any error.
        RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<std::int32_t>(m_host_value2)));
        RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<std::int32_t>(m_host_value1)));
    }
    if (version >= 8) {
        unique_variant names;
        unique_variant values;
        LONG count = 0;
        if (m_symbology)
            RETURN_IF_FAILED(m_symbology->GetAllProperties(names.put(), values.put()));
        // The property set returns names and values as two parallel arrays, read by the same
        // index. Without a property set both variants are empty, the pointers stay null and a
        // count of 0 is written.
        SAFEARRAY* name_array = names.get()->vt == (VT_ARRAY | VT_BSTR) ? names.get()->parray : nullptr;
        SAFEARRAY* value_array = values.get()->vt == (VT_ARRAY | VT_VARIANT) ? values.get()->parray : nullptr;
        if (name_array != nullptr && value_array != nullptr)
            count = static_cast<LONG>(name_array->rgsabound[0].cElements);
        RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<std::int32_t>(count)));
        for (LONG i = 0; i < count; ++i) {
            const BSTR name = static_cast<BSTR*>(name_array->pvData)[i];
            const VARIANT& value = static_cast<VARIANT*>(value_array->pvData)[i];
            // A value that is no string is written as an empty text, so that the count written
            // above still matches the pairs that follow.
            std::wstring text = value.vt == VT_BSTR ? text_of(value.bstrVal) : std::wstring();
            if (relative && !text.empty()) {
                std::wstring converted;
                if (Strata::ConvertToRelativePath(base, text, converted) && !converted.empty())
                    text = converted;
            }
            RETURN_IF_FAILED(WriteString(stream, name));
            RETURN_IF_FAILED(WriteString(stream, String(text)));
        }
    }
    if (version == 9) {
        unique_bstr script_text;
        unique_bstr password_text;
        RETURN_IF_FAILED(older_form(m_embedded_script.get(), script_text));
        RETURN_IF_FAILED(older_form(m_password.get(), password_text));
        RETURN_IF_FAILED(WriteString(stream, script_text.get()));
        RETURN_IF_FAILED(WriteString(stream, password_text.get()));
    } else if (version >= 10) {
        // Script and password go out in their stored form; nothing is decrypted for saving.
        RETURN_IF_FAILED(WriteString(stream, m_embedded_script.get()));
        RETURN_IF_FAILED(WriteString(stream, m_password.get()));
        RETURN_IF_FAILED(write_flag(stream, m_run_in_background));
    }
    return S_OK;
}

void GPScriptTool::LoadAliasHelpMetadata()
{
    // Looks for a help file called after the tool and its toolbox's alias: name "Clip" and alias
    // "demo" give "Clip_demo.xml". With no toolbox, an empty alias or no such file, the metadata
    // loaded from the stream stays.
    com_ptr<IWerkbin> toolbox;
    unique_bstr alias;
    unique_bstr name;
    if (FAILED(GPTool::get_Toolbox(toolbox.put())) || !toolbox || FAILED(toolbox->get_Alias(alias.put())) ||
        SysStringLen(alias.get()) == 0 || FAILED(GPTool::get_Name(name.put())))
        return;
    // Name and alias come from stored data: the help folder look-up refuses a file name that
    // is not one path component, so nothing outside the help folders is read.
    const std::wstring file = text_of(name.get()) + L"_" + text_of(alias.get()) + L".xml";
    std::wstring found;
    // Compared with S_OK exactly, so that a success code such as S_FALSE is also taken as "not
    // found".
    if (GeoprocessingUtil::TestExistGPHelpFilepath(std::wstring(), file, found) != S_OK || found.empty())
        return;
    com_ptr<IPropertySet> help;
    if (GeoprocessingUtil::LoadMetadataFile(found, help.put()) != S_OK || !help)
        return;
    // Replaced only once the file has been read, so an unreadable help file does not cost the tool
    // its own metadata. The help path and processing instructions are then set on the new
    // metadata.
    m_metadata = help;
    GeoprocessingUtil::SetLumToolboxHelpPath(m_metadata.get(), help_path_key);
    GeoprocessingUtil::SetProcessingInstructions(m_metadata.get());
}

STDMETHODIMP GPScriptTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        // Versions 1 to 11 are accepted. The layout of a higher one is unknown here, and reading
        // on would misplace every field after the first new one.
        RETURN_HR_IF(E_FAIL, version > newest_version || version < 1);
        // The debug mode is not part of the stream, so a loaded tool starts without it.
        m_debug = false;
        RETURN_IF_FAILED(GPTool::Load(stream));
        // Taken after the base has loaded its part, so that it reflects the tool being read and
        // not the former content. It governs every path conversion below.
        const bool relative = m_relative_paths != 0;

        unique_bstr script;
        RETURN_IF_FAILED(ReadString(stream, script.put()));
        // The script path is made full from version 4 on; for versions 1 to 3 it is kept as
        // stored. If the conversion fails, the stored text stays.
        if (version >= 4 && relative && SysStringLen(script.get()) > 0) {
            std::wstring full;
            if (Strata::ConvertToFullPath(std::wstring(), text_of(script.get()), full))
                RETURN_IF_FAILED(store_text(script, full.c_str()));
        }
        m_script_path = std::move(script);

        std::int32_t count = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &count));
        // A negative count can only come from a damaged stream. It is refused here, as the loop
        // would otherwise skip it silently and read the following fields from the wrong place.
        RETURN_HR_IF(E_FAIL, count < 0);
        com_ptr<IArray> parameters = new_array();
        RETURN_HR_IF(E_FAIL, !parameters);
        for (std::int32_t i = 0; i < count; ++i) {
            com_ptr<IGPParameter> parameter;
            RETURN_IF_FAILED(LoadObject(parameter.put_void(), uuidof<IGPParameter>(), stream, nullptr));
            // Undoes the relative form that SaveFields gives each parameter, so that values in
            // memory hold full paths again.
            if (relative && parameter)
                GeoprocessingUtil::ConvertToFullPath(parameter.get(), std::wstring());
            RETURN_IF_FAILED(parameters->Add(parameter.get()));
        }
        RETURN_IF_FAILED(AfStreamRead(stream, &count));
        RETURN_HR_IF(E_FAIL, count < 0);
        // Stays null for a count of 0, whereas the parameter list is always created, even when it
        // is empty.
        com_ptr<IArray> objects;
        if (count > 0) {
            objects = new_array();
            RETURN_HR_IF(E_FAIL, !objects);
        }
        for (std::int32_t i = 0; i < count; ++i) {
            com_ptr<IUnknown> object;
            RETURN_IF_FAILED(LoadObject(object.put_void(), IID_IUnknown, stream, nullptr));
            RETURN_IF_FAILED(objects->Add(object.get()));
        }
        if (version >= 2) {
            com_ptr<IPropertySet> metadata;
            RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadata(stream, metadata.put()));
            m_metadata = std::move(metadata);
            if (version >= 5 && relative)
                MakeMetadataPathsFull();
            // Has to follow the metadata from the stream, since a help file that is found takes
            // its place.
            LoadAliasHelpMetadata();
        }
        if (version >= 3)
            RETURN_IF_FAILED(read_flag(stream, m_show_command_window));
        if (version >= 6) {
            RETURN_IF_FAILED(read_flag(stream, m_run_in_process));
            unique_bstr code;
            RETURN_IF_FAILED(ReadString(stream, code.put()));
            m_validation_code = std::move(code);
        } else {
            // Streams before version 6 do not hold this choice; such tools run in process unless
            // the user's setting says otherwise.
            m_run_in_process = true;
        }
        // Follows both branches, so the user's setting overrides the stored flag as well as the
        // default.
        ApplyInProcessSetting();
        if (version >= 7) {
            RETURN_IF_FAILED(read_flag(stream, m_host_flag1));
            RETURN_IF_FAILED(read_flag(stream, m_host_flag2));
            std::int32_t number = 0;
            RETURN_IF_FAILED(AfStreamRead(stream, &number));
            m_host_value2 = number;
            RETURN_IF_FAILED(AfStreamRead(stream, &number));
            m_host_value1 = number;
        }
        // Drops the layers of the former content. For streams before version 8 the field stays
        // null, and GetSymbologyLayer then answers S_FALSE.
        m_symbology = nullptr;
        if (version >= 8) {
            std::int32_t entries = 0;
            RETURN_IF_FAILED(AfStreamRead(stream, &entries));
            RETURN_HR_IF(E_FAIL, entries < 0);
            RETURN_IF_FAILED(RecreatePropertySet(m_symbology));
            for (std::int32_t i = 0; i < entries; ++i) {
                unique_bstr name;
                unique_bstr text;
                RETURN_IF_FAILED(ReadString(stream, name.put()));
                RETURN_IF_FAILED(ReadString(stream, text.put()));
                if (relative && SysStringLen(text.get()) > 0) {
                    std::wstring full;
                    Strata::ConvertToFullPath(std::wstring(), text_of(text.get()), full);
                    RETURN_IF_FAILED(store_text(text, full.c_str()));
                }
                // Borrows the string of `text`, which frees it at the end of each round; the
                // variant itself must not be cleared.
                VARIANT value;
                value.vt = VT_BSTR;
                value.bstrVal = text.get();
                RETURN_IF_FAILED(m_symbology->SetProperty(name.get(), value));
            }
        }
        // Version 9 already holds script and password, while the background flag came with version
        // 10. A version 9 stream therefore ends here, and the flag is set to false below.
        if (version >= 9) {
            unique_bstr text;
            RETURN_IF_FAILED(ReadString(stream, text.put()));
            m_embedded_script = std::move(text);
            RETURN_IF_FAILED(ReadString(stream, text.put()));
            m_password = std::move(text);
        }
        if (version >= 10)
            RETURN_IF_FAILED(read_flag(stream, m_run_in_background));
        else
            m_run_in_background = false;
        // The two lists are put in place only after the last read has succeeded, so a stream that
        // breaks off leaves the former lists; the other fields are set as they are read.
        m_default_parameters = std::move(parameters);
        m_objects = std::move(objects);
        // Content that has just been read matches its stream, so it does not need saving.
        m_dirty = false;
        return S_OK;
    });
}
