// The legacy toolbox file: Load and SaveAs of a 1000-tool ".tbx", beside reading and writing
// the same streams through the compound-file layer alone; and 100 tools stored one by one
// (each store rewrites the file) beside one SaveAs of the same 100-tool toolbox. The counter
// per_tool is the wall-clock time per tool (seconds, with a unit prefix).
//
//   cmake --preset release && cmake --build --preset release -j3
//   build/release/bench/werkbin_file_bench
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "com/class_ids.h"
#include "core/Werkbin.h"
#include "core/plain_tool.h"
#include "core/tool_factory.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "platform/storage/objstorage.h"
#include "platform/text.h"
#include "platform/unique_any.h"

// Times the toolbox object's Load, SaveAs and single stores against the bare storage calls that
// move the same streams. The fixtures are built on first use and lean on one another:
// big_streams() reads the file that big_file() writes, and big_file() asks folder() for its place.
// Going through folder() also registers the tool kind, which has to happen before a tool is
// created. The benchmarks write to targets of their own inside that folder, so the shared
// 1000-tool file stays as it was written.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);

namespace {

// Used for filling the file, for naming the streams to read back and for the per-tool figure; the
// three must agree.
constexpr int tool_count = 1000;
// Kept small because the work grows with the square of the count: if store n writes n tools, 100
// stores write 1 + 2 + ... + 100 = 5,050 tools, where one SaveAs writes 100.
constexpr int stored_count = 100;
// Transacted, so nothing reaches the file before Commit; STGM_CREATE replaces an existing file,
// which lets every iteration write to the same target.
constexpr DWORD create_mode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// Used for reading only: no storage opened with this mode is committed, so the file does not
// change.
constexpr DWORD open_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
// Compound files require exclusive sharing for the streams inside a storage, whatever the mode of
// the storage itself.
constexpr DWORD stream_create_mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD stream_read_mode = STGM_SHARE_EXCLUSIVE | STGM_READ;

GPTool* make_tool(IGPToolCache* owner) { return new core_test::PlainTool(owner); }

// Passes the length along, so embedded nulls survive and an empty text gives a zero-length string
// rather than a null pointer.
unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

class bench_folder {
public:
    // Taking the address of DllGetClassObject refers to the symbol, which makes the linker bring
    // in the code that defines it even though nothing here calls it.
    bench_folder()
    {
        // The library's classes (the tool name among them) come from its class-object map.
        static const void* const entry = reinterpret_cast<const void*>(&DllGetClassObject);
        (void)entry;
        RegisterToolKind(vorn_tool_kind_script, &make_tool);
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; m_path
        // is set only once the folder exists.
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~bench_folder()
    {
        // Takes the error instead of letting remove_all throw out of a destructor.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    std::wstring file(const char* name) const { return text::from_utf8((m_path / name).string()); }

private:
    // Empty when the folder could not be made; the destructor then removes nothing.
    std::filesystem::path m_path;
};

const bench_folder& folder()
{
    // Lives until normal process exit, when its destructor removes the folder with every file the
    // benchmarks wrote.
    static const bench_folder instance;
    return instance;
}

// Hands the object's first reference to a com_ptr. Callers keep the raw `box` beside it for the
// methods of Werkbin itself, and may use it only while the owner lives.
com_ptr<IWerkbin> adopt(Werkbin* box)
{
    com_ptr<IWerkbin> owner;
    owner.attach(static_cast<IWerkbin3*>(box));
    return owner;
}

// A tool's stored bytes, as a store leaves them.
com_ptr<IStream> tool_bytes(const std::wstring& name)
{
    // Lives on the stack just long enough to be written out; only the stream leaves the function.
    core_test::PlainTool tool;
    tool.SetStored(name, name, 1);
    tool.put_Category(bstr(L"Analysis\\Extract").get());
    tool.put_Description(bstr(L"Cuts the input features by the outline of the clip features.").get());
    com_ptr<IStream> bytes;
    AfCreateInstance(CLSID_MemoryBlobStream, nullptr, 23, uuidof<IStream>(), bytes.put_void());
    // The stream is not rewound afterwards, so a reader has to seek to the start first.
    static_cast<IPersistStream*>(&tool)->Save(bytes.get(), FALSE);
    return bytes;
}

// Fills `box` with `count` tools, cached as a load leaves them.
void fill(Werkbin* box, int count)
{
    for (int i = 0; i < count; ++i) {
        // Tool0, Tool1 and so on, without padding; big_streams() opens the streams by these same
        // names.
        const std::wstring name = L"Tool" + std::to_wstring(i);
        com_ptr<IGPToolName> tool_name;
        AfCreateInstance(CLSID_GPToolName, nullptr, 23, uuidof<IGPToolName>(), tool_name.put_void());
        tool_name.as<IDatasetName>()->put_Name(bstr(name).get());
        tool_name->put_DisplayName(bstr(name).get());
        tool_name->put_ToolType(vorn_tool_kind_script);
        box->InsertCacheItem(tool_name.get(), nullptr, tool_bytes(name).get(), nullptr);
    }
}

// The 1000-tool file, written once.
const std::wstring& big_file()
{
    static const std::wstring path = [] {
        const std::wstring file = folder().file("Big.tbx");
        auto* box = new Werkbin();
        com_ptr<IWerkbin> owner = adopt(box);
        box->PrepareNew(file, L"big");
        fill(box, tool_count);
        // Without the file the benchmarks built on it have nothing to measure, and there is no
        // benchmark state here to report the failure to.
        if (FAILED(box->SaveAs(file)))
            std::abort();
        return file;
    }();
    return path;
}

// The streams of the 1000-tool file, by name, in file order.
const std::vector<std::pair<std::wstring, std::vector<std::uint8_t>>>& big_streams()
{
    static const std::vector<std::pair<std::wstring, std::vector<std::uint8_t>>> streams = [] {
        std::vector<std::pair<std::wstring, std::vector<std::uint8_t>>> out;
        com_ptr<IStorage> storage;
        StgOpenStorage(big_file().c_str(), nullptr, open_mode, nullptr, 0, storage.put());
        // The two streams of the toolbox itself come first, then one per tool: 1,002 in all. The
        // per-tool figure still divides by 1,000, so these two are spread over the tools.
        std::vector<std::wstring> names{L"Version", L"Contents"};
        for (int i = 0; i < tool_count; ++i)
            names.push_back(L"Tool" + std::to_wstring(i));
        for (const auto& name : names) {
            com_ptr<IStream> stream;
            storage->OpenStream(name.c_str(), nullptr, stream_read_mode, 0, stream.put());
            STATSTG stat{};
            // Leaves the name out of the result, so there is no string to free.
            stream->Stat(&stat, STATFLAG_NONAME);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
            out.emplace_back(name, std::move(bytes));
        }
        return out;
    }();
    return streams;
}

void per_tool(benchmark::State& state, int count)
{
    // A rate turned upside down: 10 iterations over 1,000 tools in 2 seconds are 5,000 tools per
    // second, shown as 0.0002 seconds per tool. Call it after the loop, when the iteration count
    // is final.
    state.counters["per_tool"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WerkbinLoad(benchmark::State& state)
{
    const std::wstring& path = big_file();
    for (auto _ : state) {
        // A new object each round, so every Load starts with an empty cache; releasing the object
        // falls inside the measured time too.
        auto* box = new Werkbin();
        com_ptr<IWerkbin> owner = adopt(box);
        if (FAILED(box->Load(path)))
            state.SkipWithError("load failed");
    }
    per_tool(state, tool_count);
}
BENCHMARK(BM_WerkbinLoad)->Unit(benchmark::kMillisecond);

void BM_StreamsReadThroughTheLayer(benchmark::State& state)
{
    // Called for its effect: the file and the list of streams are built before the timing starts.
    big_streams();
    // Kept across iterations, so once it has grown to the largest stream no further allocation is
    // timed.
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        com_ptr<IStorage> storage;
        StgOpenStorage(big_file().c_str(), nullptr, open_mode, nullptr, 0, storage.put());
        for (const auto& [name, bytes] : big_streams()) {
            com_ptr<IStream> stream;
            storage->OpenStream(name.c_str(), nullptr, stream_read_mode, 0, stream.put());
            STATSTG stat{};
            stream->Stat(&stat, STATFLAG_NONAME);
            buffer.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
            stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), nullptr);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    per_tool(state, tool_count);
}
BENCHMARK(BM_StreamsReadThroughTheLayer)->Unit(benchmark::kMillisecond);

void BM_WerkbinSaveAs(benchmark::State& state)
{
    auto* box = new Werkbin();
    com_ptr<IWerkbin> owner = adopt(box);
    // Loaded once, outside the timing; the loop then measures SaveAs alone, writing over the same
    // target each round.
    box->Load(big_file());
    const std::wstring target = folder().file("Saved.tbx");
    for (auto _ : state) {
        if (FAILED(box->SaveAs(target)))
            state.SkipWithError("save failed");
    }
    per_tool(state, tool_count);
}
BENCHMARK(BM_WerkbinSaveAs)->Unit(benchmark::kMillisecond);

void BM_StreamsWriteThroughTheLayer(benchmark::State& state)
{
    const std::wstring target = folder().file("Streams.tbx");
    for (auto _ : state) {
        com_ptr<IStorage> storage;
        StgCreateDocfile(target.c_str(), create_mode, 0, storage.put());
        for (const auto& [name, bytes] : big_streams()) {
            com_ptr<IStream> stream;
            storage->CreateStream(name.c_str(), stream_create_mode, 0, 0, stream.put());
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        }
        // Publishes the transacted writes; without it they would be dropped when the storage is
        // released. Each stream has been released by the end of its loop step, before this point.
        if (FAILED(storage->Commit(STGC_DEFAULT)))
            state.SkipWithError("commit failed");
    }
    per_tool(state, tool_count);
}
BENCHMARK(BM_StreamsWriteThroughTheLayer)->Unit(benchmark::kMillisecond);

// Each CreateTool and store: one rewrite of the whole file per tool.
void BM_Store100ToolsOneByOne(benchmark::State& state)
{
    const std::wstring target = folder().file("Stored.tbx");
    for (auto _ : state) {
        // Removing the last round's file and making the empty toolbox are not timed. In the first
        // round there is no file, and remove simply returns false.
        state.PauseTiming();
        std::filesystem::remove(std::filesystem::path(text::to_utf8(target)));
        auto* box = new Werkbin();
        com_ptr<IWerkbin> owner = adopt(box);
        box->CreateNew(bstr(target).get());
        state.ResumeTiming();
        for (int i = 0; i < stored_count; ++i) {
            com_ptr<IGPTool> tool;
            const std::wstring name = L"Tool" + std::to_wstring(i);
            owner->CreateTool(vorn_tool_kind_script, bstr(name).get(), bstr(name).get(), bstr(L"").get(),
                              bstr(L"Analysis\\Extract").get(), nullptr, tool.put());
            // CreateTool only makes the tool; this call stores it, so each step of the loop adds
            // one tool to those already there.
            if (!tool || FAILED(tool->CommitToToolbox()))
                state.SkipWithError("store failed");
        }
    }
    per_tool(state, stored_count);
}
BENCHMARK(BM_Store100ToolsOneByOne)->Unit(benchmark::kMillisecond);

void BM_SaveAs100Tools(benchmark::State& state)
{
    const std::wstring target = folder().file("Hundred.tbx");
    auto* box = new Werkbin();
    com_ptr<IWerkbin> owner = adopt(box);
    // Filled directly in memory instead of loaded from a file, and before the timing starts.
    box->PrepareNew(target, L"hundred");
    fill(box, stored_count);
    for (auto _ : state) {
        if (FAILED(box->SaveAs(target)))
            state.SkipWithError("save failed");
    }
    // Divides by the same 100 tools as the one-by-one benchmark, so the two figures compare
    // directly.
    per_tool(state, stored_count);
}
BENCHMARK(BM_SaveAs100Tools)->Unit(benchmark::kMillisecond);

}  // namespace
