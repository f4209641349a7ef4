// The two enumerator templates: ends, fetched counts, clones, and the references they hold.
#include "com/Enumerator.h"

#include "com/SimpleEnumerator.h"
#include "com/com_test_support.h"

namespace {

using namespace com_test;

COM_INTERFACE(IEnumProbe, "A4D1C7E2-5B30-4F98-8C16-3E7D2B9A0F51") : public IUnknown
{
    STDMETHOD(Next)(IUnknown** element) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IEnumProbes, "C2E9A3B7-1D64-48F0-A5B2-7F3C6E1D8A94") : public IUnknown
{
    STDMETHOD(Next)(ULONG count, IUnknown** elements, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumProbes** clone) = 0;
};

using SimpleProbeEnumerator = vorn::SimpleEnumerator<IEnumProbe, IUnknown>;
using ProbeEnumerator = vorn::Enumerator<IEnumProbes, IUnknown>;

class EnumeratorTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        for (Probe& probe : m_probes)
            m_array.Add(&probe);
    }

    Probe m_probes[3];
    vorn::BaseArray<IUnknown*> m_array;
    Probe m_source;
};

TEST_F(EnumeratorTest, SimpleEnumeratorWalksToTheEndAndStartsOverAfterReset)
{
    com_ptr<IEnumProbe> enumerator;
    ASSERT_EQ(SimpleProbeEnumerator::Create(m_array, &m_source, enumerator.put()), S_OK);
    EXPECT_EQ(m_source.refs, 2u) << "the source is held";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        for (Probe& probe : m_probes) {
            IUnknown* element = nullptr;
            ASSERT_EQ(enumerator->Next(&element), S_OK);
            EXPECT_EQ(element, &probe);
            element->Release();
        }
        IUnknown* element = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(enumerator->Next(&element), S_FALSE);
        EXPECT_EQ(element, nullptr);
        EXPECT_EQ(enumerator->Next(nullptr), E_POINTER);
        EXPECT_EQ(enumerator->Reset(), S_OK);
    }
    enumerator = nullptr;
    EXPECT_EQ(m_source.refs, 1u);
}

TEST_F(EnumeratorTest, SimpleEnumeratorHoldsItsElementsPastTheSourceArray)
{
    com_ptr<IEnumProbe> enumerator;
    ASSERT_EQ(SimpleProbeEnumerator::Create(m_array, nullptr, enumerator.put()), S_OK);
    for (Probe& probe : m_probes)
        EXPECT_EQ(probe.refs, 2u);
    m_array.ReleaseAll();  // the source's own references go, as when the source is released
    IUnknown* element = nullptr;
    ASSERT_EQ(enumerator->Next(&element), S_OK);
    EXPECT_EQ(element, &m_probes[0]);
    element->Release();
    enumerator = nullptr;
    for (Probe& probe : m_probes)
        EXPECT_EQ(probe.refs, 0u);
}

TEST_F(EnumeratorTest, NextGivesAPartialBatchThenTheEndWithNothingFetched)
{
    com_ptr<IEnumProbes> enumerator;
    ASSERT_EQ(ProbeEnumerator::Create(m_array, &m_source, true, enumerator.put()), S_OK);
    IUnknown* batch[8] = {};
    ULONG fetched = 99;
    ASSERT_EQ(enumerator->Next(2, batch, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    ASSERT_EQ(enumerator->Next(5, batch + 2, &fetched), S_OK) << "fewer than asked is still S_OK";
    EXPECT_EQ(fetched, 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(batch[i], &m_probes[i]);
        batch[i]->Release();
    }
    EXPECT_EQ(batch[3], nullptr);
    fetched = 99;
    EXPECT_EQ(enumerator->Next(2, batch, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(batch[0], nullptr);
}

TEST_F(EnumeratorTest, NextArgumentRules)
{
    com_ptr<IEnumProbes> enumerator;
    ASSERT_EQ(ProbeEnumerator::Create(m_array, nullptr, true, enumerator.put()), S_OK);
    IUnknown* batch[2] = {};
    EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(enumerator->Next(2, batch, nullptr), E_POINTER);
    ASSERT_EQ(enumerator->Next(1, batch, nullptr), S_OK) << "one element needs no count";
    batch[0]->Release();
}

TEST_F(EnumeratorTest, SkipEndsAtOrPastTheEnd)
{
    struct Row {
        const char* name;
        ULONG skip;
        HRESULT skipped;
        HRESULT next;
    };
    const Row rows[] = {
        {"zero", 0, S_OK, S_OK},
        {"inside", 2, S_OK, S_OK},
        {"exactly to the end", 3, S_FALSE, S_FALSE},
        {"past the end", 4, S_FALSE, S_FALSE},
        {"far past the end", 0xFFFFFFFF, S_FALSE, S_FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IEnumProbes> enumerator;
        ASSERT_EQ(ProbeEnumerator::Create(m_array, nullptr, true, enumerator.put()), S_OK);
        EXPECT_EQ(enumerator->Skip(row.skip), row.skipped);
        IUnknown* element = nullptr;
        ULONG fetched = 0;
        EXPECT_EQ(enumerator->Next(1, &element, &fetched), row.next);
        if (element != nullptr) {
            EXPECT_EQ(element, &m_probes[row.skip]);
            element->Release();
        }
    }
}

TEST_F(EnumeratorTest, CloneHasItsOwnPositionAndCopy)
{
    com_ptr<IEnumProbes> enumerator;
    ASSERT_EQ(ProbeEnumerator::Create(m_array, &m_source, true, enumerator.put()), S_OK);
    ASSERT_EQ(enumerator->Skip(1), S_OK);
    com_ptr<IEnumProbes> clone;
    ASSERT_EQ(enumerator->Clone(clone.put()), S_OK);
    EXPECT_EQ(m_source.refs, 3u);
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);

    IUnknown* element = nullptr;
    ASSERT_EQ(enumerator->Skip(1), S_OK);
    ASSERT_EQ(clone->Next(1, &element, nullptr), S_OK);
    EXPECT_EQ(element, &m_probes[1]) << "the clone starts where the original was";
    element->Release();
    ASSERT_EQ(enumerator->Next(1, &element, nullptr), S_OK);
    EXPECT_EQ(element, &m_probes[2]);
    element->Release();
    enumerator = nullptr;
    clone = nullptr;
    EXPECT_EQ(m_source.refs, 1u);
    for (Probe& probe : m_probes)
        EXPECT_EQ(probe.refs, 1u) << "the element references went with the enumerators";
}

TEST_F(EnumeratorTest, WithoutElementReferencesTheSourceKeepsThem)
{
    com_ptr<IEnumProbes> enumerator;
    ASSERT_EQ(ProbeEnumerator::Create(m_array, &m_source, false, enumerator.put()), S_OK);
    for (Probe& probe : m_probes)
        EXPECT_EQ(probe.refs, 1u);
    IUnknown* element = nullptr;
    ASSERT_EQ(enumerator->Next(1, &element, nullptr), S_OK);
    EXPECT_EQ(m_probes[0].refs, 2u) << "what Next hands out is the caller's";
    element->Release();
}

TEST_F(EnumeratorTest, ACopyThatCannotBeAllocatedIsOutOfMemory)
{
    FailingHeap heap;
    com_ptr<IEnumProbes> enumerator;
    EXPECT_EQ(ProbeEnumerator::Create(m_array, &m_source, true, enumerator.put()), E_OUTOFMEMORY);
    EXPECT_EQ(enumerator.get(), nullptr);
    com_ptr<IEnumProbe> simple;
    EXPECT_EQ(SimpleProbeEnumerator::Create(m_array, &m_source, simple.put()), E_OUTOFMEMORY);
    EXPECT_EQ(m_source.refs, 1u);
    for (Probe& probe : m_probes)
        EXPECT_EQ(probe.refs, 1u);
}

}  // namespace
