// The data-type registry and the data type reader, each beside its baseline:
//  - the first create_datatype of a process, which loads a cache file of 1000 entries,
//    beside parsing that file with the document code alone;
//  - 10000 reads of a value-table record, beside making the same objects by class
//    identifier and putting them together.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/framework/framework.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/parameters/datatype_records.h"
#include "toolbox_format/parameters/datatype_registry.h"
#include "toolbox_format/parameters/datatype_registry_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

namespace fs = std::filesystem;

// Measures two paths through the data-type code, each against plainer work on the same input. The
// registry pair uses one generated JSON file: one benchmark creates a type by name after setting
// the registry's source anew, the other only parses the file. The record pair builds the same
// three-column value table 10000 times per iteration, once from parsed JSON and once by creating
// the classes directly. The benchmarks that go through the registry point it at the generated
// folder first and reset it at the end, because that source outlives a single benchmark.
constexpr std::size_t entry_count = 1000;
constexpr int read_count = 10000;

std::string class_text(const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t buffer[40] = {};
    StringFromGUID2(clsid, buffer, 40);
    return text::to_utf8(buffer);
}

// A cache folder whose file names 1000 types: the framework's own names, the value table,
// and made-up names for its classes.
const fs::path& cache_folder()
{
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / "vorn-datatype-registry-bench";
        fs::remove_all(path);
        fs::create_directories(path);
        std::size_t count = 0;
        const auto* catalogue = framework::data_type_catalogue(count);
        // The value table is written by hand as the first entry, without a leading comma; each
        // later entry brings its own. Names go in unescaped, so they must not hold quotes or
        // backslashes.
        std::string json = "{\n    \"GPValueTable\": \"" + class_text(CLSID_GPValueTableType) + "\"";
        for (std::size_t i = 0; i < count; ++i)
            json += ",\n    \"" + text::to_utf8(catalogue[i].name) + "\": \"" + class_text(*catalogue[i].clsid) + "\"";
        // Starts at count + 1 because the value table and the catalogue already fill that many
        // entries. With a catalogue of 60, i runs from 61 to 999, which adds 939 and makes 1000 in
        // all. The classes are reused in turn through i % count.
        for (std::size_t i = count + 1; i < entry_count; ++i)
            json += ",\n    \"GPBenchType" + std::to_string(i) + "\": \"" + class_text(*catalogue[i % count].clsid) + "\"";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the folder is handed out.
        std::ofstream(path / text::to_utf8(lib_utbx::internal::datatype_cache_file_name()), std::ios::binary) << json << "\n}\n";
        return path;
    }();
    return folder;
}

// The file is written under the name datatype_cache_file_name() returns, so the name spelled out
// here has to stay equal to it.
std::wstring cache_file() { return text::from_utf8((cache_folder() / "g2.7FE302090C.cache").string()); }

void BM_FirstCreateFromCacheFile(benchmark::State& state)
{
    // Calling cache_folder() here keeps the making of the file out of the timed loop.
    const std::wstring folder = text::from_utf8(cache_folder().string());
    for (auto _ : state) {
        // Emptied, so that the next create loads the file as a process's first one does.
        lib_utbx::internal::set_datatype_registry_source(folder, nullptr);
        com_ptr<IGPDataType> type;
        // GPBenchType500 is one of the made-up names, present as long as the catalogue has fewer
        // than 500 entries.
        if (!lib_utbx::create_datatype(L"GPBenchType500", type.put()) || !type)
            state.SkipWithError("no data type");
        benchmark::DoNotOptimize(type.get());
    }
    lib_utbx::internal::reset_datatype_registry_source();
}
BENCHMARK(BM_FirstCreateFromCacheFile)->Unit(benchmark::kMicrosecond);

void BM_ParseCacheFileAlone(benchmark::State& state)
{
    const std::wstring path = cache_file();
    for (auto _ : state) {
        // Storage and document are new in each iteration, so each one parses the whole file again.
        lib_utbx::fs_io storage;
        lib_utbx::document doc(lib_utbx::document::json);
        if (lib_utbx::tnode::load(storage, path, false, false, doc.root()).failed())
            state.SkipWithError("cannot parse");
        benchmark::DoNotOptimize(doc.root().node());
    }
}
BENCHMARK(BM_ParseCacheFileAlone)->Unit(benchmark::kMicrosecond);

// Has to describe the same table as BM_MakeValueTablesByClass: the same three classes in the same
// order, with a control on the string column only. Change both together, or the two times no
// longer compare.
constexpr wchar_t value_table_record[] = LR"({"type": "GPValueTable", "datatypes": [
    {"type": "GPString", "displayname": "$rc:p.dt.title1", "control_guid": "{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}"},
    {"type": "GPLong", "displayname": "$rc:p.dt.title2"},
    {"type": "DEFeatureClass", "displayname": "$rc:p.dt.title3"}]})";

void BM_ReadValueTableRecords(benchmark::State& state)
{
    lib_utbx::internal::set_datatype_registry_source(text::from_utf8(cache_folder().string()), nullptr);
    lib_utbx::document doc(lib_utbx::document::json);
    // Parsed once, before the loop, so the timing covers read_datatype and not the JSON parsing.
    lib_utbx::parse_text(value_table_record, false, false, false, doc.root());
    lib_utbx::rc_resources texts;
    // The keys are set without the "$rc:" that marks a reference in the record: "$rc:p.dt.title1"
    // stands for the text Field.
    texts.set(L"p.dt.title1", L"Field");
    texts.set(L"p.dt.title2", L"Count");
    texts.set(L"p.dt.title3", L"Input");
    for (auto _ : state) {
        // One iteration is 10000 reads, so a reported 10 ms means 1 us per record.
        for (int i = 0; i < read_count; ++i) {
            com_ptr<IGPDataType> type;
            if (!lib_utbx::read_datatype(texts, doc.root(), type.put()))
                state.SkipWithError("cannot read");
            benchmark::DoNotOptimize(type.get());
        }
    }
    lib_utbx::internal::reset_datatype_registry_source();
}
BENCHMARK(BM_ReadValueTableRecords)->Unit(benchmark::kMillisecond);

// The result code is dropped and a failed creation gives a null pointer. The callers use the
// object unchecked, so the classes must be available.
template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> object;
    CoCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void());
    return object;
}

void BM_MakeValueTablesByClass(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < read_count; ++i) {
            auto table = make<IGPValueTableType>(CLSID_GPValueTableType);
            auto control = make<IUID>(CLSID_UID);
            unique_variant value;
            // vt names the union member in use, so it has to agree with the bstrVal set next.
            value.get()->vt = VT_BSTR;
            value.get()->bstrVal = SysAllocString(L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}");
            control->put_Value(*value.get());
            const std::pair<CLSID, const wchar_t*> columns[] = {
                {CLSID_GPString, L"Field"}, {CLSID_GPLong, L"Count"}, {CLSID_DEFeatureClass, L"Input"}};
            for (const auto& [clsid, title] : columns) {
                auto column = make<IGPDataType>(clsid);
                unique_bstr name(SysAllocString(title));
                // Only the string column gets the control, as in the record, where only GPString
                // has a control_guid; the others pass null.
                table->AddDataType(column.get(), name.get(), 0, clsid == CLSID_GPString ? control.get() : nullptr);
            }
            benchmark::DoNotOptimize(table.get());
        }
    }
}
BENCHMARK(BM_MakeValueTablesByClass)->Unit(benchmark::kMillisecond);

}  // namespace
