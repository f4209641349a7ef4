// The in-process Python host of this platform and its provider, as the library meets them:
// made by class, handing out a host, answering a parameter's expression from its script.
#include "framework_fixture.h"

#include "host/framework/python_host_script.h"

namespace {

using namespace framework_test;

// Tests the Python host through its provider, with a process-wide script deciding what it answers.
// The script is reset before and after each test, because its expressions, counters and
// availability would otherwise leak into the next one. host() asks for a new provider each time
// and returns an empty pointer if there is none. expression() makes a parameter with just a name
// and asks the host about it, insisting on a text that is not null. The environment test goes
// further and follows one setting from the manager to the catalogue.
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
    // One for each expression() call above. The count is read before the calls with a null
    // parameter, which would otherwise have to be considered here.
    EXPECT_EQ(framework::python_host::expressions_asked(), 3);

    unique_bstr none;
    // Without a parameter the answer is still an empty text with S_OK; only a missing place for
    // the result is an error.
    EXPECT_EQ(made->GetParameterExpression(nullptr, -1, none.put()), S_OK);
    EXPECT_EQ(text_of(none.get()), L"");
    EXPECT_EQ(made->GetParameterExpression(nullptr, -1, nullptr), E_POINTER);
}

TEST_F(PythonHostTest, RunsAndOtherCallsAnswerWithoutPython)
{
    auto made = host();
    ASSERT_TRUE(made);
    com_ptr<IArray> types;
    // Success with no array: a caller has to test the pointer as well as the result.
    EXPECT_EQ(made->GetRegisteredDataTypes(types.put()), S_OK);
    EXPECT_FALSE(types);
    com_ptr<IUnknown> object;
    // A run may begin without any arguments, and ending it succeeds with no result object.
    EXPECT_EQ(made->BeginInProcessRun(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(made->EndInProcessRun(object.put()), S_OK);
    EXPECT_FALSE(object);
    EXPECT_EQ(made->PrepareParameters(nullptr, -1), S_OK);
}

TEST_F(PythonHostTest, TheEnvironmentObjectIsOneManagerWithTheFrameworksCatalogue)
{
    auto made = host();
    ASSERT_TRUE(made);
    com_ptr<IUnknown> first, second;
    ASSERT_EQ(made->get_EnvironmentObject(first.put()), S_OK);
    ASSERT_EQ(made->get_EnvironmentObject(second.put()), S_OK);
    // Both are IUnknown pointers, so equal addresses mean the same COM object and settings made
    // through one are seen through the other.
    EXPECT_EQ(first.get(), second.get());
    const auto manager = first.as<IGPEnvironmentManager>();
    const auto catalogue = first.as<IGPEnvironmentCatalog>();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(catalogue);

    // A setting the manager holds as text comes with the catalogue's copy, in its type.
    VARIANT value;
    value.vt = VT_BSTR;
    // The string belongs to this VARIANT. The call takes the structure by value, which does not
    // pass on ownership, so it is cleared here afterwards.
    value.bstrVal = SysAllocString(L"/data/scratch");
    EXPECT_EQ(manager->SetEnvironmentValue(bstr(L"scratchWorkspace").get(), value), S_OK);
    VariantClear(&value);
    com_ptr<IGPEnvironment> scratch;
    ASSERT_EQ(catalogue->FindEnvironment(bstr(L"scratchWorkspace").get(), scratch.put()), S_OK);
    com_ptr<IGPValue> held;
    ASSERT_EQ(scratch->get_Value(held.put()), S_OK);
    ASSERT_TRUE(held);
    unique_bstr text;
    held->GetAsText(text.put());
    // Read after the caller's string was freed, so the setting must not depend on that string.
    EXPECT_EQ(text_of(text.get()), L"/data/scratch");
    com_ptr<IGPDataType> type;
    scratch->get_DataType(type.put());
    CLSID type_class{};
    com_query<IPersistStream>(type.get())->GetClassID(&type_class);
    // The setting went in as VT_BSTR but comes out as a value of the workspace type, which the
    // catalogue's entry determines.
    EXPECT_EQ(type_class, CLSID_DEWorkspace);

    // Each copy is the caller's own; names compare exactly.
    com_ptr<IGPEnvironment> again;
    ASSERT_EQ(catalogue->FindEnvironment(bstr(L"scratchWorkspace").get(), again.put()), S_OK);
    // scratch is still held, so the second copy cannot have been given the address of a freed
    // first one.
    EXPECT_NE(again.get(), scratch.get());
    // Differs from the stored name only in its first letter. An unknown name is S_FALSE with no
    // object, not a failure, so a test for failed results alone would miss it.
    EXPECT_EQ(catalogue->FindEnvironment(bstr(L"ScratchWorkspace").get(), again.put()), S_FALSE);
    EXPECT_FALSE(again);
    EXPECT_EQ(catalogue->FindEnvironment(bstr(L"").get(), again.put()), S_FALSE);

    com_ptr<IArray> all;
    ASSERT_EQ(catalogue->get_Environments(all.put()), S_OK);
    LONG count = 0;
    all->get_Count(&count);
    // A lower bound, so the catalogue can grow; the entry at index 0 is fixed by name below.
    EXPECT_GE(count, 2);
    com_ptr<IUnknown> item;
    all->get_Element(0, item.put());
    unique_bstr name;
    com_query<IGPEnvironment>(item.get())->get_Name(name.put());
    EXPECT_EQ(text_of(name.get()), L"workspace");

    // The model a pass lends the manager is held only for the pass: a copy has none.
    const auto context = first.as<IMdModelContext>();
    ASSERT_TRUE(context);
    // An array stands in for the model, since only the pointer's identity is checked.
    const auto lent = create<IUnknown>(CLSID_Array);
    EXPECT_EQ(context->putref_Model(lent.get()), S_OK);
    com_ptr<IUnknown> served;
    EXPECT_EQ(context->get_Model(served.put()), S_OK);
    EXPECT_EQ(served.get(), lent.get());
    com_ptr<IClone> copy;
    // Cloned while the model is still lent. After the putref_Model(nullptr) below, an empty model
    // in the copy would prove nothing.
    ASSERT_EQ(first.as<IClone>()->Clone(copy.put()), S_OK);
    ASSERT_EQ(copy.as<IMdModelContext>()->get_Model(served.put()), S_OK);
    EXPECT_FALSE(served);
    EXPECT_EQ(context->putref_Model(nullptr), S_OK);
}

TEST_F(PythonHostTest, WithoutAFinderTheHostListsNoSystemTool)
{
    auto made = host();
    ASSERT_TRUE(made);
    com_ptr<IGPTool> tool;
    // A tool that is not found gives S_FALSE and an empty pointer, while a null result pointer
    // gives E_POINTER.
    EXPECT_EQ(made->GetSystemTool(bstr(L"analysis.Buffer").get(), tool.put()), S_FALSE);
    EXPECT_FALSE(tool);
    EXPECT_EQ(made->GetSystemTool(bstr(L"x").get(), nullptr), E_POINTER);
}

TEST_F(PythonHostTest, AnUnavailableProviderIsNotRegistered)
{
    // Makes the class itself look unregistered, so the caller sees the ordinary COM error at
    // creation.
    framework::python_host::set_provider_available(false);
    com_ptr<IGPPythonHostProvider> provider;
    EXPECT_EQ(CoCreateInstance(CLSID_GPPythonHostProvider, nullptr, 23, uuidof<IGPPythonHostProvider>(), provider.put_void()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(provider);
    framework::python_host::set_provider_available(true);
    EXPECT_TRUE(host());
    // The refused request counts as well: one from CoCreateInstance above and one from host().
    // Only the second led to a host, so calling host() again here would change both numbers.
    EXPECT_EQ(framework::python_host::providers_requested(), 2);
    EXPECT_EQ(framework::python_host::hosts_handed_out(), 1);
}

}  // namespace
