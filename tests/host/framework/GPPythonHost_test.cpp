// The in-process Python host of this platform and its provider, as the library meets them:
// made by class, handing out a host, answering a parameter's expression from its script.
#include "framework_fixture.h"

#include "host/framework/python_host_script.h"

namespace {

using namespace framework_test;

class PythonHostTest : public ::testing::Test {
protected:
    void SetUp() override { framework::python_host::reset_script(); }
    void TearDown() override { framework::python_host::reset_script(); }

    static com_ptr<IGPPythonHost> host()
    {
        auto provider = create<IGPPythonHostProvider>(CLSID_GPPythonHostProvider);
        com_ptr<IGPPythonHost> made;
        if (provider) {
            EXPECT_EQ(provider->GetHost(made.put()), S_OK);
        }
        return made;
    }

    static std::wstring expression(IGPPythonHost* host, const wchar_t* name)
    {
        auto parameter = create<IGPParameterEdit>(CLSID_GPParameter);
        parameter->put_Name(bstr(name).get());
        unique_bstr text;
        EXPECT_EQ(host->GetParameterExpression(parameter.as<IGPParameter>().get(), -1, text.put()), S_OK);
        EXPECT_NE(text.get(), nullptr);
        return text_of(text.get());
    }
};

TEST_F(PythonHostTest, ExpressionsComeFromTheScriptAndAreEmptyOtherwise)
{
    framework::python_host::set_parameter_expression(L"in_features", L"len(x) > 0");
    auto made = host();
    ASSERT_TRUE(made);
    EXPECT_EQ(expression(made.get(), L"in_features"), L"len(x) > 0");
    EXPECT_EQ(expression(made.get(), L"IN_FEATURES"), L"") << "names compare exactly";
    EXPECT_EQ(expression(made.get(), L"distance"), L"");
    EXPECT_EQ(framework::python_host::expressions_asked(), 3);

    unique_bstr none;
    EXPECT_EQ(made->GetParameterExpression(nullptr, -1, none.put()), S_OK);
    EXPECT_EQ(text_of(none.get()), L"");
    EXPECT_EQ(made->GetParameterExpression(nullptr, -1, nullptr), E_POINTER);
}

TEST_F(PythonHostTest, RunsAndOtherCallsAnswerWithoutPython)
{
    auto made = host();
    ASSERT_TRUE(made);
    com_ptr<IArray> types;
    EXPECT_EQ(made->GetRegisteredDataTypes(types.put()), S_OK);
    EXPECT_FALSE(types);
    com_ptr<IUnknown> object;
    EXPECT_EQ(made->get_EnvironmentObject(object.put()), S_OK);
    EXPECT_FALSE(object);
    EXPECT_EQ(made->BeginInProcessRun(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(made->EndInProcessRun(object.put()), S_OK);
    EXPECT_FALSE(object);
    EXPECT_EQ(made->PrepareParameters(nullptr, -1), S_OK);
}

TEST_F(PythonHostTest, AnUnavailableProviderIsNotRegistered)
{
    framework::python_host::set_provider_available(false);
    com_ptr<IGPPythonHostProvider> provider;
    EXPECT_EQ(CoCreateInstance(CLSID_GPPythonHostProvider, nullptr, 23, uuidof<IGPPythonHostProvider>(), provider.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(provider);
    framework::python_host::set_provider_available(true);
    EXPECT_TRUE(host());
    EXPECT_EQ(framework::python_host::providers_requested(), 2);
    EXPECT_EQ(framework::python_host::hosts_handed_out(), 1);
}

}  // namespace
