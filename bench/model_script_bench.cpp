// Converting a 500-process model to each script language, beside writing the same bytes
// through the same file layer (the converters' share is the walk and the texts); and the
// hashed name set with 10,000 names beside std::unordered_set.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "com/library_module.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "host/qorebase/FileSystem.h"
#include "model_tools/GPModelTool.h"
#include "model_tools/ModelScriptConverterEngine.h"
#include "model_tools/ModelToJscriptConverterEngineCallback.h"
#include "model_tools/ModelToPythonConverterEngineCallback.h"
#include "model_tools/ModelToVbscriptConverterEngineCallback.h"
#include "model_tools/model_script_text.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "vorn_toolbox/class_ids.h"

namespace {

// The convert benchmarks take one lazily built model from model(), and each pass sends it through
// a new engine and a new language callback into the same model.txt, whose size is reported as a
// counter. The plain write benchmark borrows only that model's temporary folder, so both kinds of
// output land on the same file system. The two set benchmarks stand apart from the model: they
// insert one shared list of names and then walk the result, so that filling, walking and freeing
// are all counted.
constexpr LONG process_count = 500;

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    // The HRESULT is dropped, so a class that cannot be made shows up only as an empty pointer.
    com_ptr<I> made;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void());
    return made;
}

com_ptr<IGPValue> text_value(const std::wstring& text)
{
    com_ptr<IGPValue> value;
    // CreateValue takes a BSTR, which carries its length in front of the text, so a plain wide
    // string would not do. The copy is freed when this function returns.
    unique_bstr raw(SysAllocString(text.c_str()));
    create<IGPDataType>(CLSID_GPString)->CreateValue(raw.get(), value.put());
    return value;
}

// A model tool whose processes name their tools by dataset names (no toolbox to open).
struct big_model {
    com_ptr<GPModelTool> tool;
    std::filesystem::path folder;

    big_model()
    {
        // The library's classes (tool names among them) come with its module's start-up.
        (void)vorn::LibraryModule();
        GPModelTool* made = nullptr;
        CreateGPModelTool(nullptr, nullptr, &made);
        // Takes over the reference handed out by the create call, without adding a second one.
        tool.attach(made);
        com_ptr<IUnknown> held;
        tool->get_Model(held.put());
        const auto model = com_query<IMdModel>(held.get());
        const auto type = create<IGPDataType>(CLSID_GPString);
        // One counter serves variables and processes, so no id is used twice: pass i takes 2i+1
        // for its variable and 2i+2 for its process, and 500 passes use 1 to 1000.
        LONG id = 1;
        for (LONG i = 0; i < process_count; ++i) {
            const auto input = model_component::add_variable(model.get(), id++, L"in" + std::to_wstring(i), type.get(),
                                                             text_value(L"C:\\data\\in" + std::to_wstring(i) + L".shp").get());
            const auto name = create<IDatasetName>(CLSID_GPToolName);
            unique_bstr tool_name(SysAllocString(L"Buffer"));
            if (name)
                name->put_Name(tool_name.get());
            const auto process = model_component::add_process(model.get(), id++, L"Buffer " + std::to_wstring(i),
                                                              com_query<IGPToolName>(name.get()).get());
            // The first parameter holds the variable itself, queried as a value, which ties the
            // process to it; the second holds a plain text. The conversion therefore meets both
            // kinds in every process.
            model_component::add_process_parameter(process.get(), L"in_features", type.get(), 0,
                                                   com_query<IGPValue>(input.get()).get());
            model_component::add_process_parameter(process.get(), L"distance", type.get(), 0,
                                                   text_value(L"10 Meters").get());
        }
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string and is the folder's real name only after success. On failure the folder stays
        // empty, and the file names built from it are relative to the working directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-script-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }
    ~big_model()
    {
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program when it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

big_model& model()
{
    // Built on the first call and kept, since the library may enter a benchmark function several
    // times while it settles the iteration count. Callers fetch it ahead of their timed loop,
    // which keeps the building out of the figures.
    static big_model* made = new big_model();
    return *made;
}

template <class Callback>
void BM_Convert(benchmark::State& state)
{
    auto& m = model();
    const std::wstring path = text::from_utf8((m.folder / "model.txt").string());
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Engine and callback are made inside the loop: no state carries over from the previous
        // conversion, and their creation and release are part of the time.
        com_ptr<IModelScriptConverterEngine> engine;
        engine.attach(new ModelScriptConverterEngine());
        com_ptr<IModelScriptConverterEngineCallback> callback;
        callback.attach(new Callback());
        engine->putref_Callback(callback.get());
        if (FAILED(engine->Convert(static_cast<IGPModelTool*>(m.tool.get()), path.c_str())))
            state.SkipWithError("conversion failed");
        bytes = std::filesystem::file_size(m.folder / "model.txt");
    }
    // A plain counter, not a rate: the size left by the last pass, to be held against the size
    // passed to BM_WriteSameBytes.
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The same number of bytes written through the file layer the engine uses, as the engine
// writes them: one temporary beside the target, renamed into place.
void BM_WriteSameBytes(benchmark::State& state)
{
    auto& m = model();
    const auto target = m.folder / "plain.txt";
    // Filled before the loop, so that only the file calls are timed.
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    const String path(text::from_utf8(target.string()));
    for (auto _ : state) {
        File file;
        String temporary;
        // Gives the temporary's name back in its second argument, which the rename needs later.
        // The file is closed first, so the rename acts on a finished file.
        file.CreateBeside(path, temporary);
        file.Write(bytes.data(), bytes.size());
        file.Close();
        File::Rename(temporary, path);
    }
}

std::vector<std::wstring> names()
{
    // All names are distinct and share their first 15 characters, as in "C:/data/toolbox42.tbx",
    // so comparing two of them has to run through the common prefix before it finds a difference.
    std::vector<std::wstring> made;
    for (int i = 0; i < 10000; ++i)
        made.push_back(L"C:/data/toolbox" + std::to_wstring(i) + L".tbx");
    return made;
}

void BM_ScriptNameSet(benchmark::State& state)
{
    const auto texts = names();
    for (auto _ : state) {
        // Starts empty in each pass, so growing the table from nothing to 10,000 names is measured
        // too.
        model_script::ScriptNameSet set;
        for (const auto& text : texts)
            set.Insert(text);
        benchmark::DoNotOptimize(set.Walk());
    }
}

void BM_UnorderedSet(benchmark::State& state)
{
    const auto texts = names();
    for (auto _ : state) {
        std::unordered_set<std::wstring> set;
        for (const auto& text : texts)
            set.insert(text);
        // The counterpart of Walk on the other set: without this copy only the inserts would be
        // compared.
        std::vector<std::wstring> walked(set.begin(), set.end());
        benchmark::DoNotOptimize(walked);
    }
}

}  // namespace

BENCHMARK(BM_Convert<ModelToPythonConverterEngineCallback>)->Name("convert_500_processes/python")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<ModelToJscriptConverterEngineCallback>)->Name("convert_500_processes/jscript")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<ModelToVbscriptConverterEngineCallback>)->Name("convert_500_processes/vbscript")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytes)->Name("write_same_bytes")->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNameSet)->Name("name_set_10000/ScriptNameSet")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet)->Name("name_set_10000/unordered_set")->Unit(benchmark::kMillisecond);
