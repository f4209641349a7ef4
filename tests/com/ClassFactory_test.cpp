// ClassFactory: its interfaces, server locks, and the creation contract with and without an
// outer object, for classes on the object base and on the ATL layer.
#include "com/ClassFactory.h"

#include "com/com_test_support.h"
#include "platform/objidl.h"
#include "platform/ocidl.h"

namespace {

using namespace com_test;

// Only IPersist stands in the map, so a query for ISample must fail on this class. The class
// itself defines no reference counting, which the object built around it has to supply.
class AtlSample : public CComObjectRootEx<CComMultiThreadModel>, public IPersist {
public:
    BEGIN_COM_MAP(AtlSample)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_Sample;
        return S_OK;
    }
};

// Each test gets a fresh factory and must give back the references it takes on it, because
// TearDown expects the fixture's own reference to be the last one.
class ClassFactoryTest : public CountedTest {
protected:
    vorn::ClassFactory<Sample>* m_factory = new vorn::ClassFactory<Sample>();

    void TearDown() override
    {
        // A return value above zero means that the test left a reference behind. The release comes
        // first so that the base class tears down with the factory already gone.
        EXPECT_EQ(m_factory->Release(), 0u);
        CountedTest::TearDown();
    }
};

TEST_F(ClassFactoryTest, AnswersIUnknownAndIClassFactoryOnly)
{
    for (const IID& iid : {IID_IUnknown, IID_IClassFactory}) {
        void* object = nullptr;
        ASSERT_EQ(m_factory->QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IClassFactory*>(m_factory));
        // The successful query raised the count from 1 to 2, so this Release must report the 1
        // that the fixture still holds.
        EXPECT_EQ(m_factory->Release(), 1u);
    }
    // The out-pointer starts as a non-null dummy. Finding null afterwards proves that the failing
    // call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_factory->QueryInterface(uuidof<ISample>(), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, LockServerHoldsTheLiveCount)
{
    // The count is compared with its value at this point, so objects that are already alive, such
    // as the factory, do not disturb the check.
    const LONG before = vorn::LiveObjectCount();
    EXPECT_EQ(m_factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(vorn::LiveObjectCount(), before + 1);
    EXPECT_EQ(m_factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(vorn::LiveObjectCount(), before);
}

TEST_F(ClassFactoryTest, NewObjectBelongsToTheCaller)
{
    ISample* sample = nullptr;
    ASSERT_EQ(m_factory->CreateInstance(nullptr, uuidof<ISample>(), reinterpret_cast<void**>(&sample)), S_OK);
    // One reference has to remain after creation and query together. With a second one left over,
    // the Release below would return 1 and the object would leak.
    EXPECT_EQ(static_cast<Sample*>(sample)->GetRefCount(), 1u);
    const int destroyed = Sample::destroyed;
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(Sample::destroyed, destroyed + 1);
}

TEST_F(ClassFactoryTest, FailedQueryDestroysTheNewObject)
{
    const int destroyed = Sample::destroyed;
    void* object = reinterpret_cast<void*>(1);
    // The destroyed counter must rise by one, which shows that the object was really built and
    // then taken down again when it did not know the interface.
    EXPECT_EQ(m_factory->CreateInstance(nullptr, IID_IConnectionPoint, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Sample::destroyed, destroyed + 1);
    EXPECT_EQ(m_factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, AggregationOnlyForIUnknown)
{
    Probe outer;
    void* object = reinterpret_cast<void*>(1);
    // An outer object must ask for IUnknown, since it needs the inner object's own unknown to
    // control its lifetime. Any other interface is refused before an object is handed out.
    EXPECT_EQ(m_factory->CreateInstance(&outer, uuidof<ISample>(), &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    IUnknown* inner = nullptr;
    ASSERT_EQ(m_factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(outer.queries, 0);
    // The inner object takes no reference on its outer. If it did, the two would keep each other
    // alive.
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u) << "the non-delegating unknown carries the one reference";
}

TEST_F(ClassFactoryTest, ConstructionFailuresBecomeResults)
{
    vorn::ClassFactory<Throwing> factory;
    struct Row {
        const char* name;
        Throwing::Failure failure;
        HRESULT expected;
    };
    const Row rows[] = {
        {"out of memory", Throwing::Failure::out_of_memory, E_OUTOFMEMORY},
        {"any other exception", Throwing::Failure::other, E_FAIL},
    };
    Probe outer;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The setting is static and has to last for both creations of the row, with and without an
        // outer object. It is put back to none after the loop so that later constructions do not
        // throw.
        Throwing::next = row.failure;
        for (IUnknown* with : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&outer)}) {
            void* object = reinterpret_cast<void*>(1);
            EXPECT_EQ(factory.CreateInstance(with, IID_IUnknown, &object), row.expected);
            EXPECT_EQ(object, nullptr);
        }
    }
    Throwing::next = Throwing::Failure::none;
}

TEST_F(ClassFactoryTest, AtlClassIsMadeWithoutAggregation)
{
    auto* factory = new vorn::ClassFactory<AtlSample>();
    const LONG locks = AtlLockCount();
    Probe outer;
    void* object = reinterpret_cast<void*>(1);
    // Unlike Sample, this class refuses an outer object even when IUnknown is asked for.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<ISample>(), &object), E_NOINTERFACE);
    EXPECT_EQ(AtlLockCount(), locks) << "the object whose query failed is gone";

    com_ptr<IPersist> persist;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, persist.put_void()), S_OK);
    EXPECT_EQ(AtlLockCount(), locks + 1);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sample);
    // The object must be released before the lock count is compared again, as a living object
    // accounts for one lock.
    persist = nullptr;
    EXPECT_EQ(AtlLockCount(), locks);
    factory->Release();
}

}  // namespace
