// Adding 1000 tools one by one to an archive toolbox, each add one safe commit, beside the
// floor of those commits in the same run: per add, the archive as large as that add left it
// copied beside by the kernel, flushed to the disk and renamed over the old one, as many
// times. One batched write of the same tools is timed too. The summary prints the ratios, and
// the ratio of rounds of ours and of the floor taken in turn, with their median.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "collecting_reporter.h"
#include "platform/text.h"
#include "toolbox_life_support.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace {

namespace fs = std::filesystem;

constexpr int tool_count = 1000;

std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

fs::path bench_folder()
{
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("vorn-archive-add-bench-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

std::wstring tool_name(int i) { return L"Tool" + std::to_wstring(1000 + i); }

// The size of the archive after each add of a one-by-one run, and that run's last archive,
// made once, untimed, for the floor.
struct one_by_one_sizes {
    std::vector<std::uintmax_t> sizes;
    fs::path last;
    std::string error;
};

const one_by_one_sizes& sizes_of_adds()
{
    static const one_by_one_sizes made = [] {
        bench_support::install_stand_in_tool_hooks();
        one_by_one_sizes out;
        out.last = bench_folder() / "Sizes.ltbx";
        const std::wstring box = wide(out.last);
        lib_utbx::create_toolbox(box, {});
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
        for (int i = 0; i < tool_count && result.ok(); ++i) {
            result = lib_utbx::add_tool(record, 3, tool_name(i), {});
            out.sizes.push_back(fs::file_size(out.last));
        }
        if (result.failed())
            out.error = text::to_utf8(result.message);
        if (record != nullptr)
            lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();
        return out;
    }();
    return made;
}

// One round of 1000 adds, one commit each, to a new empty archive toolbox: the seconds the
// adds took, or the reason they failed.
struct round_result {
    double seconds = 0;
    std::string error;
};

round_result add_one_by_one_round(int round)
{
    bench_support::install_stand_in_tool_hooks();
    round_result out;
    const std::wstring box = wide(bench_folder() / ("Add" + std::to_string(round) + ".ltbx"));
    lib_utbx::create_toolbox(box, {});
    utbx::error_type result;
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
    if (result.failed()) {
        out.error = text::to_utf8(result.message);
        return out;
    }
    const utbx::tool_properties properties;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < tool_count && result.ok(); ++i)
        result = lib_utbx::add_tool(record, 3, tool_name(i), properties);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.failed())
        out.error = text::to_utf8(result.message);
    bench_support::drop_toolbox(record, box);
    return out;
}

// One round of the floor of the same 1000 safe commits: per add, a new file beside the
// archive gets as many bytes as the archive had after that add, copied by the kernel, is
// flushed and renamed over it.
round_result floor_round()
{
    round_result out;
    const one_by_one_sizes& adds = sizes_of_adds();
    if (!adds.error.empty()) {
        out.error = adds.error;
        return out;
    }
    const fs::path target = bench_folder() / "Floor.ltbx";
    const fs::path beside = bench_folder() / "Floor.ltbx.tmp";
    fs::copy_file(adds.last, target, fs::copy_options::overwrite_existing);
    const auto start = std::chrono::steady_clock::now();
    for (const std::uintmax_t size : adds.sizes) {
        // The last archive's first bytes stand for the archive at this size.
        const int in = ::open(adds.last.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bool ok = in >= 0 && to >= 0;
        for (std::uintmax_t done = 0; ok && done < size;) {
            const ssize_t n = ::copy_file_range(in, nullptr, to, nullptr, size - done, 0);
            ok = n > 0;
            done += ok ? static_cast<std::uintmax_t>(n) : 0;
        }
        ok = ok && ::fsync(to) == 0;
        if (in >= 0)
            ::close(in);
        if (to >= 0)
            ::close(to);
        if (!ok || ::rename(beside.c_str(), target.c_str()) != 0) {
            out.error = "the copy beside, its flush or its rename failed";
            break;
        }
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(target);
    return out;
}

template <class Round>
void timed_rounds(benchmark::State& state, Round round)
{
    for (auto _ : state) {
        const round_result result = round();
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        state.SetIterationTime(result.seconds);
    }
}

int next_round = 0;

void BM_AddToolsOneByOneArchive(benchmark::State& state)
{
    timed_rounds(state, [] { return add_one_by_one_round(next_round++); });
}

void BM_SafeCommitFloorArchive(benchmark::State& state) { timed_rounds(state, [] { return floor_round(); }); }

// The same tools created the way add_tool creates them, then "toolbox.content" written and
// committed once.
void BM_AddToolsBatchedArchive(benchmark::State& state)
{
    bench_support::install_stand_in_tool_hooks();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::wstring box = wide(bench_folder() / ("Batch" + std::to_string(round++) + ".ltbx"));
        utbx::toolbox_content_view* record = bench_support::new_toolbox(state, box);
        if (record == nullptr)
            break;
        state.ResumeTiming();
        const lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
        const utbx::tool_properties properties;
        utbx::error_type result;
        for (int i = 0; i < tool_count && result.ok(); ++i) {
            utbx::toolbox_content_view::tool_entry tool;
            tool.name = tool_name(i);
            result = hooks.create_tool(3, properties, record->path + L"/" + tool.name, *record->storage, tool.folder);
            record->tools.push_back(std::move(tool));
        }
        if (result.ok())
            result = hooks.save_toolbox_content(record->path, L"", *record);
        if (result.ok())
            result = record->storage->commit_changes();
        state.PauseTiming();
        if (result.failed())
            state.SkipWithError(text::to_utf8(result.message).c_str());
        bench_support::drop_toolbox(record, box);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_AddToolsOneByOneArchive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SafeCommitFloorArchive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_AddToolsBatchedArchive)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_support::collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* base, const char* text) {
        const auto a = reporter.times.find(ours);
        const auto b = reporter.times.find(base);
        if (a != reporter.times.end() && b != reporter.times.end())
            std::printf("%-28s %10.1f ms over %-26s %10.1f ms: %6.2fx %s\n", ours, a->second, base, b->second,
                        a->second / b->second, text);
    };
    std::printf("\n");
    ratio("BM_AddToolsOneByOneArchive", "BM_SafeCommitFloorArchive", "(goal: at most 1.2x)");
    ratio("BM_AddToolsOneByOneArchive", "BM_AddToolsBatchedArchive", "(one commit per tool over one commit)");
    ratio("BM_SafeCommitFloorArchive", "BM_AddToolsBatchedArchive", "(the floor over one commit)");
    // The machine's load drifts between benchmarks: rounds of ours and of the floor taken in
    // turn compare each with its neighbour.
    constexpr int pairs = 5;
    std::vector<double> ratios;
    std::printf("\nrounds in turn, ours over the floor:");
    for (int i = 0; i < pairs; ++i) {
        const round_result ours = add_one_by_one_round(next_round++);
        const round_result floor = floor_round();
        if (!ours.error.empty() || !floor.error.empty() || floor.seconds <= 0) {
            std::printf(" (failed: %s%s)", ours.error.c_str(), floor.error.c_str());
            continue;
        }
        ratios.push_back(ours.seconds / floor.seconds);
        std::printf(" %.0f/%.0f ms %.2fx", ours.seconds * 1000, floor.seconds * 1000, ratios.back());
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("\nmedian of %zu pairs: %.2fx (goal: at most 1.2x)\n", ratios.size(), ratios[ratios.size() / 2]);
    }
    std::error_code ignored;
    fs::remove_all(bench_folder(), ignored);
    return 0;
}
