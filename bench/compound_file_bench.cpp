// Compound files: writing and reading back 1000 streams of 1 KiB to 64 KiB through
// StgCreateDocfile / StgOpenStorage, and the same read through olefile for comparison.
// The counter per_stream is the wall-clock time per stream (seconds, with a unit prefix).
//
//   cmake --preset release && cmake --build --preset release -j3
//   build/release/bench/compound_file_bench
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/storage/objstorage.h"
#include "platform/text.h"
#include "python_script.h"

namespace {

// Times the writing of 1000 generated streams into one compound file, the reading of them all, and
// olefile's read of the same file. The writer and the checks both take their sizes from
// contents(), so a read counts only if it returns as much as was written. The two read benchmarks
// share one file, which read_file() writes on first use into a temporary folder that lasts until
// the process exits.
constexpr int stream_count = 1000;
constexpr DWORD create_mode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD open_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
// Streams inside a compound file are opened with exclusive sharing, for reading too, whatever
// sharing the root storage has.
constexpr DWORD stream_create_mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD stream_read_mode = STGM_SHARE_EXCLUSIVE | STGM_READ;

// Sizes spread evenly from 1 KiB to 64 KiB; the smallest few live in the mini stream.
std::size_t stream_size(int i) { return 1024 + static_cast<std::size_t>(i) * (65536 - 1024) / (stream_count - 1); }

std::wstring stream_name(int i) { return L"Tool" + std::to_wstring(i); }

// The bytes are the same in every run: the generator starts from a fixed seed and runs on from one
// stream into the next, so a change to the count or the sizes also changes the data of later
// streams.
const std::vector<std::vector<std::uint8_t>>& contents()
{
    static const std::vector<std::vector<std::uint8_t>> all = [] {
        std::vector<std::vector<std::uint8_t>> out(stream_count);
        std::uint32_t x = 12345;
        for (int i = 0; i < stream_count; ++i) {
            out[i].resize(stream_size(i));
            for (auto& b : out[i]) {
                x = x * 1664525u + 1013904223u;
                // The top byte is used because the low bits of a generator modulo 2^32 repeat
                // after short periods. The first step leaves x at 87628868, which shifted right by
                // 24 gives the byte 5.
                b = static_cast<std::uint8_t>(x >> 24);
            }
        }
        return out;
    }();
    return all;
}

std::int64_t total_bytes()
{
    std::int64_t total = 0;
    for (const auto& c : contents())
        total += static_cast<std::int64_t>(c.size());
    return total;
}

class bench_folder {
public:
    bench_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
        // mkdtemp fills in the X's in the string's own buffer, so pattern is a real folder only
        // after it succeeds. On failure m_path stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~bench_folder()
    {
        // With an error code passed in, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path file(const char* name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

const bench_folder& folder()
{
    static const bench_folder instance;
    return instance;
}

// The root is transacted, so the streams reach the file only through Commit, which is skipped once
// a create or a write has failed. STGM_CREATE replaces a file already at the path, so the write
// benchmark can use one path for all its iterations.
HRESULT write_file(const std::filesystem::path& path)
{
    const std::wstring name = text::from_utf8(path.string());
    com_ptr<IStorage> storage;
    HRESULT hr = StgCreateDocfile(name.c_str(), create_mode, 0, storage.put());
    for (int i = 0; SUCCEEDED(hr) && i < stream_count; ++i) {
        com_ptr<IStream> stream;
        hr = storage->CreateStream(stream_name(i).c_str(), stream_create_mode, 0, 0, stream.put());
        if (SUCCEEDED(hr))
            hr = stream->Write(contents()[i].data(), static_cast<ULONG>(contents()[i].size()), nullptr);
    }
    return SUCCEEDED(hr) ? storage->Commit(STGC_DEFAULT) : hr;
}

// The file both read benchmarks read, written once.
const std::filesystem::path& read_file()
{
    // A failed write is remembered as an empty path and not tried again.
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = folder().file("read.cfb");
        return SUCCEEDED(write_file(p)) ? p : std::filesystem::path();
    }();
    return path;
}

// Must run after the loop, when iterations() is final. The rate is streams times iterations over
// the time, and kInvert turns it round: 10 iterations in 0.2 s are 50000 streams a second, shown
// as 20 us per stream.
void set_per_stream(benchmark::State& state)
{
    state.counters["per_stream"] =
        benchmark::Counter(stream_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * total_bytes());
}

void BM_CompoundFileWrite(benchmark::State& state)
{
    const std::filesystem::path path = folder().file("write.cfb");
    for (auto _ : state) {
        if (FAILED(write_file(path))) {
            state.SkipWithError("writing the file failed");
            return;
        }
    }
    set_per_stream(state);
}

void BM_CompoundFileRead(benchmark::State& state)
{
    const std::wstring name = text::from_utf8(read_file().string());
    // Just holds the largest stream: stream_size(999) is 1024 + 999 * 64512 / 999 = 65536. Read is
    // asked for the size Stat reports, so larger streams need a larger buffer.
    std::vector<std::uint8_t> buffer(65536);
    for (auto _ : state) {
        com_ptr<IStorage> storage;
        if (FAILED(StgOpenStorage(name.c_str(), nullptr, open_mode, nullptr, 0, storage.put()))) {
            state.SkipWithError("opening the file failed");
            return;
        }
        for (int i = 0; i < stream_count; ++i) {
            com_ptr<IStream> stream;
            STATSTG stat{};
            ULONG read = 0;
            // STATFLAG_NONAME spares a name the caller would have to free. Only the length is
            // compared with the generated data, 1024 for stream 0, not the bytes.
            if (FAILED(storage->OpenStream(stream_name(i).c_str(), nullptr, stream_read_mode, 0, stream.put())) ||
                FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
                FAILED(stream->Read(buffer.data(), static_cast<ULONG>(stat.cbSize.QuadPart), &read)) ||
                read != contents()[i].size()) {
                state.SkipWithError("reading a stream failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    set_per_stream(state);
}

// Runs olefile once over the same file (its script times several passes and reports the
// fastest), and reports that time as this benchmark's.
void BM_OlefileRead(benchmark::State& state)
{
    const std::string file = read_file().string();
    for (auto _ : state) {
        std::string line;
        const bool ran = bench_support::run_python_script("olefile_read_bench.py", {file, "5"}, line);
        long streams = 0;
        long long bytes = 0;
        double seconds = 0;
        // The stream count and byte total must match ours, or the two times would be for different
        // work.
        if (!ran || std::sscanf(line.c_str(), "%ld %lld %lf", &streams, &bytes, &seconds) != 3 ||
            streams != stream_count || bytes != total_bytes()) {
            state.SkipWithError(("olefile did not read the file: " + line).c_str());
            return;
        }
        // The script's own figure is used, so starting the interpreter is not counted.
        state.SetIterationTime(seconds);
        // A plain value, as seconds already covers one pass: 0.05 s gives 50 us per stream.
        state.counters["per_stream"] = benchmark::Counter(seconds / stream_count);
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}

BENCHMARK(BM_CompoundFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompoundFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OlefileRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
