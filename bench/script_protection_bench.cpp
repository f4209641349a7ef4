// Decrypting a protected 1 MB script with its key prefix, beside the password service's own
// decryption of the same stored text: what the prefix check and the copy behind it cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "host/qorebase/Encrypt.h"
#include "platform/unique_any.h"
#include "runtime_support/script_protection.h"

namespace {

struct protected_script {
    protected_script()
    {
        folder = std::filesystem::temp_directory_path() / ("vorn-bench-key-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        ::setenv("VORN_KEY_FILE", (folder / "bench.key").c_str(), 1);
        std::wstring script;
        while (script.size() < 1024 * 1024)
            script += L"print('a line of the protected script')\n";
        MakeScriptPasswordText(L"Secret", key.put());
        EncryptScriptText(script.c_str(), stored.put(), key.get());
    }
    std::filesystem::path folder;
    unique_bstr key;
    unique_bstr stored;
};

const protected_script& fixture()
{
    // On the heap and never destroyed; the key folder goes when the process ends.
    static const protected_script* made = [] {
        auto* data = new protected_script();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fixture().folder, ignored);
        });
        return data;
    }();
    return *made;
}

void BM_DecryptScriptText(benchmark::State& state)
{
    const protected_script& data = fixture();
    for (auto _ : state) {
        unique_bstr plain;
        DecryptScriptText(data.stored.get(), plain.put(), data.key.get());
        benchmark::DoNotOptimize(plain.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SysStringLen(data.stored.get()));
}

// The baseline: the service's text form back to an encrypted value and decrypted.
void BM_EncryptDecryptString(benchmark::State& state)
{
    const protected_script& data = fixture();
    for (auto _ : state) {
        Encrypt service;
        unique_variant value;
        service.FromString(String(std::wstring(data.stored.get(), SysStringLen(data.stored.get()))), value.get());
        unique_bstr plain;
        service.DecryptString(value.get(), plain.put());
        benchmark::DoNotOptimize(plain.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SysStringLen(data.stored.get()));
}

BENCHMARK(BM_DecryptScriptText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptDecryptString)->Unit(benchmark::kMillisecond);

}  // namespace
