// A model of 2,000 variables and 1,000 processes (each process reading one variable and
// writing another): load_model of its "tool.model" from a folder toolbox and save_model_files
// of the model, beside parsing and writing the same text with the tree library alone.
#include <benchmark/benchmark.h>

#include <boost/property_tree/json_parser.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/content/fake_tool_object.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace {

namespace fs = std::filesystem;

// Each process brings two variables of its own, so 1,000 processes make a model of 3,000 elements.
constexpr int process_count = 1000;

com_ptr<IGPDataType> string_type()
{
    com_ptr<IGPDataType> type;
    CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(), type.put_void());
    return type;
}

// Has the string data type create a value from `text`. The result is an owned reference, which the
// fixture keeps alive only for the length of the add_variable call it is passed to.
com_ptr<IGPValue> text_value(const std::wstring& text)
{
    com_ptr<IGPValue> value;
    const unique_bstr bstr(SysAllocString(text.c_str()));
    string_type()->CreateValue(bstr.get(), value.put());
    return value;
}

// The model, a tool object over it, the texts it writes and a folder toolbox holding them.
struct fixture {
    com_ptr<IMdModel> model = model_component::new_model();
    // A COM object made with new and held by a raw pointer; the destructor gives it up through
    // Release, not delete.
    content_test::fake_tool* tool = new content_test::fake_tool;
    // Filled by save_model_files in the constructor, then used twice: as the content of
    // "tool.model" on disk and as the input of the tree library baseline.
    lib_utbx::tool::model_content written;
    fs::path folder = fs::temp_directory_path() / "vorn-model-bench";
    utbx::toolbox_content_view* record = nullptr;
    utbx::tool_content_view* handle = nullptr;

    // Works in a fixed order: install the hooks, build the model in memory, save it to text, write
    // that text out as a folder toolbox, then open the toolbox and its tool. Because the file
    // comes from save_model_files, BM_LoadModel reads what BM_SaveModelFiles writes.
    fixture()
    {
        lib_utbx::install_toolbox_content_hooks();
        lib_utbx::install_tool_cache_hooks();
        const com_ptr<IGPDataType> type = string_type();
        for (int i = 0; i < process_count; ++i) {
            // Three identifiers per pass, so none repeats across variables and processes: i = 0
            // gives 1, 2 and 3, and i = 999 gives 2998, 2999 and 3000.
            const LONG in = 3 * i + 1, out = 3 * i + 2, run = 3 * i + 3;
            const auto a = model_component::add_variable(model.get(), in, L"in" + std::to_wstring(i), type.get(),
                                                         text_value(L"/data/in" + std::to_wstring(i)).get());
            const auto b = model_component::add_variable(model.get(), out, L"out" + std::to_wstring(i), type.get(),
                                                         text_value(L"/data/out" + std::to_wstring(i)).get());
            const auto p = model_component::add_process(model.get(), run, L"run" + std::to_wstring(i), nullptr);
            // The process parameters take the IGPValue interface of the variables themselves, not
            // new values from text_value; this is what connects each process to the variable it
            // reads (0) and the one it writes (1).
            com_ptr<IGPValue> va, vb;
            a->QueryInterface(uuidof<IGPValue>(), va.put_void());
            b->QueryInterface(uuidof<IGPValue>(), vb.put_void());
            model_component::add_process_parameter(p.get(), L"in", type.get(), 0, va.get());
            model_component::add_process_parameter(p.get(), L"out", type.get(), 1, vb.get());
        }
        // The model must be attached before the save below, which is handed only the tool's
        // IGPModelTool interface and no model.
        tool->model_object = com_ptr<IUnknown>(model.get());
        tool->parameters = nullptr;
        CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), tool->parameters.put_void());
        // The context points at `texts`, which gathers the resource strings during the save. They
        // are needed again further down, for "tool.content.rc", so `texts` has to outlive the
        // context.
        lib_utbx::rc_resources texts;
        lib_utbx::rc_context context{&texts, false};
        com_ptr<IGPModelTool> model_tool;
        tool->QueryInterface(uuidof<IGPModelTool>(), model_tool.put_void());
        lib_utbx::save_model_files(model_tool.get(), written, context);

        // The folder name is the same in each run, so whatever an earlier run left there is
        // cleared before the new files are written.
        fs::remove_all(folder);
        fs::create_directories(folder / "Model.tool");
        std::ofstream(folder / "toolbox.content") << R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Model"]}}})";
        std::ofstream(folder / "Model.tool" / "tool.content") << R"({"type": "ModelTool", "displayname": "Model"})";
        std::ofstream(folder / "Model.tool" / "tool.model") << text::to_utf8(written.model_text);
        // Builds the resource file by hand. Entries a = x and b = y give {"map": {"a": "x", "b":
        // "y"}}, and no entries give an empty map; `first` holds back the comma before the first
        // one. Keys and texts go in unescaped, so they must contain no quotes or backslashes.
        std::string rc = "{\"map\": {";
        bool first = true;
        texts.for_each([&](std::wstring_view key, const std::wstring& text) {
            rc += (first ? "\"" : ", \"") + text::to_utf8(std::wstring(key)) + "\": \"" + text::to_utf8(text) + "\"";
            first = false;
        });
        std::ofstream(folder / "Model.tool" / "tool.content.rc") << rc + "}}";
        utbx::error_type error;
        const std::wstring box = text::from_utf8(folder.string());
        record = lib_utbx::open_toolbox(box, L"", error);
        // The tool is addressed by its name in "toolbox.content", without the ".tool" ending its
        // folder has on disk.
        handle = lib_utbx::load_tool(box + L"/Model", L"", error);
        // Done once here, so this step stays out of the time BM_LoadModel measures.
        lib_utbx::load_name_content(handle, error);
    }
    // The tool handle is released before the toolbox record it was loaded from, and the folder is
    // deleted last, after the idle toolboxes have been evicted.
    ~fixture()
    {
        lib_utbx::release_tool(handle, false);
        lib_utbx::release_tool(handle, true);
        lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();
        tool->Release();
        fs::remove_all(folder);
    }
};

// Builds the fixture on the first call, by whichever benchmark runs first. The benchmarks call it
// ahead of their loops, which keeps the setup out of the timings.
fixture& shared()
{
    static fixture* made = new fixture;  // kept to the end of the process
    return *made;
}

void BM_LoadModel(benchmark::State& state)
{
    fixture& f = shared();
    for (auto _ : state) {
        // Declared inside the loop, so each pass starts with an empty pointer and releases its
        // model before the next; that release is part of the measured time.
        com_ptr<IUnknown> model;
        const utbx::error_type result = lib_utbx::load_model(f.handle, nullptr, model.put());
        if (result.failed())
            state.SkipWithError("load_model failed");
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

void BM_SaveModelFiles(benchmark::State& state)
{
    fixture& f = shared();
    com_ptr<IGPModelTool> model_tool;
    f.tool->QueryInterface(uuidof<IGPModelTool>(), model_tool.put_void());
    for (auto _ : state) {
        // New content and resources for each pass, so no save finds strings gathered by the one
        // before it.
        lib_utbx::tool::model_content content;
        lib_utbx::rc_resources texts;
        lib_utbx::rc_context context{&texts, false};
        if (lib_utbx::save_model_files(model_tool.get(), content, context).failed())
            state.SkipWithError("save_model_files failed");
        benchmark::DoNotOptimize(content.model_text.data());
    }
}
BENCHMARK(BM_SaveModelFiles)->Unit(benchmark::kMillisecond);

// The baseline: the same text parsed into a tree and written out, nothing else.
void BM_TreeLibraryParseAndWrite(benchmark::State& state)
{
    // The text is already wide and in memory, so no file access or UTF-8 conversion is timed. One
    // pass both parses and writes, which makes it comparable to a load and a save together, not to
    // either alone.
    const std::wstring& text = shared().written.model_text;
    for (auto _ : state) {
        boost::property_tree::wptree tree;
        std::wistringstream in(text);
        boost::property_tree::read_json(in, tree);
        std::wostringstream out;
        // The last argument asks for indented output, with line breaks and spaces included in the
        // cost of writing.
        boost::property_tree::write_json(out, tree, true);
        benchmark::DoNotOptimize(out.str().data());
    }
}
BENCHMARK(BM_TreeLibraryParseAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
