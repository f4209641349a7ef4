// The class-object map on test maps with crafted class identifiers: linear search, index
// sizes, probing past collisions, category entries, filling that fails, singleton entries.
#include "com/ClassObjectMap.h"

#include <deque>
#include <optional>

#include "com/ClassFactory.h"
#include "com/ISingleton.h"
#include "com/com_test_support.h"

namespace {

using namespace com_test;
using vorn::ClassObjectMap;
using vorn::ClassObjectMapDefinition;
using vorn::ClassObjectMapEntry;

// Identifiers differ in the first 32 bits and in the last byte alone. Changing just `last`
// therefore gives a different class with the same home slot in the index.
CLSID Id(DWORD data1, BYTE last = 0) { return CLSID{data1, 0x7A11, 0x4C0B, {0x9E, 0x10, 0, 0, 0, 0, 0, last}}; }

// A factory that counts the living factories of its kind.
class TestFactory final : public vorn::ClassFactory<Sample> {
public:
    // Construction and destruction keep `alive` in step, so a test can tell whether the map gave
    // back each factory it made.
    TestFactory() { ++alive; }
    ~TestFactory() override { --alive; }
    static inline int alive = 0;
};

// A factory of a singleton entry: it answers ISingleton and counts the calls.
class SingletonProbe final : public IClassFactory, public ISingleton {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        // Both bases derive from IUnknown, so the cast has to name one. IUnknown is answered
        // through IClassFactory each time, which keeps the object's identity stable.
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
            *object = static_cast<IClassFactory*>(this);
        else if (iid == IID_ISingleton)
            *object = static_cast<ISingleton*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied to a local because `refs` no longer exists after `delete this`.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    STDMETHODIMP ReleaseThreadInstance() override
    {
        ++releases;
        return S_OK;
    }

    // The count starts at 1, so the maker's result already carries the reference that its receiver
    // must release.
    ULONG refs = 1;
    static inline int releases = 0;
};

IClassFactory* MakeTestFactory() { return new TestFactory(); }
IClassFactory* MakeSingletonProbe() { return new SingletonProbe(); }
// Stands in for a factory that cannot be made, so that filling the map breaks off at a chosen
// entry.
IClassFactory* FailToMakeFactory() { throw std::bad_alloc(); }

// A test map: identifiers, definitions and entries that outlive it.
class TestMap {
public:
    TestMap& Class(CLSID id, IClassFactory* (*make)() = &MakeTestFactory)
    {
        m_ids.push_back(id);
        // The definition stores the address of the identifier just added, not a copy, so the
        // identifier must stay where it is for as long as the map is used.
        m_definitions.push_back(ClassObjectMapDefinition{&m_ids.back(), L"Test", make, {}, 0, vorn::threading_apartment, 0});
        return *this;
    }
    // Builds an ordinary class definition first and then marks it, naming its own identifier as
    // the category. It still has a working maker, so a failed lookup is due to the mark and not to
    // a missing factory.
    TestMap& Category(CLSID id)
    {
        Class(id);
        m_definitions.back().category_entry = 1;
        m_definitions.back().categories[0] = &m_ids.back();
        return *this;
    }
    TestMap& Singleton(CLSID id, IClassFactory* (*make)())
    {
        Class(id, make);
        m_definitions.back().singleton = 1;
        return *this;
    }
    TestMap& Classes(DWORD first, int count)
    {
        for (int i = 0; i < count; ++i)
            Class(Id(first + static_cast<DWORD>(i)));
        return *this;
    }

    // Without an argument there is room for every definition plus the empty end entry: three
    // classes get four entries. Add all definitions before calling this, since the room is worked
    // out from those present now. A smaller `room` is for the test of a map that does not fit.
    ClassObjectMap& Build(std::size_t room = 0)
    {
        m_entries.resize(room != 0 ? room : m_definitions.size() + 1);
        m_map.emplace(m_definitions, m_entries);
        return *m_map;
    }

private:
    // A deque keeps its elements in place when more are added at the end. In a vector, growth
    // would move the identifiers and leave the earlier definitions with dangling pointers.
    std::deque<CLSID> m_ids;
    std::vector<ClassObjectMapDefinition> m_definitions;
    std::vector<ClassObjectMapEntry> m_entries;
    // Declared last so that it is destroyed first: the map releases its factories through the
    // entries, which must still exist then.
    std::optional<ClassObjectMap> m_map;
};

// What the map answers for `id`: S_OK with its factory, or the failure with the untouched
// out-pointer checked.
HRESULT Lookup(ClassObjectMap& map, REFCLSID id)
{
    // An arbitrary non-null value, never dereferenced. It reveals a write to the out-pointer,
    // which null could not do if the map wrote null.
    void* sentinel = reinterpret_cast<void*>(0x5A5A);
    void* object = sentinel;
    const HRESULT hr = map.GetClassObjectFromMap(id, IID_IClassFactory, &object);
    // The reference from the lookup is given back at once, so that a test ends with the map as the
    // sole owner of its factories.
    if (SUCCEEDED(hr))
        static_cast<IClassFactory*>(object)->Release();
    else
        EXPECT_EQ(object, sentinel) << "the out-pointer is left as passed";
    return hr;
}

class ClassObjectMapTest : public CountedTest {
protected:
    void TearDown() override
    {
        CountedTest::TearDown();
        EXPECT_EQ(TestFactory::alive, 0);
    }
};

TEST_F(ClassObjectMapTest, IndexSizeFollowsTheClassCount)
{
    struct Row {
        int classes;
        std::size_t slots;
    };
    // Up to five classes are searched linearly and need no index. Above that, the rows fit the
    // smallest power of two that is at least twice the class count: 8 classes need 16 slots, 9
    // need 18 and get 32, 33 need 66 and get 128. At least half of the slots stay empty, so a
    // probe for an unknown class comes to an end.
    const Row rows[] = {{1, 0}, {5, 0}, {6, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {29, 64}, {32, 64}, {33, 128}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.classes);
        TestMap test;
        ClassObjectMap& map = test.Classes(0x1000, row.classes).Build();
        EXPECT_EQ(map.IndexSize(), 0u) << "nothing built before first use";
        // This identifier lies just below the first class. A lookup that finds nothing is enough
        // to build the index.
        EXPECT_EQ(Lookup(map, Id(0x0FFF)), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(map.IndexSize(), row.slots);
        for (int i = 0; i < row.classes; ++i)
            EXPECT_EQ(Lookup(map, Id(0x1000 + static_cast<DWORD>(i))), S_OK) << i;
        EXPECT_EQ(Lookup(map, Id(0x1000 + static_cast<DWORD>(row.classes))), CLASS_E_CLASSNOTAVAILABLE);
    }
}

TEST_F(ClassObjectMapTest, LookupHandsOutTheEntrysFactory)
{
    TestMap test;
    ClassObjectMap& map = test.Classes(0x10, 3).Build();
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(map.GetClassObjectFromMap(Id(0x11), IID_IClassFactory, factory.put_void()), S_OK);
    // Entries stand in the order of the definitions, so 0x11, the second of three, is entry 1. The
    // pointer must be the stored factory itself and not a new one.
    EXPECT_EQ(factory.get(), map.Entries()[1].factory);
    com_ptr<IUnknown> other;
    // The class was found and its factory refused the interface, so the result differs from the
    // one for an unknown class.
    EXPECT_EQ(map.GetClassObjectFromMap(Id(0x11), uuidof<ISample>(), other.put_void()), E_NOINTERFACE)
        << "the factory's own answer";
}

TEST_F(ClassObjectMapTest, ProbingPassesCollisionsAndWrapsAround)
{
    // In 16 slots: 0x10, 0x20 and 0x30 share slot 0; 0x1F finds slot 15 taken by 0x0F and
    // wraps to the first empty slot from the start, slot 3.
    TestMap test;
    // The order of the classes decides the slots: the first three take 0, 1 and 2, then 0x0F takes
    // 15 and 0x1F moves on to 3. The sixth class, 0x05, takes slot 5 and also lifts the map above
    // the limit for linear search.
    ClassObjectMap& map = test.Class(Id(0x10)).Class(Id(0x20)).Class(Id(0x30)).Class(Id(0x0F)).Class(Id(0x1F)).Class(Id(0x05)).Build();
    for (DWORD data1 : {0x10u, 0x20u, 0x30u, 0x0Fu, 0x1Fu, 0x05u})
        EXPECT_EQ(Lookup(map, Id(data1)), S_OK) << data1;
    EXPECT_EQ(map.IndexSize(), 16u);
    // The probe starts at slot 0 and passes four occupied slots, one of them with an equal
    // `data1`. A comparison of the first field alone would wrongly serve 0x20 here.
    EXPECT_EQ(Lookup(map, Id(0x20, 1)), CLASS_E_CLASSNOTAVAILABLE) << "equal in the first 32 bits only";
    EXPECT_EQ(Lookup(map, Id(0x40)), CLASS_E_CLASSNOTAVAILABLE) << "same home, ends at the empty slot 4";
    // The home slot is 15. The probe then goes on through slots 0 to 3 and ends at the empty slot
    // 4.
    EXPECT_EQ(Lookup(map, Id(0x2F)), CLASS_E_CLASSNOTAVAILABLE) << "probes over the wrap";
}

TEST_F(ClassObjectMapTest, LinearMapComparesWholeIdentifiers)
{
    TestMap test;
    ClassObjectMap& map = test.Class(Id(0x10)).Class(Id(0x10, 1)).Build();
    EXPECT_EQ(Lookup(map, Id(0x10, 1)), S_OK);
    EXPECT_EQ(Lookup(map, Id(0x10, 2)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(map.IndexSize(), 0u);
}

TEST_F(ClassObjectMapTest, CategoryEntriesAreNeverServed)
{
    // Two classes keep the map on linear search and seven make it build an index, so both ways of
    // searching have to pass over the category entry.
    for (int classes : {2, 7}) {
        SCOPED_TRACE(classes);
        TestMap test;
        ClassObjectMap& map = test.Category(Id(0xCA7)).Classes(0x100, classes).Build();
        EXPECT_EQ(Lookup(map, Id(0xCA7)), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(Lookup(map, Id(0x100)), S_OK);
    }
}

TEST_F(ClassObjectMapTest, EntriesKeepTheDefinitionsAndEndWithAnEmptyOne)
{
    // The definitions and entries refer to these constants by address, and the checks below
    // compare addresses, not values.
    static constexpr CATID category = guid_from_literal("0E771440-2E3B-4D88-B0BD-51F9684DAF9E");
    static constexpr CLSID id = guid_from_literal("FDF8DEB2-EB91-479D-A410-854BA8EF6349");
    const ClassObjectMapDefinition definitions[] = {
        {&id, L"Named", &MakeTestFactory, {&category}, 0, vorn::threading_free, 0},
    };
    // The entries live outside the inner block so that they can still be read after the map has
    // been destroyed.
    ClassObjectMapEntry entries[2];
    {
        ClassObjectMap map(definitions, entries);
        ASSERT_EQ(map.Entries().size(), 2u);
        const ClassObjectMapEntry& entry = map.Entries()[0];
        EXPECT_EQ(entry.clsid, &id);
        EXPECT_STREQ(entry.name, L"Named");
        EXPECT_NE(entry.factory, nullptr);
        EXPECT_EQ(entry.categories[0], &category);
        EXPECT_EQ(entry.categories[1], nullptr);
        EXPECT_EQ(entry.threading_model, vorn::threading_free);
        EXPECT_EQ(entry.error_lookup, nullptr);
        EXPECT_EQ(map.Entries()[1].clsid, nullptr);
        EXPECT_EQ(map.Entries()[1].name, nullptr);
        EXPECT_EQ(TestFactory::alive, 1);
    }
    EXPECT_EQ(TestFactory::alive, 0) << "the map released its factory";
    EXPECT_EQ(entries[0].factory, nullptr);
}

TEST_F(ClassObjectMapTest, FillingThatFailsLeavesAnEmptyMapAndNoFactory)
{
    TestMap test;
    // Two factories are made before the third maker throws. They must be released again, and none
    // of the seven classes may be served, including the four that come after the failure.
    ClassObjectMap& map = test.Classes(0x10, 2).Class(Id(0x20), &FailToMakeFactory).Classes(0x30, 4).Build();
    EXPECT_EQ(TestFactory::alive, 0);
    EXPECT_EQ(map.Entries()[0].clsid, nullptr);
    EXPECT_EQ(Lookup(map, Id(0x10)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(Lookup(map, Id(0x30)), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ClassObjectMapTest, TooLittleRoomLeavesAnEmptyMap)
{
    TestMap test;
    // Three entries would hold the three classes but leave no room for the empty end entry, so the
    // map stays empty instead of serving some of them.
    ClassObjectMap& map = test.Classes(0x10, 3).Build(3);
    EXPECT_EQ(TestFactory::alive, 0);
    EXPECT_EQ(Lookup(map, Id(0x10)), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ClassObjectMapTest, OnlySingletonEntriesAreAskedToReleaseThreadInstances)
{
    SingletonProbe::releases = 0;
    TestMap test;
    // Just 0x1 and 0x4 are both marked as singletons and able to answer ISingleton. Entry 0x2
    // could answer but is not marked, so each pass adds two calls: 2 after the first and 4 after
    // the second.
    ClassObjectMap& map = test.Singleton(Id(0x1), &MakeSingletonProbe)
                              .Class(Id(0x2), &MakeSingletonProbe)
                              .Singleton(Id(0x3), &MakeTestFactory)  // answers no ISingleton: passed over
                              .Singleton(Id(0x4), &MakeSingletonProbe)
                              .Build();
    map.ReleaseSingletonThreadInstances();
    EXPECT_EQ(SingletonProbe::releases, 2);
    map.ReleaseSingletonThreadInstances();
    EXPECT_EQ(SingletonProbe::releases, 4);
}

TEST_F(ClassObjectMapTest, FactoryHeldByAClientOutlivesTheMap)
{
    // Declared outside the block, so this reference is still held when the map inside it is
    // destroyed.
    com_ptr<IClassFactory> factory;
    {
        TestMap test;
        ClassObjectMap& map = test.Classes(0x10, 1).Build();
        ASSERT_EQ(map.GetClassObjectFromMap(Id(0x10), IID_IClassFactory, factory.put_void()), S_OK);
    }
    EXPECT_EQ(TestFactory::alive, 1);
    com_ptr<ISample> sample;
    EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<ISample>(), sample.put_void()), S_OK);
    sample = nullptr;
    factory = nullptr;
}

}  // namespace
