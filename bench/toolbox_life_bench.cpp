// The toolbox life cycle on a toolbox of 1000 tools: opening it cold (read from disk and
// cached) and warm (a cache hit), as a folder and as an archive, and adding 1000 tools one
// by one, each add rewriting "toolbox.content" and committing, beside one batched write of
// the same tools and, for a folder, beside the bare replacement of the two files every add
// rewrites. A folder toolbox of 10000 tools is opened beside Python's os.walk of the
// same folder; both are timed inside their own process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fileapi.h"
#include "platform/text.h"
#include "python_script.h"
#include "toolbox_life_support.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_services.h"
#include "toolbox_format/storage/zip_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr int tool_count = 1000;
constexpr int large_tool_count = 10000;

std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

fs::path bench_folder()
{
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / "vorn-toolbox-life-bench";
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

std::string tool_name(int i) { return "Tool" + std::to_string(1000 + i); }

std::string toolbox_content(int count)
{
    std::string content = R"({"version": "1.0", "alias": "bench", "displayname": "Bench", "toolsets": {"<root>": {"tools": [)";
    for (int i = 0; i < count; ++i)
        content += (i ? ", \"" : "\"") + tool_name(i) + "\"";
    return content + "]}}}";
}

std::string tool_content(int i)
{
    return R"({"type": "ScriptTool", "displayname": "Tool number )" + std::to_string(i) +
           R"(", "description": "Does a thing.", "params": ["in_features", "out_features", "distance"]})";
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

fs::path write_folder_toolbox(const std::string& name, int count)
{
    const fs::path box = bench_folder() / name;
    fs::create_directories(box);
    write_file(box / "toolbox.content", toolbox_content(count));
    for (int i = 0; i < count; ++i) {
        fs::create_directories(box / (tool_name(i) + ".tool"));
        write_file(box / (tool_name(i) + ".tool") / "tool.content", tool_content(i));
    }
    return box;
}

std::wstring folder_toolbox()
{
    static const std::wstring path = wide(write_folder_toolbox("Bench.tbx", tool_count));
    return path;
}

std::wstring large_folder_toolbox()
{
    static const std::wstring path = wide(write_folder_toolbox("Large.tbx", large_tool_count));
    return path;
}

std::wstring archive_toolbox()
{
    static const std::wstring path = [] {
        const std::wstring box = wide(bench_folder() / "Bench.ltbx");
        lib_utbx::zip::create_empty_archive(box);
        lib_utbx::zip::archive archive;
        archive.open(box);
        const auto put = [&](const std::string& name, const std::string& bytes) {
            auto out = archive.open_entry_for_write(text::from_utf8(name));
            out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        };
        put("toolbox.content", toolbox_content(tool_count));
        for (int i = 0; i < tool_count; ++i)
            put(tool_name(i) + ".tool/tool.content", tool_content(i));
        archive.commit();
        return box;
    }();
    return path;
}

void open_cold(benchmark::State& state, const std::wstring& box)
{
    bench_support::install_stand_in_tool_hooks();
    for (auto _ : state) {
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
        if (result.failed()) {
            state.SkipWithError(text::to_utf8(result.message).c_str());
            break;
        }
        benchmark::DoNotOptimize(record->tools.size());
        lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();
    }
}

void open_warm(benchmark::State& state, const std::wstring& box)
{
    bench_support::install_stand_in_tool_hooks();
    utbx::error_type result;
    utbx::toolbox_content_view* held = lib_utbx::open_toolbox(box, L"", result);
    if (result.failed()) {
        state.SkipWithError(text::to_utf8(result.message).c_str());
        return;
    }
    for (auto _ : state) {
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
        benchmark::DoNotOptimize(record);
        lib_utbx::release_toolbox(record, false);
    }
    lib_utbx::release_toolbox(held, false);
    lib_utbx::evict_idle_toolboxes();
}

void BM_OpenFolderCold(benchmark::State& state) { open_cold(state, folder_toolbox()); }
void BM_OpenFolderWarm(benchmark::State& state) { open_warm(state, folder_toolbox()); }
void BM_OpenArchiveCold(benchmark::State& state) { open_cold(state, archive_toolbox()); }
void BM_OpenArchiveWarm(benchmark::State& state) { open_warm(state, archive_toolbox()); }

void BM_OpenLargeFolderCold(benchmark::State& state) { open_cold(state, large_folder_toolbox()); }

// Runs os.walk over the large folder toolbox (the script times several passes inside its
// process and reports their mean), and reports that time as this benchmark's.
void BM_PythonWalkLargeFolder(benchmark::State& state)
{
    // The toolbox file, and per tool its folder and tool.content.
    constexpr long names = 1 + 2L * large_tool_count;
    const std::string folder = text::to_utf8(large_folder_toolbox());
    for (auto _ : state) {
        std::string line;
        const bool ran = bench_support::run_python_script("folder_walk_bench.py", {folder, "20"}, line);
        long listed = 0;
        double seconds = 0;
        if (!ran || std::sscanf(line.c_str(), "%ld %lf", &listed, &seconds) != 2 || listed != names) {
            state.SkipWithError(("os.walk did not list the folder: " + line).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Runs `adds` on a new empty toolbox in each round, timing only `adds`, whose result says
// whether they worked; the toolbox goes after each round.
template <class Adds>
void in_new_toolboxes(benchmark::State& state, const std::string& prefix, const std::string& extension, Adds adds)
{
    bench_support::install_stand_in_tool_hooks();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::wstring box = wide(bench_folder() / (prefix + std::to_string(round++) + extension));
        utbx::toolbox_content_view* record = bench_support::new_toolbox(state, box);
        if (record == nullptr)
            break;
        state.ResumeTiming();
        const utbx::error_type result = adds(*record);
        state.PauseTiming();
        if (result.failed())
            state.SkipWithError(text::to_utf8(result.message).c_str());
        bench_support::drop_toolbox(record, box);
        state.ResumeTiming();
    }
}

// Each add creates the tool, rewrites "toolbox.content" and commits.
void add_one_by_one(benchmark::State& state, const std::string& extension)
{
    in_new_toolboxes(state, "Add", extension, [](utbx::toolbox_content_view& record) {
        const utbx::tool_properties properties;
        utbx::error_type result;
        for (int i = 0; i < tool_count && result.ok(); ++i)
            result = lib_utbx::add_tool(&record, 3, text::from_utf8(tool_name(i)), properties);
        return result;
    });
}

// The same tools created the way add_tool creates them, then "toolbox.content" written and
// committed once.
void add_batched(benchmark::State& state, const std::string& extension)
{
    in_new_toolboxes(state, "Batch", extension, [](utbx::toolbox_content_view& record) {
        const lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
        const utbx::tool_properties properties;
        utbx::error_type result;
        for (int i = 0; i < tool_count && result.ok(); ++i) {
            utbx::toolbox_content_view::tool_entry tool;
            tool.name = text::from_utf8(tool_name(i));
            result = hooks.create_tool(3, properties, record.path + L"/" + tool.name, *record.storage, tool.folder);
            record.tools.push_back(std::move(tool));
        }
        if (result.ok())
            result = hooks.save_toolbox_content(record.path, L"", record);
        if (result.ok())
            result = record.storage->commit_changes();
        return result;
    });
}

// What any add of a folder toolbox costs at the least, with nothing computed: "toolbox.content"
// and "toolbox.content.rc" each replaced by a temporary file renamed into place, 1000 times.
void BM_ReplaceTwoFilesOneByOne(benchmark::State& state)
{
    const std::string bytes(256, 'x');
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path box = bench_folder() / ("Replace" + std::to_string(round++) + ".tbx");
        fs::create_directories(box);
        for (const char* name : {"toolbox.content", "toolbox.content.rc"})
            write_file(box / name, bytes);
        state.ResumeTiming();
        for (int i = 0; i < tool_count; ++i) {
            for (const char* name : {"toolbox.content", "toolbox.content.rc"}) {
                const fs::path temporary = box / (std::string(name) + ".tmp");
                write_file(temporary, bytes);
                fs::rename(temporary, box / name);
            }
        }
        state.PauseTiming();
        fs::remove_all(box);
        state.ResumeTiming();
    }
}

// What a sound add of a folder toolbox must do at the least, with nothing computed: the tool
// made as the benchmark's create_tool makes it (its folder and its tool.content through a
// temporary file), one listing of the toolbox folder (the content file names a tool by its
// bare name only where the listing shows its folder there), and "toolbox.content", as long as
// it is with that many tools, replaced by a temporary file renamed into place; 1000 times.
void BM_ListAndReplaceOneByOne(benchmark::State& state)
{
    // The content file at every count of tools: its start, the items so far, its end.
    const std::string head = "{\n    \"version\": \"1.0\",\n    \"toolsets\": {\n        \"<root>\": {\n"
                             "            \"tools\": [";
    const std::string tail = "\n            ]\n        }\n    }\n}\n";
    std::string items;
    for (int i = 0; i < tool_count; ++i)
        items.append(i ? ",\n                \"" : "\n                \"").append(tool_name(i)).append("\"");
    const std::string tool_bytes = R"({
    "type": "ScriptTool"
}
)";
    const auto replace = [](const fs::path& target, const char* data, std::size_t size) {
        fs::path temporary = target;
        temporary += ".tmp";
        std::ofstream(temporary, std::ios::binary).write(data, static_cast<std::streamsize>(size));
        fs::rename(temporary, target);
    };
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path box = bench_folder() / ("Floor" + std::to_string(round++) + ".tbx");
        fs::create_directories(box);
        write_file(box / "toolbox.content", head + tail);
        write_file(box / "toolbox.content.rc", "{}");
        const std::wstring pattern = wide(box) + L"/*";
        state.ResumeTiming();
        std::size_t listed = 0;
        std::size_t items_end = 0;
        for (int i = 0; i < tool_count; ++i) {
            const fs::path folder = box / (tool_name(i) + ".tool");
            fs::create_directory(folder);
            replace(folder / "tool.content", tool_bytes.data(), tool_bytes.size());
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH);
            if (search != INVALID_HANDLE_VALUE) {
                do
                    ++listed;
                while (FindNextFileW(search, &found));
                FindClose(search);
            }
            items_end = items.find('\n', items_end + 1);
            std::string content = head;
            content.append(items, 0, items_end).append(tail);
            replace(box / "toolbox.content", content.data(), content.size());
        }
        benchmark::DoNotOptimize(listed);
        state.PauseTiming();
        fs::remove_all(box);
        state.ResumeTiming();
    }
}

void BM_AddToolsOneByOne(benchmark::State& state) { add_one_by_one(state, ".tbx"); }
void BM_AddToolsBatched(benchmark::State& state) { add_batched(state, ".tbx"); }
void BM_AddToolsOneByOneArchive(benchmark::State& state) { add_one_by_one(state, ".ltbx"); }
void BM_AddToolsBatchedArchive(benchmark::State& state) { add_batched(state, ".ltbx"); }

BENCHMARK(BM_OpenFolderCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenArchiveCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenArchiveWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenLargeFolderCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonWalkLargeFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_AddToolsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReplaceTwoFilesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ListAndReplaceOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AddToolsBatched)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddToolsOneByOneArchive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AddToolsBatchedArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
