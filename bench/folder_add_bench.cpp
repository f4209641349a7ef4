// Adding 1000 tools one by one to a folder toolbox, each add a safe commit of its own (the tool
// made, "toolbox.content" rewritten beside the old one, flushed to the device and renamed into
// place), beside one batched write of the same tools, in the same rounds, with their ratio.
// Every file the folder storage writes is counted on its way to the device, so that the output
// shows which durable writes each side makes. The same pair is run once more with those
// flushes left out, which shows what the flushes cost and what the rest costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/text.h"
#include "runtime_support/fakes.h"
#include "toolbox_life_support.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/fs_io.h"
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
        fs::path path = fs::temp_directory_path() / "vorn-folder-add-bench";
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

std::wstring tool_name(int i) { return L"Tool" + std::to_wstring(1000 + i); }

// What the folder storage's files meet on their way to the device.
struct flushes {
    bool skip = false;  // the flush is answered without reaching the device
    long count = 0;     // flushes asked for
};

// A file's stream that counts its flushes to the device, and leaves them out when told to.
class counted_stream final : public runtime_test::fake_object<IStream> {
public:
    counted_stream(com_ptr<IStream> file, flushes& seen) : m_file(std::move(file)), m_seen(seen) {}

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override { return m_file->Read(buffer, size, read); }
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        return m_file->Write(buffer, size, written);
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        return m_file->Seek(move, origin, position);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return m_file->SetSize(size); }
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        return m_file->CopyTo(target, size, read, written);
    }
    STDMETHODIMP Commit(DWORD flags) override
    {
        ++m_seen.count;
        return m_seen.skip ? S_OK : m_file->Commit(flags);
    }
    STDMETHODIMP Revert() override { return m_file->Revert(); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override
    {
        return m_file->LockRegion(offset, size, type);
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override
    {
        return m_file->UnlockRegion(offset, size, type);
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return m_file->Stat(stat, flags); }
    STDMETHODIMP Clone(IStream** copy) override { return m_file->Clone(copy); }

private:
    com_ptr<IStream> m_file;
    flushes& m_seen;
};

utbx::error_type add_one_by_one(utbx::toolbox_content_view& record)
{
    const utbx::tool_properties properties;
    utbx::error_type result;
    for (int i = 0; i < tool_count && result.ok(); ++i)
        result = lib_utbx::add_tool(&record, 3, tool_name(i), properties);
    return result;
}

// The same tools made the way add_tool makes them, then "toolbox.content" written and
// committed once.
utbx::error_type add_batched(utbx::toolbox_content_view& record)
{
    const lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
    const utbx::tool_properties properties;
    utbx::error_type result;
    for (int i = 0; i < tool_count && result.ok(); ++i) {
        utbx::toolbox_content_view::tool_entry tool;
        tool.name = tool_name(i);
        result = hooks.create_tool(3, properties, record.path + L"/" + tool.name, *record.storage, tool.folder);
        record.tools.push_back(std::move(tool));
    }
    if (result.ok())
        result = hooks.save_toolbox_content(record.path, L"", record);
    if (result.ok())
        result = record.storage->commit_changes();
    return result;
}

struct timed {
    double seconds = -1;  // negative when the adds failed
    long flushes = 0;
};

// Runs `adds` on a new empty folder toolbox, its writes counted (and their flushes left out
// with `skip`), timing only `adds`; the toolbox goes afterwards.
template <class Adds>
timed in_new_toolbox(const std::string& name, bool skip, Adds adds)
{
    const std::wstring box = wide(bench_folder() / (name + ".tbx"));
    timed result;
    lib_utbx::create_toolbox(box, {});
    utbx::error_type opened;
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", opened);
    if (opened.failed())
        return result;
    flushes seen{skip, 0};
    auto* storage = dynamic_cast<lib_utbx::fs_io*>(record->storage.get());
    if (storage != nullptr) {
        storage->set_stream_hook(
            [&seen](com_ptr<IStream> file) { return adopt<IStream>(new counted_stream(std::move(file), seen)); });
        const auto start = std::chrono::steady_clock::now();
        const utbx::error_type added = adds(*record);
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        storage->set_stream_hook({});
        if (added.ok())
            result = {taken.count(), seen.count};
    }
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
    fs::remove_all(text::to_utf8(box));
    return result;
}

// Each iteration adds the tools one by one and then batched, so that both meet the same load
// of the machine; with `skip` their flushes to the device are left out.
void pair_of_rounds(benchmark::State& state, bool skip)
{
    bench_support::install_stand_in_tool_hooks();
    double one_by_one = 0;
    double batched = 0;
    long one_by_one_flushes = 0;
    long batched_flushes = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string suffix = std::to_string(round++);
        const timed one = in_new_toolbox("OneByOne" + suffix, skip, add_one_by_one);
        const timed all = in_new_toolbox("Batched" + suffix, skip, add_batched);
        if (one.seconds < 0 || all.seconds < 0) {
            state.SkipWithError("the adds failed");
            return;
        }
        one_by_one += one.seconds;
        batched += all.seconds;
        one_by_one_flushes = one.flushes;
        batched_flushes = all.flushes;
    }
    const auto per_iteration = benchmark::Counter::kAvgIterations;
    state.counters["one_by_one_ms"] = benchmark::Counter(one_by_one * 1000.0, per_iteration);
    state.counters["batched_ms"] = benchmark::Counter(batched * 1000.0, per_iteration);
    state.counters["one_by_one/batched"] = one_by_one / batched;
    state.counters["one_by_one_flushes"] = static_cast<double>(one_by_one_flushes);
    state.counters["batched_flushes"] = static_cast<double>(batched_flushes);
}

void BM_FolderAddsWithFlushes(benchmark::State& state) { pair_of_rounds(state, false); }
void BM_FolderAddsFlushesLeftOut(benchmark::State& state) { pair_of_rounds(state, true); }

BENCHMARK(BM_FolderAddsWithFlushes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FolderAddsFlushesLeftOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
