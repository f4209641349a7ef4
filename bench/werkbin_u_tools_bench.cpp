// The tools and toolsets of the zip-based toolbox object: creating 1,000 tools one by one
// through CreateTool beside the toolbox-format code's add_tool alone, and listing the tool
// names, the tools and the toolsets of a 10,000-tool archive beside opening its record alone.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/exports.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_objects/WerkbinU.h"
#include "workspaces/WerkbinWorkspace.h"

#include "held_archive.h"

namespace {

namespace fs = std::filesystem;

// Function tools spread over 100 toolsets.
constexpr const char* make_archive_script = R"(
import json, sys, zipfile
count = int(sys.argv[2])
sets = {}
for i in range(count):
    sets.setdefault('Set%02d' % (i % 100), []).append('Tool%05d' % i)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('toolbox.content', json.dumps({'version': '1.0', 'toolsets': {k: {'tools': v} for k, v in sets.items()}}))
    for i in range(count):
        z.writestr('Tool%05d.tool/tool.content' % i, json.dumps({'type': 'FunctionTool', 'params': {}}))
)";

fs::path root()
{
    // Made once, on the first call, and shared by every archive and folder toolbox of this
    // process.
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("vorn-werkbin-u-tools-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        com_ptr<IClassFactory> factory;
        // Needed before any library object is made; the factory is dropped unused.
        DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
        // Works the path out again because `folder` is already destroyed when this handler runs:
        // the handler is registered first, and exit goes in reverse order. Change both path
        // expressions together.
        std::atexit([] {
            std::error_code error;
            fs::remove_all(fs::temp_directory_path() / ("vorn-werkbin-u-tools-bench-" + std::to_string(::getpid())), error);
        });
        return made;
    }();
    return folder;
}

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

// Must give the same names as the script's 'Tool%05d', or OpenTool will not find the tools: 42
// becomes Tool00042.
std::wstring tool_name(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "Tool%05d", i);
    return text::from_utf8(name);
}

// The folder workspace of the benchmarks' folder, which the tool names need for their paths.
com_ptr<IWorkspace> workspace()
{
    // One workspace for all objects, held by the static until the process exits; the local pointer
    // only serves to set the path.
    static com_ptr<IWorkspace> made = [] {
        com_ptr<WerkbinWorkspace> folder;
        folder.attach(new WerkbinWorkspace());
        folder->put_PathName(bstr(text::from_utf8(root().string())).get());
        return com_ptr<IWorkspace>(static_cast<IWorkspace*>(folder.get()));
    }();
    return made;
}

// An archive of `count` tools, written by Python's zipfile; its record is held open once so
// that the benchmarks never start the deferred close.
std::wstring archive(int count) { return bench_support::held_archive(root(), make_archive_script, count); }

// Gives an empty pointer when Open does not return S_OK, and the callers check for that. The
// object is already held by `box` at that point, so a failed one is released on return.
com_ptr<IWerkbin> open_object(const std::wstring& path)
{
    CComObject<WerkbinU>* made = nullptr;
    WerkbinU::CreateObject(&made);
    com_ptr<IWerkbin> box(static_cast<IWerkbin3*>(made));
    if (made->Open(workspace().get(), bstr(path).get()) != S_OK)
        return {};
    return box;
}

// Counts the elements up to the first result that is not S_OK. A null enumerator counts as zero.
// Element has to be named by the caller, as it cannot be deduced from the argument.
template <class Enumerator, class Element>
std::size_t walk(Enumerator* enumerator)
{
    std::size_t count = 0;
    com_ptr<Element> element;
    while (enumerator != nullptr && enumerator->Next(element.put()) == S_OK)
        ++count;
    return count;
}

// Opening the object is part of each round, so the listing itself is the difference from
// BM_OpenToolboxAlone.
void BM_GetToolNames(benchmark::State& state)
{
    const std::wstring path = archive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        com_ptr<IWerkbin> box = open_object(path);
        com_ptr<IEnumGPToolName> names;
        // The test of `box` comes first, so a toolbox that did not open is never called.
        if (!box || box->get_ToolNames(names.put()) != S_OK) {
            state.SkipWithError("no listing");
            return;
        }
        benchmark::DoNotOptimize(walk<IEnumGPToolName, IGPToolName>(names.get()));
    }
}

// Every tool object made and bound, each holding its content until the round ends; released
// tools give their content back, so every round reads the tools again.
void BM_GetTools(benchmark::State& state)
{
    const std::wstring path = archive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        com_ptr<IWerkbin> box = open_object(path);
        com_ptr<IEnumGPTool> tools;
        if (!box || box->get_Tools(tools.put()) != S_OK) {
            state.SkipWithError("no listing");
            return;
        }
        std::vector<com_ptr<IGPTool>> held;
        // Sized ahead so that growing the vector does not add to the time.
        held.reserve(static_cast<std::size_t>(state.range(0)));
        for (com_ptr<IGPTool> tool; tools->Next(tool.put()) == S_OK;)
            held.push_back(tool);
        // A listing that stopped early would look fast, so a wrong count is reported as an error
        // instead of a result. On the normal path `held` is destroyed first, then the enumerator
        // and the toolbox, all within the round.
        if (held.size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("tools missing");
            return;
        }
    }
}

// The same tool objects opened one by one by name, without an enumerator.
void BM_OpenToolEachByName(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::wstring path = archive(count);
    for (auto _ : state) {
        com_ptr<IWerkbin> box = open_object(path);
        if (!box) {
            state.SkipWithError("no toolbox");
            return;
        }
        // One empty slot per tool, filled in place by OpenTool. The tools stay held until the
        // round ends, as in BM_GetTools, which keeps the two comparable.
        std::vector<com_ptr<IGPTool>> tools(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (box->OpenTool(bstr(tool_name(i)).get(), tools[static_cast<std::size_t>(i)].put()) != S_OK) {
                state.SkipWithError("OpenTool failed");
                return;
            }
        }
    }
}

void BM_GetToolsets(benchmark::State& state)
{
    const std::wstring path = archive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        com_ptr<IWerkbin> box = open_object(path);
        com_ptr<IEnumGPToolset> toolsets;
        // get_Toolsets is called through IWerkbinImpl, so the interface is asked for first. The
        // script puts tool i into set i % 100, so 10,000 tools make 100 toolsets of 100 tools
        // each.
        if (!box || box.as<IWerkbinImpl>()->get_Toolsets(toolsets.put()) != S_OK) {
            state.SkipWithError("no listing");
            return;
        }
        benchmark::DoNotOptimize(walk<IEnumGPToolset, IGPToolset>(toolsets.get()));
    }
}

// The baseline for the listings: the record is opened and released without a toolbox object or a
// workspace.
void BM_OpenToolboxAlone(benchmark::State& state)
{
    const std::wstring path = archive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(path, L"", result);
        benchmark::DoNotOptimize(record->tools.size());
        lib_utbx::release_toolbox(record, false);
    }
}

// A new folder toolbox for one round of adds.
std::wstring new_folder_toolbox()
{
    // Counts over the whole process, not per benchmark: Made1.tbx, Made2.tbx and so on. No two
    // rounds share a toolbox, so no add meets a name left by an earlier round. The folders stay
    // until the root is removed at exit.
    static int round = 0;
    const std::wstring path = text::from_utf8((root() / ("Made" + std::to_string(++round) + ".tbx")).string());
    if (lib_utbx::create_toolbox(path, {}).failed())
        return {};
    return path;
}

void BM_CreateToolOneByOne(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Making and opening the empty toolbox is not timed, only the adds that follow and the
        // release at the end of the round.
        state.PauseTiming();
        com_ptr<IWerkbin> box = open_object(new_folder_toolbox());
        state.ResumeTiming();
        if (!box) {
            state.SkipWithError("no toolbox");
            return;
        }
        for (int i = 0; i < count; ++i) {
            // Released at the end of each step, so unlike in BM_GetTools the tools are not held
            // together.
            com_ptr<IGPTool> tool;
            if (box->CreateTool(1, bstr(tool_name(i)).get(), nullptr, nullptr, nullptr, nullptr, tool.put()) != S_OK) {
                state.SkipWithError("CreateTool failed");
                return;
            }
        }
    }
}

void BM_AddToolAlone(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::wstring path = new_folder_toolbox();
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(path, L"", result);
        state.ResumeTiming();
        // Checked before the record is used; the adds below rely on it being open.
        if (!result.ok()) {
            state.SkipWithError("no toolbox");
            return;
        }
        for (int i = 0; i < count; ++i) {
            const std::wstring name = tool_name(i);
            // Fresh for every tool, so nothing carries over from the one before; only the display
            // name is set.
            utbx::tool_properties properties;
            properties.displayname = name;
            if (lib_utbx::add_tool(record, 0x1001, name, properties).failed()) {
                state.SkipWithError("add_tool failed");
                return;
            }
        }
        // Stays inside the timing, as the release of the object does in BM_CreateToolOneByOne.
        lib_utbx::release_toolbox(record, false);
    }
}

BENCHMARK(BM_GetToolNames)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetTools)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToolEachByName)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetToolsets)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToolboxAlone)->Arg(10000)->Unit(benchmark::kMillisecond);
// The iteration count is fixed because each round leaves a new toolbox of 1,000 tools on disk; two
// rounds mean 2,000 timed adds. Left alone, the benchmark library would choose the number of
// rounds itself.
BENCHMARK(BM_CreateToolOneByOne)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddToolAlone)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
