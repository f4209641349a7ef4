// Copying every tool of a 500-tool archive, one copy per commit, into a new archive and into a
// new folder toolbox, beside adding 500 new tools to such toolboxes with add_tool (the same
// rewrite of "toolbox.content" and commit per tool, without reading a source).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_import.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"

#include "script_folder.h"

namespace {

namespace fs = std::filesystem;

// Must equal the count in range(500) inside make_script, which does not read this constant. A
// larger value here would ask load_tool for tools the source archive does not hold.
constexpr int tool_count = 500;

// Takes the output folder as its first argument and writes source.ltbx there with 1501 entries:
// toolbox.content and three files for each of the 500 tools. In the script line, % and * bind
// equally and from the left, so the number is formatted first and the result repeated, giving 20
// print lines per tool.
constexpr const char* make_script = R"(
import json, os, sys, zipfile
names = ['Tool%04d' % i for i in range(500)]
files = {'toolbox.content': json.dumps({'version': '1.0', 'toolsets': {'<root>': {'tools': names}}}, indent=4)}
for i, name in enumerate(names):
    files[name + '.tool/tool.content'] = json.dumps({'type': 'ScriptTool', 'displayname': '$rc:title',
        'description': '$rc:description'}, indent=4)
    files[name + '.tool/tool.content.rc'] = json.dumps({'map': {'title': 'Tool %d' % i, 'description': 'Does %d' % i}}, indent=4)
    files[name + '.tool/tool.script.execute.py'] = 'print(%d)\n' % i * 20
with zipfile.ZipFile(os.path.join(sys.argv[1], 'source.ltbx'), 'w', zipfile.ZIP_DEFLATED) as z:
    for n, t in files.items():
        z.writestr(n, t)
)";

using fixture = bench_support::script_folder;

// Filled on the first call and shared by all four benchmarks. A failure shows only in the ready
// member, so callers test that before they use the folder.
fixture& source()
{
    static fixture f;
    // Declared after f, so that f is constructed before it is filled. The static initialiser keeps
    // the Python script from running again on later calls.
    static const bool made_once = bench_support::fill_script_folder(f, "vorn-tool-copy-bench", make_script);
    (void)made_once;
    return f;
}

std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }
std::wstring tool_name(int i)
{
    // Pads to four digits to match the script's Tool%04d: 7 gives "7", three zeros and then
    // Tool0007. Valid for 0 to 9999 only, because a fifth digit would wrap the unsigned
    // subtraction.
    std::wstring name = std::to_wstring(i);
    return L"Tool" + std::wstring(4 - name.size(), L'0') + name;
}

// A new empty target toolbox, opened; null on failure.
utbx::toolbox_content_view* new_target(bool archive)
{
    // The same path serves every iteration, so what the last one left must be closed and then
    // deleted before a new toolbox is made. The two forms differ only in this name.
    const fs::path path = source().folder / (archive ? "target.ltbx" : "target");
    std::error_code ignored;
    // The error_code overload does not throw, and a path that does not exist yet, as on the first
    // iteration, is no error.
    fs::remove_all(path, ignored);
    if (lib_utbx::create_toolbox(wide(path), {}).failed())
        return nullptr;
    utbx::error_type error;
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(wide(path), L"", error);
    return error.ok() ? record : nullptr;
}

// Used for source and target alike. The record is given up first, because a toolbox still held is
// not idle and the eviction would pass it over.
void close(utbx::toolbox_content_view* record)
{
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
}

// The source is opened once, before the loop, and held to the end, so its opening is not in the
// measured time. Loading each tool from it is.
void copy_all(benchmark::State& state, bool archive)
{
    if (!source().ready) {
        state.SkipWithError("source toolbox not made");
        return;
    }
    const std::wstring source_path = wide(source().folder / "source.ltbx");
    utbx::error_type error;
    utbx::toolbox_content_view* from = lib_utbx::open_toolbox(source_path, L"", error);
    for (auto _ : state) {
        // Deleting the old target and creating the new one stay outside the measurement; timing
        // covers the 500 loads and copies.
        state.PauseTiming();
        utbx::toolbox_content_view* target = new_target(archive);
        state.ResumeTiming();
        if (target == nullptr || from == nullptr) {
            state.SkipWithError("toolbox not opened");
            break;
        }
        const utbx::tool_properties properties;
        for (int i = 0; i < tool_count; ++i) {
            // A tool is addressed as a path below its toolbox, such as source.ltbx/Tool0007, for
            // an archive just as for a folder.
            const utbx::tool_content_view* handle =
                lib_utbx::load_tool(source_path + L"/" + tool_name(i), L"", error);
            if (handle == nullptr ||
                lib_utbx::copy_tool_into_toolbox(*target, handle, tool_name(i), properties).failed()) {
                state.SkipWithError("copy failed");
                break;
            }
            lib_utbx::release_tool(handle, false);
        }
        // Closing is left out of the time too. It has to happen in each iteration, since
        // new_target deletes this path at the start of the next.
        state.PauseTiming();
        close(target);
        state.ResumeTiming();
    }
    close(from);
}

// Prepares and closes its targets just as copy_all does, with the same names and default
// properties, so the gap between the two results is the cost of loading and copying a source tool.
void add_all(benchmark::State& state, bool archive)
{
    if (!source().ready) {
        state.SkipWithError("source toolbox not made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        utbx::toolbox_content_view* target = new_target(archive);
        state.ResumeTiming();
        if (target == nullptr) {
            state.SkipWithError("toolbox not opened");
            break;
        }
        const utbx::tool_properties properties;
        for (int i = 0; i < tool_count; ++i) {
            if (lib_utbx::add_tool(target, 3, tool_name(i), properties).failed()) {
                state.SkipWithError("add failed");
                break;
            }
        }
        state.PauseTiming();
        close(target);
        state.ResumeTiming();
    }
}

void BM_CopyEveryToolIntoArchive(benchmark::State& state) { copy_all(state, true); }
void BM_AddToolsToArchive(benchmark::State& state) { add_all(state, true); }
void BM_CopyEveryToolIntoFolder(benchmark::State& state) { copy_all(state, false); }
void BM_AddToolsToFolder(benchmark::State& state) { add_all(state, false); }

}  // namespace

// Two iterations are fixed because each already makes 500 commits. The time shown is for a whole
// pass: 1000 ms would mean 2 ms per tool.
BENCHMARK(BM_CopyEveryToolIntoArchive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AddToolsToArchive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CopyEveryToolIntoFolder)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AddToolsToFolder)->Unit(benchmark::kMillisecond)->Iterations(2);
