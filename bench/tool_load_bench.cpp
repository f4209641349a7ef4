// Loading every tool of a 1000-tool toolbox through load_tool and load_name_content, as an
// archive and as a folder, cold (every cache empty: the toolbox is opened and each tool read
// and parsed) and warm (the toolbox open and every tool cached), beside Python's zipfile and
// json doing the reading and parsing of the same files in the same run.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "python_script.h"
#include "script_folder.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace {

namespace fs = std::filesystem;

// Has to agree with range(1000) in make_script, which is separate text. It is also reported as the
// "tools" counter, so a reader can divide the pass time by it.
constexpr int tool_count = 1000;

// Per tool: tool.content with three parameter records, its resources and an icon.
constexpr const char* make_script = R"(
import json, os, sys, zipfile
names = ['Tool%04d' % i for i in range(1000)]
files = {'toolbox.content': json.dumps({'version': '1.0', 'toolsets': {'<root>': {'tools': names}}}, indent=4)}
for i, name in enumerate(names):
    params = {p: {'displayname': '$rc:%s.title' % p, 'datatype': {'type': 'GPString'}, 'description': '$rc:%s.descr' % p}
              for p in ('in_features', 'out_feature_class', 'distance')}
    files[name + '.tool/tool.content'] = json.dumps({'type': 'ModelTool', 'displayname': '$rc:title',
        'description': '$rc:description', 'attributes': ['a'], 'params': params, 'environments': ['workspace']}, indent=4)
    files[name + '.tool/tool.content.rc'] = json.dumps({'map': {'title': 'Tool %d' % i, 'description': 'Does %d' % i}}, indent=4)
    files[name + '.tool/tool.icon.png'] = 'png'
with zipfile.ZipFile(os.path.join(sys.argv[1], 'box.ltbx'), 'w', zipfile.ZIP_DEFLATED) as z:
    for n, t in files.items():
        z.writestr(n, t)
for n, t in files.items():
    p = os.path.join(sys.argv[1], 'box', n)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'w', encoding='utf-8') as f:
        f.write(t)
)";

using fixture = bench_support::script_folder;

// Runs the script once, on first use, and hands the same folder to every benchmark here. Check
// ready before using the paths.
fixture& toolboxes()
{
    static fixture f;
    static const bool made_once = bench_support::fill_script_folder(f, "vorn-tool-load-bench", make_script);
    (void)made_once;
    return f;
}

// The script writes the same files twice, zipped as box.ltbx and loose under box, so the flag
// changes the storage and not the content.
std::wstring box_path(bool archive)
{
    return text::from_utf8((toolboxes().folder / (archive ? "box.ltbx" : "box")).string());
}

// Loads head and body of every tool; false when one fails.
bool load_all(const std::wstring& box, std::vector<utbx::tool_content_view*>& handles)
{
    // Clearing keeps the vector's capacity, so later passes do not pay for growing it again.
    handles.clear();
    for (int i = 0; i < tool_count; ++i) {
        wchar_t name[16];
        // The slash is part of the name so that it can be appended straight to the toolbox path.
        // The longest result, /Tool0999, takes 9 characters and a terminator of the 16.
        std::swprintf(name, 16, L"/Tool%04d", i);
        utbx::error_type error;
        utbx::tool_content_view* handle = lib_utbx::load_tool(box + name, L"", error);
        // A load counts as failed either by its error or by returning the shared empty handle,
        // which stands for no tool.
        if (error.failed() || handle == lib_utbx::empty_tool_handle())
            return false;
        lib_utbx::load_name_content(handle, error);
        handles.push_back(handle);
    }
    return true;
}

// Each handle is released twice, against the two calls load_all makes on it, load_tool and
// load_name_content. Only the last release carries the evict flag: true makes the next load read
// the tool again, false leaves it cached for the warm runs.
void release_all(const std::vector<utbx::tool_content_view*>& handles, bool evict)
{
    for (utbx::tool_content_view* handle : handles) {
        lib_utbx::release_tool(handle, false);
        lib_utbx::release_tool(handle, evict);
    }
}

// Opening, loading, releasing and evicting all lie inside the timed loop, so the figure covers the
// full life of the toolbox and not the reading alone.
void cold(benchmark::State& state, bool archive)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    std::vector<utbx::tool_content_view*> handles;
    for (auto _ : state) {
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box_path(archive), L"", result);
        if (result.failed() || !load_all(box_path(archive), handles)) {
            state.SkipWithError("a load failed");
            return;
        }
        // Goes from the inside out: tools first, then the toolbox record, then the eviction of
        // toolboxes nobody holds. Without it the next iteration would find cached content and no
        // longer be cold.
        release_all(handles, true);
        lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();
    }
    state.counters["tools"] = tool_count;
}

// The first load_all, before the loop, fills the caches and is not timed. The toolbox record stays
// held throughout, so each timed pass measures lookups and the handling of references.
void warm(benchmark::State& state, bool archive)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    utbx::error_type result;
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box_path(archive), L"", result);
    std::vector<utbx::tool_content_view*> handles;
    if (result.failed() || !load_all(box_path(archive), handles)) {
        state.SkipWithError("a load failed");
        return;
    }
    // Gives back the references of the filling pass without evicting, so the first timed pass
    // already finds every tool cached.
    release_all(handles, false);
    for (auto _ : state) {
        if (!load_all(box_path(archive), handles)) {
            state.SkipWithError("a load failed");
            return;
        }
        release_all(handles, false);
    }
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
    state.counters["tools"] = tool_count;
}

// Python's passes, timed inside its process; one iteration is one pass's mean.
void python(benchmark::State& state, bool archive)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    std::string line;
    const std::string path = (toolboxes().folder / (archive ? "box.ltbx" : "box")).string();
    // On success line holds the script's answer, on failure the text to show as the error.
    if (!bench_support::run_python_script("tool_load_bench.py", {archive ? "archive" : "folder", path, "5"}, line)) {
        state.SkipWithError(line.c_str());
        return;
    }
    // The answer is a tool count, a space and seconds. For "1000 0.25" the space is at index 4, so
    // the text from index 5 gives 0.25 here and the first four characters give the counter below.
    const double seconds = std::stod(line.substr(line.find(' ') + 1));
    // Python has already done its work, so the loop only reports the measured mean. All three
    // iterations carry the same value, and their number does not affect the result.
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["tools"] = std::stod(line.substr(0, line.find(' ')));
}

BENCHMARK_CAPTURE(cold, archive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warm, archive, true)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library report the value given to SetIterationTime; without it the
// result would be the time of the nearly empty loop.
BENCHMARK_CAPTURE(python, archive_zipfile_json, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cold, folder, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warm, folder, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(python, folder_json, false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
