// Coded-value domain records of 1,000 and 10,000 string codes whose value texts repeat
// (100 distinct texts), each beside its baseline:
//  - writing the record (add_domain: the codes read from the domain object, each code's
//    resource key numbered by its value text's repetitions, the text put into the table);
//  - reading it back (read_domain: the references resolved, a new domain filled);
//  - the baseline: the same items and resource entries made with tnode and
//    rc_resources::set alone, the keys worked out beforehand.
// Every one should grow linearly with the number of codes (the complexity line of each).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/framework/framework.h"
#include "host/framework/framework_domains.h"
#include "platform/unique_any.h"
#include "toolbox_format/parameters/domain_records.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/document.h"

namespace {

constexpr int distinct_texts = 100;
const std::wstring prefix = L"p.domain.";

std::wstring value_text(int i) { return L"Class " + std::to_wstring(i % distinct_texts) + L"/A"; }
std::wstring code_text(int i) { return L"Code number " + std::to_wstring(i); }

// Made by the framework's own maker, which also keeps its module (and so its classes, which
// the reader creates) in the program.
com_ptr<IGPDomain> coded_values(int count)
{
    com_ptr<IGPCodedValueDomain> domain;
    framework::create_domain(uuidof<IGPCodedValueDomain>(), CLSID_GPCodedValueDomain, uuidof<IGPCodedValueDomain>(),
                             domain.put_void());
    if (!domain)
        return {};
    for (int i = 0; i < count; ++i) {
        unique_bstr value(SysAllocString(value_text(i).c_str()));
        unique_bstr code(SysAllocString(code_text(i).c_str()));
        domain->AddStringCode(value.get(), code.get());
    }
    return domain.as<IGPDomain>();
}

void BM_WriteCodedValues(benchmark::State& state)
{
    const auto domain = coded_values(static_cast<int>(state.range(0)));
    if (!domain)
        state.SkipWithError("no domain");
    for (auto _ : state) {
        lib_utbx::document doc(lib_utbx::document::json);
        lib_utbx::rc_resources table;
        const lib_utbx::rc_context texts{&table, false};
        if (lib_utbx::domain::add_domain(prefix, domain.get(), doc.root(), &texts).failed())
            state.SkipWithError("not written");
        benchmark::DoNotOptimize(table.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteCodedValues)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ReadCodedValues(benchmark::State& state)
{
    const auto domain = coded_values(static_cast<int>(state.range(0)));
    if (!domain)
        state.SkipWithError("no domain");
    lib_utbx::document doc(lib_utbx::document::json);
    lib_utbx::rc_resources table;
    const lib_utbx::rc_context texts{&table, false};
    lib_utbx::domain::add_domain(prefix, domain.get(), doc.root(), &texts);
    for (auto _ : state) {
        com_ptr<IGPDomain> read;
        if (!lib_utbx::domain::read_domain(&table, doc.root(), read.put()) || !read)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(read.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadCodedValues)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The items and the table entries alone.
void BM_BuildItemsAlone(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::wstring> values, codes, keys;
    for (int i = 0; i < count; ++i) {
        values.push_back(value_text(i));
        codes.push_back(code_text(i));
        std::wstring key = prefix + L"Class " + std::to_wstring(i % distinct_texts) + L"\u00A6A";
        if (const int repetition = i / distinct_texts; repetition > 0)
            key += std::to_wstring(repetition);
        keys.push_back(std::move(key));
    }
    for (auto _ : state) {
        lib_utbx::document doc(lib_utbx::document::json);
        lib_utbx::rc_resources table;
        const lib_utbx::tnode items = doc.root().add_child(L"items");
        for (int i = 0; i < count; ++i) {
            const lib_utbx::tnode item = items.add_child(L"");
            lib_utbx::put_value(item.add_child(L"value"), values[static_cast<std::size_t>(i)]);
            table.set(keys[static_cast<std::size_t>(i)], codes[static_cast<std::size_t>(i)]);
            lib_utbx::put_value(item.add_child(L"code"), lib_utbx::make_rc_key(keys[static_cast<std::size_t>(i)]));
        }
        benchmark::DoNotOptimize(table.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildItemsAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
