// SingletonClassFactory: one instance per thread, kept while shared, construction and query
// failures that leave nothing behind.
#include "com/SingletonClassFactory.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "com/com_test_support.h"
#include "platform/ocidl.h"

namespace {

using namespace com_test;

class SingletonClassFactoryTest : public CountedTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(m_factory->Release(), 0u);
        CountedTest::TearDown();
    }

    // The calling thread's instance, as a new reference.
    ISample* Instance()
    {
        ISample* sample = nullptr;
        EXPECT_EQ(m_factory->CreateInstance(nullptr, uuidof<ISample>(), reinterpret_cast<void**>(&sample)), S_OK);
        return sample;
    }

    vorn::SingletonClassFactory<Sample>* m_factory = new vorn::SingletonClassFactory<Sample>();
};

TEST_F(SingletonClassFactoryTest, OneThreadGetsOneInstanceUntilItIsUnshared)
{
    const int constructed = Sample::constructed;
    ISample* first = Instance();
    ISample* second = Instance();
    EXPECT_EQ(first, second);
    EXPECT_EQ(Sample::constructed, constructed + 1);

    second->Release();
    EXPECT_EQ(m_factory->ReleaseThreadInstance(), S_OK);
    EXPECT_EQ(Sample::destroyed, Sample::constructed - 1) << "still held by a client: kept";
    ISample* third = Instance();
    EXPECT_EQ(third, first);
    third->Release();

    first->Release();
    EXPECT_EQ(m_factory->ReleaseThreadInstance(), S_OK);
    EXPECT_EQ(Sample::destroyed, Sample::constructed) << "only the table held it: dropped";
    EXPECT_EQ(m_factory->ReleaseThreadInstance(), S_OK) << "nothing to drop";
    ISample* fresh = Instance();
    EXPECT_EQ(Sample::constructed, constructed + 2);
    fresh->Release();
    m_factory->ReleaseThreadInstance();
}

TEST_F(SingletonClassFactoryTest, EachThreadGetsItsOwnInstance)
{
    ISample* mine = Instance();
    std::set<ISample*> seen{mine};
    for (int i = 0; i < 8; ++i) {
        ISample* theirs = nullptr;
        std::thread([&] {
            theirs = Instance();
            ISample* again = Instance();
            EXPECT_EQ(again, theirs);
            again->Release();
            theirs->Release();
            m_factory->ReleaseThreadInstance();
        }).join();
        // The thread dropped its instance before ending; only this thread's stays.
        EXPECT_NE(theirs, mine);
    }
    ISample* again = Instance();
    EXPECT_EQ(again, mine);
    again->Release();
    mine->Release();
    m_factory->ReleaseThreadInstance();
}

TEST_F(SingletonClassFactoryTest, ThreadsAliveTogetherHoldDistinctInstances)
{
    constexpr int threads = 6;
    std::vector<std::thread> workers;
    std::vector<ISample*> instances(threads);
    std::mutex mutex;
    std::condition_variable all_made;
    int made = 0;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            instances[i] = Instance();
            std::unique_lock lock(mutex);
            ++made;
            all_made.notify_all();
            all_made.wait(lock, [&] { return made == threads; });
            lock.unlock();
            instances[i]->Release();
            m_factory->ReleaseThreadInstance();
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(std::set<ISample*>(instances.begin(), instances.end()).size(), static_cast<std::size_t>(threads));
}

TEST_F(SingletonClassFactoryTest, RefusesAggregationAndAnswersISingleton)
{
    Probe outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_factory->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

    com_ptr<ISingleton> singleton;
    ASSERT_EQ(m_factory->QueryInterface(IID_ISingleton, singleton.put_void()), S_OK);
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(singleton->QueryInterface(IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(factory.get(), static_cast<IClassFactory*>(m_factory));
}

TEST_F(SingletonClassFactoryTest, FailedQueryLeavesNoInstance)
{
    const int constructed = Sample::constructed;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_factory->CreateInstance(nullptr, IID_IConnectionPoint, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Sample::destroyed, Sample::constructed);
    ISample* sample = Instance();
    EXPECT_EQ(Sample::constructed, constructed + 2) << "the next request makes a new one";
    sample->Release();
    m_factory->ReleaseThreadInstance();
}

TEST_F(SingletonClassFactoryTest, DestructionDropsTheCallingThreadsUnsharedInstance)
{
    Instance()->Release();
    EXPECT_EQ(Sample::destroyed, Sample::constructed - 1);
    auto* other = new vorn::SingletonClassFactory<Sample>();
    ISample* sample = nullptr;
    ASSERT_EQ(other->CreateInstance(nullptr, uuidof<ISample>(), reinterpret_cast<void**>(&sample)), S_OK);
    sample->Release();
    other->Release();
    EXPECT_EQ(Sample::destroyed, Sample::constructed - 1) << "the other factory's instance went with it";
    m_factory->ReleaseThreadInstance();
}

TEST_F(SingletonClassFactoryTest, ConstructionFailuresLeaveNothingBehind)
{
    const LONG live = vorn::LiveObjectCount();
    auto* factory = new vorn::SingletonClassFactory<Throwing>();
    struct Row {
        const char* name;
        Throwing::Failure failure;
        HRESULT expected;
    };
    const Row rows[] = {
        {"out of memory", Throwing::Failure::out_of_memory, E_OUTOFMEMORY},
        {"any other exception", Throwing::Failure::other, E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Throwing::next = row.failure;
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), row.expected);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(vorn::LiveObjectCount(), live);
    }
    Throwing::next = Throwing::Failure::none;
    IUnknown* made = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&made)), S_OK) << "no node was left";
    made->Release();
    factory->ReleaseThreadInstance();
    EXPECT_EQ(vorn::LiveObjectCount(), live);
    factory->Release();
}

}  // namespace
