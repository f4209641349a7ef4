#include "toolbox_objects/GPFunctionC.h"

#include <algorithm>

#include "host/framework/framework_classes.h"
#include "platform/module.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

const std::wstring module_a = text::from_utf8(VORN_FUNCTION_MODULE_A);
const std::wstring module_b = text::from_utf8(VORN_FUNCTION_MODULE_B);

// The counters of a test module, through a handle of its own.
struct module_probe {
    explicit module_probe(const std::wstring& path) : handle(LoadLibraryW(path.c_str())) {}
    ~module_probe() { FreeLibrary(handle); }
    template <class Fn>
    Fn get(const char* name) const
    {
        return reinterpret_cast<Fn>(GetProcAddress(handle, name));
    }
    long calls(int kind) const { return get<long (*)(int)>("test_calls")(kind); }
    void reset() const { get<void (*)()>("test_reset")(); }
    HMODULE handle;
};

// Changes the current directory for one test and back.
struct current_directory {
    explicit current_directory(const fs::path& to) : before(fs::current_path()) { fs::current_path(to); }
    ~current_directory() { fs::current_path(before); }
    fs::path before;
};

com_ptr<IGPFunction> make_function(CComObject<GPFunctionC>** object = nullptr)
{
    CComObject<GPFunctionC>* made = nullptr;
    EXPECT_EQ(GPFunctionC::CreateInstance(&made), S_OK);
    com_ptr<IGPFunction> function;
    made->QueryInterface(function.put());
    if (object != nullptr)
        *object = made;
    return function;
}

com_ptr<IArray> parameter_array(int count)
{
    com_ptr<IArray> array;
    EXPECT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), array.put_void()), S_OK);
    for (int i = 0; i < count; ++i) {
        com_ptr<IUnknown> parameter;
        CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, parameter.put_void());
        array->Add(parameter.get());
    }
    return array;
}

class GPFunctionCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        probe_a.reset();
    }
    module_probe probe_a{module_a};
};

TEST_F(GPFunctionCTest, EntryTextsResolveAsTheContentNamesThem)
{
    const std::wstring folder = text::from_utf8(fs::path(VORN_FUNCTION_MODULE_A).parent_path().string());
    struct row {
        const char* name;
        std::vector<GPFunctionC::entry_point_text> pairs;
        bool filled;
        std::size_t modules;
        std::vector<int> resolved;
    };
    const std::vector<row> rows = {
        {"same text loads once", {{0, module_a + L"/tool_Execute"}, {3, module_a + L"/tool_GetRenderer"}}, true, 1, {0, 3}},
        {"another text of the same module loads again",
         {{0, module_a + L"/tool_Execute"}, {3, folder + L"/./function_module_a.dll/tool_GetRenderer"}}, true, 2, {0, 3}},
        {"no marker first resolves nothing", {{0, L"tool_Execute"}, {1, L"tool_UpdateParameters"}}, true, 0, {}},
        {"no marker later is a symbol of the first module",
         {{0, module_a + L"/tool_Execute"}, {1, L"tool_UpdateParameters"}}, true, 1, {0, 1}},
        {"this platform's suffix", {{2, module_b + L"/tool_UpdateMessages"}}, true, 1, {2}},
        {"kind 6 stops the walk", {{0, module_a + L"/tool_Execute"}, {6, module_a + L"/tool_Validate"}, {3, module_a + L"/tool_GetRenderer"}}, false, 1, {0}},
        {"a missing symbol stays null", {{0, module_a + L"/no_such_symbol"}, {1, module_a + L"/tool_UpdateParameters"}}, true, 1, {1}},
        {"a missing module is not remembered", {{0, folder + L"/absent.dll/tool_Execute"}}, true, 0, {}},
        {"a symbol beyond ASCII resolves nothing", {{0, module_a + L"/tool_Ex\u0165cute"}}, true, 1, {}},
        {"a NUL in the symbol resolves nothing", {{0, module_a + std::wstring(L"/tool_Execute\0x", 15)}}, true, 1, {}},
        {"a relative path with .. is refused", {{0, L"function_modules/../function_module_a.dll/tool_Execute"}}, true, 0, {}},
        {"a relative path lies beside the program", {{0, L"function_module_a.dll/tool_Execute"}, {2, L"function_modules/libfunction_module_b.so/tool_UpdateMessages"}}, true, 2, {0, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CComObject<GPFunctionC>* object = nullptr;
        auto function = make_function(&object);
        EXPECT_EQ(object->FillEntryPoints(r.pairs), r.filled);
        EXPECT_EQ(object->Modules().size(), r.modules);
        for (int kind = 0; kind < 6; ++kind) {
            const bool expected = std::find(r.resolved.begin(), r.resolved.end(), kind) != r.resolved.end();
            EXPECT_EQ(object->EntryPoint(kind) != nullptr, expected) << "kind " << kind;
        }
    }
}

TEST_F(GPFunctionCTest, RelativeModulesNeverComeFromTheCurrentDirectory)
{
    const fs::path elsewhere = fresh_folder();
    fs::copy_file(VORN_FUNCTION_MODULE_A, elsewhere / "only_here.dll");
    current_directory cwd(elsewhere);
    CComObject<GPFunctionC>* object = nullptr;
    auto function = make_function(&object);
    EXPECT_TRUE(object->FillEntryPoints({{0, L"only_here.dll/tool_Execute"}, {1, L"./only_here.dll/tool_UpdateParameters"}}));
    EXPECT_TRUE(object->Modules().empty());
    EXPECT_TRUE(object->FillEntryPoints({{0, L"function_module_a.dll/tool_Execute"}}));
    EXPECT_NE(object->EntryPoint(0), nullptr);
}

TEST_F(GPFunctionCTest, SecondFunctionInterfaceOnlyWithoutValidationEntries)
{
    for (const int kind : {4, 5}) {
        CComObject<GPFunctionC>* object = nullptr;
        auto function = make_function(&object);
        com_ptr<IGPFunction2> second;
        EXPECT_EQ(function->QueryInterface(second.put()), S_OK);
        second = nullptr;
        const wchar_t* symbol = kind == 4 ? L"/tool_Validate" : L"/tool_Validate2";
        ASSERT_TRUE(object->FillEntryPoints({{kind, module_a + symbol}}));
        EXPECT_EQ(function->QueryInterface(second.put()), E_NOINTERFACE);
        EXPECT_EQ(second.get(), nullptr);
    }
}

TEST_F(GPFunctionCTest, WithoutEntryPointsTheFallbacksAnswer)
{
    auto function = make_function();
    auto second = function.as<IGPFunction2>();
    auto parameters = parameter_array(1);
    VARIANT renderer;
    VariantInit(&renderer);
    EXPECT_EQ(function->GetRenderer(nullptr, &renderer), S_OK);
    EXPECT_EQ(renderer.vt, VT_EMPTY);
    EXPECT_EQ(second->UpdateParameters(parameters.get(), nullptr), S_OK);
    EXPECT_EQ(second->UpdateMessages(parameters.get(), nullptr, nullptr), S_OK);
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(function->Validate(nullptr, VARIANT_FALSE, nullptr, messages.put()), E_UNEXPECTED);
    EXPECT_EQ(function->Validate(parameters.get(), VARIANT_FALSE, nullptr, messages.put()), E_NOTIMPL);
    EXPECT_EQ(function->Execute(parameters.get(), nullptr, nullptr, nullptr), E_PENDING);
    EXPECT_EQ(take_error_text(), L"Invalid Tool. Require Execute()");
    unique_bstr name;
    EXPECT_EQ(function->get_Name(name.put()), E_NOTIMPL);

    auto id = function.as<IClassID>();
    unique_bstr progid;
    ASSERT_EQ(id->GetProgID(progid.put()), S_OK);
    EXPECT_EQ(wide(progid.get()), L"{dde51523-07c1-42f0-986a-055ee680eaeb}");
    CLSID clsid{};
    EXPECT_EQ(id->GetCLSID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPFunctionC);
}

TEST_F(GPFunctionCTest, EntryPointsAreCalledWithTheToolHelper)
{
    CComObject<GPFunctionC>* object = nullptr;
    auto function = make_function(&object);
    ASSERT_TRUE(object->FillEntryPoints({{0, module_a + L"/tool_Execute"},
                                         {1, module_a + L"/tool_UpdateParameters"},
                                         {2, module_a + L"/tool_UpdateMessages"},
                                         {5, module_a + L"/tool_Validate2"}}));
    auto parameters = parameter_array(2);
    EXPECT_EQ(function->Execute(parameters.get(), nullptr, nullptr, nullptr), S_OK);
    auto* helper = static_cast<IUnknown*>(probe_a.get<void* (*)()>("test_last_helper")());
    ASSERT_NE(helper, nullptr);
    com_ptr<IGPVariableHelper> as_helper;
    EXPECT_EQ(helper->QueryInterface(as_helper.put()), S_OK);

    com_ptr<IGPMessages> messages;
    EXPECT_EQ(function->Validate(parameters.get(), VARIANT_TRUE, nullptr, messages.put()), S_OK);
    ASSERT_TRUE(messages);
    EXPECT_EQ(probe_a.get<long (*)()>("test_last_count")(), 2);
    EXPECT_EQ(probe_a.calls(5), 1);

    messages = nullptr;
    auto empty = parameter_array(0);
    EXPECT_EQ(function->Validate(empty.get(), VARIANT_TRUE, nullptr, messages.put()), S_OK);
    ASSERT_TRUE(messages);
    LONG count = -1;
    messages->get_Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(probe_a.calls(5), 1);
    EXPECT_EQ(function->Validate(parameters.get(), VARIANT_TRUE, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(probe_a.calls(5), 1);

    EXPECT_EQ(object->UpdateParameters(parameters.get(), nullptr), S_OK);
    EXPECT_EQ(object->UpdateMessages(parameters.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(probe_a.calls(0), 1);
    EXPECT_EQ(probe_a.calls(1), 1);
    EXPECT_EQ(probe_a.calls(2), 1);
}

TEST_F(GPFunctionCTest, ValidateEntryAnswersForItselfAndUpdateMessagesAloneCallsNothing)
{
    CComObject<GPFunctionC>* object = nullptr;
    auto function = make_function(&object);
    ASSERT_TRUE(object->FillEntryPoints({{4, module_a + L"/tool_Validate"}, {5, module_a + L"/tool_Validate2"}}));
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(function->Validate(parameter_array(0).get(), VARIANT_FALSE, nullptr, messages.put()), S_FALSE);
    EXPECT_EQ(probe_a.calls(4), 1);
    EXPECT_EQ(probe_a.calls(5), 0);

    CComObject<GPFunctionC>* only_update = nullptr;
    auto second = make_function(&only_update);
    ASSERT_TRUE(only_update->FillEntryPoints({{1, module_a + L"/tool_UpdateParameters"}}));
    EXPECT_EQ(only_update->UpdateMessages(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(probe_a.calls(1), 0);
    EXPECT_EQ(probe_a.calls(2), 0);
}

TEST_F(GPFunctionCTest, AnExceptionFromAnEntryPointIsAFailure)
{
    CComObject<GPFunctionC>* object = nullptr;
    auto function = make_function(&object);
    ASSERT_TRUE(object->FillEntryPoints({{0, module_a + L"/tool_Throw"}}));
    EXPECT_EQ(function->Execute(nullptr, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(probe_a.calls(6), 1);
}

TEST_F(GPFunctionCTest, ARendererOutlivesTheFunctionObject)
{
    module_probe probe_b(module_b);
    probe_b.reset();
    VARIANT renderer;
    VariantInit(&renderer);
    {
        CComObject<GPFunctionC>* object = nullptr;
        auto function = make_function(&object);
        ASSERT_TRUE(object->FillEntryPoints({{3, module_b + L"/tool_GetRenderer"}}));
        ASSERT_EQ(function->GetRenderer(nullptr, &renderer), S_OK);
        ASSERT_EQ(renderer.vt, VT_UNKNOWN);
    }
    // The function object gave its module back; the module's code must still be there.
    renderer.punkVal->Release();
    EXPECT_EQ(probe_b.get<long (*)()>("test_renderer_releases")(), 1);
}

}  // namespace
}  // namespace objects_test
