// vorn-sample-host: a host of the toolbox library that knows it only by its module's exports
// and its COM interfaces, as a host application does.
//
//     vorn-sample-host [<folder>]
//
// In the folder (a new temporary folder when none is given) it
//   1. loads the module, registers it into the registry file "registry" there
//      (vornDllRegisterServer) and unloads it; the library's local caches go below
//      "appdata" there;
//   2. has the toolbox workspace factory activated through that registration, creates the
//      toolbox "Demo.ltbx", adds a function tool to each of two toolsets, gives each tool a
//      description and a few framework parameters, commits them and releases everything;
//   3. starts itself again as a new process, which opens the folder with nothing cached,
//      prints the toolsets, the tools and each tool's parameters (name, data type,
//      direction) and checks them against what was made.
// The second process is `vorn-sample-host --reopen <folder>`, which only opens, prints and
// checks; its output starts with a line "--- process <id>: ...". Exit status: 0 when the
// reopened toolbox holds what was made; 1 when a step fails or it holds something else; 2 bad
// usage. A temporary folder is removed after a successful run (the last line says so); a
// folder that was given keeps the registry file and the toolbox. Run again on that folder,
// the host deletes the Demo.ltbx of its earlier run (one whose alias is "demo") and makes it
// anew; a Demo.ltbx it did not make stops the run and stays.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/windows.h"
#include "vorn_toolbox/class_ids.h"

// Runs in one of two roles that run() picks from the arguments. The making process builds a
// toolbox from the demo_tools() table and spawns this same program; the reopening process reads
// the toolbox back into found_tool records and compares them with the same table. Both roles call
// use_run_folder first, because registration and activation depend on the environment variables it
// sets. Steps report failure by throwing step_failed through fail, check and check_object, and
// main turns that into a message and exit status 1. Interfaces and strings sit in com_ptr and
// unique_bstr, so a throw midway still releases them.
extern char** environ;

#ifndef VORN_SAMPLE_HOST_MODULE
#error "VORN_SAMPLE_HOST_MODULE names the module this host loads"
#endif

namespace {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr const char* reopen_option = "--reopen";
// Serves both as the name handed to the workspace and as a file name inside the folder:
// remove_earlier_demo looks for it on disk before it asks OpenToolbox for it.
constexpr const wchar_t* toolbox_file = L"Demo.ltbx";
constexpr const wchar_t* registry_file = L"registry";
constexpr const wchar_t* app_data_folder = L"appdata";

// What the host makes, and what the reopened toolbox must hold.
struct parameter_plan {
    const wchar_t* name;
    const wchar_t* display_name;
    // The name the reopened data type must report through get_Name. Only compare uses it;
    // make_parameters creates the type from data_type_class, so the two fields have to change
    // together.
    const wchar_t* data_type;
    CLSID data_type_class;
    LONG direction;
    LONG parameter_type;
};

struct tool_plan {
    const wchar_t* name;
    const wchar_t* display_name;
    const wchar_t* description;
    // A path with a backslash between levels, so "Analysis\Statistics" in the table is one
    // toolset, not two. The same text goes to AddToolset and CreateTool and is expected back from
    // the toolset's get_Name and the tool's get_Category.
    const wchar_t* toolset;
    // Order matters: make_parameters adds them in this order and compare matches them by index.
    std::vector<parameter_plan> parameters;
};

// Both processes build this table from the same program, so the expected values need not be passed
// to the child. Each tool needs a toolset of its own: make_toolbox calls AddToolset once per
// entry, and compare expects one listed path per entry.
const std::vector<tool_plan>& demo_tools()
{
    static const std::vector<tool_plan> tools = {
        {L"TextToNumber", L"Text To Number", L"Reads a whole number from a text.", L"Conversion",
         {{L"in_text", L"Input Text", L"GPString", CLSID_GPString, vorn_gp_direction_input, vorn_gp_parameter_required},
          {L"out_number", L"Number", L"GPLong", CLSID_GPLong, vorn_gp_direction_output, vorn_gp_parameter_derived}}},
        {L"ScaleValue", L"Scale Value", L"Multiplies a value by a factor.", L"Analysis\\Statistics",
         {{L"in_value", L"Value", L"GPDouble", CLSID_GPDouble, vorn_gp_direction_input, vorn_gp_parameter_required},
          {L"factor", L"Factor", L"GPDouble", CLSID_GPDouble, vorn_gp_direction_input, vorn_gp_parameter_optional},
          {L"round", L"Round", L"GPBoolean", CLSID_GPBoolean, vorn_gp_direction_input, vorn_gp_parameter_optional},
          {L"out_value", L"Scaled Value", L"GPDouble", CLSID_GPDouble, vorn_gp_direction_output, vorn_gp_parameter_derived}}},
    };
    return tools;
}

// A failed step: its message is printed where the run gives up.
struct step_failed {
    std::string message;
};

std::string utf8(std::wstring_view text) { return text::to_utf8(text); }

std::string hex(HRESULT hr)
{
    // The text takes 10 characters and a terminator, so 16 are enough; E_FAIL, for instance, gives
    // 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The failing call's HRESULT and the error info it left, if any.
[[noreturn]] void fail(const std::string& step, HRESULT hr)
{
    std::string message = step + " failed: " + hex(hr);
    com_ptr<IErrorInfo> error;
    // GetErrorInfo hands over the thread's error object and clears it, so a later failure does not
    // repeat this description.
    if (GetErrorInfo(0, error.put()) == S_OK && error) {
        unique_bstr description;
        // SysStringLen gives 0 for a null BSTR, so this one test leaves out both a missing and an
        // empty description.
        if (SUCCEEDED(error->GetDescription(description.put())) && SysStringLen(description.get()) > 0)
            message += " (" + utf8(description.get()) + ")";
    }
    throw step_failed{message};
}

void check(HRESULT hr, const std::string& step)
{
    // Only negative codes count as failures; S_FALSE and other success codes pass. A call whose
    // result object is needed goes through check_object instead.
    if (FAILED(hr))
        fail(step, hr);
}

// A call that must succeed and hand out an object.
template <class T>
void check_object(HRESULT hr, const com_ptr<T>& object, const std::string& step)
{
    // The failed call is reported first, with its own code. A call that succeeds but leaves the
    // pointer null is then reported as giving no object, with the success code it returned, such
    // as 0x00000000.
    check(hr, step);
    if (!object)
        fail(step + " gave no object", hr);
}

template <class T, class From>
com_ptr<T> query(const com_ptr<From>& object, const std::string& what)
{
    // The result holds a reference of its own, so it stays valid after the interface it was asked
    // from is released. That interface is not tested for null here; the callers pass ones that
    // were already checked.
    com_ptr<T> result;
    check_object(object->QueryInterface(uuidof<T>(), result.put_void()), result, "asking " + what);
    return result;
}

unique_bstr bstr(std::wstring_view text)
{
    // The length is passed explicitly, so the view needs no terminator. An empty text still gives
    // a non-null BSTR, which is why null can only mean that the allocation failed. Where callers
    // write bstr(...).get() as an argument, the temporary lives until the end of the full
    // expression and so outlasts the call.
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        fail("allocating a text", E_OUTOFMEMORY);
    return result;
}

// A null BSTR is the usual form of an empty string. Taking the length from the BSTR keeps
// characters after an embedded null.
std::wstring text_of(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

std::wstring join(const std::wstring& folder, std::wstring_view name)
{
    // Adds a separator only where one is lacking: "/tmp/x" and "/tmp/x/" both give
    // "/tmp/x/registry" for the name "registry". An empty folder gives the bare name.
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    return path.append(name);
}

void set_variable(const wchar_t* name, const std::wstring& value)
{
    if (!SetEnvironmentVariableW(name, value.c_str()))
        fail("setting " + utf8(name), HRESULT_FROM_WIN32(GetLastError()));
}

// The registry store and the library's local caches of this run live in its folder, so that
// each run starts from nothing cached; a child process inherits the settings.
void use_run_folder(const std::wstring& folder)
{
    // Set before the first LoadLibraryW or CoCreateInstance of the process, so that registration
    // and activation find the store of this run.
    set_variable(L"VORN_REGISTRY_FILE", join(folder, registry_file));
    const std::wstring app_data = join(folder, app_data_folder);
    const std::filesystem::path caches = std::filesystem::path(utf8(app_data)) / "VORN" / "Local Caches";
    std::error_code error;
    // Directories that are already there are no error, so the child and a repeated run pass
    // through here as well. The error variable is shared with the permission step below, which
    // does not start once it is set.
    std::filesystem::create_directories(caches, error);
    for (std::filesystem::path part = caches; !error && part != std::filesystem::path(utf8(folder)); part = part.parent_path())
        std::filesystem::permissions(part, std::filesystem::perms::owner_all, error);
    if (error)
        throw step_failed{"making the cache folder failed: " + error.message()};
    set_variable(L"LOCALAPPDATA", app_data);
}

// GetModuleHandleW takes no reference, so asking does not keep the module loaded. The file name is
// fixed here while the path to load comes from VORN_SAMPLE_HOST_MODULE; both have to mean the same
// file, or the checks around registration and activation lose their meaning.
bool module_loaded() { return GetModuleHandleW(L"vorn_toolbox.so") != nullptr; }

void register_module(const std::wstring& module_path)
{
    const HMODULE module = LoadLibraryW(module_path.c_str());
    if (module == nullptr)
        fail("loading " + utf8(module_path), HRESULT_FROM_WIN32(GetLastError()));
    using entry_point = HRESULT (*)();
    const auto register_server = reinterpret_cast<entry_point>(GetProcAddress(module, "vornDllRegisterServer"));
    // When the export is not found, GetLastError is read here, before FreeLibrary can overwrite
    // it. The result is only checked after FreeLibrary, so the module is let go when registration
    // fails too.
    const HRESULT hr = register_server != nullptr ? register_server() : HRESULT_FROM_WIN32(GetLastError());
    FreeLibrary(module);
    check(hr, "vornDllRegisterServer");
    // If the module stayed loaded, open_workspace could not tell whether the registry brought it
    // in, and it would stop the run for that reason.
    if (module_loaded())
        fail("unloading the module after its registration", E_FAIL);
    std::printf("registered %s\n", utf8(module_path).c_str());
}

// The folder as a workspace of the library's workspace factory, which the registry names:
// the module is not in the process before this.
com_ptr<IToolboxWorkspace> open_workspace(const std::wstring& folder)
{
    // Has to be read before CoCreateInstance, which is the call expected to load the module.
    const bool loaded_before = module_loaded();
    com_ptr<IWorkspaceFactory> factory;
    check_object(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                  factory.put_void()),
                 factory, "creating ToolboxWorkspaceFactory");
    // Only the change from not loaded to loaded shows that the activation went through the
    // registration. A process can therefore call this function successfully only while the module
    // is still out, which here means once per role.
    if (loaded_before || !module_loaded())
        fail("activating the module through the registry", E_FAIL);
    com_ptr<IWorkspace> workspace;
    check_object(factory->OpenFromFile(bstr(folder).get(), 0, workspace.put()), workspace, "opening the folder workspace");
    return query<IToolboxWorkspace>(workspace, "the workspace for IToolboxWorkspace");
}

com_ptr<IArray> make_parameters(const tool_plan& tool)
{
    com_ptr<IArray> parameters;
    // The array itself is created by class id like the parameters and types in it, so the host
    // links to none of their classes.
    check_object(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), parameters.put_void()),
                 parameters, "creating an array");
    for (const parameter_plan& plan : tool.parameters) {
        const std::string step = "making parameter " + utf8(plan.name);
        com_ptr<IGPParameterEdit> parameter;
        check_object(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                                      parameter.put_void()),
                     parameter, step);
        com_ptr<IGPDataType> type;
        check_object(CoCreateInstance(plan.data_type_class, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(),
                                      type.put_void()),
                     type, step + ": its data type");
        com_ptr<IGPValue> value;
        // The data type makes the value, so the plan needs no class id for values: a GPLong
        // parameter gets whatever object the GPLong type creates.
        check_object(type->CreateValue(nullptr, value.put()), value, step + ": its value");
        check(parameter->put_Name(bstr(plan.name).get()), step);
        check(parameter->put_DisplayName(bstr(plan.display_name).get()), step);
        check(parameter->put_Direction(plan.direction), step);
        check(parameter->put_ParameterType(plan.parameter_type), step);
        check(parameter->putref_DataType(type.get()), step);
        check(parameter->putref_Value(value.get()), step);
        // Added last, once the type and value are in place. The position in the array follows the
        // table, and read_tool later reads by that same index.
        check(parameters->Add(parameter.get()), step);
    }
    return parameters;
}

void add_tool(const com_ptr<IWerkbin>& toolbox, const tool_plan& plan)
{
    const std::string step = "tool " + utf8(plan.name);
    com_ptr<IGPTool> tool;
    // The tool is made in the toolset named by its path, which make_toolbox has added just before
    // this call.
    check_object(toolbox->CreateTool(vorn_tool_kind_function, bstr(plan.name).get(), bstr(plan.display_name).get(), nullptr,
                                     bstr(plan.toolset).get(), nullptr, tool.put()),
                 tool, step + ": CreateTool");
    check(tool->put_Description(bstr(plan.description).get()), step + ": put_Description");
    const com_ptr<IArray> parameters = make_parameters(plan);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UNKNOWN;
    // The variant borrows the pointer: no reference is added for it, and for the same reason
    // VariantClear is not called afterwards, as that would release a reference the variant does
    // not own. The parameters variable stays the owner and must outlive SetProperty.
    value.punkVal = parameters.get();
    const com_ptr<IPropertySet> properties = query<IPropertySet>(tool, "the tool for IPropertySet");
    check(properties->SetProperty(bstr(L"ParameterInfo").get(), value), step + ": SetProperty \"ParameterInfo\"");
    // Comes after the description and the parameters, so that the commit covers both.
    check(tool->CommitToToolbox(), step + ": CommitToToolbox");
    std::printf("added %s to %s\n", utf8(plan.name).c_str(), utf8(plan.toolset).c_str());
}

// A Demo.ltbx left in the folder by an earlier run of this host (its alias is "demo") is
// deleted through its own object, so that the run makes it anew; anything else of that name
// stays, and the run stops.
void remove_earlier_demo(const com_ptr<IToolboxWorkspace>& workspace, const std::wstring& folder)
{
    // With an error code, exists returns false instead of throwing when the check itself fails;
    // the run then goes on to CreateToolbox.
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::path(utf8(join(folder, toolbox_file))), error))
        return;
    const std::string not_ours = "the folder holds a Demo.ltbx that is not one this host made; give a new folder";
    com_ptr<IWerkbin> earlier;
    // A file that cannot be opened as a toolbox is treated like a foreign one: it stays, and the
    // run stops.
    if (FAILED(workspace->OpenToolbox(bstr(toolbox_file).get(), earlier.put())) || !earlier)
        throw step_failed{not_ours};
    unique_bstr alias;
    // The comparison is exact, case included. The alias is the one make_toolbox passes to
    // CreateToolbox, so changing it there alone would make the host refuse its own earlier
    // toolbox.
    if (FAILED(earlier->get_Alias(alias.put())) || text_of(alias.get()) != L"demo")
        throw step_failed{not_ours};
    check(query<IDataset>(earlier, "the earlier toolbox for IDataset")->Delete(), "deleting the earlier Demo.ltbx");
    std::printf("deleted the Demo.ltbx of an earlier run\n");
}

void make_toolbox(const std::wstring& folder)
{
    const com_ptr<IToolboxWorkspace> workspace = open_workspace(folder);
    // Must come before CreateToolbox, which uses the same file name.
    remove_earlier_demo(workspace, folder);
    com_ptr<IWerkbin> toolbox;
    check_object(workspace->CreateToolbox(bstr(toolbox_file).get(), bstr(L"demo").get(), toolbox.put()), toolbox,
                 "creating Demo.ltbx");
    // A second interface on the toolbox, needed because toolsets are added through IWerkbinImpl
    // while tools are created through IWerkbin.
    const com_ptr<IWerkbinImpl> edits = query<IWerkbinImpl>(toolbox, "the toolbox for IWerkbinImpl");
    for (const tool_plan& plan : demo_tools()) {
        com_ptr<IGPToolset> toolset;
        // The toolset goes in first, since add_tool names it by path when it creates the tool.
        check_object(edits->AddToolset(bstr(plan.toolset).get(), toolset.put()), toolset,
                     "adding toolset " + utf8(plan.toolset));
        add_tool(toolbox, plan);
    }
    std::printf("made Demo.ltbx\n");
}

// ---- the reopening process -----------------------------------------------------------------

struct found_parameter {
    std::wstring name;
    std::wstring data_type;
    LONG direction = -1;
};

struct found_tool {
    std::wstring name;
    std::wstring display_name;
    std::wstring description;
    std::wstring toolset;
    std::vector<found_parameter> parameters;
};

const char* direction_text(LONG direction)
{
    return direction == vorn_gp_direction_input ? "input" : direction == vorn_gp_direction_output ? "output" : "unknown";
}

// The caller's call and its text are both arguments, and the call fills the text through put().
// The text is taken by reference and read only in the body, when the call is done, so the order in
// which the arguments are evaluated does not matter. The result is a copy, which lets read_tool
// use one unique_bstr for call after call.
std::wstring take(HRESULT hr, unique_bstr& text, const std::string& step)
{
    check(hr, step);
    return text_of(text.get());
}

std::vector<std::wstring> read_toolsets(const com_ptr<IWerkbin>& toolbox)
{
    const com_ptr<IWerkbinImpl> impl = query<IWerkbinImpl>(toolbox, "the toolbox for IWerkbinImpl");
    com_ptr<IEnumGPToolset> toolsets;
    check_object(impl->get_Toolsets(toolsets.put()), toolsets, "listing the toolsets");
    std::vector<std::wstring> paths;
    for (;;) {
        com_ptr<IGPToolset> toolset;
        // Any result other than S_OK, or a null object, ends the list. A list that ends early then
        // shows up in compare as a difference.
        if (toolsets->Next(toolset.put()) != S_OK || !toolset)
            break;
        unique_bstr path;
        paths.push_back(take(toolset->get_Name(path.put()), path, "a toolset's path"));
    }
    return paths;
}

found_tool read_tool(IGPTool* tool)
{
    found_tool found;
    unique_bstr text;
    found.name = take(tool->get_Name(text.put()), text, "a tool's name");
    const std::string step = "tool " + utf8(found.name);
    found.display_name = take(tool->get_DisplayName(text.put()), text, step + ": get_DisplayName");
    found.description = take(tool->get_Description(text.put()), text, step + ": get_Description");
    // Expected to be the toolset path given to CreateTool, such as "Analysis\Statistics", and
    // compared with it as a whole.
    found.toolset = take(tool->get_Category(text.put()), text, step + ": get_Category");
    com_ptr<IArray> parameters;
    check_object(tool->get_ParameterInfo(parameters.put()), parameters, step + ": get_ParameterInfo");
    LONG count = 0;
    check(parameters->get_Count(&count), step + ": the parameter count");
    for (LONG index = 0; index < count; ++index) {
        // The array hands out plain IUnknown elements, so each one is asked for IGPParameter
        // before it is read.
        com_ptr<IUnknown> element;
        check_object(parameters->get_Element(index, element.put()), element, step + ": a parameter");
        const com_ptr<IGPParameter> parameter = query<IGPParameter>(element, "a parameter for IGPParameter");
        found_parameter entry;
        entry.name = take(parameter->get_Name(text.put()), text, step + ": a parameter's name");
        com_ptr<IGPDataType> type;
        check_object(parameter->get_DataType(type.put()), type, step + ": the data type of " + utf8(entry.name));
        entry.data_type = take(type->get_Name(text.put()), text, step + ": a data type's name");
        check(parameter->get_Direction(&entry.direction), step + ": the direction of " + utf8(entry.name));
        found.parameters.push_back(std::move(entry));
    }
    return found;
}

std::vector<found_tool> read_tools(const com_ptr<IWerkbin>& toolbox)
{
    // The tools are kept in the order listed; compare looks them up by name and does not depend on
    // it.
    com_ptr<IEnumGPTool> tools;
    check_object(toolbox->get_Tools(tools.put()), tools, "listing the tools");
    std::vector<found_tool> found;
    for (;;) {
        com_ptr<IGPTool> tool;
        if (tools->Next(tool.put()) != S_OK || !tool)
            break;
        found.push_back(read_tool(tool.get()));
    }
    return found;
}

void print(const std::vector<std::wstring>& toolsets, const std::vector<found_tool>& tools)
{
    for (const std::wstring& path : toolsets)
        std::printf("toolset %s\n", utf8(path).c_str());
    for (const found_tool& tool : tools) {
        std::printf("tool %s \"%s\" in %s: %s\n", utf8(tool.name).c_str(), utf8(tool.display_name).c_str(),
                    utf8(tool.toolset).c_str(), utf8(tool.description).c_str());
        for (const found_parameter& parameter : tool.parameters)
            std::printf("  parameter %s %s %s\n", utf8(parameter.name).c_str(), utf8(parameter.data_type).c_str(),
                        direction_text(parameter.direction));
    }
}

// Each difference between what was made and what was read, one line each.
std::vector<std::string> compare(const std::vector<std::wstring>& toolsets, const std::vector<found_tool>& tools)
{
    std::vector<std::string> differences;
    std::vector<std::wstring> expected_toolsets;
    for (const tool_plan& plan : demo_tools())
        expected_toolsets.emplace_back(plan.toolset);
    std::vector<std::wstring> found_toolsets = toolsets;
    // Sorting both lists makes the listing order irrelevant, while a missing, extra or repeated
    // path still makes them unequal. For the table above the sorted expectation is
    // "Analysis\Statistics", "Conversion".
    std::sort(expected_toolsets.begin(), expected_toolsets.end());
    std::sort(found_toolsets.begin(), found_toolsets.end());
    if (found_toolsets != expected_toolsets)
        differences.push_back("the toolsets differ");
    // Catches surplus tools, which the loop below would miss because it only goes through the
    // planned ones.
    if (tools.size() != demo_tools().size())
        differences.push_back("found " + std::to_string(tools.size()) + " tools, made " + std::to_string(demo_tools().size()));
    for (const tool_plan& plan : demo_tools()) {
        // A std::wstring against a wide character pointer compares the characters, not the
        // addresses; the field comparisons below rely on the same.
        const auto hit = std::find_if(tools.begin(), tools.end(), [&](const found_tool& tool) { return tool.name == plan.name; });
        const std::string name = utf8(plan.name);
        if (hit == tools.end()) {
            differences.push_back("tool " + name + " is missing");
            // There is no tool to look at, and the end iterator must not be dereferenced.
            continue;
        }
        if (hit->display_name != plan.display_name)
            differences.push_back("tool " + name + ": display name " + utf8(hit->display_name));
        if (hit->description != plan.description)
            differences.push_back("tool " + name + ": description " + utf8(hit->description));
        if (hit->toolset != plan.toolset)
            differences.push_back("tool " + name + ": toolset " + utf8(hit->toolset));
        if (hit->parameters.size() != plan.parameters.size()) {
            differences.push_back("tool " + name + ": " + std::to_string(hit->parameters.size()) + " parameters");
            // Parameters are matched by index, so with unequal counts the loop below could read
            // past the end of the shorter list.
            continue;
        }
        for (std::size_t i = 0; i < plan.parameters.size(); ++i) {
            const parameter_plan& made = plan.parameters[i];
            const found_parameter& read = hit->parameters[i];
            // One line covers all three fields and shows what was read. The position counts from
            // one: a wrong "round" of ScaleValue, at index 2, is reported as parameter 3.
            if (read.name != made.name || read.data_type != made.data_type || read.direction != made.direction)
                differences.push_back("tool " + name + ": parameter " + std::to_string(i + 1) + " is " + utf8(read.name) + " " +
                                      utf8(read.data_type) + " " + direction_text(read.direction));
        }
    }
    return differences;
}

int reopen(const std::wstring& folder)
{
    std::printf("--- process %ld: reopening the folder with nothing cached\n", static_cast<long>(getpid()));
    const com_ptr<IToolboxWorkspace> workspace = open_workspace(folder);
    com_ptr<IWerkbin> toolbox;
    check_object(workspace->OpenToolbox(bstr(toolbox_file).get(), toolbox.put()), toolbox, "opening Demo.ltbx");
    unique_bstr path;
    check(toolbox->get_PathName(path.put()), "the toolbox's path");
    std::printf("toolbox %s\n", utf8(text_of(path.get())).c_str());
    const std::vector<std::wstring> toolsets = read_toolsets(toolbox);
    const std::vector<found_tool> tools = read_tools(toolbox);
    // Printed before the comparison, so the listing is there to look at when differences follow on
    // stderr.
    print(toolsets, tools);
    const std::vector<std::string> differences = compare(toolsets, tools);
    for (const std::string& difference : differences)
        std::fprintf(stderr, "vorn-sample-host: %s\n", difference.c_str());
    // Differences are not thrown as step_failed: each has already been printed, and the exit
    // status alone carries the result to the parent.
    if (!differences.empty())
        return exit_failed;
    std::printf("the reopened toolbox holds what was made\n");
    return exit_done;
}

// ---- the first process ---------------------------------------------------------------------

std::wstring self_path()
{
    std::wstring path(4096, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and reported with the full buffer size, so a length of 4096
    // means truncation and is refused along with 0.
    if (length == 0 || length >= path.size())
        fail("finding this program's file", HRESULT_FROM_WIN32(GetLastError()));
    // The length leaves out the terminator, so this drops the unused null characters that would
    // otherwise stay part of the path.
    path.resize(length);
    return path;
}

// Runs this program again on the folder in a new process; its exit status.
int run_reopen(const std::wstring& folder)
{
    std::printf("starting a new process: %s %s %s\n", utf8(self_path()).c_str(), reopen_option, utf8(folder).c_str());
    // Output to a pipe or file is buffered, and without the flush this process's lines could
    // appear after those of the child.
    std::fflush(stdout);
    // These two strings must outlive the spawn call, as the argument array only points into them.
    // The casts are there because the array type wants char*; posix_spawn does not change the
    // texts.
    const std::string program = utf8(self_path());
    const std::string folder_text = utf8(folder);
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(reopen_option),
                         const_cast<char*>(folder_text.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno. With no file actions
    // the child writes to the same stdout and stderr, and environ passes on the settings of
    // use_run_folder.
    if (const int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ); error != 0)
        fail("starting the reopening process", HRESULT_FROM_WIN32(error));
    int status = 0;
    pid_t waited = 0;
    do {
        // A signal can interrupt the wait before the child ends; EINTR therefore means waiting
        // again, not failure.
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        fail("waiting for the reopening process", HRESULT_FROM_WIN32(errno));
    // A child that exited passes its status through, so its 1 for differences becomes this
    // program's 1. One ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : exit_failed;
}

std::wstring new_temporary_folder()
{
    wchar_t temporary[4096];
    const DWORD length = GetTempPathW(4096, temporary);
    // When the buffer is too small the call returns the size it needs, so 4096 or more means that
    // the buffer holds no usable path.
    if (length == 0 || length >= 4096)
        fail("finding the temporary folder", HRESULT_FROM_WIN32(GetLastError()));
    // The temporary path already ends with a separator, so the name is appended directly. mkdtemp
    // replaces the six X characters in place, which is why the pattern is a writable string and
    // afterwards holds the real folder name.
    std::string pattern = utf8(std::wstring_view(temporary, length)) + "vorn-sample-host-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        fail("making a temporary folder", E_FAIL);
    return text::from_utf8(pattern);
}

int make_and_reopen(const std::wstring& folder)
{
    std::printf("folder %s\n", utf8(folder).c_str());
    // The order is fixed: the settings decide where registration writes, activation in
    // make_toolbox needs that registration, and make_toolbox has released its objects by the time
    // the child opens the folder.
    use_run_folder(folder);
    register_module(text::from_utf8(VORN_SAMPLE_HOST_MODULE));
    make_toolbox(folder);
    return run_reopen(folder);
}

int run(int argc, char** argv)
{
    // Tested first, because the check below would reject three arguments as bad usage. "--reopen"
    // without a folder falls through to that check and is refused for its leading dash.
    if (argc == 3 && std::string_view(argv[1]) == reopen_option) {
        const std::wstring folder = text::from_utf8(argv[2]);
        use_run_folder(folder);
        return reopen(folder);
    }
    // Anything that starts with a dash is taken for an option, so a folder named "-x" has to be
    // given as "./-x".
    if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-"))) {
        std::fputs("usage: vorn-sample-host [<folder>]\n", stderr);
        return exit_usage;
    }
    if (argc == 2) {
        std::error_code error;
        // Made absolute so that the paths put into the environment do not depend on the current
        // directory. An error here skips the creation and is reported by the same message; a
        // folder that already exists is no error.
        const std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(argv[1]), error);
        if (!error)
            std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "vorn-sample-host: cannot make the folder %s: %s\n", argv[1], error.message().c_str());
            return exit_failed;
        }
        const std::wstring kept = text::from_utf8(folder.string());
        const int status = make_and_reopen(kept);
        if (status == exit_done)
            std::printf("the toolbox stays: %s\n", utf8(join(kept, toolbox_file)).c_str());
        return status;
    }
    const std::wstring folder = new_temporary_folder();
    // A step that throws leaves this function at once, so the folder stays in that case too.
    const int status = make_and_reopen(folder);
    if (status == exit_done) {
        std::error_code error;
        // The child has ended by now, so nothing is still reading the folder. A failed removal is
        // only reported and does not change the exit status.
        std::filesystem::remove_all(std::filesystem::path(folder), error);
        if (error)
            std::fprintf(stderr, "vorn-sample-host: the temporary folder stays: %s\n", error.message().c_str());
        else
            std::printf("removed the temporary folder and its toolbox: %s\n", utf8(folder).c_str());
    } else {
        std::printf("the temporary folder stays for a look: %s\n", utf8(folder).c_str());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // step_failed does not derive from std::exception, so it needs a handler of its own; the
    // second one takes what the standard library throws, such as std::bad_alloc.
    try {
        return run(argc, argv);
    } catch (const step_failed& failure) {
        std::fprintf(stderr, "vorn-sample-host: %s\n", failure.message.c_str());
        return exit_failed;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorn-sample-host: %s\n", failure.what());
        return exit_failed;
    }
}
