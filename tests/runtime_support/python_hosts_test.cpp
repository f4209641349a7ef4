// The creators of the outside Python hosts: by class, asking for the one interface, null on
// every failure.
#include "runtime_support/python_hosts.h"

#include <gtest/gtest.h>

#include "host/framework/python_host_script.h"
#include "runtime_support/fakes.h"
#include "runtime_support/outside_objects.h"

namespace {

using runtime_test::fake_object;
using runtime_test::registered_class;

class test_runner final : public fake_object<IGPScriptRunner> {
public:
    STDMETHODIMP ReadScript(BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP RunScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray**) override { return E_NOTIMPL; }
    STDMETHODIMP RewriteScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
};

// Answers IUnknown and an interface that is nobody's host.
class stranger final : public fake_object<IGPPythonObject> {
public:
    STDMETHODIMP ReadAttribute(BSTR, VARIANT*) override { return E_NOTIMPL; }
};

template <class I>
HRESULT create_with(HRESULT (*creator)(I**), bool& null_after)
{
    I* made = reinterpret_cast<I*>(0x1);
    const HRESULT hr = creator(&made);
    null_after = made == nullptr;
    if (made != nullptr)
        made->Release();
    return hr;
}

TEST(PythonHostCreators, EachFailureLeavesNull)
{
    const int baseline = runtime_test::alive.load();
    bool null_after = false;
    EXPECT_EQ(create_with(&CreatePythonToolRunner, null_after), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(null_after);
    EXPECT_EQ(create_with(&CreatePythonToolboxHost, null_after), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(null_after);
    EXPECT_EQ(create_with(&CreateInProcessExecutor, null_after), REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(null_after);
    {
        registered_class wrong(CLSID_GPScriptRunner, [] { return (new stranger)->unknown(); });
        EXPECT_EQ(create_with(&CreateScriptRunner, null_after), E_NOINTERFACE);
        EXPECT_TRUE(null_after);
    }
    {
        registered_class runner(CLSID_GPScriptRunner, [] { return (new test_runner)->unknown(); });
        EXPECT_EQ(create_with(&CreateScriptRunner, null_after), S_OK);
        EXPECT_FALSE(null_after);
        EXPECT_EQ(runner.created(), 1);
    }
    EXPECT_EQ(CreateScriptRunner(nullptr), E_POINTER);
    EXPECT_EQ(runtime_test::alive.load(), baseline);
}

TEST(PythonHostCreators, TheHostComesThroughAProviderOfItsOwn)
{
    framework::python_host::reset_script();
    com_ptr<IGPPythonHost> host;
    EXPECT_EQ(CreatePythonHost(host.put()), S_OK);
    EXPECT_TRUE(host);
    framework::python_host::set_provider_available(false);
    EXPECT_EQ(CreatePythonHost(host.put()), S_FALSE);
    EXPECT_FALSE(host);
    EXPECT_EQ(framework::python_host::providers_requested(), 2);
    framework::python_host::reset_script();
}

// The in-process host is found once per process and kept by its holders: every provider
// hands out the same host, so that all of them share its environment manager.
TEST(PythonHostCreators, EveryProviderHandsOutTheOneHost)
{
    IGPPythonHost* const kept = lib_utbx::python_host();
    ASSERT_NE(kept, nullptr);
    framework::python_host::reset_script();
    com_ptr<IGPPythonHostProvider> first_provider, second_provider;
    ASSERT_EQ(CreatePythonHostProvider(first_provider.put()), S_OK);
    ASSERT_EQ(CreatePythonHostProvider(second_provider.put()), S_OK);
    com_ptr<IGPPythonHost> first, second;
    ASSERT_EQ(first_provider->GetHost(first.put()), S_OK);
    ASSERT_EQ(second_provider->GetHost(second.put()), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(kept, first.get());
    EXPECT_EQ(framework::python_host::hosts_handed_out(), 2) << "each hand-out is counted";
    com_ptr<IUnknown> environment, kept_environment;
    first->get_EnvironmentObject(environment.put());
    lib_utbx::python_host()->get_EnvironmentObject(kept_environment.put());
    EXPECT_TRUE(environment);
    EXPECT_EQ(environment.get(), kept_environment.get());
    framework::python_host::reset_script();
}

}  // namespace
