// Opening a ".pyt" of 200 tool classes as a Python toolbox: cold (no side files, so the
// toolbox side file is written from the template) and warm (side files newer than the
// ".pyt", nothing written), beside the Python toolbox host's bare LoadToolbox of the same
// file. All three use the host's cached module, so the difference is the toolbox's own work:
// the tool classes made for their texts, the tool names and cache, and the metadata.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "com/library_module.h"
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "platform/windows.h"
#include "script_tools/GPPythonToolbox.h"
#include "vorn_toolbox/class_ids.h"

namespace {

namespace fs = std::filesystem;

// All three benchmarks open the one generated toolbox in shared_folder(), and the side files there
// outlive each benchmark, so the cold and the warm one each set up the state they need before
// timing. Those two go through open_once, which makes a new toolbox object for each opening, while
// the third keeps a single host and repeats only its LoadToolbox. Each reports 200 items per pass,
// which turns its rate into tool classes per second.
constexpr int tool_count = 200;

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

std::string module_source()
{
    // The tools are looked up by name when a Toolbox is made, not when the class is defined, so
    // the tool classes may follow further down in the module.
    std::string source = "class Toolbox:\n"
                         "    def __init__(self):\n"
                         "        self.label = 'Bench Tools'\n"
                         "        self.alias = 'bench'\n"
                         "        self.tools = [globals()['Tool%d' % i] for i in range(" +
                         std::to_string(tool_count) + ")]\n\n";
    // For i = 17 this writes class Tool17 with the label 'Tool 17' and the category 'Set7'. The
    // remainder spreads the 200 tools over ten categories of 20 each.
    for (int i = 0; i < tool_count; ++i) {
        const std::string n = std::to_string(i);
        source += "class Tool" + n + ":\n    def __init__(self):\n        self.label = 'Tool " + n +
                  "'\n        self.description = 'Tool number " + n + "'\n        self.category = 'Set" +
                  std::to_string(i % 10) + "'\n\n";
    }
    return source;
}

struct bench_folder {
    bench_folder()
    {
        // Comes before any class is created, so the host's module can be found by then.
        SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
        benchmark::DoNotOptimize(framework::is_framework_class(CLSID_Array));
        (void)vorn::LibraryModule();
        // The process id keeps runs that overlap in time out of each other's folder.
        folder = fs::temp_directory_path() / ("vorn_python_toolbox_bench_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder);
        pyt = folder / "Bench.pyt";
        // Written and closed within this statement, as the stream is a temporary.
        std::ofstream(pyt, std::ios::binary) << module_source();
        path = text::from_utf8(pyt.string());
    }
    ~bench_folder()
    {
        // Failures are collected here and not thrown, since this runs at program exit as the
        // destructor of a static.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Removes every side file.
    void clear_side_files() const
    {
        // Matches by the ending of the name: "Bench.pyt" itself does not end in ".pyt.xml" and
        // stays.
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().ends_with(".pyt.xml"))
                fs::remove(entry.path());
    }
    fs::path folder;
    fs::path pyt;
    std::wstring path;
};

const bench_folder& shared_folder()
{
    // Made on first use and removed at exit. The benchmarks get it as const, which still allows
    // clear_side_files because that changes the disk and not the members.
    static const bench_folder made;
    return made;
}

bool open_once(const std::wstring& path)
{
    com_ptr<IGPPythonToolbox> toolbox;
    if (FAILED(AfCreateInstance(CLSID_GPPythonToolbox, nullptr, 23, uuidof<IGPPythonToolbox>(), toolbox.put_void())) || !toolbox)
        return false;
    // Only S_OK counts as opened; another success code such as S_FALSE is taken as a failure. The
    // toolbox is released on return, so its teardown is part of the measured time.
    return toolbox->Load(bstr(path).get(), VARIANT_FALSE) == S_OK;
}

void OpenCold(benchmark::State& state)
{
    const bench_folder& folder = shared_folder();
    for (auto _ : state) {
        // The previous opening has written side files, so they are removed before every pass, with
        // the clock stopped to keep the deletions out of the result.
        state.PauseTiming();
        folder.clear_side_files();
        state.ResumeTiming();
        if (!open_once(folder.path)) {
            state.SkipWithError("the toolbox did not open");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * tool_count);
}
BENCHMARK(OpenCold)->Unit(benchmark::kMillisecond);

void OpenWarm(benchmark::State& state)
{
    const bench_folder& folder = shared_folder();
    // Starts from a clean folder and opens once untimed, so the side files that the loop finds
    // were written by this benchmark and not left by an earlier one.
    folder.clear_side_files();
    if (!open_once(folder.path)) {
        state.SkipWithError("the toolbox did not open");
        return;
    }
    // The ".pyt" older than its side files: nothing is rewritten.
    fs::last_write_time(folder.pyt, fs::file_time_type::clock::now() - std::chrono::hours(24));
    for (auto _ : state) {
        if (!open_once(folder.path)) {
            state.SkipWithError("the toolbox did not open");
            return;
        }
    }
    // Counts tool classes, not openings: 10 passes give 2000 items.
    state.SetItemsProcessed(state.iterations() * tool_count);
}
BENCHMARK(OpenWarm)->Unit(benchmark::kMillisecond);

void HostLoadToolboxAlone(benchmark::State& state)
{
    const bench_folder& folder = shared_folder();
    com_ptr<IGPPythonToolboxHost> host;
    if (FAILED(AfCreateInstance(CLSID_GPPythonToolboxHost, nullptr, 23, uuidof<IGPPythonToolboxHost>(), host.put_void())) ||
        !host) {
        state.SkipWithError("the Python host is not available");
        return;
    }
    // Converted once here, whereas open_once makes the string anew at each call, so that small
    // cost falls on the toolbox side of the comparison.
    const auto path = bstr(folder.path);
    for (auto _ : state) {
        // Released at the end of each pass, so no loaded object is held over into the next one.
        com_ptr<IUnknown> loaded;
        if (FAILED(host->LoadToolbox(path.get(), loaded.put()))) {
            state.SkipWithError("the toolbox did not load");
            return;
        }
        benchmark::DoNotOptimize(loaded.get());
    }
    state.SetItemsProcessed(state.iterations() * tool_count);
}
BENCHMARK(HostLoadToolboxAlone)->Unit(benchmark::kMillisecond);

}  // namespace
