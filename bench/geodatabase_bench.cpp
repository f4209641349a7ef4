// The geodatabase layer over SQLite beside the same work in plain prepared SQLite statements:
//  - 10,000 tool rows inserted in one transaction (through the layer: a new row, its type,
//    name and tool bytes, its store; plain: one prepared insert per row);
//  - a search over those 10,000 rows reading each row's name (through the layer: a cursor
//    that holds the rows it read; plain: one select stepped to the end).
// The layer's extra cost is the object identifier it allocates per row, the statements it
// builds and the COM objects it hands out; both should grow linearly with the row count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/data_access/geodatabase.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

// Sets the rows stored by both insert functions and the items counted by the four benchmarks, so
// items per second means rows per second and stays comparable between layer and plain.
constexpr int row_count = 10000;
const std::vector<BYTE> tool_bytes(512, 0x5A);

// Makes a new folder with a random suffix under the temp directory and returns the path of `name`
// inside it. Only the folder is created here; the database file appears when the caller opens or
// creates it. Each database needs a folder of its own because remove_scratch deletes the whole
// folder.
std::string scratch_file(const char* name)
{
    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() / ("gdb_bench_" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Takes the file path from scratch_file, not the folder, and deletes the parent directory with all
// it holds, including the write-ahead log files SQLite can keep beside a database. A path from
// elsewhere would lose its whole parent folder. The error_code overload keeps a failed removal
// from throwing.
void remove_scratch(const std::string& file)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(file).parent_path(), ignored);
}

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }

// Creates the geodatabase at `file`, hands its workspace back through `gdb` and returns the new
// "Tools" table. The caller owns both references and drops them before it removes the scratch
// folder.
com_ptr<ITable> layer_table(const std::string& file, com_ptr<IWorkspace>& gdb)
{
    geodatabase_layout layout;
    layout.toolboxes_table = false;
    CreateLocalGeodatabase(text::from_utf8(file), layout, gdb.put());
    com_ptr<IFields> fields;
    CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFields>(), fields.put_void());
    // The order here fixes the field indexes used as bare numbers elsewhere: 0 OBJECTID, 1 Type, 2
    // Name, 3 Tool. layer_insert writes 1 to 3 and BM_LayerSearch reads 2, so a column added or
    // moved in this list changes those calls too.
    const std::pair<const wchar_t*, LONG> columns[] = {{L"OBJECTID", gdb_field_object_id}, {L"Type", gdb_field_small_integer},
                                                     {L"Name", gdb_field_text}, {L"Tool", gdb_field_blob}};
    for (const auto& [name, type] : columns) {
        com_ptr<IFieldEdit> field;
        CoCreateInstance(CLSID_Field, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFieldEdit>(), field.put_void());
        field->put_Name(bstr(name).get());
        field->put_Type(type);
        fields.as<IFieldsEdit>()->AddField(field.as<IField>().get());
    }
    com_ptr<ITable> table;
    gdb.as<ITableWorkspace>()->CreateTable(bstr(L"Tools").get(), fields.get(), nullptr, nullptr, nullptr, table.put());
    return table;
}

// Stores row_count rows inside one transaction, the counterpart of BEGIN and COMMIT in
// plain_insert, so that both sides are timed with a single commit for the whole batch.
void layer_insert(IWorkspace* gdb, ITable* table)
{
    auto transactions = com_ptr<IWorkspace>(gdb).as<IGeodatabaseTransactions>();
    transactions->StartTransaction();
    for (int i = 0; i < row_count; ++i) {
        com_ptr<IRow> row;
        table->CreateRow(row.put());
        VARIANT kind{};
        kind.vt = VT_I2;
        kind.iVal = 1;
        row->put_Value(1, kind);
        // The string allocated below needs an owner that frees it, hence unique_variant; `kind` is
        // a bare VARIANT because a number leaves nothing to free.
        unique_variant name;
        name.get()->vt = VT_BSTR;
        name.get()->bstrVal = SysAllocString((L"Tool" + std::to_wstring(i)).c_str());
        row->put_Value(2, *name.get());
        com_ptr<IStream> stream;
        CoCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, stream.put_void());
        ULONG written = 0;
        stream->Write(tool_bytes.data(), static_cast<ULONG>(tool_bytes.size()), &written);
        // Borrows the stream pointer without adding a reference, so this VARIANT must not be
        // cleared: VariantClear would release the reference that `stream` still holds.
        VARIANT blob{};
        blob.vt = VT_UNKNOWN;
        blob.punkVal = stream.get();
        row->put_Value(3, blob);
        row->Store();
    }
    transactions->CommitTransaction();
}

// Opens the file and creates the table with the layer table's four columns. OBJECTID is an INTEGER
// PRIMARY KEY, so SQLite assigns it when plain_insert leaves it out. The caller closes the
// connection.
sqlite3* plain_table(const std::string& file)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;"
                     "CREATE TABLE tools(OBJECTID INTEGER PRIMARY KEY, Type INTEGER, Name TEXT, Tool BLOB);",
                 nullptr, nullptr, nullptr);
    return db;
}

void plain_insert(sqlite3* db)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tools(Type, Name, Tool) VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
    for (int i = 0; i < row_count; ++i) {
        const std::string name = "Tool" + std::to_string(i);
        sqlite3_bind_int(insert, 1, 1);
        // SQLITE_TRANSIENT has SQLite copy the bytes, since the binding outlives `name`, which is
        // destroyed at the end of each pass.
        sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, tool_bytes.data(), static_cast<int>(tool_bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before it takes new bindings; without
        // this the binds of the second row would be refused.
        sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has open statements, so the insert is
    // finalized here.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Each iteration fills a new, empty database, so no pass pays for rows left by an earlier one.
// Only layer_insert is timed; creating the file, releasing the objects and deleting the folder
// happen while the clock is paused.
void BM_LayerInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file = scratch_file("layer.sqlite");
        com_ptr<IWorkspace> gdb;
        auto table = layer_table(file, gdb);
        state.ResumeTiming();
        layer_insert(gdb.get(), table.get());
        state.PauseTiming();
        // Table and workspace are released before the folder is deleted, so the files are no
        // longer held by these references.
        table = nullptr;
        gdb = nullptr;
        remove_scratch(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}

void BM_PlainInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file = scratch_file("plain.sqlite");
        sqlite3* db = plain_table(file);
        state.ResumeTiming();
        // The timed part includes preparing the statement and the final COMMIT, not just the row
        // loop.
        plain_insert(db);
        state.PauseTiming();
        sqlite3_close(db);
        remove_scratch(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * row_count);
}

// The table is filled once before the loop, so the timing covers the search, the walk over its
// rows and the release of the cursor.
void BM_LayerSearch(benchmark::State& state)
{
    const std::string file = scratch_file("layer.sqlite");
    com_ptr<IWorkspace> gdb;
    auto table = layer_table(file, gdb);
    layer_insert(gdb.get(), table.get());
    for (auto _ : state) {
        com_ptr<ICursor> cursor;
        table->Search(nullptr, VARIANT_TRUE, cursor.put());
        std::size_t total = 0;
        for (com_ptr<IRow> row; cursor->NextRow(row.put()) == S_OK;) {
            unique_variant name;
            row->get_Value(2, name.get());
            // Summing the lengths keeps the reads from being optimized away. The names Tool0 to
            // Tool9999 have 78,890 characters: 40,000 for the prefixes and 38,890 for the digits.
            total += SysStringLen(name.get()->bstrVal);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * row_count);
    table = nullptr;
    gdb = nullptr;
    remove_scratch(file);
}

void BM_PlainSearch(benchmark::State& state)
{
    const std::string file = scratch_file("plain.sqlite");
    sqlite3* db = plain_table(file);
    plain_insert(db);
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        // Prepared anew in each iteration, so the cost of compiling the query counts here as well.
        // Ordering by the integer primary key follows the table's own order and needs no sort.
        sqlite3_prepare_v2(db, "SELECT OBJECTID, Type, Name, Tool FROM tools ORDER BY OBJECTID", -1, &select, nullptr);
        std::size_t total = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The text pointer is valid only until the next step, and the conversion copies it
            // into a wide string, the character form the layer also hands out.
            const std::wstring name = text::from_utf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
            // Adds the blob's 512 bytes to each name's length, so the total is 5,198,890 here
            // against 78,890 in BM_LayerSearch; the two are not meant to match.
            total += name.size() + static_cast<std::size_t>(sqlite3_column_bytes(select, 3));
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * row_count);
    sqlite3_close(db);
    remove_scratch(file);
}

}  // namespace

BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond);
