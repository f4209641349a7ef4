// The script tool's validation and runs: the validation code around the helper's checks,
// Execute with its in-process runs (Python, a library's entry, R) and its hand-over to the
// child run, and the three script operations of the runner and the executor.
#include <optional>
#include <string>
#include <vector>

#include "core/GPTool_internal.h"
#include "core/library_text.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/String.h"
#include "platform/environment.h"
#include "platform/errorinfo.h"
#include "platform/fileapi.h"
#include "platform/module.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/error_info.h"
#include "runtime_support/error_info_text.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/script_protection.h"
#include "runtime_support/script_tool_services.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/text_files.h"
#include "script_tools/GPScriptTool.h"
#include "script_tools/GPScriptTool_internal.h"
#include "script_tools/r_bridge.h"
#include "script_tools/script_run.h"
#include "vorn_toolbox/script_entry_points.h"

using namespace script_tool_detail;

namespace {

using gptool_detail::text_of;
using script_run::count_of;
using script_run::first_dependency;
using script_run::name_of;
using script_run::parameter_at;

constexpr DWORD create_context = 23;
constexpr wchar_t proxy_ops_variable[] = L"GP_PROXY_OPS";
constexpr wchar_t error_file_variable[] = L"GP_ERRPID_PATH";
constexpr wchar_t environment_file_variable[] = L"GP_ENVPID_PATH";
constexpr wchar_t filename_line_start[] = L"# VORN-FILENAME: ";
constexpr LONG validation_code_error = 32659;
constexpr LONG missing_script_message = 576;
constexpr LONG empty_script_message = 577;
constexpr LONG library_error_code = 1;
// Validation messages of these types keep a run from starting, as errors do.
constexpr LONG stopping_message_types[] = {100, 200};

unique_bstr make_bstr(const std::wstring& text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}


// `text` without CR and LF, so that it cannot end the comment line it goes into.
std::wstring one_line(std::wstring text)
{
    std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
    return text;
}

// The extension of the last element of `path`, with its dot; empty for none and for the
// names "." and "..".
std::wstring extension_of(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name == L"." || name == L"..")
        return {};
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

// The folder of a script location for the working directory: the part before its last
// separator. A location of this platform (one leading '\', as the normal form writes a
// path from the root) gets its own separators back.
std::wstring working_folder(const std::wstring& location)
{
    const std::size_t slash = location.find_last_of(L"/\\");
    if (slash == std::wstring::npos)
        return {};
    std::wstring folder = location.substr(0, slash == 0 ? 1 : slash);
    const bool drive_or_share = (folder.size() >= 2 && folder[1] == L':') || folder.starts_with(L"\\\\");
    if (!drive_or_share)
        for (wchar_t& c : folder)
            if (c == L'\\')
                c = L'/';
    return folder;
}

// Whether anything exists at `path`; an entry whose status cannot be read counts as none.
bool exists(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

// Whether a validation message keeps the run from starting.
bool stops_run(IGPMessage* message)
{
    LONG type = 0;
    if (SUCCEEDED(message->get_Type(&type)))
        for (const LONG stopping : stopping_message_types)
            if (type == stopping)
                return true;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (SUCCEEDED(message->IsError(&flag)) && flag != VARIANT_FALSE)
        return true;
    return SUCCEEDED(message->IsAbort(&flag)) && flag != VARIANT_FALSE;
}

// The description of the thread's error info, which stays set; empty without one.
std::wstring pending_error_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    SetErrorInfo(0, info.get());
    return text_of(text.get());
}

// `hr` after a script text that could not be had: its error info text also goes to the
// messages (when given).
HRESULT report_unreadable_script(HRESULT hr, IGPMessages* messages)
{
    if (messages != nullptr) {
        const std::wstring text = pending_error_text();
        if (!text.empty())
            messages->AddError(library_error_code, make_bstr(text).get());
    }
    return hr;
}

void add_error(IGPMessages* messages, const std::wstring& text)
{
    if (messages != nullptr)
        messages->AddError(library_error_code, make_bstr(text).get());
}

std::wstring formatted(UINT id, const wchar_t* english, const std::wstring& name)
{
    String text;
    text.Format(LibraryText(id, english), name.c_str());
    return text.str();
}

using unique_hmodule = unique_any<HMODULE, FreeLibrary>;

// An environment variable put back as it was (set or unset) at the end of a scope.
class kept_variable {
public:
    explicit kept_variable(const wchar_t* name) : m_name(name)
    {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size == 0)
            return;
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(name, value.data(), size));
        m_value = std::move(value);
    }
    ~kept_variable() { SetEnvironmentVariableW(m_name, m_value ? m_value->c_str() : nullptr); }
    kept_variable(const kept_variable&) = delete;
    kept_variable& operator=(const kept_variable&) = delete;

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_value;
};

}  // namespace

// ---- helpers shared with the child run ----------------------------------------------------------

std::wstring MakeEmbeddedScriptText(IGPTool* tool, const std::wstring& script)
{
    unique_bstr name;
    if (tool != nullptr)
        tool->get_Name(name.put());
    com_ptr<IWerkbin> toolbox;
    if (tool != nullptr)
        tool->get_Toolbox(toolbox.put());
    unique_bstr path;
    unique_bstr alias;
    if (toolbox) {
        toolbox->get_PathName(path.put());
        toolbox->get_Alias(alias.put());
    }
    std::wstring text = filename_line_start + one_line(text_of(path.get())) + L"#" + one_line(text_of(name.get()));
    const std::wstring alias_text = one_line(text_of(alias.get()));
    if (!alias_text.empty())
        text += L"_" + alias_text;
    text += L".py\n";
    return text + script;
}

void ClearChildProcessEnv(ITrackCancel* cancel, IProgressor* progress) noexcept
{
    SetEnvironmentVariableW(error_file_variable, nullptr);
    SetEnvironmentVariableW(environment_file_variable, nullptr);
    SetEnvironmentVariableW(proxy_ops_variable, nullptr);
    if (progress != nullptr) {
        progress->Stop();
        if (cancel != nullptr)
            cancel->putref_Progressor(progress);
    }
}

// ---- validation ----------------------------------------------------------------------------------

void GPScriptTool::UpdateDerivedValues(IArray* parameters, IGPMessages* messages)
{
    IArray* definitions = m_default_parameters.get();
    const LONG count = count_of(definitions);
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> definition = parameter_at(definitions, i);
        if (!definition)
            continue;
        const std::wstring dependency = first_dependency(definition.get());
        if (dependency.empty())
            continue;
        LONG input = -1;
        for (LONG j = 0; j < i && input < 0; ++j) {
            const com_ptr<IGPParameter> earlier = parameter_at(definitions, j);
            LONG direction = -1;
            if (earlier && SUCCEEDED(earlier->get_Direction(&direction)) && direction == vorn_gp_direction_input &&
                EqualsNoCase(name_of(earlier.get()), dependency))
                input = j;
        }
        if (input < 0)
            continue;
        VARIANT_BOOL error = VARIANT_TRUE;
        if (!m_own_helper || FAILED(m_own_helper->HasParameterError(messages, input, &error)) || error != VARIANT_FALSE)
            continue;
        LONG type = -1;
        if (FAILED(definition->get_ParameterType(&type)) || type != vorn_gp_parameter_derived)
            continue;
        // Only derived outputs without a schema of their own take the input's value; the
        // framework offers no way to hand a dataset description from one value to another.
        com_ptr<IUnknown> schema;
        if (const auto second = definition.as<IGPParameter2>())
            second->get_Schema(schema.put());
        if (schema)
            continue;
        if (SUCCEEDED(GPFunctionBase::UpdateOutputAsInputValue(parameters, i, input)) && messages != nullptr)
            messages->ResetMessage(i);
    }
}

STDMETHODIMP GPScriptTool::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                    IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        const bool updating = update != VARIANT_FALSE;
        if (updating)
            RunParameterCallbacks(parameters, environment);

        const com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
        const PythonPathScope python_path(tool.get());
        const GPSwitchDir directory{String(working_folder(GetScriptLocation()))};

        VARIANT_BOOL validation_off = VARIANT_FALSE;
        com_ptr<IGPToolHelper2> helper2;
        if (SUCCEEDED(QueryGPToolHelper2(m_own_helper.get(), helper2.put())) && helper2)
            helper2->get_ScriptValidationOff(&validation_off);
        const bool scripted = SysStringLen(m_validation_code.get()) > 0 && validation_off == VARIANT_FALSE;
        unique_bstr code;
        if (scripted) {
            code = executor_code(m_validation_code.get());
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, code.get());
            const ToolboxContextGuard context(tool.get());
            com_ptr<IGPInProcessExecutor> executor;
            if (FAILED(CreateInProcessExecutor(executor.put())) || !executor)
                return E_FAIL;
            unique_bstr message;
            if (FAILED(executor->Validate(code.get(), parameters, tool.get(), message.put()))) {
                com_ptr<IGPMessages> failed;
                RETURN_IF_FAILED(CreateMessagesObject(failed.put()));
                failed->Initialize(1);
                failed->ReplaceError(0, validation_code_error, message.get());
                return failed->QueryInterface(messages);
            }
        }
        if (updating) {
            RunParameterCallbacks(parameters, environment);
            ValidateScriptToolParameters(this, m_default_parameters.get(), parameters);
        }
        com_ptr<IGPMessages> checked;
        const HRESULT validated =
            ValidateParameterValues(m_default_parameters.get(), parameters, update, environment, checked.put());
        if (SUCCEEDED(validated) && checked) {
            if (updating)
                UpdateDerivedValues(parameters, checked.get());
            if (scripted) {
                const ToolboxContextGuard context(tool.get());
                com_ptr<IGPInProcessExecutor> executor;
                if (SUCCEEDED(CreateInProcessExecutor(executor.put())) && executor)
                    executor->UpdateMessages(code.get(), parameters, tool.get(), checked.get());
            }
        }
        ApplyParameterControls(parameters);
        UpdateDependentParameters(checked.get(), parameters);
        if (!checked)
            return FAILED(validated) ? validated : E_FAIL;
        return checked->QueryInterface(messages);
    });
}

// ---- execution -----------------------------------------------------------------------------------

namespace {

// The end of every Execute after its deleted test: the child-run variables go and the
// tracker gets its progress object back.
struct child_env_clearing {
    com_ptr<ITrackCancel> cancel;
    com_ptr<IProgressor> progress;
    child_env_clearing() = default;
    child_env_clearing(const child_env_clearing&) = delete;
    child_env_clearing& operator=(const child_env_clearing&) = delete;
    ~child_env_clearing() { ClearChildProcessEnv(cancel.get(), progress.get()); }
};

// What an in-process run opened, closed on every exit in the order a run ends: the
// environment's background setting put back, the host's end of run (whenever its begin
// ran), the executor's after run (when its before run ran), the output layers (after a run).
struct in_process_closing {
    com_ptr<IGPEnvironmentSettings> settings;
    VARIANT_BOOL kept = VARIANT_FALSE;
    IGPPythonHost* host = nullptr;
    com_ptr<IGPInProcessExecutor> executor;
    IGPToolHelper* helper = nullptr;
    IArray* parameters = nullptr;
    bool ran = false;
    in_process_closing() = default;
    in_process_closing(const in_process_closing&) = delete;
    in_process_closing& operator=(const in_process_closing&) = delete;
    ~in_process_closing()
    {
        if (settings)
            settings->put_RunInBackground(kept);
        if (host != nullptr) {
            com_ptr<IUnknown> ignored;
            host->EndInProcessRun(ignored.put());
        }
        if (executor)
            executor->AfterRun();
        if (ran)
            GeoprocessingUtil::TestForPopulatingOutputLayerParameters(helper, parameters);
    }
};

}  // namespace

HRESULT GPScriptTool::ScriptTextOf(unique_bstr& text)
{
    text.reset();
    if (SysStringLen(m_embedded_script.get()) > 0)
        return PlainScript(text);
    if (m_script_path.get() != nullptr) {
        text.reset(SysAllocStringLen(m_script_path.get(), SysStringLen(m_script_path.get())));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
    }
    return S_OK;
}

HRESULT GPScriptTool::RunInProcess(const std::wstring& text, const std::wstring& extension, IStringArray* values,
                                   IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                   IGPMessages* messages)
{
    const bool library = EqualsNoCase(extension, L".dll");
    const bool r_script = EqualsNoCase(extension, L".r");
    const std::wstring script_path = text_of(m_script_path.get());

    // Declared in the order they are put back backwards: the R bridge last.
    std::unique_ptr<gp_connect_impl> bridge;
    std::optional<PythonPathScope> python_path;
    std::optional<ToolboxContextGuard> context;
    unique_hmodule module;
    in_process_closing closing;

    vorn_script_execute_entry entry = nullptr;
    if (library) {
        // Only a full path: a bare or relative name would be looked for along the search path.
        if (is_full_path(script_path))
            module.reset(LoadLibraryW(script_path.c_str()));
        if (!module) {
            add_error(messages, L"Cannot open library " + script_path);
            return E_FAIL;
        }
        const std::string entry_name = "execute_" + text::to_utf8(m_name);
        entry = reinterpret_cast<vorn_script_execute_entry>(GetProcAddress(module.get(), entry_name.c_str()));
        if (entry == nullptr) {
            add_error(messages, L"Cannot find entry point " + text::from_utf8(entry_name) + L" in " + script_path);
            return E_FAIL;
        }
    }
    if (r_script) {
        bridge = std::make_unique<gp_connect_impl>();
        unique_bstr error;
        if (!bridge->connect(cancel, error.put())) {
            const std::wstring text = text_of(error.get());
            add_error(messages, text.empty() ? std::wstring(L"Cannot initialize R interpreter") : text);
            return E_FAIL;
        }
    }

    const com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
    python_path.emplace(tool.get());
    EnsurePythonHost();
    if (m_python_host) {
        m_python_host->BeginInProcessRun(cancel, parameters, tool.get(), environment, messages);
        closing.host = m_python_host.get();
    }

    com_ptr<IGPInProcessExecutor> executor;
    if (FAILED(CreateInProcessExecutor(executor.put())) || !executor)
        return E_FAIL;
    {
        unique_variant generator;
        RETURN_IF_FAILED(GPFunctionBase::GetRandomNumberGenerator(environment, generator.put()));
        RETURN_IF_FAILED(executor->SetRandomNumberGenerator(*generator.get()));
    }
    if (const auto settings = com_query<IGPEnvironmentSettings>(environment)) {
        if (SUCCEEDED(settings->get_RunInBackground(&closing.kept))) {
            closing.settings = settings;
            settings->put_RunInBackground(VARIANT_FALSE);
        }
    }
    LONG messages_before = 0;
    if (messages != nullptr)
        messages->get_Count(&messages_before);

    com_ptr<IGPUtilities> utilities;
    if (SUCCEEDED(CreateGPUtilities(utilities.put())) && utilities) {
        const unique_bstr location = make_bstr(GPCatalogPath(GetScriptLocation()).GetPath());
        utilities->put_ScriptLocation(location.get());
    }
    context.emplace(tool.get());

    executor->BeforeRun();
    closing.executor = executor;
    closing.helper = m_own_helper.get();
    closing.parameters = parameters;
    closing.ran = true;
    HRESULT result = S_OK;
    unique_bstr python_error;
    if (library) {
        result = entry(values) != 0 ? E_FAIL : S_OK;
    } else if (r_script) {
        bridge->failed = false;
        if (bridge->run_entry != nullptr) {
            const unique_bstr script = make_bstr(text);
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, script.get());
            const std::int32_t answer = bridge->run_entry(script.get(), parameters);
            result = answer != 0 || bridge->failed ? E_FAIL : S_OK;
        }
    } else {
        const unique_bstr script = make_bstr(text);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, script.get());
        result = executor->Run(script.get(), values, python_error.put());
    }
    if (utilities)
        utilities->put_ScriptLocation(make_bstr(std::wstring()).get());
    if (!ContinueOrReportCancel(cancel, messages))
        result = E_ABORT;

    if (messages != nullptr) {
        bool from_abort_message = false;
        if (SUCCEEDED(result)) {
            LONG count = 0;
            messages->get_Count(&count);
            for (LONG i = messages_before; i < count; ++i) {
                com_ptr<IGPMessage> message;
                if (FAILED(messages->GetMessage(i, message.put())) || !message)
                    continue;
                VARIANT_BOOL flag = VARIANT_FALSE;
                if (SUCCEEDED(message->IsAbort(&flag)) && flag != VARIANT_FALSE) {
                    result = E_ABORT;
                    from_abort_message = true;
                    break;
                }
                if (SUCCEEDED(message->IsError(&flag)) && flag != VARIANT_FALSE) {
                    result = E_FAIL;
                    break;
                }
            }
        }
        // The stored display name; an aggregated tool's is held by its outer object.
        std::wstring shown = m_display_name;
        if (shown.empty() && tool) {
            unique_bstr outer_name;
            if (SUCCEEDED(tool->get_DisplayName(outer_name.put())))
                shown = text_of(outer_name.get());
        }
        if (result == E_ABORT && !from_abort_message) {
            messages->AddAbort(make_bstr(formatted(5024, L"Canceled script %s...", shown)).get());
        } else if (FAILED(result) && result != E_ABORT && !r_script) {
            if (SysStringLen(python_error.get()) > 0)
                messages->AddError(result, python_error.get());
            messages->AddFailure(make_bstr(formatted(5032, L"Failed script %s...", shown)).get());
        }
    }
    return result;
}

STDMETHODIMP GPScriptTool::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                   IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        child_env_clearing clearing;
        if (cancel != nullptr) {
            clearing.cancel = com_ptr<ITrackCancel>(cancel);
            cancel->get_Progressor(clearing.progress.put());
            cancel->putref_Progressor(nullptr);
        }

        const bool embedded = SysStringLen(m_embedded_script.get()) > 0;
        std::wstring text;
        std::wstring extension;
        if (embedded) {
            unique_bstr plain;
            const HRESULT readable = PlainScript(plain);
            if (FAILED(readable))
                return report_unreadable_script(readable, messages);
            if (SysStringLen(m_password.get()) > 0) {
                const com_ptr<IGPTool> tool = query_outer_tool(GetControllingUnknown());
                text = MakeEmbeddedScriptText(tool.get(), text_of(plain.get()));
            } else {
                text = MakeSysPathStatement(GetToolPathEnv()) + text_of(plain.get());
            }
        } else {
            text = text_of(m_script_path.get());
            if (!text.empty() && !exists(text)) {
                if (m_own_helper && messages != nullptr)
                    m_own_helper->AddMessage(messages, vorn_gp_helper_kind_error, missing_script_message, nullptr);
                return E_FAIL;
            }
            extension = extension_of(text);
        }
        if (text.empty()) {
            if (m_own_helper && messages != nullptr)
                m_own_helper->AddMessage(messages, vorn_gp_helper_kind_error, empty_script_message, nullptr);
            return E_FAIL;
        }

        const GPSwitchDir directory{String(working_folder(GetScriptLocation()))};
        if (!ContinueOrReportCancel(cancel, messages))
            return E_ABORT;

        m_validation_flag = 0;
        com_ptr<IGPMessages> validation;
        HRESULT validated = S_OK;
        {
            // The validation inside the run leaves PYTHONPATH as it found it: the run extends
            // it once itself.
            const kept_variable python_path(L"PYTHONPATH");
            validated = Validate(parameters, VARIANT_FALSE, environment, validation.put());
        }
        m_validation_flag = -1;
        RETURN_IF_FAILED(validated);
        {
            com_ptr<IGPMessages> collected;
            RETURN_IF_FAILED(CreateMessagesObject(collected.put()));
            const LONG count = count_of_messages(validation.get());
            bool stopped = false;
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IGPMessage> message;
                if (FAILED(validation->GetMessage(i, message.put())) || !message)
                    continue;
                collected->Add(message.get());
                stopped = stopped || stops_run(message.get());
            }
            if (stopped) {
                for (LONG i = 0; i < count && messages != nullptr; ++i) {
                    com_ptr<IGPMessage> message;
                    VARIANT_BOOL informational = VARIANT_TRUE;
                    if (SUCCEEDED(collected->GetMessage(i, message.put())) && message &&
                        SUCCEEDED(message->IsInformational(&informational)) && informational == VARIANT_FALSE)
                        messages->Add(message.get());
                }
                return S_FALSE;
            }
        }
        if (!ContinueOrReportCancel(cancel, messages))
            return E_ABORT;

        GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(parameters);
        SetEnvironmentVariableW(proxy_ops_variable, m_python_host ? L"TRUE" : L"FALSE");

        const bool in_process = embedded || EqualsNoCase(extension, L".py") || EqualsNoCase(extension, L".r") ||
                                (EqualsNoCase(extension, L".dll") && m_run_in_process && !m_debug);

        com_ptr<IStringArray> list;
        std::vector<std::wstring> value_texts;
        if (in_process)
            RETURN_IF_FAILED(AfCreateInstance(CLSID_StrArray, nullptr, create_context, uuidof<IStringArray>(),
                                              list.put_void()));
        const LONG count = count_of(parameters);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> value;
            RETURN_IF_FAILED(GetParameterValue(parameters, i, value.put()));
            std::wstring value_text = L"#";
            VARIANT_BOOL empty = VARIANT_TRUE;
            if (value && SUCCEEDED(value->IsEmpty(&empty)) && empty == VARIANT_FALSE) {
                unique_bstr shown;
                value->GetAsText(shown.put());
                value_text = text_of(shown.get());
            }
            if (in_process)
                RETURN_IF_FAILED(list->Add(make_bstr(value_text).get()));
            else
                value_texts.push_back(std::move(value_text));
        }
        if (!in_process && count == 0)
            value_texts.push_back(L"#");

        RETURN_IF_FAILED(DeleteOutputs(parameters, environment, messages));
        if (!in_process)
            return RunChildProcess(String(extension), value_texts, parameters, cancel, environment, messages);
        return RunInProcess(text, extension, list.get(), parameters, cancel, environment, messages);
    });
}

LONG GPScriptTool::count_of_messages(IGPMessages* messages)
{
    LONG count = 0;
    if (messages == nullptr || FAILED(messages->get_Count(&count)))
        return 0;
    return count;
}

HRESULT GPScriptTool::DeleteOutputs(IArray* parameters, IGPEnvironmentManager* environment, IGPMessages* messages)
{
    return script_run::DeleteRunOutputs(*this, m_own_helper.get(), parameters, environment, messages);
}

// ---- the script operations -----------------------------------------------------------------------

STDMETHODIMP GPScriptTool::RunScriptInHost(BSTR folder, VARIANT_BOOL first, VARIANT_BOOL second, ITrackCancel* cancel,
                                           IArray** results, BSTR* script_location)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, results == nullptr || script_location == nullptr);
        *results = nullptr;
        *script_location = nullptr;
        const GPSwitchDir directory{String(text_of(folder))};
        unique_bstr script;
        RETURN_IF_FAILED(ScriptTextOf(script));
        RETURN_HR_IF(E_FAIL, SysStringLen(script.get()) == 0);
        if (cancel != nullptr) {
            VARIANT_BOOL go_on = VARIANT_TRUE;
            if (SUCCEEDED(cancel->Continue(&go_on)) && go_on == VARIANT_FALSE)
                return E_ABORT;
        }
        const std::wstring location = GetScriptLocation();
        unique_bstr location_text = make_bstr(location);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, location_text.get());
        *script_location = location_text.release();
        if (SysStringLen(m_embedded_script.get()) == 0 && !EndsWithNoCase(location, L".py"))
            return S_OK;

        EnsurePythonHost();
        VARIANT_BOOL background = VARIANT_FALSE;
        if (m_python_host) {
            com_ptr<IUnknown> environment;
            if (SUCCEEDED(m_python_host->get_EnvironmentObject(environment.put())) && environment)
                if (const auto settings = com_query<IGPEnvironmentSettings>(environment.get()))
                    if (FAILED(settings->get_RunInBackground(&background)))
                        background = VARIANT_FALSE;
        }
        com_ptr<IGPScriptRunner> runner;
        RETURN_IF_FAILED(CreateScriptRunner(runner.put()));
        com_ptr<IArray> returned;
        const HRESULT result = runner->RunScript(folder, script.get(), first, second, cancel, returned.put());
        if (returned) {
            com_ptr<IArray> kept;
            RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), kept.put_void()));
            const LONG count = count_of(returned.get());
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> element;
                if (FAILED(returned->get_Element(i, element.put())) || !element)
                    continue;
                const auto flags = com_query<IGPScriptRunnerResult>(element.get());
                if (!flags)
                    continue;
                VARIANT_BOOL a = VARIANT_FALSE;
                VARIANT_BOOL b = VARIANT_FALSE;
                VARIANT_BOOL c = VARIANT_FALSE;
                flags->get_FirstFlag(&a);
                flags->get_SecondFlag(&b);
                flags->get_ThirdFlag(&c);
                if (a != VARIANT_FALSE || b != VARIANT_FALSE || c != VARIANT_FALSE || background == VARIANT_FALSE)
                    kept->Add(element.get());
            }
            *results = kept.detach();
        }
        return result;
    });
}

STDMETHODIMP GPScriptTool::RewriteScriptFile(BSTR target, VARIANT_BOOL first, VARIANT_BOOL second)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, target == nullptr);
        unique_bstr script;
        RETURN_IF_FAILED(ScriptTextOf(script));
        com_ptr<IGPScriptRunner> runner;
        RETURN_IF_FAILED(CreateScriptRunner(runner.put()));
        unique_bstr rewritten;
        const HRESULT hr = runner->RewriteScript(script.get(), target, first, second, rewritten.put());
        if (hr != S_OK)
            return hr;
        if (SysStringLen(m_embedded_script.get()) == 0) {
            // Written beside the script and renamed over it: a failed write keeps the script.
            const utbx::error_type saved =
                lib_utbx::save_text_file(text_of(m_script_path.get()), text_of(rewritten.get()), 0, false);
            if (saved.code != 0)
                return SetErrorInfoText(saved, E_FAIL);
            m_dirty = true;
            return S_OK;
        }
        unique_bstr stored;
        RETURN_IF_FAILED(StoreScript(rewritten.get(), m_password.get(), stored));
        m_embedded_script = std::move(stored);
        return S_OK;
    });
}

STDMETHODIMP GPScriptTool::InspectScript(VARIANT* value)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        unique_bstr script;
        RETURN_IF_FAILED(ScriptTextOf(script));
        RETURN_HR_IF(E_FAIL, SysStringLen(script.get()) == 0);
        com_ptr<IGPInProcessExecutor> executor;
        RETURN_IF_FAILED(CreateInProcessExecutor(executor.put()));
        return executor->Inspect(script.get(), value);
    });
}
