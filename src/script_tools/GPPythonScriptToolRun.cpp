// The Python script tool's calls into Python: the frame around each call, the normalized
// toolbox path, parameter info, validation, execution and the output layer.
#include <string>

#include "core/GPTool_internal.h"
#include "core/library_text.h"
#include "host/cartocore/ScopedEnableInGPTContext.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/framework/parameter_controls.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "platform/environment.h"
#include "platform/errorinfo.h"
#include "platform/result_macros.h"
#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/error_info.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/string_compare.h"
#include "script_tools/GPPythonScriptTool.h"
#include "script_tools/script_run.h"

namespace {

using gptool_detail::text_of;
using script_run::count_of;
using script_run::first_dependency;
using script_run::name_of;
using script_run::parameter_at;

constexpr DWORD create_context = 23;
constexpr wchar_t python_path_variable[] = L"PYTHONPATH";
constexpr wchar_t proxy_ops_variable[] = L"GP_PROXY_OPS";
constexpr wchar_t path_list_separator = L':';
constexpr UINT canceled_text_id = 5036;
constexpr wchar_t canceled_text[] = L"Canceled function";
constexpr wchar_t update_parameters_error[] = L"UpdateParameters error";
constexpr LONG update_error_code = 1;
// Validation messages of these types keep a run from starting, as errors do.
constexpr LONG stopping_message_types[] = {100, 200};
// Validation of the raster analysis toolbox runs outside the tool context.
constexpr wchar_t raster_analysis_module[] = L"Resources/LumToolBox/Toolboxes/Raster Analysis Tools.tbx/toolbox.module.py";
constexpr wchar_t no_runner_text[] = L"The Python script tool has no tool runner";
constexpr wchar_t no_host_text[] = L"The Python script tool has no Python host";

unique_bstr make_bstr(const std::wstring& text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::wstring forward_slashes(std::wstring text)
{
    for (wchar_t& unit : text)
        if (unit == L'\\')
            unit = L'/';
    return text;
}

bool contains_no_case(const std::wstring& text, const std::wstring& part)
{
    if (part.size() > text.size())
        return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (EqualsNoCase(std::wstring_view(text).substr(at, part.size()), part))
            return true;
    return false;
}

// PYTHONPATH extended by the toolbox path for a scope. Each extension keeps the value it
// found, so that a call made inside another puts back its own. Kept as the tools have always
// done it: a PYTHONPATH that was empty or unset keeps the extended value afterwards.
class python_path_extension {
public:
    explicit python_path_extension(const std::wstring& toolbox_path) : m_saved(GetPythonPathVariable())
    {
        const std::wstring extended = m_saved + path_list_separator + toolbox_path;
        SetEnvironmentVariableW(python_path_variable, extended.c_str());
    }
    ~python_path_extension()
    {
        if (!m_saved.empty())
            SetEnvironmentVariableW(python_path_variable, m_saved.c_str());
    }
    python_path_extension(const python_path_extension&) = delete;
    python_path_extension& operator=(const python_path_extension&) = delete;

private:
    std::wstring m_saved;
};

// While it lives, the utilities' toolbox path is the catalog path of `path`; the earlier
// value goes back at the end. When no utilities object can be made nothing is changed.
class toolbox_context_guard {
public:
    explicit toolbox_context_guard(const std::wstring& path)
    {
        if (FAILED(CreateGPUtilities(m_utilities.put())) || !m_utilities)
            return;
        if (FAILED(m_utilities->get_ToolboxPath(m_kept.put()))) {
            m_utilities = nullptr;
            return;
        }
        const unique_bstr text = make_bstr(GPCatalogPath(path).GetPath());
        m_utilities->put_ToolboxPath(text.get());
    }
    ~toolbox_context_guard()
    {
        if (m_utilities)
            m_utilities->put_ToolboxPath(m_kept.get());
    }
    toolbox_context_guard(const toolbox_context_guard&) = delete;
    toolbox_context_guard& operator=(const toolbox_context_guard&) = delete;

private:
    com_ptr<IGPUtilities> m_utilities;
    unique_bstr m_kept;
};

// The working directory and the toolbox context of a call, put back on every exit.
class call_context {
public:
    call_context(const std::wstring& toolbox_path, const std::wstring& context_path)
        : m_directory(String(toolbox_path)), m_context(context_path)
    {
    }

private:
    GPSwitchDir m_directory;
    toolbox_context_guard m_context;
};

// A message of "Canceled function" in `messages` (may be null).
void report_cancel(IGPMessages* messages)
{
    if (messages == nullptr)
        return;
    const unique_bstr text = make_bstr(LibraryText(canceled_text_id, canceled_text));
    messages->AddAbort(text.get());
}

bool go_on(ITrackCancel* cancel)
{
    VARIANT_BOOL answer = VARIANT_TRUE;
    if (cancel != nullptr && SUCCEEDED(cancel->Continue(&answer)))
        return answer != VARIANT_FALSE;
    return true;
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

// The text of the runner's failed update: the first text of the string list the pending
// error info carries, else "UpdateParameters error". The pending error info is taken.
std::wstring update_failure_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return update_parameters_error;
    com_ptr<IStringArray> list;
    LONG count = 0;
    if (FAILED(QueryStringList(info.get(), list.put())) || !list || FAILED(list->get_Count(&count)) || count < 1)
        return update_parameters_error;
    unique_bstr first;
    if (FAILED(list->get_Element(0, first.put())))
        return update_parameters_error;
    return text_of(first.get());
}


}  // namespace

// ---- the normalized toolbox path -------------------------------------------------------------

std::wstring GPPythonScriptTool::NormalizeToolboxPath(std::wstring path)
{
    path = forward_slashes(std::move(path));
    const std::size_t up = path.find(L"/../");
    if (up == std::wstring::npos || up == 0)
        return path;
    const std::size_t before = path.rfind(L'/', up - 1);
    if (before == std::wstring::npos)
        return path;
    return path.substr(0, before) + path.substr(up + 3);
}

std::wstring GPPythonScriptTool::GetNormalizedToolboxPath()
{
    return NormalizeToolboxPath(GPCatalogPath(ToolboxPathName()).GetPath());
}

// ---- parameter info --------------------------------------------------------------------------

namespace {

bool is_plain_type(IGPDataType* type)
{
    return type != nullptr && !com_query<IGPMultiValueType>(type) && !com_query<IGPCompositeDataType>(type) &&
           !com_query<IGPValueTableType>(type);
}

// The default control of a parameter of `type` holding `value` (either may be null): the
// null identifier when none fits.
CLSID default_control(IGPDataType* type, IGPValue* value)
{
    if (const auto multivalue = com_query<IGPMultiValueType>(type)) {
        com_ptr<IGPDataType> member;
        multivalue->get_MemberDataType(member.put());
        const bool member_fits = is_plain_type(member.get()) || com_query<IGPValueTableType>(member.get()) ||
                                 com_query<IGPCompositeDataType>(member.get());
        return com_query<IGPMultiValue>(value) && member_fits ? CLSID_GPMultiValueControl : GUID_NULL;
    }
    if (const auto composite = com_query<IGPCompositeDataType>(type)) {
        // A member the composite control cannot show (a composite or a list itself) leaves
        // the choice to the plain rule below.
        LONG count = 0;
        composite->get_Count(&count);
        bool shown = true;
        for (LONG i = 0; i < count && shown; ++i) {
            com_ptr<IGPDataType> member;
            if (FAILED(composite->get_DataType(i, member.put())) || com_query<IGPCompositeDataType>(member.get()) ||
                com_query<IGPMultiValueType>(member.get()))
                shown = false;
        }
        if (shown)
            return CLSID_GPCompositeControl;
    }
    return is_plain_type(type) && value != nullptr ? CLSID_GPSingleValueControl : GUID_NULL;
}

}  // namespace

void GPPythonScriptTool::ApplyDefaultControls(IArray* definitions)
{
    const LONG count = count_of(definitions);
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> parameter = parameter_at(definitions, i);
        const com_ptr<IGPParameterEdit> edit = com_query<IGPParameterEdit>(parameter.get());
        if (!edit)
            continue;
        com_ptr<IUID> current;
        if (SUCCEEDED(parameter->get_ControlCLSID(current.put())) && current)
            continue;
        com_ptr<IGPDataType> type;
        com_ptr<IGPValue> value;
        parameter->get_DataType(type.put());
        parameter->get_Value(value.put());
        const CLSID control = default_control(type.get(), value.get());
        com_ptr<IUID> uid;
        if (FAILED(AfCreateInstance(CLSID_UID, nullptr, create_context, uuidof<IUID>(), uid.put_void())) || !uid)
            continue;
        wchar_t guid[40] = {};
        if (StringFromGUID2(control, guid, 40) == 0)
            continue;
        const unique_bstr text(SysAllocString(guid));
        VARIANT holder;
        VariantInit(&holder);
        holder.vt = VT_BSTR;
        holder.bstrVal = text.get();
        if (text.get() != nullptr && SUCCEEDED(uid->put_Value(holder)))
            edit->putref_ControlCLSID(uid.get());
    }
}

STDMETHODIMP GPPythonScriptTool::get_ParameterInfo(IArray** parameters)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        const std::wstring own_path = text_of(m_toolbox_path.get());
        const std::wstring reported = ToolboxPathName();
        const call_context context(own_path, reported.empty() ? own_path : reported);
        EnsurePythonHost();
        RETURN_HR_IF(lib_utbx::set_error_info(no_host_text, E_FAIL), !m_python_host);
        if (!m_definitions) {
            const com_ptr<IGPTool> controlling = ControllingTool();
            if (!IsAggregated()) {
                RETURN_HR_IF(lib_utbx::set_error_info(no_runner_text, E_FAIL), !m_runner);
                const unique_bstr name = make_bstr(m_name);
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
                com_ptr<IArray> delivered;
                unique_bstr error;
                const HRESULT hr =
                    m_runner->GetParameterDefinitions(m_toolbox_path.get(), name.get(), delivered.put(), error.put());
                if (FAILED(hr))
                    return lib_utbx::set_error_info(text_of(error.get()), hr);
                m_definitions = delivered;
            } else if (controlling) {
                // The outer tool's own answer; a failure leaves the definitions to the
                // empty list below.
                com_ptr<IArray> outer;
                controlling->get_ParameterInfo(outer.put());
                m_definitions = outer;
            }
            if (!m_definitions) {
                com_ptr<IArray> empty;
                RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), empty.put_void()));
                m_definitions = empty;
            }
        }
        m_default_parameters = m_definitions;
        m_python_host->PrepareParameters(m_definitions.get(), -1);
        ApplyDefaultControls(m_definitions.get());
        com_ptr<IArray> copies;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), copies.put_void()));
        const LONG count = count_of(m_definitions.get());
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(m_definitions->get_Element(i, element.put()));
            const com_ptr<IClone> source = element.as<IClone>();
            RETURN_HR_IF(E_FAIL, !source);
            com_ptr<IClone> copy;
            RETURN_IF_FAILED(source->Clone(copy.put()));
            RETURN_IF_FAILED(copies->Add(copy.get()));
        }
        ApplyParameterControls(copies.get());
        *parameters = copies.detach();
        return S_OK;
    });
}

// ---- validation ------------------------------------------------------------------------------

HRESULT GPPythonScriptTool::CopyParameterDependencies(IArray* parameters)
{
    const LONG count = count_of(parameters);
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> given = parameter_at(parameters, i);
        const com_ptr<IGPParameter> definition = parameter_at(m_definitions.get(), i);
        const com_ptr<IGPParameterEdit> edit = com_query<IGPParameterEdit>(definition.get());
        if (!given || !edit)
            continue;
        com_ptr<IEnumBSTR> names;
        given->get_ParameterDependencies(names.put());
        edit->putref_ParameterDependencies(names.get());
    }
    return S_OK;
}

void GPPythonScriptTool::UpdateDerivedValues(IArray* parameters, IGPMessages* messages)
{
    const LONG count = count_of(m_definitions.get());
    for (LONG i = 0; i < count; ++i) {
        const com_ptr<IGPParameter> definition = parameter_at(m_definitions.get(), i);
        if (!definition)
            continue;
        const std::wstring dependency = first_dependency(definition.get());
        if (dependency.empty())
            continue;
        LONG input = -1;
        for (LONG j = 0; j < i && input < 0; ++j) {
            const com_ptr<IGPParameter> earlier = parameter_at(m_definitions.get(), j);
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

STDMETHODIMP GPPythonScriptTool::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                          IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        if (!m_definitions) {
            com_ptr<IArray> ignored;
            get_ParameterInfo(ignored.put());
        }
        RETURN_HR_IF(E_UNEXPECTED, !m_definitions);
        const bool updating = update != VARIANT_FALSE;
        if (updating)
            RunParameterCallbacks(parameters, environment);

        const std::wstring own_path = text_of(m_toolbox_path.get());
        const std::wstring reported = ToolboxPathName();
        const python_path_extension python_path(GetNormalizedToolboxPath());
        SetErrorInfo(0, nullptr);
        const call_context context(own_path, reported.empty() ? own_path : reported);

        VARIANT_BOOL validation_off = VARIANT_FALSE;
        com_ptr<IGPToolHelper2> helper2;
        if (SUCCEEDED(QueryGPToolHelper2(m_own_helper.get(), helper2.put())) && helper2)
            helper2->get_ScriptValidationOff(&validation_off);
        const bool scripted = validation_off == VARIANT_FALSE;
        const unique_bstr name = make_bstr(m_name);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
        RETURN_HR_IF(lib_utbx::set_error_info(no_runner_text, E_FAIL), scripted && !m_runner);

        com_ptr<IGPMessages> result;
        if (scripted && FAILED(m_runner->UpdateParameters(m_toolbox_path.get(), name.get(), parameters))) {
            const unique_bstr text = make_bstr(update_failure_text());
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
            RETURN_IF_FAILED(CreateMessagesObject(result.put()));
            const LONG count = count_of(m_definitions.get());
            for (LONG i = 0; i < (count > 0 ? count : 1); ++i)
                RETURN_IF_FAILED(result->AddError(update_error_code, text.get()));
        } else {
            CopyParameterDependencies(parameters);
            if (updating) {
                RunParameterCallbacks(parameters, environment);
                ValidateScriptToolParameters(this, m_definitions.get(), parameters);
            }
            const ScopedEnableInGPTContext in_tool(!contains_no_case(forward_slashes(own_path), raster_analysis_module));
            com_ptr<IGPMessages> checked;
            if (SUCCEEDED(ValidateParameterValues(m_definitions.get(), parameters, update, environment, checked.put())) &&
                checked) {
                if (updating)
                    UpdateDerivedValues(parameters, checked.get());
                if (scripted) {
                    const com_ptr<IGPTool> tool = ControllingTool();
                    m_runner->UpdateMessages(m_toolbox_path.get(), name.get(), tool.get(), parameters, checked.get());
                }
                result = checked;
            }
        }
        ApplyParameterControls(parameters);
        UpdateDependentParameters(result.get(), parameters);
        *messages = result.detach();
        return S_OK;
    });
}

// ---- execution -------------------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::get_KeepsOutputs(VARIANT_BOOL* keeps)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, keeps == nullptr);
        *keeps = VARIANT_FALSE;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(lib_utbx::set_error_info(no_runner_text, E_FAIL), !m_runner);
        const python_path_extension python_path(GetNormalizedToolboxPath());
        const GPSwitchDir directory{String(text_of(m_toolbox_path.get()))};
        const unique_bstr name = make_bstr(m_name);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
        return m_runner->KeepsOutputs(m_toolbox_path.get(), name.get(), keeps);
    });
}

void GPPythonScriptTool::ResetProxyOps(ITrackCancel* cancel)
{
    SetEnvironmentVariableW(proxy_ops_variable, L"");
    if (!m_detached_progress)
        return;
    m_detached_progress->Stop();
    if (cancel != nullptr)
        cancel->putref_Progressor(m_detached_progress.get());
    m_detached_progress = nullptr;
}

HRESULT GPPythonScriptTool::DeleteExistingOutputs(IArray* parameters, IGPEnvironmentManager* environment,
                                                  IGPMessages* messages)
{
    VARIANT_BOOL keeps = VARIANT_FALSE;
    if (SUCCEEDED(get_KeepsOutputs(&keeps)) && keeps != VARIANT_FALSE)
        return S_OK;
    return script_run::DeleteRunOutputs(*this, m_own_helper.get(), parameters, environment, messages);
}

namespace {

// What a run opened, closed on every exit in the order a run ends: the environment's
// background setting put back, the host's end of the in-process run, the runner's
// completion. Each only when it was opened, so that an end always follows its begin.
struct run_closing {
    IGPPythonHost* host = nullptr;
    IGPPythonToolRunner* runner = nullptr;
    com_ptr<IGPEnvironmentSettings> settings;
    VARIANT_BOOL kept = VARIANT_FALSE;
    run_closing() = default;
    run_closing(const run_closing&) = delete;
    run_closing& operator=(const run_closing&) = delete;
    ~run_closing()
    {
        if (settings)
            settings->put_RunInBackground(kept);
        if (host != nullptr) {
            com_ptr<IUnknown> ignored;
            host->EndInProcessRun(ignored.put());
        }
        if (runner != nullptr)
            runner->EndRun();
    }
};

}  // namespace

HRESULT GPPythonScriptTool::RunInFrame(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                       IGPMessages* messages)
{
    const HRESULT deleted = DeleteExistingOutputs(parameters, environment, messages);
    if (FAILED(deleted)) {
        ResetProxyOps(cancel);
        return deleted;
    }
    const com_ptr<IGPTool> tool = ControllingTool();
    const unique_bstr name = make_bstr(m_name);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    HRESULT result = S_OK;
    {
        run_closing closing;
        const HRESULT begun = m_python_host->BeginInProcessRun(cancel, parameters, tool.get(), environment, messages);
        closing.host = m_python_host.get();
        RETURN_IF_FAILED(begun);

        unique_variant generator;
        RETURN_IF_FAILED(GPFunctionBase::GetRandomNumberGenerator(environment, generator.put()));
        // A refused generator ends the run here; the host's run is still closed.
        RETURN_IF_FAILED(m_runner->SetRandomNumberGenerator(*generator.get()));

        if (const auto settings = com_query<IGPEnvironmentSettings>(environment)) {
            if (SUCCEEDED(settings->get_RunInBackground(&closing.kept))) {
                closing.settings = settings;
                settings->put_RunInBackground(VARIANT_FALSE);
            }
        }

        com_ptr<IGPUtilities> utilities;
        if (SUCCEEDED(CreateGPUtilities(utilities.put())) && utilities) {
            const unique_bstr location = make_bstr(GPCatalogPath(GetNormalizedToolboxPath()).GetPath());
            utilities->put_ScriptLocation(location.get());
        }

        m_runner->BeginRun();
        closing.runner = m_runner.get();
        result = m_runner->Run(m_toolbox_path.get(), name.get(), parameters, messages);
        GeoprocessingUtil::TestForPopulatingOutputLayerParameters(m_own_helper.get(), parameters);
        if (utilities) {
            const unique_bstr none = make_bstr(std::wstring());
            utilities->put_ScriptLocation(none.get());
        }
        if (cancel != nullptr) {
            cancel->putref_Progressor(nullptr);
            if (!go_on(cancel))
                result = E_ABORT;
        }
    }
    ResetProxyOps(cancel);
    return result;
}

STDMETHODIMP GPPythonScriptTool::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                         IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        if (m_detached_progress) {
            m_detached_progress->Stop();
            if (cancel != nullptr)
                cancel->putref_Progressor(m_detached_progress.get());
            m_detached_progress = nullptr;
        }
        if (cancel != nullptr) {
            cancel->get_Progressor(m_detached_progress.put());
            cancel->putref_Progressor(nullptr);
            if (!go_on(cancel)) {
                report_cancel(messages);
                return E_ABORT;
            }
        }

        m_validation_flag = 0;
        com_ptr<IGPMessages> validation;
        const HRESULT validated = Validate(parameters, VARIANT_FALSE, environment, validation.put());
        m_validation_flag = -1;
        RETURN_IF_FAILED(validated);
        bool stopped = false;
        const LONG count = validation ? [&] {
            LONG n = 0;
            validation->get_Count(&n);
            return n;
        }()
                                      : 0;
        for (LONG i = 0; i < count && !stopped; ++i) {
            com_ptr<IGPMessage> message;
            if (SUCCEEDED(validation->GetMessage(i, message.put())) && message && stops_run(message.get()))
                stopped = true;
        }
        if (stopped) {
            for (LONG i = 0; i < count && messages != nullptr; ++i) {
                com_ptr<IGPMessage> message;
                VARIANT_BOOL informational = VARIANT_TRUE;
                if (SUCCEEDED(validation->GetMessage(i, message.put())) && message &&
                    SUCCEEDED(message->IsInformational(&informational)) && informational == VARIANT_FALSE)
                    messages->Add(message.get());
            }
            return S_FALSE;
        }
        if (!go_on(cancel)) {
            report_cancel(messages);
            return E_ABORT;
        }
        GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(parameters);
        RETURN_HR_IF(lib_utbx::set_error_info(no_runner_text, E_FAIL), !m_runner);
        EnsurePythonHost();
        RETURN_HR_IF(lib_utbx::set_error_info(no_host_text, E_FAIL), !m_python_host);

        HRESULT result = S_OK;
        {
            const std::wstring own_path = text_of(m_toolbox_path.get());
            const std::wstring reported = ToolboxPathName();
            const python_path_extension python_path(GetNormalizedToolboxPath());
            const call_context context(own_path, reported.empty() ? own_path : reported);
            result = RunInFrame(parameters, cancel, environment, messages);
        }
        if (result == E_ABORT)
            report_cancel(messages);
        return result;
    });
}

// ---- the output layer ------------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring own_path = text_of(m_toolbox_path.get());
        const std::wstring reported = ToolboxPathName();
        const toolbox_context_guard context(reported.empty() ? own_path : reported);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        if (m_tool_helper2) {
            RETURN_IF_FAILED(m_tool_helper2->GetParameterLayer(parameter, layer));
            if (*layer != nullptr)
                return S_OK;
        }
        unique_bstr text;
        if (const auto second = com_query<IGPParameter2>(parameter))
            second->get_SymbologyLayerPath(text.put());
        if (SysStringLen(text.get()) == 0) {
            unique_bstr name;
            RETURN_IF_FAILED(parameter->get_Name(name.put()));
            RETURN_IF_FAILED(GetSymbologyLayer(name.get(), text.put()));
        }
        if (SysStringLen(text.get()) > 0 && m_own_helper) {
            com_ptr<IUnknown> file;
            const HRESULT made = m_own_helper->MakeLayerFile(text.get(), file.put());
            if (file) {
                *layer = file.detach();
                return made;
            }
        }
        GetDefaultOutputLayerFile(parameter, layer);
        return S_OK;
    });
}
