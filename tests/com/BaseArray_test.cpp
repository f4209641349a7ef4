// BaseArray: its growth and shrink rules, its misuse texts and its failures for lack of memory.
#include "com/BaseArray.h"

#include "com/com_test_support.h"
#include "platform/ocidl.h"

namespace {

using namespace com_test;
using vorn::BaseArray;

struct Record {
    void* sink;
    DWORD cookie;
    DWORD removed;
};
static_assert(sizeof(Record) == 16);

// Arrays hold no objects of their own, and a test proves it.
class BaseArrayTest : public CountedTest {};

template <class T>
void Fill(BaseArray<T>& array, int count)
{
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(array.Add(T{}));
}

TEST_F(BaseArrayTest, GrowthTable)
{
    struct Row {
        const char* name;
        int reserve;         // the starting capacity
        int elements;        // added until the array is full, then one more
        int grown_capacity;  // the capacity after that one more
    };
    const Row pointer_rows[] = {
        {"empty array gets 64 bytes", 0, 0, 8},
        {"capacity 1 grows to 64 bytes", 1, 1, 8},
        {"capacity 8 grows by half", 8, 8, 13},
        {"capacity 13 grows by half", 13, 13, 21},
    };
    for (const Row& row : pointer_rows) {
        SCOPED_TRACE(row.name);
        BaseArray<void*> array(row.reserve);
        Fill(array, row.elements);
        ASSERT_TRUE(array.Add(nullptr));
        EXPECT_EQ(array.GetCapacity(), row.grown_capacity);
        EXPECT_EQ(array.GetCount(), row.elements + 1);
    }
    const Row record_rows[] = {
        {"empty array gets room for 4 records", 0, 0, 4},
        {"capacity 4 grows to 7", 4, 4, 7},
    };
    for (const Row& row : record_rows) {
        SCOPED_TRACE(row.name);
        BaseArray<Record> array(row.reserve);
        Fill(array, row.elements);
        ASSERT_TRUE(array.Add(Record{}));
        EXPECT_EQ(array.GetCapacity(), row.grown_capacity);
    }
}

TEST_F(BaseArrayTest, GrowthKeepsTheElementsInOrder)
{
    BaseArray<std::intptr_t> array;
    for (std::intptr_t i = 0; i < 30; ++i)
        ASSERT_TRUE(array.Add(i));
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(array[i], i);
}

TEST_F(BaseArrayTest, RemovalShrinksOnlyFarBelowCapacity)
{
    struct Row {
        const char* name;
        int capacity;
        int count_after;
        int expected_capacity;
    };
    const Row rows[] = {
        {"100 of 200 shrinks to 1024 bytes", 200, 100, 128},
        {"10 of 100 shrinks to 128 bytes", 100, 10, 16},
        {"0 of 80 shrinks to 64 bytes", 80, 0, 8},
        {"136 of 200 stays: not 64 below", 200, 136, 200},
        {"30 of 90 stays: not 64 below", 90, 30, 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BaseArray<void*> array(row.capacity);
        Fill(array, row.count_after + 1);
        EXPECT_TRUE(array.RemoveAt(0));
        EXPECT_EQ(array.GetCount(), row.count_after);
        EXPECT_EQ(array.GetCapacity(), row.expected_capacity);
    }
}

TEST_F(BaseArrayTest, RemoveAtMovesLaterElementsDownAndMinusOneIsTheLast)
{
    BaseArray<std::intptr_t> array;
    for (std::intptr_t i = 1; i <= 4; ++i)
        array.Add(i);
    EXPECT_TRUE(array.RemoveAt(-1));
    EXPECT_TRUE(array.RemoveAt(0));
    ASSERT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array[0], 2);
    EXPECT_EQ(array[1], 3);
}

template <class Exception, class F>
void ExpectThrows(F&& call, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST_F(BaseArrayTest, MisuseThrowsWithItsText)
{
    ExpectThrows<std::logic_error>([] { BaseArray<void*>().RemoveAt(-1); }, "Cannot call Remove on empty BaseArray");
    ExpectThrows<std::logic_error>([] { BaseArray<void*>().RemoveAt(0); }, "Cannot call Remove on empty BaseArray");
    ExpectThrows<std::out_of_range>(
        [] {
            BaseArray<void*> array;
            array.Add(nullptr);
            array.RemoveAt(1);
        },
        "value outside of BaseArray bounds");
    ExpectThrows<std::out_of_range>(
        [] {
            BaseArray<void*> array;
            array.Add(nullptr);
            (void)array[1];
        },
        "value outside of BaseArray bounds");
    ExpectThrows<std::logic_error>(
        [] {
            BaseArray<void*> borrowed(nullptr, 0);
            borrowed.Add(nullptr);
        },
        "Reserved is less than elements");
    ExpectThrows<std::logic_error>(
        [] {
            void* buffer[2] = {};
            BaseArray<void*> borrowed(buffer, 2);
            borrowed.Add(nullptr);
            borrowed.Add(nullptr);
            borrowed.Add(nullptr);
        },
        "You do not own the buffer!");
}

TEST_F(BaseArrayTest, BorrowedBufferIsUsedInPlace)
{
    std::intptr_t buffer[3] = {};
    {
        BaseArray<std::intptr_t> borrowed(buffer, 3);
        borrowed.Add(7);
        borrowed.Add(8);
        EXPECT_FALSE(borrowed.OwnsBuffer());
        EXPECT_EQ(borrowed.GetData(), buffer);
    }
    EXPECT_EQ(buffer[1], 8);
}

TEST_F(BaseArrayTest, LackOfMemoryIsAFalseResult)
{
    {
        SCOPED_TRACE("first buffer");
        FailingHeap heap;
        BaseArray<void*> array;
        EXPECT_FALSE(array.Add(nullptr));
        EXPECT_EQ(array.GetCount(), 0);
        EXPECT_EQ(array.GetCapacity(), 0);
    }
    {
        SCOPED_TRACE("growth leaves the array as it was");
        BaseArray<std::intptr_t> array(1);
        array.Add(5);
        FailingHeap heap;
        EXPECT_FALSE(array.Add(6));
        EXPECT_EQ(array.GetCount(), 1);
        EXPECT_EQ(array.GetCapacity(), 1);
        EXPECT_EQ(array[0], 5);
    }
    {
        SCOPED_TRACE("a shrink that fails still removes");
        BaseArray<void*> array(200);
        Fill(array, 101);
        FailingHeap heap;
        EXPECT_FALSE(array.RemoveAt(0));
        EXPECT_EQ(array.GetCount(), 100);
        EXPECT_EQ(array.GetCapacity(), 200);
    }
    {
        SCOPED_TRACE("a reserve or a copy throws");
        FailingHeap heap;
        EXPECT_THROW(BaseArray<void*>(8), std::bad_alloc);
    }
}

TEST_F(BaseArrayTest, ReleaseAllReleasesEveryElementAndEmpties)
{
    Probe first;
    Probe second;
    BaseArray<IUnknown*> array;
    first.AddRef();
    second.AddRef();
    array.Add(&first);
    array.Add(nullptr);
    array.Add(&second);
    array.ReleaseAll();
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_TRUE(array.OwnsBuffer());
}

TEST_F(BaseArrayTest, CopyHasTheSameCountAndCapacityInItsOwnBuffer)
{
    BaseArray<std::intptr_t> source(10);
    source.Add(1);
    source.Add(2);
    BaseArray<std::intptr_t> copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetCapacity(), 10);
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(copy[1], 2);
}

}  // namespace
