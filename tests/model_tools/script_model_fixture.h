// Small models for the script converters: a model tool over its own model, tools in test
// toolboxes (a path and an alias, or a server's address), variables, processes and
// environment settings, a temporary folder for the scripts and the runs of the outside
// readers (Python, node).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/Unknown.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/crt_time.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "vorn_toolbox/model_script_converter.h"

namespace script_test {

inline unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
inline std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

inline com_ptr<IGPDataType> string_type() { return create<IGPDataType>(CLSID_GPString); }

inline com_ptr<IGPValue> text_value(const std::wstring& text)
{
    com_ptr<IGPValue> value;
    string_type()->CreateValue(bstr(text).get(), value.put());
    return value;
}

#define SCRIPT_TEST_UNUSED(name, ...) \
    STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }

// A toolbox with a path and an alias; with a server address it answers IGPServerToolbox.
class test_toolbox final : public vorn::Unknown, public IWerkbin, public IGPServerToolbox {
public:
    test_toolbox(std::wstring path, std::wstring alias, std::wstring url = L"", std::wstring server = L"")
        : Unknown(nullptr), m_path(std::move(path)), m_alias(std::move(alias)), m_url(std::move(url)),
          m_server(std::move(server))
    {
    }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IWerkbin>())
            return AnswerInterface(static_cast<IWerkbin*>(this), object);
        if (object != nullptr && iid == uuidof<IGPServerToolbox>() && !m_url.empty())
            return AnswerInterface(static_cast<IGPServerToolbox*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    STDMETHODIMP get_PathName(BSTR* path) override { return text(m_path, path); }
    STDMETHODIMP get_Alias(BSTR* alias) override { return text(m_alias, alias); }
    STDMETHODIMP get_URL(BSTR* url) override { return text(m_url, url); }
    STDMETHODIMP get_ServerName(BSTR* server) override { return text(m_server, server); }
    SCRIPT_TEST_UNUSED(get_ToolNames, IEnumGPToolName**)
    SCRIPT_TEST_UNUSED(get_Tools, IEnumGPTool**)
    SCRIPT_TEST_UNUSED(OpenTool, BSTR, IGPTool**)
    SCRIPT_TEST_UNUSED(get_IsDeleted, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(get_CanEdit, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(CreateTool, LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**)
    SCRIPT_TEST_UNUSED(put_Alias, BSTR)
    SCRIPT_TEST_UNUSED(get_HelpFile, BSTR*)
    SCRIPT_TEST_UNUSED(get_HelpContext, LONG*)
    SCRIPT_TEST_UNUSED(SetHelp, BSTR, LONG)
    SCRIPT_TEST_UNUSED(get_Machine, BSTR*)
    SCRIPT_TEST_UNUSED(put_Machine, BSTR)
    SCRIPT_TEST_UNUSED(put_URL, BSTR)
    SCRIPT_TEST_UNUSED(get_UserName, BSTR*)
    SCRIPT_TEST_UNUSED(put_UserName, BSTR)
    SCRIPT_TEST_UNUSED(get_Password, BSTR*)
    SCRIPT_TEST_UNUSED(put_Password, BSTR)
    SCRIPT_TEST_UNUSED(put_ServerName, BSTR)
    SCRIPT_TEST_UNUSED(OpenServer)

private:
    static HRESULT text(const std::wstring& value, BSTR* out)
    {
        *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return S_OK;
    }
    std::wstring m_path, m_alias, m_url, m_server;
};

// A tool of a name in a toolbox (or none).
class test_tool final : public vorn::Unknown, public IGPTool, public IDataset {
public:
    test_tool(std::wstring name, IWerkbin* toolbox) : Unknown(nullptr), m_name(std::move(name)), m_toolbox(toolbox) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IGPTool>())
            return AnswerInterface(static_cast<IGPTool*>(this), object);
        if (object != nullptr && iid == uuidof<IDataset>())
            return AnswerInterface(static_cast<IDataset*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    STDMETHODIMP get_Name(BSTR* name) override
    {
        *name = SysAllocString(m_name.c_str());
        return S_OK;
    }
    STDMETHODIMP get_Toolbox(IWerkbin** toolbox) override
    {
        *toolbox = m_toolbox.get();
        if (*toolbox)
            (*toolbox)->AddRef();
        return S_OK;
    }
    SCRIPT_TEST_UNUSED(put_Name, BSTR)
    SCRIPT_TEST_UNUSED(get_DisplayName, BSTR*)
    SCRIPT_TEST_UNUSED(put_DisplayName, BSTR)
    SCRIPT_TEST_UNUSED(get_Description, BSTR*)
    SCRIPT_TEST_UNUSED(put_Description, BSTR)
    SCRIPT_TEST_UNUSED(get_Category, BSTR*)
    SCRIPT_TEST_UNUSED(put_Category, BSTR)
    SCRIPT_TEST_UNUSED(get_ToolType, LONG*)
    SCRIPT_TEST_UNUSED(get_IsValid, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(get_IsDeleted, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(get_CanEdit, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(get_KindFlag, LONG*)
    SCRIPT_TEST_UNUSED(get_ParameterInfo, IArray**)
    SCRIPT_TEST_UNUSED(get_KindObject, IUnknown**)
    SCRIPT_TEST_UNUSED(CommitToToolbox)
    SCRIPT_TEST_UNUSED(Validate, IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**)
    SCRIPT_TEST_UNUSED(Execute, IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*)
    SCRIPT_TEST_UNUSED(ReservedOperation)
    SCRIPT_TEST_UNUSED(GetOutputLayerFile, IGPParameter*, IUnknown**)
    SCRIPT_TEST_UNUSED(get_PathName, BSTR*)
    SCRIPT_TEST_UNUSED(get_RelativePaths, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(put_RelativePaths, VARIANT_BOOL)
    SCRIPT_TEST_UNUSED(get_HelpFile, BSTR*)
    SCRIPT_TEST_UNUSED(put_HelpFile, BSTR)
    SCRIPT_TEST_UNUSED(get_HelpContext, LONG*)
    SCRIPT_TEST_UNUSED(put_HelpContext, LONG)
    SCRIPT_TEST_UNUSED(get_FullName, IName**)
    SCRIPT_TEST_UNUSED(get_DatasetDisplayName, BSTR*)
    SCRIPT_TEST_UNUSED(put_DatasetDisplayName, BSTR)
    SCRIPT_TEST_UNUSED(get_DatasetType, LONG*)
    SCRIPT_TEST_UNUSED(get_DatasetCategory, BSTR*)
    SCRIPT_TEST_UNUSED(get_Subsets, IEnumDataset**)
    SCRIPT_TEST_UNUSED(get_Workspace, IWorkspace**)
    SCRIPT_TEST_UNUSED(get_PropertySet, IPropertySet**)
    SCRIPT_TEST_UNUSED(CanCopy, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(Copy, BSTR, IWorkspace*, IDataset**)
    SCRIPT_TEST_UNUSED(CanDelete, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(Delete)
    SCRIPT_TEST_UNUSED(CanRename, VARIANT_BOOL*)
    SCRIPT_TEST_UNUSED(Rename, BSTR)

private:
    std::wstring m_name;
    com_ptr<IWerkbin> m_toolbox;
};

#undef SCRIPT_TEST_UNUSED

inline com_ptr<IWerkbin> toolbox(const std::wstring& path, const std::wstring& alias, const std::wstring& url = L"",
                                 const std::wstring& server = L"")
{
    com_ptr<IWerkbin> made;
    made.attach(new test_toolbox(path, alias, url, server));
    return made;
}

inline com_ptr<IGPTool> tool_in(const std::wstring& name, IWerkbin* box)
{
    com_ptr<IGPTool> made;
    made.attach(new test_tool(name, box));
    return made;
}

// A model tool over its own model, built up step by step.
struct script_model {
    com_ptr<GPModelTool> tool;
    com_ptr<IMdModel> model;
    LONG next_id = 1;

    script_model()
    {
        GPModelTool* made = nullptr;
        CreateGPModelTool(nullptr, nullptr, &made);
        tool.attach(made);
        com_ptr<IUnknown> held;
        tool->get_Model(held.put());
        model = com_query<IMdModel>(held.get());
    }

    IGPModelTool* model_tool() { return static_cast<IGPModelTool*>(tool.get()); }

    // A variable with a text value (none for a null text).
    com_ptr<IMdVariable> variable(const std::wstring& name, const wchar_t* value)
    {
        return model_component::add_variable(model.get(), next_id++, name, string_type().get(),
                                             value ? text_value(value).get() : nullptr);
    }

    com_ptr<IMdProcess> process(const std::wstring& name, IGPTool* run)
    {
        const auto made = model_component::add_process(model.get(), next_id++, name, nullptr);
        if (run != nullptr)
            com_query<IMdProcessTool>(made.get())->putref_Tool(run);
        return made;
    }

    // A process parameter of a text value, or bound to a variable.
    static void argument(IMdProcess* process, const std::wstring& name, const wchar_t* value, LONG type = 0)
    {
        set_type(model_component::add_process_parameter(process, name, string_type().get(), 0,
                                                        value ? text_value(value).get() : nullptr),
                 type);
    }
    static void bound(IMdProcess* process, const std::wstring& name, IMdVariable* variable, LONG direction = 0,
                      LONG type = 0)
    {
        set_type(model_component::add_process_parameter(process, name, string_type().get(), direction,
                                                        com_query<IGPValue>(variable).get()),
                 type);
    }
    static void set_type(const com_ptr<IMdProcessParameter>& parameter, LONG type)
    {
        com_ptr<IGPParameter> held;
        parameter->get_Parameter(held.put());
        com_query<IGPParameterEdit>(held.get())->put_ParameterType(type);
    }

    void model_environment(const std::wstring& name, IGPValue* value)
    {
        com_ptr<IMdModelSettings> settings;
        model->get_Settings(settings.put());
        com_ptr<IMdEnvironments> list;
        settings->get_Environments(list.put());
        list->AddEnvironment(model_component::new_environment(name, string_type().get(), value).get());
    }
    static void process_environment(IMdProcess* process, const std::wstring& name, IGPValue* value)
    {
        com_ptr<IMdEnvironments> list;
        process->get_Environments(list.put());
        list->AddEnvironment(model_component::new_environment(name, string_type().get(), value).get());
    }

    void parameter(const std::wstring& variable_name) { EXPECT_EQ(tool->AddParameter(bstr(variable_name).get()), S_OK); }
    void description(const std::wstring& text)
    {
        static_cast<IGPTool*>(tool.get())->put_Description(bstr(text).get());
    }
};

// A folder that removes itself.
class temp_folder {
public:
    temp_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-scripts-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~temp_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command; its standard output (and error, with `merge`) and exit status.
struct command_result {
    int status = -1;
    std::string output;
};

inline command_result run_command(const std::string& command)
{
    command_result result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), read);
    result.status = ::pclose(pipe);
    return result;
}

inline std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A fixed local time for the preambles: 2026-03-05 14:07:09 UTC, read in UTC.
class fixed_clock {
public:
    fixed_clock()
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz, m_had = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        platform::set_fixed_time(&m_time);
    }
    ~fixed_clock()
    {
        platform::set_fixed_time(nullptr);
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    long long m_time = 1772719629;
    std::string m_old;
    bool m_had = false;
};

}  // namespace script_test
