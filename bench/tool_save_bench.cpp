// Saving one tool: a display-name change of a tool in a 500-tool, 50 MB archive and in the
// same toolbox as a folder, beside a plain copy of that archive with fsync (what rewriting it
// costs at the least); and saving an unchanged 200-parameter tool, beside one write_parameters
// of its parameters (the work the comparison cannot avoid).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "toolbox_format/content/fake_tool_object.h"
#include "toolbox_format/content/parameter_records.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"

#include "script_folder.h"

namespace {

namespace fs = std::filesystem;

// Sets how many parameters many_parameters builds. The benchmark names and the expected work
// mention 200, so change them together.
constexpr int parameter_count = 200;

// 500 script tools, each with about 100 kB of stored (incompressible) image bytes, and one
// tool "Wide" whose parameters the second pair of benchmarks saves.
constexpr const char* make_script = R"(
import json, os, sys, zipfile
names = ['Tool%04d' % i for i in range(500)] + ['Wide']
files = {'toolbox.content': json.dumps({'version': '1.0', 'toolsets': {'<root>': {'tools': names}}}, indent=4)}
for i, name in enumerate(names):
    files[name + '.tool/tool.content'] = json.dumps({'type': 'ScriptTool', 'displayname': '$rc:title',
        'description': '$rc:description'}, indent=4)
    files[name + '.tool/tool.content.rc'] = json.dumps({'map': {'title': 'Tool %d' % i, 'description': 'Does %d' % i}}, indent=4)
    files[name + '.tool/tool.script.execute.py'] = 'print(%d)' % i
    files[name + '.tool/tool.illustration.png'] = os.urandom(100000)
with zipfile.ZipFile(os.path.join(sys.argv[1], 'box.ltbx'), 'w', zipfile.ZIP_DEFLATED) as z:
    for n, t in files.items():
        z.writestr(n, t, zipfile.ZIP_STORED if n.endswith('.png') else zipfile.ZIP_DEFLATED)
for n, t in files.items():
    p = os.path.join(sys.argv[1], 'box', n)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'wb') as f:
        f.write(t if isinstance(t, bytes) else t.encode('utf-8'))
)";

using fixture = bench_support::script_folder;

// Prepared once and shared by all benchmarks in the process, which means saves made by one run are
// still in the toolbox when the next run opens it.
fixture& toolboxes()
{
    static fixture f;
    static const bool made_once = [] {
        bench_support::fill_script_folder(f, "vorn-tool-save-bench", make_script);
        // Uses the framework module, so that its classes are there to be made.
        std::size_t types = 0;
        // Ready needs both the files and the framework's data types. The catalogue is asked for
        // only when the files were made, and a null answer turns ready off, so the benchmarks skip
        // instead of creating classes that are not there.
        f.ready = f.ready && framework::data_type_catalogue(types) != nullptr;
        return f.ready;
    }();
    (void)made_once;
    return f;
}

// Both forms start with identical content but are saved to separately, so their stored display
// names drift apart as the benchmarks run.
std::wstring box_path(bool archive)
{
    return text::from_utf8((toolboxes().folder / (archive ? "box.ltbx" : "box")).string());
}

// The HRESULT is dropped, so a failure shows only as an empty pointer. Callers go through
// toolboxes() first, which brings in the framework classes.
template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    CoCreateInstance(clsid, nullptr, 23, uuidof<I>(), made.put_void());
    return made;
}

// Builds param_0 to param_199, all strings. Each object is filled through its edit interface, then
// added to the array through IGPParameter.
com_ptr<IArray> many_parameters()
{
    auto list = create<IArray>(CLSID_Array);
    for (int i = 0; i < parameter_count; ++i) {
        auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
        const std::wstring name = L"param_" + std::to_wstring(i);
        const std::wstring display = L"Parameter " + std::to_wstring(i);
        // The BSTRs belong to this iteration and are freed at its end; by COM rules a callee that
        // keeps an input string makes its own copy.
        unique_bstr n(SysAllocString(name.c_str()));
        unique_bstr d(SysAllocString(display.c_str()));
        edit->put_Name(n.get());
        edit->put_DisplayName(d.get());
        // The temporary data type lives until the end of this statement. The parameter takes its
        // own reference, as COM requires of an object that is stored.
        edit->putref_DataType(create<IGPDataType>(CLSID_GPString).get());
        com_ptr<IGPParameter> parameter;
        edit->QueryInterface(uuidof<IGPParameter>(), parameter.put_void());
        list->Add(parameter.get());
    }
    return list;
}

// The open toolbox and the loaded tool with a tool object over it, for one benchmark.
struct loaded_tool {
    // Opens the toolbox before the tool and loads the tool's body before copying its texts. The
    // tool object therefore starts out equal to what is stored, and a save finds only the
    // differences a benchmark makes afterwards.
    loaded_tool(bool archive, const char* name)
    {
        utbx::error_type error;
        record = lib_utbx::open_toolbox(box_path(archive), L"", error);
        handle = lib_utbx::load_tool(box_path(archive) + L"/" + text::from_utf8(name), L"", error);
        lib_utbx::load_name_content(handle, error);
        // Failure is recorded here and not thrown, so callers must test ok before they measure
        // anything.
        ok = error.ok() && handle != lib_utbx::empty_tool_handle();
        tool = new content_test::fake_tool;
        tool->handle = handle;
        tool->display_name = handle->displayname;
        tool->description = handle->description;
    }
    // Undoes the constructor in reverse: the tool object, which points at the handle, goes first,
    // then the handle's two references, with eviction on the last, then the toolbox. An instance
    // must not be copied, since both copies would release the same pointers.
    ~loaded_tool()
    {
        tool->Release();
        lib_utbx::release_tool(handle, false);
        lib_utbx::release_tool(handle, true);
        lib_utbx::release_toolbox(record, false);
    }
    utbx::toolbox_content_view* record = nullptr;
    utbx::tool_content_view* handle = nullptr;
    content_test::fake_tool* tool = nullptr;
    bool ok = false;
};

// Loading happens once, outside the loop, so an iteration is one changed name and one save.
void display_name_save(benchmark::State& state, bool archive)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    loaded_tool loaded(archive, "Tool0250");
    if (!loaded.ok) {
        state.SkipWithError("the tool does not load");
        return;
    }
    // Across runs too: each run loads the name the last one stored.
    static int round = 0;
    for (auto _ : state) {
        // The name has to differ each time, or the save would have nothing to write. Counting up
        // gives "Tool 250, version 1", then "version 2", and so on.
        loaded.tool->display_name = L"Tool 250, version " + std::to_wstring(++round);
        lib_utbx::tool_change_flags flags = 0;
        const utbx::error_type saved = lib_utbx::save_tool_content(loaded.tool->unknown(), flags);
        // Requires the exact change mask and not just success, so a save that changed nothing, or
        // changed something more, ends the run instead of giving a misleading time.
        if (saved.failed() || flags != 0x3004) {
            state.SkipWithError(("the save failed: " + text::to_utf8(saved.message)).c_str());
            return;
        }
    }
}

void BM_DisplayNameSaveArchive(benchmark::State& state) { display_name_save(state, true); }
void BM_DisplayNameSaveFolder(benchmark::State& state) { display_name_save(state, false); }

// Sets a lower bound for saving into the archive. The 501 stored images alone make 50.1 MB, and
// the time also includes starting the shell and cp.
void BM_CopyAndFsyncArchive(benchmark::State& state)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    const fs::path from = toolboxes().folder / "box.ltbx";
    const fs::path to = toolboxes().folder / "copy.ltbx";
    const std::string command = "cp '" + from.string() + "' '" + to.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        // cp has closed its own descriptor by now. fsync works on the file and not on the
        // descriptor that wrote it, so a new read-only one is enough to wait for the copied data.
        const int fd = ::open(to.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    // Decimal megabytes, so that 50,100,000 bytes show as 50.1.
    state.counters["MB"] = static_cast<double>(fs::file_size(from)) / 1e6;
}

void BM_UnchangedSaveOf200Parameters(benchmark::State& state)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    loaded_tool loaded(true, "Wide");
    loaded.tool->parameters = many_parameters();
    // Makes the save look at the parameters at all; the benchmark is about comparing them with the
    // stored records and finding them equal.
    loaded.tool->parameters_changed = true;
    lib_utbx::tool_change_flags flags = 0;
    // The first run stores the records; a later one loads them stored already.
    if (!loaded.ok || lib_utbx::save_tool_content(loaded.tool->unknown(), flags).failed() ||
        (flags != 0x3010 && flags != 0)) {
        // This first save is not timed. It brings the stored records in line with the tool object,
        // which is what lets the loop expect no change.
        state.SkipWithError("the parameters cannot be saved");
        return;
    }
    for (auto _ : state) {
        flags = 0;
        // Any flag means something was written, and the time would no longer be that of a pure
        // comparison.
        if (lib_utbx::save_tool_content(loaded.tool->unknown(), flags).failed() || flags != 0) {
            state.SkipWithError("an unchanged save changed something");
            return;
        }
    }
}

// Runs the conversion of parameters to records alone, with no toolbox opened and nothing saved, to
// be set against the unchanged save above.
void BM_WriteParametersOf200(benchmark::State& state)
{
    if (!toolboxes().ready) {
        state.SkipWithError("cannot make the toolboxes");
        return;
    }
    content_test::fake_tool* tool = new content_test::fake_tool;
    tool->parameters = many_parameters();
    for (auto _ : state) {
        // A new document and resource table in each iteration keep records and texts from piling
        // up. The table is declared before the context because the context holds a pointer to it.
        lib_utbx::document fresh(lib_utbx::document::json);
        lib_utbx::rc_resources table;
        lib_utbx::rc_context texts{&table, false};
        const lib_utbx::tnode params = fresh.root().add_child(L"params");
        if (lib_utbx::write_parameters(tool, L"/tmp/box/Wide.tool", params, texts, lib_utbx::tnode::null_node()).failed()) {
            state.SkipWithError("write_parameters failed");
            // Leaves the loop and not the function, so the tool object is still released below.
            break;
        }
        benchmark::DoNotOptimize(params.node());
    }
    tool->Release();
}

// Benchmarks run in the order registered, which puts the plain copy right after the archive save
// it is compared with. No iteration count is fixed, so the library may call a function several
// times while it settles on one.
BENCHMARK(BM_DisplayNameSaveArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndFsyncArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayNameSaveFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedSaveOf200Parameters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteParametersOf200)->Unit(benchmark::kMillisecond);

}  // namespace
