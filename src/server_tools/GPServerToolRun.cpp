// Running a server tool: the synchronous call, the polled job, the result conversion and the
// job operations a host uses on its own.
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "platform/clock.h"
#include "platform/errorinfo.h"
#include "platform/unique_any.h"
#include "runtime_support/framework_objects.h"
#include "server_tools/GPServerTool.h"
#include "server_tools/server_tool_internal.h"

namespace {

constexpr LONG message_code_input_conversion = 2926;
constexpr LONG message_code_environment = 3044;
constexpr LONG minimum_call_timeout = 600;

HRESULT make_options(VARIANT_BOOL return_messages, IUnknown** options)
{
    com_ptr<IGPResultOptions> made;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPResultOptions, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPResultOptions>(),
                                      made.put_void()));
    RETURN_IF_FAILED(made->put_ReturnMessages(return_messages));
    return made.query(options);
}

// Adds each message of `from` to `to`.
void relay(IGPMessages* from, IGPMessages* to)
{
    if (from == nullptr || to == nullptr)
        return;
    LONG count = 0;
    from->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        if (SUCCEEDED(from->GetMessage(i, message.put())) && message)
            to->Add(message.get());
    }
}

// The description of the thread's error info, added as an error under `hr`.
void relay_error_info(HRESULT hr, IGPMessages* messages)
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return;
    unique_bstr description;
    info->GetDescription(description.put());
    if (messages != nullptr)
        messages->AddError(hr, description.get());
}

// The `index`-th output parameter (direction 1) of `values`, or null.
com_ptr<IGPParameter> output_at(IArray* values, LONG index)
{
    LONG count = 0;
    if (values == nullptr || FAILED(values->get_Count(&count)))
        return nullptr;
    LONG seen = 0;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        if (FAILED(values->get_Element(i, element.put())))
            continue;
        auto parameter = com_query<IGPParameter>(element.get());
        LONG direction = 0;
        if (!parameter || FAILED(parameter->get_Direction(&direction)) || direction != 1)
            continue;
        if (seen++ == index)
            return parameter;
    }
    return nullptr;
}

}  // namespace

HRESULT GPServerTool::FetchParameters()
{
    com_ptr<IArray> parameters;
    RETURN_IF_FAILED(get_ParameterInfo(parameters.put()));
    m_parameters = parameters;
    return S_OK;
}

STDMETHODIMP GPServerTool::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                   IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_IF_FAILED(OpenServerConnection());
        m_scratch_workspace.clear();
        if (environment != nullptr) {
            unique_bstr name(SysAllocString(L"scratchWorkspace"));
            unique_variant value;
            if (environment->GetEnvironmentValue(name.get(), value.get()) == S_OK) {
                unique_variant text;
                if (SUCCEEDED(VariantChangeType(text.get(), value.get(), 0, VT_BSTR)))
                    m_scratch_workspace = server_tool_detail::wide(text.get()->bstrVal);
            }
        }
        if (!m_parameters)
            FetchParameters();
        com_ptr<IArray> inputs;
        RETURN_IF_FAILED(server_tool_detail::new_array(inputs.put()));
        const LONG version = ServerVersion();
        unique_bstr connection_text;
        if (!server_tool_detail::contains_no_case(m_url, L"/sharing/"))
            if (auto requests = com_query<IServerConnectionRequests>(m_connection.get()))
                requests->get_ConnectionText(connection_text.put());
        const bool has_connection_text = SysStringLen(connection_text.get()) > 0;
        unique_bstr scratch(SysAllocString(m_scratch_workspace.c_str()));

        LONG count = 0;
        if (parameters != nullptr)
            RETURN_IF_FAILED(parameters->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(parameters->get_Element(i, element.put()));
            auto parameter = com_query<IGPParameter>(element.get());
            if (!parameter)
                continue;
            unique_bstr display_name;
            parameter->get_DisplayName(display_name.put());
            LONG direction = 0;
            parameter->get_Direction(&direction);
            if (direction != 0)
                continue;
            com_ptr<IGPValue> value;
            RETURN_HR_IF(E_UNEXPECTED, !m_tool_helper);
            RETURN_IF_FAILED(m_tool_helper->GetParameterValue(element.get(), value.put()));
            com_ptr<IGPDataType> data_type;
            parameter->get_DataType(data_type.put());
            com_ptr<IGPValue> converted;
            unique_bstr error_text;
            HRESULT hr = S_OK;
            if (version >= 11 || (has_connection_text && version >= 7)) {
                hr = version >= 11
                         ? GPServerUtil::ConvertInputValue3(data_type.get(), value.get(), environment, scratch.get(),
                                                            connection_text.get(), converted.put(), error_text.put())
                         : GPServerUtil::ConvertInputValue2(data_type.get(), value.get(), environment, scratch.get(),
                                                            connection_text.get(), converted.put(), error_text.put());
                if (FAILED(hr)) {
                    if (SysStringLen(error_text.get()) > 0 && messages != nullptr) {
                        const std::wstring text =
                            server_tool_detail::wide(display_name.get()) + L": " + server_tool_detail::wide(error_text.get());
                        unique_bstr message(SysAllocString(text.c_str()));
                        messages->AddError(message_code_input_conversion, message.get());
                    }
                    return hr;
                }
            } else {
                GPServerUtil::ConvertInputValue(data_type.get(), value.get(), environment, scratch.get(), converted.put());
            }
            RETURN_IF_FAILED(inputs->Add(converted ? static_cast<IUnknown*>(converted.get()) : value.get()));
        }

        GPServerUtil2::EnvironmentParameters environment_parameters;
        environment_parameters.scratch_workspace = scratch.get();
        environment_parameters.connection = connection_text.get();
        environment_parameters.version.vt = VT_I4;
        environment_parameters.version.lVal = version;
        com_ptr<IPropertySet> environment_values;
        unique_bstr environment_error;
        const HRESULT environment_hr = GPServerUtil2::GetEnvironmentValues(
            environment, environment_parameters, environment_values.put(), environment_error.put());
        if (FAILED(environment_hr)) {
            if (SysStringLen(environment_error.get()) > 0 && messages != nullptr)
                messages->AddError(message_code_environment, environment_error.get());
            return environment_hr;
        }

        m_has_job = false;
        RETURN_IF_FAILED(m_execution_mode == 1
                             ? ExecuteJob(inputs.get(), environment_values.get(), parameters, cancel, messages)
                             : ExecuteCall(inputs.get(), environment_values.get(), parameters, messages));
        m_run_completed = true;
        return S_OK;
    });
}

HRESULT GPServerTool::ExecuteJob(IArray* inputs, IPropertySet* environment, IArray* parameters, ITrackCancel* cancel,
                                 IGPMessages* messages)
{
    VARIANT_BOOL wait = VARIANT_FALSE;
    get_WaitForResult(&wait);
    com_ptr<IUnknown> options;
    RETURN_IF_FAILED(make_options(VARIANT_TRUE, options.put()));
    unique_bstr tool(SysAllocString(m_tool_name.c_str()));
    unique_bstr job;
    const HRESULT submitted = m_server->SubmitJob(tool.get(), inputs, options.get(), environment, job.put());
    if (FAILED(submitted)) {
        relay_error_info(submitted, messages);
        return submitted;
    }
    m_job_id = server_tool_detail::wide(job.get());
    if (wait != VARIANT_TRUE) {
        m_has_job = true;
        return S_OK;
    }

    LONG relayed = 0;
    // Polls since the tracker said stop; -1 while it has not.
    int since_stop = -1;
    for (;;) {
        LONG status = 10;
        const HRESULT asked = m_server->GetJobStatus(job.get(), &status);
        if (FAILED(asked)) {
            // The job may still run: the host keeps its id and can ask again.
            m_has_job = true;
            return asked;
        }
        com_ptr<IJobMessages> job_messages;
        if (SUCCEEDED(m_server->GetJobMessages(job.get(), job_messages.put())) && job_messages) {
            LONG count = 0;
            job_messages->get_Count(&count);
            if (count > relayed) {
                com_ptr<IGPMessages> converted;
                if (SUCCEEDED(GPServerUtil::ConvertMessages(job_messages.get(), converted.put(), relayed)))
                    relay(converted.get(), messages);
                relayed = count;
            }
        }
        if (cancel != nullptr && since_stop < 0) {
            VARIANT_BOOL go_on = VARIANT_TRUE;
            cancel->Continue(&go_on);
            if (go_on == VARIANT_FALSE) {
                m_server->CancelJob(job.get());
                since_stop = 0;
            }
        }
        if (status <= 3 || status == 7) {
            if (since_stop >= 0 && ++since_stop > cancel_grace_polls) {
                m_has_job = true;
                return E_ABORT;
            }
            Sleep(poll_interval_ms);
            continue;
        }
        if (status == 6)
            return E_FAIL;
        m_job_id.clear();
        if (status == 8)
            return E_ABORT;
        if (status == 5)
            return E_FAIL;
        break;
    }

    com_ptr<IGPServerResult> result;
    VARIANT reserved;
    VariantInit(&reserved);
    RETURN_IF_FAILED(m_server->GetJobResult(job.get(), reserved, options.get(), result.put()));
    m_has_job = true;
    m_job_id = server_tool_detail::wide(job.get());
    ConvertResults(result.get(), parameters, messages);
    return S_OK;
}

HRESULT GPServerTool::ExecuteCall(IArray* inputs, IPropertySet* environment, IArray* parameters, IGPMessages* messages)
{
    put_WaitForResult(VARIANT_TRUE);
    com_ptr<IUnknown> options;
    RETURN_IF_FAILED(make_options(VARIANT_FALSE, options.put()));
    auto timeout = com_query<IServerConnectionTimeout>(m_connection.get());
    LONG old_timeout = -1;
    const bool read = timeout && SUCCEEDED(timeout->get_Timeout(&old_timeout));
    if (read && old_timeout < minimum_call_timeout)
        timeout->put_Timeout(minimum_call_timeout);
    unique_bstr tool(SysAllocString(m_tool_name.c_str()));
    com_ptr<IGPServerResult> result;
    const HRESULT called = m_server->Execute(tool.get(), inputs, options.get(), environment, result.put());
    // A timeout that could not be read is not put back.
    if (read)
        timeout->put_Timeout(old_timeout);
    if (FAILED(called)) {
        relay_error_info(called, messages);
        return called;
    }
    return ConvertResults(result.get(), parameters, messages);
}

HRESULT GPServerTool::ConvertResults(IGPServerResult* result, IArray* values, IGPMessages* messages)
{
    RETURN_HR_IF(E_POINTER, result == nullptr || values == nullptr);
    return com_guard([&]() -> HRESULT {
        com_ptr<IArray> result_values;
        RETURN_IF_FAILED(result->get_Values(result_values.put()));
        com_ptr<IJobMessages> job_messages;
        result->get_Messages(job_messages.put());
        com_ptr<IGPMessages> converted;
        if (job_messages)
            GPServerUtil::ConvertMessages(job_messages.get(), converted.put(), 0);
        RETURN_IF_FAILED(server_tool_detail::new_array(m_result_extras.put()));
        unique_bstr scratch(SysAllocString(m_scratch_workspace.c_str()));
        LONG count = 0;
        if (result_values)
            RETURN_IF_FAILED(result_values->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            auto parameter = output_at(values, i);
            if (!parameter)
                continue;
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(result_values->get_Element(i, element.put()));
            auto value = com_query<IGPValue>(element.get());
            com_ptr<IGPValue> output;
            com_ptr<IUnknown> extra;
            if (value)
                GPServerUtil::ConvertOutputValue(value.get(), scratch.get(), output.put(), extra.put());
            auto edit = com_query<IGPParameterEdit>(parameter.get());
            RETURN_HR_IF(E_NOINTERFACE, !edit);
            RETURN_IF_FAILED(edit->putref_Value(output ? output.get() : value.get()));
            m_result_extras->Add(extra.get());
        }
        LONG converted_count = 0;
        if (converted)
            converted->get_Count(&converted_count);
        if (messages != nullptr && converted_count > 0 && m_execution_mode == 2)
            relay(converted.get(), messages);
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::GetResults(IArray** results)
{
    RETURN_HR_IF(E_POINTER, results == nullptr);
    *results = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        if (!m_has_job)
            return S_FALSE;
        if (!m_parameters)
            FetchParameters();
        if (!m_result_values) {
            com_ptr<IUnknown> options;
            RETURN_IF_FAILED(make_options(VARIANT_TRUE, options.put()));
            unique_bstr job(SysAllocString(m_job_id.c_str()));
            VARIANT reserved;
            VariantInit(&reserved);
            com_ptr<IGPServerResult> result;
            RETURN_IF_FAILED(m_server->GetJobResult(job.get(), reserved, options.get(), result.put()));
            RETURN_HR_IF(E_FAIL, !result);
            com_ptr<IArray> values, extras, from;
            RETURN_IF_FAILED(server_tool_detail::new_array(values.put()));
            RETURN_IF_FAILED(server_tool_detail::new_array(extras.put()));
            RETURN_IF_FAILED(result->get_Values(from.put()));
            unique_bstr scratch(SysAllocString(m_scratch_workspace.c_str()));
            LONG count = 0;
            if (from)
                RETURN_IF_FAILED(from->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> element;
                RETURN_IF_FAILED(from->get_Element(i, element.put()));
                auto value = com_query<IGPValue>(element.get());
                com_ptr<IGPValue> output;
                com_ptr<IUnknown> extra;
                if (value)
                    GPServerUtil::ConvertOutputValue(value.get(), scratch.get(), output.put(), extra.put());
                RETURN_IF_FAILED(values->Add(output ? output.get() : value.get()));
                RETURN_IF_FAILED(extras->Add(extra.get()));
            }
            m_result_values = values;
            m_result_extras = extras;
        }
        com_ptr<IArray> answer;
        RETURN_IF_FAILED(server_tool_detail::new_array(answer.put()));
        LONG parameter_count = 0;
        if (m_parameters)
            m_parameters->get_Count(&parameter_count);
        LONG count = 0;
        RETURN_IF_FAILED(m_result_values->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(m_result_values->get_Element(i, element.put()));
            if (parameter_count == 0) {
                RETURN_IF_FAILED(answer->Add(element.get()));
                continue;
            }
            auto parameter = output_at(m_parameters.get(), i);
            auto clone = com_query<IClone>(parameter.get());
            if (!clone)
                continue;
            com_ptr<IClone> copy;
            RETURN_IF_FAILED(clone->Clone(copy.put()));
            auto edit = com_query<IGPParameterEdit>(copy.get());
            RETURN_HR_IF(E_NOINTERFACE, !edit);
            RETURN_IF_FAILED(edit->putref_Value(com_query<IGPValue>(element.get()).get()));
            RETURN_IF_FAILED(answer->Add(copy.get()));
        }
        return answer.copy_to(results);
    });
}

STDMETHODIMP GPServerTool::GetJobMessages(IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        if (!m_has_job)
            return S_OK;
        unique_bstr job(SysAllocString(m_job_id.c_str()));
        com_ptr<IJobMessages> job_messages;
        RETURN_IF_FAILED(m_server->GetJobMessages(job.get(), job_messages.put()));
        com_ptr<IGPMessages> made;
        RETURN_IF_FAILED(CreateMessagesObject(made.put()));
        LONG count = 0;
        if (job_messages)
            RETURN_IF_FAILED(job_messages->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            LONG type = 0;
            unique_bstr text;
            RETURN_IF_FAILED(job_messages->GetMessage(i, &type, text.put()));
            com_ptr<IGPMessage> message;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMessage, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessage>(),
                                              message.put_void()));
            RETURN_IF_FAILED(message->put_Type(GPServerUtil::MapJobMessageType(type)));
            RETURN_IF_FAILED(message->put_Description(text.get()));
            RETURN_IF_FAILED(made->Add(message.get()));
        }
        return made.copy_to(messages);
    });
}

STDMETHODIMP GPServerTool::GetJobStatus(LONG* status)
{
    RETURN_HR_IF(E_POINTER, status == nullptr);
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        if (!m_has_job) {
            *status = m_run_completed ? 4 : 5;
            return S_OK;
        }
        unique_bstr job(SysAllocString(m_job_id.c_str()));
        const HRESULT hr = m_server->GetJobStatus(job.get(), status);
        if (FAILED(hr))
            *status = 5;
        return hr;
    });
}

STDMETHODIMP GPServerTool::CancelJob()
{
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        if (!m_has_job)
            return S_OK;
        unique_bstr job(SysAllocString(m_job_id.c_str()));
        return m_server->CancelJob(job.get());
    });
}
