// The toolbox base's enumerators and its toolset map, over 1,000 and 10,000 cached tools:
//  - get_ToolNames walked to the end, beside a plain walk of the cache map that takes a
//    reference on each name object (the baseline: what the enumerator cannot beat);
//  - GetTools(all) walked to the end: each tool made from its stored bytes and released
//    again, one by one;
//  - storing 1,000 tools one by one with the toolset map built (each store merges the
//    categories of every cached tool into the map), beside the same stores without a map.
// The walks should grow linearly; the stores with a map quadratically, as each rebuild
// reads every tool's category.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/WerkbinBase.h"
#include "core/plain_tool.h"
#include "core/tool_factory.h"
#include "host/qorebase/Stream.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"

namespace {

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

// A tool's name object as the cache keeps it.
class BenchName final : public runtime_test::fake_object<IGPToolName, IDatasetName> {
public:
    BenchName(std::wstring name, std::wstring category) : m_name(std::move(name)), m_category(std::move(category)) {}
    STDMETHODIMP get_DisplayName(BSTR* n) override { return (*n = bstr(m_name).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_DisplayName(BSTR) override { return S_OK; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return S_OK; }
    STDMETHODIMP get_Category(BSTR* c) override { return (*c = bstr(m_category).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Category(BSTR) override { return S_OK; }
    STDMETHODIMP get_ToolType(LONG* k) override { *k = 3; return S_OK; }
    STDMETHODIMP put_ToolType(LONG) override { return S_OK; }
    STDMETHODIMP get_ToolboxName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_ToolboxName(IName*) override { return S_OK; }
    STDMETHODIMP get_UID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_UID(IUID*) override { return S_OK; }
    STDMETHODIMP get_Name(BSTR* n) override { return (*n = bstr(m_name).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Name(BSTR) override { return S_OK; }
    STDMETHODIMP get_Type(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SubsetNames(IEnumDatasetName**) override { return E_NOTIMPL; }

private:
    std::wstring m_name;
    std::wstring m_category;
};

GPTool* make_tool(IGPToolCache* owner) { return new core_test::PlainTool(owner, 3); }

// Tools come from their stored bytes, the common tool stream.
class BenchWerkbin final : public WerkbinBase {
public:
    BenchWerkbin() : WerkbinBase(nullptr) {}
    GPTool* CreateToolInstance(cache_item& item) override
    {
        GPTool* tool = CreateToolByType(AsToolCache(), 3);
        if (tool == nullptr || !item.bytes)
            return tool;
        LARGE_INTEGER start{};
        item.bytes->Seek(start, STREAM_SEEK_SET, nullptr);
        if (FAILED(static_cast<IPersistStream*>(tool)->Load(item.bytes.get()))) {
            delete tool;
            return nullptr;
        }
        return tool;
    }
    STDMETHODIMP CanDelete(VARIANT_BOOL* d) override { *d = VARIANT_FALSE; return S_OK; }
    STDMETHODIMP Delete() override { return E_FAIL; }
    STDMETHODIMP CanRename(VARIANT_BOOL* r) override { *r = VARIANT_FALSE; return S_OK; }
    STDMETHODIMP Rename(BSTR) override { return E_FAIL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL* e) override { *e = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_FAIL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_FAIL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_FAIL; }
    STDMETHODIMP get_CanEditDisplayName(VARIANT_BOOL* e) override { *e = VARIANT_FALSE; return S_OK; }
    STDMETHODIMP put_DisplayName(BSTR) override { return E_FAIL; }
    STDMETHODIMP CanDeleteTool(IGPTool*, VARIANT_BOOL* d) override { *d = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP CanEditTool(IGPTool*, VARIANT_BOOL* e) override { *e = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP Save(IPropertySet*) override { return E_FAIL; }
};

std::wstring tool_name(int i) { return L"Tool" + std::to_wstring(i); }
std::wstring category(int i) { return L"Set" + std::to_wstring(i % 20) + L"\\Sub" + std::to_wstring(i % 7); }

com_ptr<IStream> tool_bytes(int i)
{
    core_test::PlainTool source;
    source.SetStored(tool_name(i), tool_name(i), i);
    com_ptr<IStream> stream;
    CreateMemoryStream(nullptr, stream.put(), TRUE);
    static_cast<IPersistStream*>(&source)->Save(stream.get(), TRUE);
    return stream;
}

// A toolbox of `count` cached tools, each with stored bytes.
BenchWerkbin* filled(int count)
{
    RegisterToolKind(3, &make_tool);
    auto* box = new BenchWerkbin();
    for (int i = 0; i < count; ++i) {
        auto* name = new BenchName(tool_name(i), category(i));
        box->InsertCacheItem(name, nullptr, tool_bytes(i).get(), nullptr);
        name->Release();
    }
    return box;
}

void BM_ToolNamesEnumerator(benchmark::State& state)
{
    BenchWerkbin* box = filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        com_ptr<IEnumGPToolName> names;
        box->get_ToolNames(names.put());
        int seen = 0;
        for (com_ptr<IGPToolName> name; names->Next(name.put()) == S_OK;)
            ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetComplexityN(state.range(0));
    static_cast<IWerkbin*>(static_cast<IWerkbin3*>(box))->Release();
}

void BM_CacheMapWalk(benchmark::State& state)
{
    BenchWerkbin* box = filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int seen = 0;
        for (const auto& [key, item] : box->Cache()) {
            com_ptr<IGPToolName> name = item.name;
            seen += name ? 1 : 0;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetComplexityN(state.range(0));
    static_cast<IWerkbin*>(static_cast<IWerkbin3*>(box))->Release();
}

void BM_GetToolsAll(benchmark::State& state)
{
    BenchWerkbin* box = filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        com_ptr<IEnumGPTool> tools;
        box->GetTools(VARIANT_TRUE, tools.put());
        int seen = 0;
        for (com_ptr<IGPTool> tool; tools->Next(tool.put()) == S_OK;)
            ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetComplexityN(state.range(0));
    static_cast<IWerkbin*>(static_cast<IWerkbin3*>(box))->Release();
}

// Each tool opened and stored, the 1,000 of them one after another.
void store_all(benchmark::State& state, bool with_map)
{
    BenchWerkbin* box = filled(static_cast<int>(state.range(0)));
    std::vector<com_ptr<IGPTool>> tools;
    for (int i = 0; i < state.range(0); ++i) {
        com_ptr<IGPTool> tool;
        box->OpenTool(bstr(tool_name(i)).get(), tool.put());
        tools.push_back(std::move(tool));
    }
    if (with_map)
        box->RebuildToolsets();
    for (auto _ : state) {
        for (const auto& tool : tools)
            box->StoreTool(tool.get());
    }
    tools.clear();
    static_cast<IWerkbin*>(static_cast<IWerkbin3*>(box))->Release();
}

void BM_StoreToolsWithToolsetMap(benchmark::State& state) { store_all(state, true); }
void BM_StoreToolsWithoutToolsetMap(benchmark::State& state) { store_all(state, false); }

BENCHMARK(BM_ToolNamesEnumerator)->Arg(1000)->Arg(10000)->Complexity();
BENCHMARK(BM_CacheMapWalk)->Arg(1000)->Arg(10000)->Complexity();
BENCHMARK(BM_GetToolsAll)->Arg(1000)->Arg(10000)->Complexity();
BENCHMARK(BM_StoreToolsWithToolsetMap)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreToolsWithoutToolsetMap)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
