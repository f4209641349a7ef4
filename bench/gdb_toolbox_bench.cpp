// Geodatabase toolboxes beside the layer's plain cursor walk over the same rows:
//  - the toolbox names of a geodatabase with 10,000 registrations (get_ToolboxNames: a name
//    object per row, qualified through the SQL syntax) against one query over
//    "GDB_Toolboxes" reading the three name columns of each row;
//  - a toolbox opened over 10,000 tool rows (GdbToolbox's Init: a tool name object and a
//    cache item per row) against one search over the tool table reading the same columns.
// Both sides read every row once; the toolbox side adds the objects it makes per row.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "com/class_ids.h"
#include "com/exports.h"
#include "host/data_access/geodatabase.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

constexpr int row_count = 10000;

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }

void put_text(IRow* row, IFields* fields, const wchar_t* field, const std::wstring& text)
{
    LONG index = -1;
    fields->FindField(bstr(field).get(), &index);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text.c_str());
    row->put_Value(index, value);
    VariantClear(&value);
}

void put_small(IRow* row, IFields* fields, const wchar_t* field, SHORT number)
{
    LONG index = -1;
    fields->FindField(bstr(field).get(), &index);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = number;
    row->put_Value(index, value);
}

// One geodatabase file with 10,000 registrations and one toolbox of 10,000 tool rows, made
// once for the whole run.
struct bench_data {
    std::filesystem::path folder;
    com_ptr<IWorkspace> gdb;

    bench_data()
    {
        // The library's class-object map serves the workspace class the geodatabase aggregates.
        com_ptr<IClassFactory> factory;
        DllGetClassObject(CLSID_DETool, IID_IClassFactory, factory.put_void());
        std::random_device random;
        folder = std::filesystem::temp_directory_path() / ("gdb_toolbox_bench_" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        CreateLocalGeodatabase(text::from_utf8((folder / "bench.gdb").string()), {}, gdb.put());
        com_ptr<IWerkbin> toolbox;
        gdb.as<IToolboxWorkspace>()->CreateToolbox(bstr(L"Tools").get(), bstr(L"t").get(), toolbox.put());
        toolbox = nullptr;

        com_ptr<IGeodatabaseTransactions> transactions = gdb.as<IGeodatabaseTransactions>();
        transactions->StartTransaction();
        com_ptr<ITable> registrations, tools;
        gdb.as<ITableWorkspace>()->OpenTable(bstr(L"GDB_Toolboxes").get(), registrations.put());
        gdb.as<ITableWorkspace>()->OpenTable(bstr(L"Tools").get(), tools.put());
        com_ptr<IFields> registration_fields, tool_fields;
        registrations->get_Fields(registration_fields.put());
        tools->get_Fields(tool_fields.put());
        for (int i = 0; i < row_count; ++i) {
            com_ptr<IRow> row;
            registrations->CreateRow(row.put());
            put_text(row.get(), registration_fields.get(), L"Name", L"Box" + std::to_wstring(i));
            put_text(row.get(), registration_fields.get(), L"Owner", i % 2 ? L"gis" : L"");
            row->Store();
            com_ptr<IRow> tool;
            tools->CreateRow(tool.put());
            put_text(tool.get(), tool_fields.get(), L"Name", L"Tool" + std::to_wstring(i));
            put_text(tool.get(), tool_fields.get(), L"DisplayName", L"Tool " + std::to_wstring(i));
            put_text(tool.get(), tool_fields.get(), L"Category", L"Set" + std::to_wstring(i % 10));
            put_small(tool.get(), tool_fields.get(), L"Type", 3);
            tool->Store();
        }
        transactions->CommitTransaction();
    }
    ~bench_data()
    {
        gdb = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

bench_data& data()
{
    static bench_data made;
    return made;
}

// Reads every row of the cursor, each of the given fields as a value.
std::size_t walk(ICursor* cursor, std::initializer_list<const wchar_t*> columns)
{
    com_ptr<IFields> fields;
    cursor->get_Fields(fields.put());
    std::vector<LONG> indexes;
    for (const wchar_t* column : columns) {
        LONG index = -1;
        fields->FindField(bstr(column).get(), &index);
        indexes.push_back(index);
    }
    std::size_t rows = 0;
    com_ptr<IRow> row;
    while (cursor->NextRow(row.put()) == S_OK) {
        for (LONG index : indexes) {
            unique_variant value;
            row->get_Value(index, value.get());
        }
        ++rows;
    }
    return rows;
}

void BM_ToolboxNames(benchmark::State& state)
{
    com_ptr<IToolboxWorkspace> toolboxes = data().gdb.as<IToolboxWorkspace>();
    for (auto _ : state) {
        com_ptr<IEnumWerkbinName> names;
        toolboxes->get_ToolboxNames(names.put());
        benchmark::DoNotOptimize(names.get());
    }
    state.SetItemsProcessed(state.iterations() * (row_count + 1));
}
BENCHMARK(BM_ToolboxNames)->Unit(benchmark::kMillisecond);

void BM_RegistrationsCursorWalk(benchmark::State& state)
{
    com_ptr<ITableWorkspace> tables = data().gdb.as<ITableWorkspace>();
    for (auto _ : state) {
        com_ptr<IQueryDef> definition;
        tables->CreateQueryDef(definition.put());
        definition->put_Tables(bstr(L"GDB_Toolboxes").get());
        definition->put_SubFields(bstr(L"DatabaseName, Owner, Name").get());
        com_ptr<ICursor> cursor;
        definition->Evaluate(cursor.put());
        benchmark::DoNotOptimize(walk(cursor.get(), {L"DatabaseName", L"Owner", L"Name"}));
    }
    state.SetItemsProcessed(state.iterations() * (row_count + 1));
}
BENCHMARK(BM_RegistrationsCursorWalk)->Unit(benchmark::kMillisecond);

void BM_GdbToolboxInit(benchmark::State& state)
{
    com_ptr<IToolboxWorkspace> toolboxes = data().gdb.as<IToolboxWorkspace>();
    for (auto _ : state) {
        com_ptr<IWerkbin> toolbox;
        toolboxes->OpenToolbox(bstr(L"Tools").get(), toolbox.put());
        benchmark::DoNotOptimize(toolbox.get());
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}
BENCHMARK(BM_GdbToolboxInit)->Unit(benchmark::kMillisecond);

void BM_ToolRowsCursorWalk(benchmark::State& state)
{
    com_ptr<ITable> table;
    data().gdb.as<ITableWorkspace>()->OpenTable(bstr(L"Tools").get(), table.put());
    for (auto _ : state) {
        com_ptr<IQueryFilter> filter;
        CoCreateInstance(CLSID_QueryFilter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IQueryFilter>(), filter.put_void());
        filter->put_SubFields(bstr(L"OBJECTID, Name, DisplayName, Description, Category, Type").get());
        com_ptr<ICursor> cursor;
        table->Search(filter.get(), VARIANT_TRUE, cursor.put());
        benchmark::DoNotOptimize(walk(cursor.get(), {L"OBJECTID", L"Name", L"DisplayName", L"Description", L"Category", L"Type"}));
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}
BENCHMARK(BM_ToolRowsCursorWalk)->Unit(benchmark::kMillisecond);

}  // namespace
