#include "platform/atl/atlcom.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// This executable's module object, as a module defines its own.
class test_module : public CAtlDllModuleT<test_module> {};
test_module module_object;

COM_INTERFACE(IAlpha, "3B0F6A10-91C4-4E0B-8D1A-7A3E00000001") : public IUnknown
{
    STDMETHOD(Alpha)(int* value) = 0;
};

COM_INTERFACE(IBeta, "3B0F6A10-91C4-4E0B-8D1A-7A3E00000002") : public IUnknown
{
    STDMETHOD(Beta)(int* value) = 0;
};

COM_INTERFACE(IGamma, "3B0F6A10-91C4-4E0B-8D1A-7A3E00000003") : public IUnknown {};

constexpr IID iid_alpha_alias = guid_from_literal("3B0F6A10-91C4-4E0B-8D1A-7A3E000000AA");

void* const garbage = reinterpret_cast<void*>(std::uintptr_t{0xBAD});

struct sample_events {
    HRESULT construct_result = S_OK;
    bool self_reference_in_final_construct = false;
    bool reference_in_final_release = false;
    int final_releases = 0;
    int destroyed = 0;
};
sample_events events;

class Sample : public CComObjectRootEx<CComMultiThreadModel>, public IAlpha, public IBeta {
public:
    BEGIN_COM_MAP(Sample)
        COM_INTERFACE_ENTRY(IAlpha)
        COM_INTERFACE_ENTRY(IBeta)
        COM_INTERFACE_ENTRY_IID(iid_alpha_alias, IAlpha)
    END_COM_MAP()

    ~Sample() { ++events.destroyed; }

    HRESULT FinalConstruct()
    {
        if (events.self_reference_in_final_construct) {
            AddRef();
            Release();
        }
        return events.construct_result;
    }

    void FinalRelease()
    {
        ++events.final_releases;
        // As when releasing a member that calls back into its owner.
        if (events.reference_in_final_release) {
            AddRef();
            Release();
        }
    }

    STDMETHOD(Alpha)(int* value) override
    {
        *value = 1;
        return S_OK;
    }
    STDMETHOD(Beta)(int* value) override
    {
        *value = 2;
        return S_OK;
    }
};

class Plain : public CComObjectRootEx<CComSingleThreadModel>, public IGamma {
public:
    BEGIN_COM_MAP(Plain)
        COM_INTERFACE_ENTRY(IGamma)
    END_COM_MAP()
};

class AtlCom : public ::testing::Test {
protected:
    void SetUp() override
    {
        events = {};
        m_start = module_object.GetLockCount();
    }

    LONG locks() const { return module_object.GetLockCount() - m_start; }

private:
    LONG m_start = 0;
};

TEST_F(AtlCom, ModuleObjectIsPublished)
{
    EXPECT_EQ(_pAtlModule, &module_object);
}

TEST_F(AtlCom, CountStartsAtZeroAndModuleIsLockedWhileObjectsLive)
{
    CComObject<Sample>* sample = nullptr;
    ASSERT_EQ(CComObject<Sample>::CreateInstance(&sample), S_OK);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(locks(), 1);
    CComObject<Plain>* plain = nullptr;
    ASSERT_EQ(CComObject<Plain>::CreateInstance(&plain), S_OK);
    EXPECT_EQ(locks(), 2);

    EXPECT_EQ(sample->AddRef(), 1u);
    EXPECT_EQ(sample->AddRef(), 2u);
    EXPECT_EQ(sample->Release(), 1u);
    EXPECT_EQ(events.destroyed, 0);
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(events.final_releases, 1);
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_EQ(locks(), 1);

    EXPECT_EQ(plain->AddRef(), 1u);
    EXPECT_EQ(plain->Release(), 0u);
    EXPECT_EQ(locks(), 0);
}

TEST_F(AtlCom, FailedFinalConstructDestroysAndUnlocks)
{
    for (HRESULT failure : {E_FAIL, E_OUTOFMEMORY}) {
        SCOPED_TRACE(failure);
        events = {};
        events.construct_result = failure;
        auto* sample = static_cast<CComObject<Sample>*>(garbage);
        EXPECT_EQ(CComObject<Sample>::CreateInstance(&sample), failure);
        EXPECT_EQ(sample, nullptr);
        EXPECT_EQ(events.final_releases, 1);
        EXPECT_EQ(events.destroyed, 1);
        EXPECT_EQ(locks(), 0);
    }
    EXPECT_EQ(CComObject<Sample>::CreateInstance(nullptr), E_POINTER);
    EXPECT_EQ(locks(), 0);
}

TEST_F(AtlCom, ReferenceTakenDuringFinalConstructDoesNotDestroy)
{
    events.self_reference_in_final_construct = true;
    CComObject<Sample>* sample = nullptr;
    ASSERT_EQ(CComObject<Sample>::CreateInstance(&sample), S_OK);
    EXPECT_EQ(events.destroyed, 0);
    EXPECT_EQ(sample->AddRef(), 1u);
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(events.destroyed, 1);
}

TEST_F(AtlCom, QueryInterfaceFollowsTheTable)
{
    CComObject<Sample>* sample = nullptr;
    ASSERT_EQ(CComObject<Sample>::CreateInstance(&sample), S_OK);
    sample->AddRef();
    IAlpha* const alpha_of_object = sample;
    {
        CComPtr<IAlpha> alpha;
        ASSERT_EQ(sample->QueryInterface(alpha.put()), S_OK);
        EXPECT_EQ(alpha.get(), alpha_of_object);
        int value = 0;
        EXPECT_EQ(alpha->Alpha(&value), S_OK);
        EXPECT_EQ(value, 1);

        CComPtr<IBeta> beta;
        ASSERT_EQ(alpha->QueryInterface(beta.put()), S_OK);
        EXPECT_EQ(beta->Beta(&value), S_OK);
        EXPECT_EQ(value, 2);

        void* alias = nullptr;
        ASSERT_EQ(beta->QueryInterface(iid_alpha_alias, &alias), S_OK);
        EXPECT_EQ(alias, alpha_of_object);
        static_cast<IAlpha*>(alias)->Release();

        // IUnknown answers the first entry of the table.
        void* unknown = nullptr;
        ASSERT_EQ(beta->QueryInterface(IID_IUnknown, &unknown), S_OK);
        EXPECT_EQ(unknown, static_cast<IUnknown*>(alpha_of_object));
        static_cast<IUnknown*>(unknown)->Release();

        void* gamma = garbage;
        EXPECT_EQ(sample->QueryInterface(uuidof<IGamma>(), &gamma), E_NOINTERFACE);
        EXPECT_EQ(gamma, nullptr);
        EXPECT_EQ(sample->QueryInterface(uuidof<IAlpha>(), nullptr), E_POINTER);
    }
    // Every reference the queries handed out went back.
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(events.destroyed, 1);
}

TEST_F(AtlCom, ReferenceTakenDuringFinalReleaseDestroysOnce)
{
    events.reference_in_final_release = true;
    CComObject<Sample>* sample = nullptr;
    ASSERT_EQ(CComObject<Sample>::CreateInstance(&sample), S_OK);
    sample->AddRef();
    sample->Release();
    EXPECT_EQ(events.final_releases, 1);
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_EQ(locks(), 0);
}

}  // namespace
