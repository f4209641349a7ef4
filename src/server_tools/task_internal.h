// What the task's files share: texts of COM strings, the process's tool and parameters, and
// walks over a process's parameters and environments.
#pragma once

#include <cwctype>
#include <string>
#include <string_view>

#include "host/framework/framework.h"
#include "host/model/model_interfaces.h"
#include "platform/unique_any.h"

namespace task_internal {

inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

inline bool same_no_case(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

inline std::wstring name_of(IGPParameter* parameter)
{
    unique_bstr name;
    if (parameter == nullptr || FAILED(parameter->get_Name(name.put())))
        return {};
    return text_of(name.get());
}

inline LONG direction_of(IGPParameter* parameter)
{
    LONG direction = 0;
    if (parameter != nullptr)
        parameter->get_Direction(&direction);
    return direction;
}

// The process's tool: the one it holds, else the one its tool name opens (not kept).
inline com_ptr<IGPTool> process_tool(IMdProcess* process)
{
    if (process == nullptr)
        return {};
    com_ptr<IGPTool> tool;
    if (const com_ptr<IMdProcessTool> holder = com_ptr<IMdProcess>(process).as<IMdProcessTool>())
        holder->get_Tool(tool.put());
    if (tool)
        return tool;
    com_ptr<IGPToolName> name;
    process->get_ToolName(name.put());
    com_ptr<IUnknown> opened;
    if (const com_ptr<IName> openable = name.as<IName>(); openable && SUCCEEDED(openable->Open(opened.put())))
        tool = opened.as<IGPTool>();
    return tool;
}

// The full name of a tool as a tool name, or null.
inline com_ptr<IGPToolName> tool_name_of(IGPTool* tool)
{
    const com_ptr<IDataset> dataset = com_ptr<IGPTool>(tool).as<IDataset>();
    com_ptr<IName> full;
    if (!dataset || FAILED(dataset->get_FullName(full.put())))
        return {};
    return full.as<IGPToolName>();
}

// The workspace name of a toolbox name (through its dataset name), or null.
inline com_ptr<IWorkspaceName> workspace_name_of(IName* toolbox)
{
    const com_ptr<IDatasetName> dataset = com_ptr<IName>(toolbox).as<IDatasetName>();
    com_ptr<IWorkspaceName> workspace;
    if (dataset)
        dataset->get_WorkspaceName(workspace.put());
    return workspace;
}

// The framework parameters of the process, in order (null without a process).
inline com_ptr<IArray> parameters_of(IMdProcess* process)
{
    com_ptr<IArray> parameters;
    if (const com_ptr<IMdProcess2> second = com_ptr<IMdProcess>(process).as<IMdProcess2>())
        second->get_ToolParameters(parameters.put());
    return parameters;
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
    LONG count = 0;
    if (array != nullptr && FAILED(array->get_Count(&count)))
        count = 0;
    return count;
}

template <class F>
void for_each_parameter(IMdProcess* process, F&& visit)
{
    const com_ptr<IArray> parameters = parameters_of(process);
    const LONG count = count_of(parameters.get());
    for (LONG i = 0; i < count; ++i) {
        if (const com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i))
            visit(parameter.get());
    }
}

template <class F>
void for_each_environment(IMdProcess* process, F&& visit)
{
    com_ptr<IMdEnvironments> environments;
    if (process == nullptr || FAILED(process->get_Environments(environments.put())) || !environments)
        return;
    LONG count = 0;
    environments->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPEnvironment> environment;
        if (SUCCEEDED(environments->get_Environment(i, environment.put())) && environment)
            visit(environment.get());
    }
}

}  // namespace task_internal
