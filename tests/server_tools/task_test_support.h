// Helpers of the task tests: the library brought in through its own start-up, tasks made by
// the tool factory, processes of the model component over the sample function, and a
// folder that removes itself.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "com/Unknown.h"
#include "com/class_ids.h"
#include "com/exports.h"
#include "core/tool_factory.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"
#include "server_tools/GPTask.h"

namespace task_test {

namespace fs = std::filesystem;

inline unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }
inline std::wstring wpath(const fs::path& path) { return text::from_utf8(path.string()); }

// The shipped module's start-up: the first class object request runs it.
inline void start_library()
{
    com_ptr<IClassFactory> factory;
    DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
}

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

inline com_ptr<IGPValue> string_value(const std::wstring& text)
{
    com_ptr<IGPDataType> type = make<IGPDataType>(CLSID_GPString);
    com_ptr<IGPValue> value;
    EXPECT_EQ(type->CreateValue(bstr(text).get(), value.put()), S_OK);
    return value;
}

inline std::wstring text_of(IGPValue* value)
{
    unique_bstr text;
    if (value == nullptr || FAILED(value->GetAsText(text.put())))
        return L"<none>";
    return wide(text.get());
}

// A task made by the tool factory, as toolboxes make one (no owner).
inline com_ptr<IGPTask> new_task()
{
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_task);
    EXPECT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    return tool.as<IGPTask>();
}

// The sample factory's "EchoText" as a function tool without toolbox.
inline com_ptr<IGPTool> echo_tool()
{
    com_ptr<IGPFunctionFactory> factory = make<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    com_ptr<IGPFunction> function;
    EXPECT_EQ(factory->GetFunction(bstr(L"EchoText").get(), function.put()), S_OK);
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_function);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    EXPECT_EQ(tool.as<IGPFunctionTool>()->put_Function(function.get()), S_OK);
    return tool;
}

// A process of the model component with plain parameters: each {name, direction, type,
// value text} (type 0 required, 1 optional, 2 derived).
struct parameter_row {
    std::wstring name;
    LONG direction = 0;
    LONG type = 0;
    std::wstring value;
};

inline com_ptr<IMdProcess> new_process(const std::vector<parameter_row>& rows, IGPTool* tool = nullptr)
{
    com_ptr<IMdProcess> process = make<IMdProcess>(CLSID_MdProcess);
    com_ptr<IGPDataType> type = make<IGPDataType>(CLSID_GPString);
    for (const parameter_row& row : rows) {
        com_ptr<IMdProcessParameter> added =
            model_component::add_process_parameter(process.get(), row.name, type.get(), row.direction,
                                                   row.value.empty() ? nullptr : string_value(row.value).get());
        com_ptr<IGPParameterEdit> edit = added.as<IGPParameterEdit>();
        EXPECT_TRUE(edit);
        if (edit)
            edit->put_ParameterType(row.type);
    }
    if (tool != nullptr)
        process.as<IMdProcessTool>()->putref_Tool(tool);
    return process;
}

// The EchoText process: "in_text" (required input) and "out_text" (derived output).
inline com_ptr<IMdProcess> echo_process(IGPTool* tool, const std::wstring& input = L"")
{
    return new_process({{L"in_text", 0, 0, input}, {L"out_text", 1, 2, L""}}, tool);
}

inline com_ptr<IGPParameter> parameter_at(IArray* parameters, LONG index)
{
    com_ptr<IUnknown> element;
    if (parameters == nullptr || FAILED(parameters->get_Element(index, element.put())))
        return {};
    return element.as<IGPParameter>();
}

inline LONG count_of(IArray* array)
{
    LONG count = -1;
    if (array != nullptr)
        array->get_Count(&count);
    return count;
}

inline std::wstring name_of(IGPParameter* parameter)
{
    unique_bstr name;
    if (parameter == nullptr || FAILED(parameter->get_Name(name.put())))
        return L"<none>";
    return wide(name.get());
}

inline std::wstring value_text(IGPParameter* parameter)
{
    com_ptr<IGPValue> value;
    if (parameter != nullptr)
        parameter->get_Value(value.put());
    return value ? text_of(value.get()) : L"<none>";
}

inline void set_value(IGPParameter* parameter, const std::wstring& text)
{
    com_ptr<IGPParameterEdit> edit = com_ptr<IGPParameter>(parameter).as<IGPParameterEdit>();
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->putref_Value(text.empty() ? nullptr : string_value(text).get()), S_OK);
}

// The process's own value of a parameter.
inline std::wstring process_value(IMdProcess* process, const std::wstring& name)
{
    com_ptr<IGPValue> value;
    if (com_ptr<IMdProcess2> second = com_ptr<IMdProcess>(process).as<IMdProcess2>())
        second->GetParameterValue(bstr(name).get(), value.put());
    return value ? text_of(value.get()) : L"<none>";
}

inline com_ptr<IGPEnvironmentManager> new_environment() { return make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager); }

inline std::vector<std::wstring> message_texts(IGPMessages* messages)
{
    std::vector<std::wstring> texts;
    LONG count = 0;
    if (messages != nullptr)
        messages->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        unique_bstr text;
        if (message)
            message->get_Description(text.put());
        texts.push_back(wide(text.get()));
    }
    return texts;
}

// A fresh folder below the system's temporary folder, removed with everything in it.
class temp_folder {
public:
    temp_folder()
    {
        static std::atomic<int> counter{0};
        m_path = fs::temp_directory_path() /
                 ("vorn_task_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        fs::create_directories(m_path);
    }
    ~temp_folder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

}  // namespace task_test
