// The object base: counts, the base query rules, tear-offs, aggregation, FinalRelease.
#include "com/Unknown.h"

#include "com/ClassFactory.h"
#include "com/com_test_support.h"
#include "host/framework/class_id.h"
#include "platform/errorinfo.h"
#include "platform/oleauto.h"
#include "platform/registry_store.h"
#include "platform/winreg.h"
#include "platform/unique_any.h"

namespace {

using namespace com_test;

// An identifier no object here answers.
constexpr IID unrelated_iid = guid_from_literal("11111111-2222-3333-4444-555555555555");

class UnknownTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        registry_store_reset();
    }
    void TearDown() override
    {
        registry_store_reset();
        CountedTest::TearDown();
    }
};

TEST_F(UnknownTest, NewObjectHasOneReferenceAndCountsWhileAlive)
{
    const LONG before = vorn::LiveObjectCount();
    auto* object = new Sample();
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(object->GetControllingUnknown(), object->GetOwnUnknown());
    EXPECT_EQ(vorn::LiveObjectCount(), before + 1);
    EXPECT_STREQ(object->GetClassName(), L"Sample");
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_EQ(vorn::LiveObjectCount(), before);
}

TEST_F(UnknownTest, BaseClassAnswersUnknownAndNoClassIdentifier)
{
    auto* object = new vorn::Unknown();
    EXPECT_STREQ(object->GetClassName(), L"Unknown");
    CLSID clsid = CLSID_Sample;
    EXPECT_EQ(object->GetClassID(&clsid), E_NOTIMPL);
    EXPECT_EQ(clsid, CLSID_Sample) << "nothing written";
    object->NonDelegatingRelease();
}

TEST_F(UnknownTest, BaseQueryRules)
{
    struct Row {
        const char* name;
        IID iid;
        const wchar_t* error_progid;
        HRESULT expected;
    };
    const Row rows[] = {
        {"IUnknown", IID_IUnknown, nullptr, S_OK},
        {"own interface", uuidof<ISample>(), nullptr, S_OK},
        {"IClassID", IID_IClassID, nullptr, S_OK},
        {"ISupportErrorInfo with an error ProgID", IID_ISupportErrorInfo, L"vorn.Sample.1", S_OK},
        {"ISupportErrorInfo without one", IID_ISupportErrorInfo, nullptr, E_NOINTERFACE},
        {"anything else", unrelated_iid, nullptr, E_NOINTERFACE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* object = new Sample();
        object->error_progid = row.error_progid;
        void* result = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->NonDelegatingQueryInterface(row.iid, &result), row.expected);
        if (SUCCEEDED(row.expected)) {
            ASSERT_NE(result, nullptr);
            static_cast<IUnknown*>(result)->Release();
        } else {
            EXPECT_EQ(result, nullptr);
        }
        EXPECT_EQ(object->NonDelegatingQueryInterface(row.iid, nullptr), E_POINTER);
        EXPECT_EQ(object->GetRefCount(), 1u);
        object->NonDelegatingRelease();
    }
}

TEST_F(UnknownTest, EachClassIdQueryMakesATearOffThatHoldsTheObject)
{
    auto* object = new Sample();
    com_ptr<IClassID> first;
    com_ptr<IClassID> second;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IClassID, first.put_void()), S_OK);
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IClassID, second.put_void()), S_OK);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(object->GetRefCount(), 3u);

    // The object outlives its creator's reference while a tear-off holds it.
    object->NonDelegatingRelease();
    EXPECT_EQ(Sample::destroyed, Sample::constructed - 1);
    CLSID clsid{};
    EXPECT_EQ(first->GetCLSID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sample);

    // The tear-off answers for its object.
    com_ptr<ISample> sample;
    EXPECT_EQ(first->QueryInterface(uuidof<ISample>(), sample.put_void()), S_OK);
    EXPECT_EQ(sample->Ping(), S_OK);
    sample = nullptr;
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(Sample::destroyed, Sample::constructed);
}

TEST_F(UnknownTest, ErrorInfoTearOffSupportsEveryInterface)
{
    auto* object = new Sample();
    object->error_progid = L"vorn.Sample.1";
    com_ptr<ISupportErrorInfo> support;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(uuidof<ISample>()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(GUID_NULL), S_OK);
    object->NonDelegatingRelease();
}

TEST_F(UnknownTest, ProgIdComesFromTheRegistry)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{0B3F6D2E-71A4-4C85-B9D0-5E2A8C7F1346}\\ProgID", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::wstring progid = L"vornTest.Sample.1";
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(progid.c_str()),
                  static_cast<DWORD>((progid.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    RegCloseKey(key);

    auto* object = new Sample();
    com_ptr<IClassID> class_id;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IClassID, class_id.put_void()), S_OK);
    unique_bstr text;
    ASSERT_EQ(class_id->GetProgID(text.put()), S_OK);
    EXPECT_STREQ(text.get(), L"vornTest.Sample.1");
    EXPECT_EQ(class_id->GetProgID(nullptr), E_POINTER);
    object->NonDelegatingRelease();
}

TEST_F(UnknownTest, ProgIdFailures)
{
    auto* registered_nowhere = new Sample();
    auto* without_class_id = new Sample();
    without_class_id->has_class_id = false;
    struct Row {
        const char* name;
        Sample* object;
        HRESULT expected;
    };
    const Row rows[] = {
        {"unregistered class", registered_nowhere, REGDB_E_CLASSNOTREG},
        {"class without an identifier", without_class_id, E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IClassID> class_id;
        ASSERT_EQ(row.object->NonDelegatingQueryInterface(IID_IClassID, class_id.put_void()), S_OK);
        BSTR text = SysAllocString(L"junk");
        BSTR passed = text;
        EXPECT_EQ(class_id->GetProgID(&text), row.expected);
        EXPECT_EQ(text, nullptr);
        SysFreeString(passed);
    }
    CLSID clsid{};
    com_ptr<IClassID> class_id;
    ASSERT_EQ(without_class_id->NonDelegatingQueryInterface(IID_IClassID, class_id.put_void()), S_OK);
    EXPECT_EQ(class_id->GetCLSID(&clsid), E_NOTIMPL);
    class_id = nullptr;
    registered_nowhere->NonDelegatingRelease();
    without_class_id->NonDelegatingRelease();
}

TEST_F(UnknownTest, ReleaseDuringFinalReleaseDestroysOnce)
{
    auto* object = new Sample();
    object->reenter_in_final_release = true;
    const int destroyed = Sample::destroyed;
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_EQ(Sample::destroyed, destroyed + 1);
}

// An outer object that aggregates a Sample made by the class factory and hands every
// interface it does not know to it.
class Outer final : public IUnknown {
public:
    HRESULT Aggregate()
    {
        vorn::ClassFactory<Sample> factory;
        return factory.CreateInstance(this, IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        ++queries;
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs;
        if (left == 0) {
            m_inner->Release();
            delete this;
        }
        return left;
    }
    Sample* InnerObject()
    {
        ISample* sample = nullptr;
        m_inner->QueryInterface(uuidof<ISample>(), reinterpret_cast<void**>(&sample));
        sample->Release();
        return static_cast<Sample*>(sample);
    }

    ULONG refs = 1;
    int queries = 0;
    IUnknown* m_inner = nullptr;
};

TEST_F(UnknownTest, AggregatedObjectRoutesItsInterfacesToTheOuterObject)
{
    auto* outer = new Outer();
    ASSERT_EQ(outer->Aggregate(), S_OK);
    EXPECT_EQ(outer->queries, 0) << "creation does not call the outer object";
    EXPECT_EQ(outer->refs, 1u);
    Sample* inner = outer->InnerObject();
    EXPECT_EQ(inner->GetRefCount(), 1u);
    EXPECT_EQ(inner->GetControllingUnknown(), static_cast<IUnknown*>(outer));

    com_ptr<ISample> sample;
    ASSERT_EQ(outer->QueryInterface(uuidof<ISample>(), sample.put_void()), S_OK);
    EXPECT_EQ(outer->refs, 2u) << "the reference is the outer object's";
    EXPECT_EQ(inner->GetRefCount(), 1u);

    const int queries = outer->queries;
    com_ptr<IUnknown> identity;
    ASSERT_EQ(sample->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(outer));
    com_ptr<IClassID> class_id;
    ASSERT_EQ(sample->QueryInterface(IID_IClassID, class_id.put_void()), S_OK);
    com_ptr<IUnknown> tear_off_identity;
    ASSERT_EQ(class_id->QueryInterface(IID_IUnknown, tear_off_identity.put_void()), S_OK);
    EXPECT_EQ(tear_off_identity.get(), static_cast<IUnknown*>(outer)) << "a tear-off keeps the object's identity";
    EXPECT_EQ(outer->queries, queries + 3);

    tear_off_identity = nullptr;
    class_id = nullptr;
    identity = nullptr;
    sample = nullptr;
    EXPECT_EQ(outer->refs, 1u);
    outer->Release();
}

}  // namespace
