// The child-process run of the script tool: the command line, the exchange files and
// pipe, the start, the wait with cancelling, the error file and the messages.
//
// No shell runs: the command line shown in messages (and measured against the 2048-character
// limit) is the classic "cmd.exe /C" form, while the child is started with each value quoted
// so that its command line splits back into exactly the texts. The exchange files lie in a
// folder of their own for each run, made anew in the user's private temporary folder and
// removed with everything in it on every way out; the pipe goes with its handle. The child
// runs in a job: a cancel ends it with everything it started, and it is always reaped.
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/framework/ObjectStream.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/Folders.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/String.h"
#include "core/library_text.h"
#include "platform/environment.h"
#include "platform/errorinfo.h"
#include "platform/fileapi.h"
#include "platform/namedpipeapi.h"
#include "platform/processthreadsapi.h"
#include "platform/result_macros.h"
#include "platform/storage/objstorage.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/object_streams.h"
#include "script_tools/GPScriptTool.h"
#include "script_tools/script_run.h"

namespace {

using unique_handle = unique_any<HANDLE, CloseHandle>;

constexpr int command_line_limit = 2048;
constexpr DWORD wait_step = 100;
constexpr DWORD normal_priority_class = 0x00000020;
constexpr DWORD create_docfile_mode = 0x11012;  // transacted, create, exclusive, read-write
constexpr DWORD create_stream_mode = 0x1012;
constexpr wchar_t exchange_stream[] = L"Stream1";
constexpr wchar_t error_variable[] = L"GP_ERRPID_PATH";
constexpr wchar_t environment_variable[] = L"GP_ENVPID_PATH";
constexpr wchar_t pipe_variable[] = L"GP_PIPE_NAME";
constexpr wchar_t masked_text[] = L"********";

// Grows by one for every child run of the process and is never reset: no two runs of one
// process share a pipe name or an exchange folder.
std::atomic<LONG> pipe_counter{0};

// `object` asked for I; null when it is null or does not offer I.
template <class I>
com_ptr<I> offered(IUnknown* object)
{
    com_ptr<I> result;
    if (object != nullptr && FAILED(object->QueryInterface(result.put())))
        result = nullptr;
    return result;
}

std::wstring bstr_text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

void add_error(IGPMessages* messages, const std::wstring& text)
{
    if (messages == nullptr)
        return;
    unique_bstr message(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (message)
        messages->AddError(1, message.get());
}

// The run's folder in the private temporary folder, made by this run alone (a name that
// is taken is passed over), and removed with its content when the run ends.
class exchange_folder {
public:
    HRESULT make(const std::wstring& base)
    {
        const String temporary = AfGetTempFolder();
        if (temporary.IsEmpty())
            return E_FAIL;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::wstring name = base;
            if (attempt > 0)
                name += L"_" + std::to_wstring(attempt);
            const std::filesystem::path candidate = std::filesystem::path(temporary.str()) / name;
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                m_path = candidate;
                return S_OK;
            }
            if (error)
                return E_FAIL;
        }
        return E_FAIL;
    }
    ~exchange_folder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::wstring file(const std::wstring& name) const { return (m_path / name).wstring(); }

private:
    std::filesystem::path m_path;
};

// Ends the job's processes unless the run has seen its child end.
class job_guard {
public:
    explicit job_guard(HANDLE job) : m_job(job) {}
    ~job_guard()
    {
        if (m_job && m_armed)
            TerminateJobObject(m_job.get(), 1);
    }
    job_guard(const job_guard&) = delete;
    job_guard& operator=(const job_guard&) = delete;

    HANDLE get() const noexcept { return m_job.get(); }
    void disarm() noexcept { m_armed = false; }

private:
    unique_handle m_job;
    bool m_armed = true;
};

// The process's environment with this run's own variables in place: the block the child
// is started with, so that another run changing the process variables meanwhile does not
// reach this child.
std::wstring child_environment(const std::vector<std::pair<std::wstring, std::wstring>>& own)
{
    std::wstring block;
    LPWSTR strings = GetEnvironmentStringsW();
    if (strings != nullptr) {
        for (const wchar_t* entry = strings; *entry != 0;) {
            const std::wstring_view variable(entry);
            entry += variable.size() + 1;
            const std::wstring_view name = variable.substr(0, variable.find(L'=', 1));
            bool replaced = false;
            for (const auto& [own_name, value] : own)
                replaced = replaced || name == own_name;
            if (replaced)
                continue;
            block.append(variable);
            block += L'\0';
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : own) {
        block += name + L"=" + value;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// The input values a run hands to its child, each with its kind: 1 for a value whose data
// object is a data element, 2 for one whose data object is a record set.
struct input_value {
    com_ptr<IGPValue> value;
    int kind;
};

HRESULT collect_input_values(IGPToolHelper* helper, IArray* parameters, std::vector<input_value>& values)
{
    if (parameters == nullptr || helper == nullptr)
        return S_OK;
    LONG count = 0;
    RETURN_IF_FAILED(parameters->get_Count(&count));
    auto add = [&](IGPValue* value) {
        com_ptr<IUnknown> object;
        if (ResolveValueDataObject(helper, value, object.put()) != S_OK)
            return;
        com_ptr<IUnknown> probe;
        if (SUCCEEDED(object->QueryInterface(IID_IDataElement, probe.put_void())) && probe)
            values.push_back({com_ptr<IGPValue>(value), 1});
        else if (SUCCEEDED(object->QueryInterface(uuidof<IGPRecordSet>(), probe.put_void())) && probe)
            values.push_back({com_ptr<IGPValue>(value), 2});
    };
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        if (FAILED(parameters->get_Element(i, element.put())) || !element)
            continue;
        com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
        LONG direction = 0;
        if (!parameter || FAILED(parameter->get_Direction(&direction)) || direction != vorn_gp_direction_input)
            continue;
        com_ptr<IGPValue> value;
        if (FAILED(helper->GetParameterValue(element.get(), value.put())) || !value)
            continue;
        if (com_ptr<IGPMultiValue> multi = value.as<IGPMultiValue>()) {
            LONG members = 0;
            multi->get_Count(&members);
            for (LONG m = 0; m < members; ++m) {
                com_ptr<IGPValue> member;
                if (SUCCEEDED(multi->get_Value(m, member.put())) && member)
                    add(member.get());
            }
            continue;
        }
        add(value.get());
    }
    return S_OK;
}

// The environment file: the environment manager, the input values of both kinds and the
// parameters, committed at the end.
HRESULT write_environment_file(const std::wstring& path, IPersistStream* environment, IGPToolHelper* helper,
                               IArray* parameters)
{
    com_ptr<IStorage> storage;
    RETURN_IF_FAILED(StgCreateDocfile(path.c_str(), create_docfile_mode, 0, storage.put()));
    com_ptr<IStream> stream;
    RETURN_IF_FAILED(storage->CreateStream(exchange_stream, create_stream_mode, 0, 0, stream.put()));
    com_ptr<IObjectStream> objects;
    CreateObjectStream(objects.put());
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, objects.get());
    RETURN_IF_FAILED(objects->putref_Stream(stream.get()));
    RETURN_IF_FAILED(environment->Save(objects.get(), TRUE));

    std::vector<input_value> values;
    RETURN_IF_FAILED(collect_input_values(helper, parameters, values));
    for (const int kind : {1, 2}) {
        LONG count = 0;
        for (const input_value& entry : values)
            count += entry.kind == kind ? 1 : 0;
        RETURN_IF_FAILED(AfStreamWrite(objects.get(), count));
        for (const input_value& entry : values)
            if (entry.kind == kind)
                RETURN_IF_FAILED(objects->SaveObject(entry.value.get()));
    }

    LONG count = 0;
    if (parameters != nullptr)
        RETURN_IF_FAILED(parameters->get_Count(&count));
    RETURN_IF_FAILED(AfStreamWrite(objects.get(), count));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        RETURN_IF_FAILED(parameters->get_Element(i, element.put()));
        if (element)
            RETURN_IF_FAILED(objects->SaveObject(element.get()));
    }
    return storage->Commit(STGC_DEFAULT);
}

// `command_line` with the quoted text of every secret parameter's value masked.
std::wstring masked_command_line(std::wstring command_line, IGPToolHelper* helper, IArray* parameters)
{
    if (parameters == nullptr || helper == nullptr)
        return command_line;
    LONG count = 0;
    if (FAILED(parameters->get_Count(&count)))
        return command_line;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        if (FAILED(parameters->get_Element(i, element.put())) || !element)
            continue;
        com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
        com_ptr<IGPDataType> type;
        unique_bstr type_name;
        if (!parameter || FAILED(parameter->get_DataType(type.put())) || !type ||
            FAILED(type->get_Name(type_name.put())) || !IsSecretDataTypeName(bstr_text(type_name.get())))
            continue;
        com_ptr<IGPValue> value;
        unique_bstr text;
        if (FAILED(helper->GetParameterValue(element.get(), value.put())) || !value ||
            FAILED(value->GetAsText(text.put())) || SysStringLen(text.get()) == 0)
            continue;
        const std::wstring secret = L"\"" + bstr_text(text.get()) + L"\"";
        const std::wstring mask = std::wstring(L"\"") + masked_text + L"\"";
        for (std::size_t at = command_line.find(secret); at != std::wstring::npos;
             at = command_line.find(secret, at + mask.size()))
            command_line.replace(at, secret.size(), mask);
    }
    return command_line;
}

}  // namespace

HRESULT GPScriptTool::RunChildProcess(const String& extension, const std::vector<std::wstring>& value_texts,
                                      IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                      IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        // No script engine of that kind is started.
        if (extension.FindNoCase(String(L".vbs")) == 0) {
            add_error(messages, L"VB Script based tools are not allowed on 64bit machines");
            return E_FAIL;
        }

        // The debugger and the script's name.
        std::wstring debugger;
        if (com_ptr<IGPDebuggerSetting> setting = offered<IGPDebuggerSetting>(environment)) {
            unique_bstr path;
            if (SUCCEEDED(setting->get_DebuggerPath(path.put())) && SysStringLen(path.get()) > 0)
                debugger = AfConvertLong2ShortNames(String(bstr_text(path.get()))).str();
        }
        const std::wstring script = AfConvertLong2ShortNames(String(bstr_text(m_script_path.get()))).str();

        // The base command, as shown, and what the child is started with: the program (an
        // executable script itself, or "cmd.exe /C" and the file it starts) and its arguments.
        const bool executable = extension.CompareNoCase(String(L".exe")) == 0;
        std::wstring base;
        std::wstring start_line;
        if (m_debug) {
            if (debugger.empty()) {
                add_error(messages, L"No script tool debugger specified");
                return E_FAIL;
            }
            base = L"cmd.exe /C " + debugger + L" " + script;
            start_line = L"cmd.exe /C " + QuoteChildArgument(debugger) + L" " + QuoteChildArgument(script);
        } else if (executable) {
            base = script;
            start_line = QuoteChildArgument(script);
        } else {
            base = L"cmd.exe /C " + script + L" ";
            start_line = L"cmd.exe /C " + QuoteChildArgument(script);
        }

        // The values, or "#" for each parameter when the shown line grows too long.
        std::wstring shown = base;
        std::vector<std::wstring> arguments;
        if (!m_debug) {
            for (const std::wstring& text : value_texts)
                shown += L" \"" + text + L"\"";
            arguments = value_texts;
        }
        if (static_cast<int>(shown.size()) > command_line_limit) {
            LONG count = 0;
            if (parameters != nullptr)
                parameters->get_Count(&count);
            shown = base;
            arguments.assign(static_cast<std::size_t>(count), L"#");
            for (LONG i = 0; i < count; ++i)
                shown += L" \"#\"";
        }
        for (const std::wstring& argument : arguments)
            start_line += L" " + QuoteChildArgument(argument);

        // The run's folder, the exchange paths and the pipe.
        const DWORD pid = GetCurrentProcessId();
        const LONG counter = pipe_counter.fetch_add(1);
        exchange_folder folder;
        RETURN_IF_FAILED(folder.make(L"gpRun" + std::to_wstring(pid) + L"_" + std::to_wstring(counter)));
        const std::wstring error_file = folder.file(L"gpError" + std::to_wstring(pid));
        const std::wstring environment_file = folder.file(L"gpEnv" + std::to_wstring(pid));
        const std::wstring pipe_name = L"\\\\.\\pipe\\GP" + std::to_wstring(counter) + std::to_wstring(pid);
        SetEnvironmentVariableW(error_variable, error_file.c_str());
        SetEnvironmentVariableW(environment_variable, environment_file.c_str());
        SetEnvironmentVariableW(pipe_variable, pipe_name.c_str());
        unique_handle pipe;
        {
            const HANDLE made = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_NOWAIT,
                                                 PIPE_UNLIMITED_INSTANCES, 65536, 65536, 10000, nullptr);
            if (made != INVALID_HANDLE_VALUE)
                pipe.reset(made);
        }

        // The environment file; a failure starts nothing.
        if (com_ptr<IPersistStream> persist = offered<IPersistStream>(environment)) {
            if (com_ptr<IGPEnvironmentSettings> settings = persist.as<IGPEnvironmentSettings>())
                settings->put_RunInBackground(VARIANT_TRUE);
            RETURN_IF_FAILED(write_environment_file(environment_file, persist.get(), m_own_helper.get(), parameters));
        }

        // The start, with PYTHONPATH extended only while the child is made.
        com_ptr<IGPTool> tool;
        GetControllingUnknown()->QueryInterface(tool.put());
        PythonPathScope python_path(tool.get());
        STARTUPINFOW startup {};
        GetStartupInfoW(&startup);
        if (!m_show_command_window) {
            startup.dwFlags = STARTF_USESHOWWINDOW;
            startup.wShowWindow = SW_HIDE;
        }
        std::wstring block = child_environment({{error_variable, error_file},
                                                {environment_variable, environment_file},
                                                {pipe_variable, pipe_name}});
        std::wstring line = start_line;
        PROCESS_INFORMATION information {};
        // An executable script is the program itself, whatever its name holds.
        if (!CreateProcessW(executable && !m_debug ? script.c_str() : nullptr, line.data(), nullptr, nullptr, FALSE,
                            normal_priority_class | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup,
                            &information))
            return E_FAIL;
        unique_handle process(information.hProcess);
        if (information.hThread != nullptr)
            CloseHandle(information.hThread);
        python_path.Restore();
        job_guard job(CreateJobObjectW(nullptr, nullptr));
        if (job.get() == nullptr || !AssignProcessToJobObject(job.get(), process.get())) {
            TerminateProcess(process.get(), 1);
            return E_FAIL;
        }

        // The wait, in steps, asking the tracker between them.
        for (;;) {
            const DWORD waited = WaitForSingleObject(process.get(), wait_step);
            if (waited == WAIT_OBJECT_0)
                break;
            if (waited == WAIT_FAILED)
                return E_FAIL;
            if (waited == WAIT_TIMEOUT && !ContinueOrReportCancel(cancel, messages)) {
                TerminateJobObject(job.get(), 1);
                job.disarm();
                if (messages != nullptr) {
                    String aborted;
                    aborted.Format(LibraryText(5016, L"Script %s aborted."), m_display_name.c_str());
                    unique_bstr text(aborted.MakeBSTR());
                    if (text)
                        messages->AddAbort(text.get());
                }
                VARIANT_BOOL ignored = VARIANT_TRUE;
                cancel->Continue(&ignored);
                return E_ABORT;
            }
        }
        job.disarm();

        // The error file, then both files go.
        RETURN_IF_FAILED(ReadScriptErrorFile(error_file));
        File::Delete(String(error_file));
        File::Delete(String(environment_file));

        // The exit code.
        DWORD exit_code = 1;
        GetExitCodeProcess(process.get(), &exit_code);
        if (exit_code == 0)
            return ContinueOrReportCancel(cancel, messages) ? S_OK : E_ABORT;
        if (messages != nullptr && m_own_helper) {
            unique_bstr pattern;
            if (SUCCEEDED(m_own_helper->GetResourceText(714, pattern.put())) && pattern) {
                String failed;
                failed.Format(bstr_text(pattern.get()), m_display_name.c_str());
                unique_bstr text(failed.MakeBSTR());
                m_own_helper->AddMessage(messages, vorn_gp_helper_kind_error, 714, text.get());
            }
        }
        if (cancel != nullptr) {
            VARIANT_BOOL ignored = VARIANT_TRUE;
            cancel->Continue(&ignored);
        }
        com_ptr<IErrorInfo> error_info;
        GetErrorInfo(0, error_info.put());
        String report;
        report.Format(L"Error in executing: %s\n", masked_command_line(shown, m_own_helper.get(), parameters).c_str());
        com_ptr<IStringArray> texts;
        if (error_info && SUCCEEDED(QueryStringList(error_info.get(), texts.put()))) {
            LONG count = 0;
            texts->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                unique_bstr text;
                if (SUCCEEDED(texts->get_Element(i, text.put())))
                    report += String(bstr_text(text.get()) + L"\n");
            }
        } else if (error_info) {
            unique_bstr source;
            unique_bstr description;
            error_info->GetSource(source.put());
            error_info->GetDescription(description.put());
            String details;
            details.Format(L"(%s) %s", bstr_text(source.get()).c_str(), bstr_text(description.get()).c_str());
            report += details;
            report += L"\n";
        }
        add_error(messages, report.str());
        return E_FAIL;
    });
}
