// The zip-based toolbox objects as a host walks them, at 100, 1,000 and 10,000 tools, each
// step beside its cost at a tenth of the tools (the growth factor per 10x), and the host's
// pass over every tool beside Python's zipfile and json reading the same tools in the same
// run:
//  - open: workspace factory, OpenFromFile, OpenToolbox of a toolbox not open in the process;
//  - list: get_ToolNames walked to its end, each name released;
//  - add one tool: CreateTool of a function tool (one safe commit of the archive);
//  - commit one entry: a tool's description changed and CommitToToolbox;
//  - COM pass: open, then OpenTool and get_ParameterInfo of every listed tool, each tool
//    released before the next;
//  - get_Tools beside get_ToolNames with OpenTool of each name (no parameters asked).
// Each figure is the best of several runs (the machine is shared); every read starts with no
// toolbox and no tool content cached. Its own main prints the tables; no Google Benchmark
// cases are registered. "--pass N", "--list N" and "--tools N" run one COM pass, listing or
// get_Tools walk over N tools alone, for a profiler.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/exports.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_objects/WerkbinU.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int sizes[] = {100, 1000, 10000};

// Per tool: a function tool with three string parameters, as a catalog's toolbox holds them.
constexpr const char* make_script = R"(
import json, sys, zipfile
count = int(sys.argv[2])
names = ['Tool%05d' % i for i in range(count)]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('toolbox.content', json.dumps({'version': '1.0', 'alias': 'scale', 'toolsets': {'<root>': {'tools': names}}}))
    for name in names:
        params = {p: {'displayname': p, 'datatype': {'type': 'GPString'}} for p in ('a', 'b', 'c')}
        z.writestr(name + '.tool/tool.content', json.dumps({'type': 'FunctionTool', 'params': params}))
)";

// The baseline of the COM pass: the archive opened, its tool list read, and every tool's
// tool.content read and parsed and its parameters walked. Prints the best pass in seconds.
constexpr const char* python_pass_script = R"(
import json, sys, time, zipfile
path, runs = sys.argv[1], int(sys.argv[2])
def one_pass():
    seen = 0
    with zipfile.ZipFile(path) as z:
        tools = json.loads(z.read('toolbox.content'))['toolsets']['<root>']['tools']
        for tool in tools:
            content = json.loads(z.read(tool + '.tool/tool.content'))
            for name, parameter in content.get('params', {}).items():
                seen += len(name) + len(parameter.get('datatype', {}).get('type', ''))
    return seen
best = None
for _ in range(runs):
    start = time.perf_counter()
    one_pass()
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print(best)
)";

const fs::path& bench_folder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("vorn-toolbox-scale-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// `path` in single quotes, for the shell; `tail` after a blank.
std::string quoted(const fs::path& path, const std::string& tail)
{
    std::string text = "'";
    text += path.string();
    text += "' ";
    text += tail;
    return text;
}

bool run_python(const char* script_text, const std::string& arguments, std::string* output)
{
    const fs::path script = bench_folder() / "script.py";
    std::ofstream(script) << script_text;
    std::string command = "/usr/bin/python3 ";
    command += quoted(script, arguments);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[256];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    return status == 0;
}

fs::path archive_of(int count) { return bench_folder() / ("box" + std::to_string(count) + ".ltbx"); }

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

std::wstring tool_name(int i)
{
    wchar_t name[16];
    std::swprintf(name, 16, L"Tool%05d", i);
    return name;
}

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Nothing of any toolbox stays cached.
void forget_everything() { lib_utbx::evict_idle_toolboxes(); }

// The toolbox through its folder's workspace, as the catalog opens it; null on failure.
com_ptr<IWerkbin> open_box(const fs::path& file)
{
    com_ptr<IWorkspaceFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                factory.put_void())))
        return {};
    com_ptr<IWorkspace> workspace;
    const unique_bstr folder = bstr(text::from_utf8(file.parent_path().string()));
    if (FAILED(factory->OpenFromFile(folder.get(), nullptr, workspace.put())) || !workspace)
        return {};
    com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
    com_ptr<IWerkbin> box;
    const unique_bstr name = bstr(text::from_utf8(file.filename().string()));
    if (!toolboxes || FAILED(toolboxes->OpenToolbox(name.get(), box.put())))
        return {};
    return box;
}

// The names the toolbox lists, each name object released; -1 on failure.
long walk_names(IWerkbin* box, std::vector<std::wstring>* names)
{
    com_ptr<IEnumGPToolName> listing;
    if (FAILED(box->get_ToolNames(listing.put())) || !listing)
        return -1;
    long count = 0;
    for (;;) {
        com_ptr<IGPToolName> name;
        if (listing->Next(name.put()) != S_OK || !name)
            break;
        if (names != nullptr) {
            unique_bstr text;
            com_ptr<IDatasetName> dataset_name = name.as<IDatasetName>();
            if (!dataset_name || FAILED(dataset_name->get_Name(text.put())))
                return -1;
            names->emplace_back(text.get(), SysStringLen(text.get()));
        }
        ++count;
    }
    return count;
}

// The host's pass: every listed tool opened, its parameters asked for, released. -1 on failure.
long com_pass(const fs::path& file, bool parameters)
{
    com_ptr<IWerkbin> box = open_box(file);
    if (!box)
        return -1;
    std::vector<std::wstring> names;
    if (walk_names(box.get(), &names) < 0)
        return -1;
    for (const std::wstring& name : names) {
        com_ptr<IGPTool> tool;
        const unique_bstr text = bstr(name);
        if (FAILED(box->OpenTool(text.get(), tool.put())) || !tool)
            return -1;
        if (parameters) {
            com_ptr<IArray> copies;
            if (FAILED(tool->get_ParameterInfo(copies.put())) || !copies)
                return -1;
        }
    }
    return static_cast<long>(names.size());
}

// get_Tools walked to its end, each tool released. -1 on failure.
long tools_walk(const fs::path& file)
{
    com_ptr<IWerkbin> box = open_box(file);
    if (!box)
        return -1;
    com_ptr<IEnumGPTool> tools;
    if (FAILED(box->get_Tools(tools.put())) || !tools)
        return -1;
    long count = 0;
    for (;;) {
        com_ptr<IGPTool> tool;
        if (tools->Next(tool.put()) != S_OK || !tool)
            break;
        ++count;
    }
    return count;
}

// The best of `runs` timings of `step`, each run made ready by `prepare` (untimed); -1 when
// a run fails.
double best_of(int runs, const std::function<bool()>& prepare, const std::function<bool(clock_type::time_point&)>& step)
{
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        forget_everything();
        if (prepare && !prepare())
            return -1;
        clock_type::time_point start = clock_type::now();
        if (!step(start))
            return -1;
        const double took = seconds_since(start);
        best = best < 0 ? took : std::min(best, took);
    }
    forget_everything();
    return best;
}

int runs_for(int count) { return count >= 10000 ? 5 : count >= 1000 ? 15 : 51; }

// Open and list take milliseconds even at 10,000 tools: each is timed as many times at every
// size, so that a growth factor compares two bests of equally many runs (on a shared machine
// the best of more runs is lower, which would inflate the factor at the largest size).
constexpr int cheap_step_runs = 31;

struct row {
    std::string step;
    std::map<int, double> seconds;
};

double measure_open(const fs::path& file, int runs)
{
    return best_of(runs, nullptr, [&](clock_type::time_point&) { return static_cast<bool>(open_box(file)); });
}

double measure_list(const fs::path& file, int count, int runs)
{
    com_ptr<IWerkbin> box;
    const double took = best_of(
        runs, [&] { box = open_box(file); return static_cast<bool>(box); },
        [&](clock_type::time_point&) {
            const bool ok = walk_names(box.get(), nullptr) == count;
            box = nullptr;
            return ok;
        });
    return took;
}

double measure_add(const fs::path& file, int runs)
{
    com_ptr<IWerkbin> box = open_box(file);
    if (!box)
        return -1;
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        const unique_bstr name = bstr(L"Added");
        com_ptr<IGPTool> tool;
        const clock_type::time_point start = clock_type::now();
        if (FAILED(box->CreateTool(1, name.get(), nullptr, nullptr, nullptr, nullptr, tool.put())) || !tool)
            return -1;
        const double took = seconds_since(start);
        best = best < 0 ? took : std::min(best, took);
        com_ptr<IWerkbinImpl> impl = box.as<IWerkbinImpl>();
        if (!impl || FAILED(impl->DeleteTool(tool.get())))
            return -1;
    }
    box = nullptr;
    forget_everything();
    return best;
}

double measure_commit(const fs::path& file, int runs)
{
    com_ptr<IWerkbin> box = open_box(file);
    if (!box)
        return -1;
    com_ptr<IGPTool> tool;
    const unique_bstr name = bstr(tool_name(0));
    if (FAILED(box->OpenTool(name.get(), tool.put())) || !tool)
        return -1;
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        const unique_bstr text = bstr(L"Description " + std::to_wstring(run));
        if (FAILED(tool->put_Description(text.get())))
            return -1;
        const clock_type::time_point start = clock_type::now();
        if (FAILED(tool->CommitToToolbox()))
            return -1;
        const double took = seconds_since(start);
        best = best < 0 ? took : std::min(best, took);
    }
    tool = nullptr;
    box = nullptr;
    forget_everything();
    return best;
}

void print_scale(const std::vector<row>& rows)
{
    std::printf("\n%-28s", "step (best, ms)");
    for (int n : sizes)
        std::printf(" %12d", n);
    std::printf(" %10s %10s\n", "x 100->1k", "x 1k->10k");
    for (const row& r : rows) {
        std::printf("%-28s", r.step.c_str());
        for (int n : sizes)
            std::printf(" %12.3f", r.seconds.at(n) * 1000.0);
        std::printf(" %10.2f %10.2f\n", r.seconds.at(1000) / r.seconds.at(100), r.seconds.at(10000) / r.seconds.at(1000));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The library's start-up: its classes and the hooks of the toolbox-format code.
    {
        com_ptr<IClassFactory> factory;
        DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
    }
    // "--pass N": one COM pass over N tools alone, for a profiler; "--list N" and "--tools N"
    // one listing (the toolbox opened first, untimed) and one get_Tools walk alone.
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "--pass" || mode == "--list" || mode == "--tools") {
        const int n = std::atoi(argv[2]);
        if (n <= 0 || !run_python(make_script, quoted(archive_of(n), std::to_string(n)), nullptr))
            return 1;
        com_ptr<IWerkbin> box;
        if (mode == "--list" && !(box = open_box(archive_of(n))))
            return 1;
        const clock_type::time_point start = clock_type::now();
        bool ok = false;
        if (mode == "--pass")
            ok = com_pass(archive_of(n), true) == n;
        else if (mode == "--tools")
            ok = tools_walk(archive_of(n)) == n;
        else
            ok = walk_names(box.get(), nullptr) == n;
        box = nullptr;
        std::printf("%s of %d tools: %.3f ms\n", mode.c_str() + 2, n, seconds_since(start) * 1000.0);
        forget_everything();
        std::error_code ignored;
        fs::remove_all(bench_folder(), ignored);
        return ok ? 0 : 1;
    }
    for (int n : sizes) {
        if (!run_python(make_script, quoted(archive_of(n), std::to_string(n)), nullptr)) {
            std::cerr << "cannot make the archive of " << n << " tools\n";
            return 1;
        }
    }

    std::vector<row> rows{{"open", {}}, {"list", {}},     {"add one tool", {}}, {"commit one entry", {}},
                          {"COM pass", {}}, {"get_Tools", {}}, {"get_ToolNames+OpenTool", {}}};
    std::map<int, double> python;
    for (int n : sizes) {
        const fs::path file = archive_of(n);
        const int runs = runs_for(n);
        const auto pass = [&](bool parameters) {
            return best_of(runs, nullptr, [&](clock_type::time_point&) { return com_pass(file, parameters) == n; });
        };
        rows[0].seconds[n] = measure_open(file, cheap_step_runs);
        rows[1].seconds[n] = measure_list(file, n, cheap_step_runs);
        rows[4].seconds[n] = pass(true);
        rows[5].seconds[n] = best_of(runs, nullptr, [&](clock_type::time_point&) { return tools_walk(file) == n; });
        rows[6].seconds[n] = pass(false);
        std::string output;
        if (!run_python(python_pass_script, quoted(file, std::to_string(runs)), &output)) {
            std::cerr << "Python's pass failed\n";
            return 1;
        }
        python[n] = std::stod(output);
        rows[2].seconds[n] = measure_add(file, std::min(runs, 7));
        rows[3].seconds[n] = measure_commit(file, std::min(runs, 7));
        for (const row& r : rows) {
            if (r.seconds.at(n) < 0) {
                std::cerr << r.step << " failed at " << n << " tools\n";
                return 1;
            }
        }
    }

    print_scale(rows);
    std::printf("\n%-28s %12s %14s %8s\n", "COM pass", "ours (ms)", "Python (ms)", "ratio");
    for (int n : sizes)
        std::printf("%-28d %12.3f %14.3f %8.2f\n", n, rows[4].seconds[n] * 1000.0, python[n] * 1000.0,
                    rows[4].seconds[n] / python[n]);
    std::printf("\n%-28s %12s %14s %8s\n", "get_Tools", "ours (ms)", "names+open", "ratio");
    for (int n : sizes)
        std::printf("%-28d %12.3f %14.3f %8.2f\n", n, rows[5].seconds[n] * 1000.0, rows[6].seconds[n] * 1000.0,
                    rows[5].seconds[n] / rows[6].seconds[n]);
    std::error_code ignored;
    fs::remove_all(bench_folder(), ignored);
    return 0;
}
