// A geodatabase toolbox of 1000 function tools opened and every tool of it opened by name
// (OpenToolbox, then OpenTool of each, released one by one), beside Python's sqlite3 doing
// the same reads of the same file in its own process: the registration and table
// definitions the open looks up, the listing of the tool rows, and per tool its row with the
// stored tool; and those reads through the geodatabase layer alone. The summary prints the
// times and their ratios.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "collecting_reporter.h"
#include "com/class_ids.h"
#include "com/exports.h"
#include "host/data_access/geodatabase.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "python_script.h"

namespace {

namespace fs = std::filesystem;

constexpr int tool_count = 1000;
constexpr const char* toolbox_name = "Tools";

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }

std::wstring tool_name(int i) { return L"Tool" + std::to_wstring(1000 + i); }

// One geodatabase file with one toolbox of 1000 stored function tools, made once for the run.
struct bench_data {
    fs::path folder;
    fs::path file;
    com_ptr<IWorkspace> gdb;
    std::string error;

    bench_data()
    {
        // The library's class-object map serves the workspace class the geodatabase aggregates.
        com_ptr<IClassFactory> factory;
        DllGetClassObject(CLSID_DETool, IID_IClassFactory, factory.put_void());
        folder = fs::temp_directory_path() / ("vorn-gdb-tool-open-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "bench.gdb";
        if (FAILED(CreateLocalGeodatabase(text::from_utf8(file.string()), {}, gdb.put()))) {
            error = "cannot make the geodatabase";
            return;
        }
        com_ptr<IWerkbin> toolbox;
        gdb.as<IToolboxWorkspace>()->CreateToolbox(bstr(text::from_utf8(toolbox_name)).get(), bstr(L"t").get(),
                                                   toolbox.put());
        com_ptr<IWerkbinImpl> impl = toolbox ? toolbox.as<IWerkbinImpl>() : com_ptr<IWerkbinImpl>();
        if (!impl) {
            error = "cannot make the toolbox";
            return;
        }
        com_ptr<IGeodatabaseTransactions> transactions = gdb.as<IGeodatabaseTransactions>();
        transactions->StartTransaction();
        for (int i = 0; i < tool_count; ++i) {
            com_ptr<IGPTool> tool;
            const std::wstring name = tool_name(i);
            if (FAILED(toolbox->CreateTool(vorn_tool_kind_custom, bstr(name).get(), bstr(L"Tool " + std::to_wstring(i)).get(),
                                           bstr(L"Does a thing.").get(), bstr(L"Set" + std::to_wstring(i % 10)).get(),
                                           nullptr, tool.put())) ||
                FAILED(impl->StoreTool(tool.get()))) {
                error = "cannot store a tool";
                break;
            }
        }
        transactions->CommitTransaction();
    }
    ~bench_data()
    {
        gdb = nullptr;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

bench_data& data()
{
    static bench_data made;
    return made;
}

void BM_OpenToolboxAndEveryTool(benchmark::State& state)
{
    if (!data().error.empty()) {
        state.SkipWithError(data().error.c_str());
        return;
    }
    std::vector<unique_bstr> names;
    for (int i = 0; i < tool_count; ++i)
        names.push_back(bstr(tool_name(i)));
    com_ptr<IToolboxWorkspace> toolboxes = data().gdb.as<IToolboxWorkspace>();
    const unique_bstr box = bstr(text::from_utf8(toolbox_name));
    for (auto _ : state) {
        com_ptr<IWerkbin> toolbox;
        if (FAILED(toolboxes->OpenToolbox(box.get(), toolbox.put()))) {
            state.SkipWithError("cannot open the toolbox");
            return;
        }
        for (const unique_bstr& name : names) {
            com_ptr<IGPTool> tool;
            if (FAILED(toolbox->OpenTool(name.get(), tool.put()))) {
                state.SkipWithError("cannot open a tool");
                return;
            }
            benchmark::DoNotOptimize(tool.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * tool_count);
}
BENCHMARK(BM_OpenToolboxAndEveryTool)->Unit(benchmark::kMillisecond);

// The same reads as Python's through the geodatabase layer alone: the two tables opened, the
// registration found, the tool rows listed, then each tool's row read whole by its identifier;
// the toolbox side adds the objects it makes and each tool's load from its stored form.
void BM_LayerSameReads(benchmark::State& state)
{
    if (!data().error.empty()) {
        state.SkipWithError(data().error.c_str());
        return;
    }
    com_ptr<ITableWorkspace> tables = data().gdb.as<ITableWorkspace>();
    const auto read_all = [](IRow* row) {
        com_ptr<IFields> fields;
        row->get_Fields(fields.put());
        LONG count = 0;
        fields->get_FieldCount(&count);
        for (LONG i = 0; i < count; ++i) {
            unique_variant value;
            row->get_Value(i, value.get());
        }
    };
    for (auto _ : state) {
        com_ptr<ITable> registrations, tools;
        tables->OpenTable(bstr(L"GDB_Toolboxes").get(), registrations.put());
        tables->OpenTable(bstr(text::from_utf8(toolbox_name)).get(), tools.put());
        if (!registrations || !tools) {
            state.SkipWithError("cannot open the tables");
            return;
        }
        com_ptr<IQueryFilter> filter;
        CoCreateInstance(CLSID_QueryFilter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IQueryFilter>(), filter.put_void());
        filter->put_WhereClause(bstr(L"Name = '" + text::from_utf8(toolbox_name) + L"'").get());
        com_ptr<ICursor> found;
        registrations->Search(filter.get(), VARIANT_FALSE, found.put());
        com_ptr<IRow> registration;
        if (!found || found->NextRow(registration.put()) != S_OK) {
            state.SkipWithError("no registration");
            return;
        }
        read_all(registration.get());
        filter->put_WhereClause(nullptr);
        filter->put_SubFields(bstr(L"OBJECTID, Name, DisplayName, Description, Category, Type").get());
        com_ptr<ICursor> listed;
        tools->Search(filter.get(), VARIANT_TRUE, listed.put());
        std::vector<LONG> oids;
        com_ptr<IRow> row;
        while (listed && listed->NextRow(row.put()) == S_OK) {
            read_all(row.get());
            LONG oid = 0;
            row->get_OID(&oid);
            oids.push_back(oid);
        }
        for (const LONG oid : oids) {
            com_ptr<IRow> whole;
            if (FAILED(tools->GetRow(oid, whole.put()))) {
                state.SkipWithError("cannot read a row");
                return;
            }
            read_all(whole.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * tool_count);
}
BENCHMARK(BM_LayerSameReads)->Unit(benchmark::kMillisecond);

// Runs the Python side (the script times several passes inside its process and reports
// their mean) and reports that time as this benchmark's.
void BM_PythonSqliteSameReads(benchmark::State& state)
{
    if (!data().error.empty()) {
        state.SkipWithError(data().error.c_str());
        return;
    }
    for (auto _ : state) {
        std::string line;
        const bool ran = bench_support::run_python_script("gdb_tool_open_bench.py", {data().file.string(), toolbox_name, "20"},
                                                          line);
        long tools = 0;
        double seconds = 0;
        if (!ran || std::sscanf(line.c_str(), "%ld %lf", &tools, &seconds) != 2 || tools != tool_count) {
            state.SkipWithError(("sqlite3 did not read the tools: " + line).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PythonSqliteSameReads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_support::collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_OpenToolboxAndEveryTool");
    const auto python = reporter.times.find("BM_PythonSqliteSameReads");
    const auto layer = reporter.times.find("BM_LayerSameReads");
    if (ours != reporter.times.end() && python != reporter.times.end())
        std::printf("\nopen + OpenTool of %d tools %10.2f ms over sqlite3's same reads %10.2f ms: %5.2fx (goal: at most 0.8x)\n",
                    tool_count, ours->second, python->second, ours->second / python->second);
    if (layer != reporter.times.end() && python != reporter.times.end())
        std::printf("the same reads by the layer   %10.2f ms over sqlite3's same reads %10.2f ms: %5.2fx\n", layer->second,
                    python->second, layer->second / python->second);
    return 0;
}
