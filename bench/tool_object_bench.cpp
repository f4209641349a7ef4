// Opening every tool of a 1000- and a 10000-tool archive through the zip-based toolbox object
// and asking each for its parameters, cold (a new toolbox object, nothing cached) and warm
// (the toolbox object and every tool content cached), beside load_tool with make_params
// alone, which is the content work the tool objects add their objects to.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/exports.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_params.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "toolbox_objects/WerkbinU.h"

namespace {

namespace fs = std::filesystem;

// Per tool: a function tool with three string parameters.
constexpr const char* make_script = R"(
import json, os, sys, zipfile
count = int(sys.argv[2])
names = ['Tool%05d' % i for i in range(count)]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('toolbox.content', json.dumps({'version': '1.0', 'toolsets': {'<root>': {'tools': names}}}))
    for name in names:
        params = {p: {'displayname': p, 'datatype': {'type': 'GPString'}} for p in ('a', 'b', 'c')}
        z.writestr(name + '.tool/tool.content', json.dumps({'type': 'FunctionTool', 'params': params}))
)";

const fs::path& bench_folder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("vorn-tool-object-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// The archive of `count` tools, made once; empty when it cannot be made.
std::wstring archive_of(int count)
{
    const fs::path path = bench_folder() / ("box" + std::to_string(count) + ".ltbx");
    if (!fs::exists(path)) {
        const fs::path script = bench_folder() / "make.py";
        if (FILE* out = std::fopen(script.string().c_str(), "w")) {
            std::fputs(make_script, out);
            std::fclose(out);
        }
        const std::string command =
            "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' " + std::to_string(count);
        if (std::system(command.c_str()) != 0)
            return {};
        // The library's start-up: its classes and the hooks of the toolbox-format code.
        com_ptr<IClassFactory> factory;
        DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
    }
    return text::from_utf8(path.string());
}

std::wstring tool_name(int i)
{
    wchar_t name[16];
    std::swprintf(name, 16, L"Tool%05d", i);
    return name;
}

// The toolbox through its folder's workspace, as the catalog opens it.
com_ptr<IWerkbin> open_box(const std::wstring& path)
{
    const fs::path file(text::to_utf8(path));
    com_ptr<IWorkspaceFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                factory.put_void())))
        return {};
    com_ptr<IWorkspace> workspace;
    unique_bstr folder(SysAllocString(text::from_utf8(file.parent_path().string()).c_str()));
    if (FAILED(factory->OpenFromFile(folder.get(), nullptr, workspace.put())) || !workspace)
        return {};
    com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
    com_ptr<IWerkbin> box;
    unique_bstr name(SysAllocString(text::from_utf8(file.filename().string()).c_str()));
    if (!toolboxes || FAILED(toolboxes->OpenToolbox(name.get(), box.put())))
        return {};
    return box;
}

// Opens every tool and takes its parameter copies; false when one fails.
bool open_all(IWerkbin* box, int count, std::vector<com_ptr<IGPTool>>* keep)
{
    for (int i = 0; i < count; ++i) {
        com_ptr<IGPTool> tool;
        unique_bstr name(SysAllocString(tool_name(i).c_str()));
        if (FAILED(box->OpenTool(name.get(), tool.put())) || !tool)
            return false;
        com_ptr<IArray> parameters;
        if (FAILED(tool->get_ParameterInfo(parameters.put())))
            return false;
        if (keep != nullptr)
            keep->push_back(tool);
    }
    return true;
}

void objects_cold(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::wstring path = archive_of(count);
    if (path.empty())
        return state.SkipWithError("cannot make the archive");
    for (auto _ : state) {
        com_ptr<IWerkbin> box = open_box(path);
        if (!box || !open_all(box.get(), count, nullptr))
            return state.SkipWithError("an open failed");
        box = nullptr;
        lib_utbx::evict_idle_toolboxes();
    }
    state.counters["tools"] = count;
}

void objects_warm(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::wstring path = archive_of(count);
    if (path.empty())
        return state.SkipWithError("cannot make the archive");
    com_ptr<IWerkbin> box = open_box(path);
    std::vector<com_ptr<IGPTool>> held;
    // Held tools keep every content cached; each pass opens them again through the toolbox.
    if (!box || !open_all(box.get(), count, &held))
        return state.SkipWithError("an open failed");
    for (auto _ : state) {
        if (!open_all(box.get(), count, nullptr))
            return state.SkipWithError("an open failed");
    }
    held.clear();
    box = nullptr;
    lib_utbx::evict_idle_toolboxes();
    state.counters["tools"] = count;
}

// The content work alone: each tool loaded, completed and its parameters made.
void content_alone(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::wstring path = archive_of(count);
    if (path.empty())
        return state.SkipWithError("cannot make the archive");
    for (auto _ : state) {
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(path, L"", result);
        if (result.failed())
            return state.SkipWithError("cannot open the archive");
        for (int i = 0; i < count; ++i) {
            utbx::error_type error;
            utbx::tool_content_view* handle = lib_utbx::load_tool(path + L"/" + tool_name(i), L"", error);
            if (error.failed() || handle == lib_utbx::empty_tool_handle())
                return state.SkipWithError("a load failed");
            lib_utbx::load_name_content(handle, error);
            const utbx::error_type made = lib_utbx::make_params(handle, [](IGPParameter*, const wchar_t*) { return false; });
            benchmark::DoNotOptimize(made.code);
            lib_utbx::release_tool(handle, false);
            lib_utbx::release_tool(handle, true);
        }
        lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();
    }
    state.counters["tools"] = count;
}

}  // namespace

BENCHMARK(objects_cold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(objects_warm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(content_alone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
