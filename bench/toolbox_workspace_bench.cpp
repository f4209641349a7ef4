// The folder workspace's toolbox names over 1,000 and 10,000 entries beside a plain walk of
// the same folder, and the zip-based toolbox object's tool map over archives of 1,000 and
// 10,000 tools beside opening the toolbox record alone.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "com/class_ids.h"
#include "com/exports.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_objects/WerkbinU.h"
#include "workspaces/WerkbinWorkspace.h"

#include "held_archive.h"

namespace {

namespace fs = std::filesystem;

// Run with the archive path as argv[1] and the tool count as argv[2]. The one member written is
// toolbox.content, which lists every tool under '<root>'; no tool gets a member of its own, so the
// archive measures the reading of the record and nothing per tool.
constexpr const char* make_archive_script = R"(
import json, sys, zipfile
count = int(sys.argv[2])
names = ['Tool%05d' % i for i in range(count)]
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('toolbox.content', json.dumps({'version': '1.0', 'toolsets': {'<root>': {'tools': names}}}, indent=4))
)";

fs::path root()
{
    // Built on the first call and shared by all benchmarks of the process; the process id in the
    // name keeps two runs at the same time apart.
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("vorn-workspace-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        // The library's classes and hooks.
        com_ptr<IClassFactory> factory;
        // The factory itself is never used and goes away with this initializer; the call is made
        // for what it sets up in the library.
        DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
        // The handler builds the path again instead of reading `folder`: it is registered before
        // that static is complete, so at exit the static is destroyed first. A handler for atexit
        // cannot capture `made` either. Both path expressions must therefore stay the same. The
        // error_code overload keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code error;
            fs::remove_all(fs::temp_directory_path() / ("vorn-workspace-bench-" + std::to_string(::getpid())), error);
        });
        return made;
    }();
    return folder;
}

// A folder of `count` empty toolbox entries (and as many other files).
fs::path entry_folder(int count)
{
    const fs::path folder = root() / ("entries" + std::to_string(count));
    // The folder is filled once per count and then shared by the names benchmark and the plain
    // walk, so both read the same entries. A count of 1,000 makes 2,000 files, half of them
    // toolboxes.
    if (!fs::exists(folder)) {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Box%05d.ltbx", i);
            // The unnamed stream creates the file and closes it at the end of the statement,
            // leaving it empty.
            std::ofstream(folder / name);
            std::snprintf(name, sizeof name, "note%05d.txt", i);
            std::ofstream(folder / name);
        }
    }
    return folder;
}

// An archive whose toolbox content lists `count` tools, written by Python's zipfile; held
// open once so that the benchmarks never start the deferred close.
std::wstring archive(int count) { return bench_support::held_archive(root(), make_archive_script, count); }

void BM_ToolboxNames(benchmark::State& state)
{
    const fs::path folder = entry_folder(static_cast<int>(state.range(0)));
    com_ptr<WerkbinWorkspace> workspace;
    workspace.attach(new WerkbinWorkspace());
    workspace->put_PathName(unique_bstr(SysAllocString(text::from_utf8(folder.string()).c_str())).get());
    for (auto _ : state) {
        // A new enumerator each round, so the time covers get_ToolboxNames as well as the walk.
        com_ptr<IEnumWerkbinName> names;
        if (workspace->get_ToolboxNames(names.put()) != S_OK) {
            state.SkipWithError("no names");
            return;
        }
        std::size_t count = 0;
        for (;;) {
            com_ptr<IWerkbinName> name;
            // Any result but S_OK ends the walk, a failure as much as the end of the list.
            if (names->Next(name.put()) != S_OK)
                break;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}

void BM_DirectoryWalk(benchmark::State& state)
{
    const fs::path folder = entry_folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t count = 0;
        // The baseline compares extensions only and makes no name objects.
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".ltbx")
                ++count;
        benchmark::DoNotOptimize(count);
    }
}

void BM_LoadToolNames(benchmark::State& state)
{
    const std::wstring path = archive(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("no archive");
        return;
    }
    for (auto _ : state) {
        CComObject<WerkbinU>* made = nullptr;
        WerkbinU::CreateObject(&made);
        // Holds the object for the round; `made` stays valid only as long as `box` does.
        com_ptr<IWerkbin> box(static_cast<IWerkbin3*>(made));
        made->Open(nullptr, unique_bstr(SysAllocString(path.c_str())).get());
        // Timed together with creating the object and Open, so the cost of the map shows as the
        // difference from BM_OpenToolboxAlone.
        made->LoadToolNames();
        benchmark::DoNotOptimize(made->ToolCount());
    }
}

void BM_OpenToolboxAlone(benchmark::State& state)
{
    const std::wstring path = archive(static_cast<int>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("no archive");
        return;
    }
    for (auto _ : state) {
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(path, L"", result);
        benchmark::DoNotOptimize(record->tools.size());
        // Pairs with the open above in every round, so open records do not pile up over the
        // iterations.
        lib_utbx::release_toolbox(record, false);
    }
}

BENCHMARK(BM_ToolboxNames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadToolNames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToolboxAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
