// Connection points and their container: cookies, Unadvise during an enumeration, the
// enumerations of points and connections, and a point that outlives its container.
#include "com/ConnectionPoint.h"

#include "com/CEnumConnections.h"
#include "com/ConnectionPointContainer.h"
#include "com/com_test_support.h"

namespace {

using namespace com_test;

// Two interfaces give the container two points, so a search has something to choose between and an
// enumeration has an order to keep.
constexpr IID iid_events = guid_from_literal("5E2B7A91-C3D4-4E6F-8A1B-2C3D4E5F6A7B");
constexpr IID iid_other_events = guid_from_literal("6F3C8B02-D4E5-4F70-9B2C-3D4E5F6A7B8C");

class ConnectionPointTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        m_container = new vorn::ConnectionPointContainer(nullptr);
        // The order of these two calls matters: the enumeration test expects the points in the
        // order in which they were added.
        ASSERT_EQ(m_container->AddConnectionPoint(iid_events), S_OK);
        ASSERT_EQ(m_container->AddConnectionPoint(iid_other_events), S_OK);
        ASSERT_EQ(m_container->FindConnectionPoint(iid_events, m_point.put()), S_OK);
    }
    void TearDown() override
    {
        // The point is released while the sinks still exist, and the container follows unless the
        // test has already released it.
        m_point = nullptr;
        if (m_container != nullptr)
            m_container->NonDelegatingRelease();
        CountedTest::TearDown();
    }

    // A failed Advise is recorded as a test failure and leaves 0 in the result, which is not a
    // valid cookie.
    DWORD Advise(Probe& sink)
    {
        DWORD cookie = 0;
        EXPECT_EQ(m_point->Advise(&sink, &cookie), S_OK);
        return cookie;
    }

    com_ptr<IEnumConnections> Enumerate()
    {
        com_ptr<IEnumConnections> connections;
        EXPECT_EQ(m_point->EnumConnections(connections.put()), S_OK);
        return connections;
    }

    // The cookies the enumeration hands out from where it stands, one Next at a time.
    static std::vector<DWORD> Cookies(IEnumConnections* connections)
    {
        // Reads to the end and moves the enumerator there. To read the same enumerator again, call
        // Reset first.
        std::vector<DWORD> cookies;
        CONNECTDATA data{};
        while (connections->Next(1, &data, nullptr) == S_OK) {
            cookies.push_back(data.dwCookie);
            // Each record comes with a reference on its sink. Without this release, the reference
            // counts checked by the tests would be too high.
            data.pUnk->Release();
        }
        return cookies;
    }

    vorn::ConnectionPointContainer* m_container = nullptr;
    com_ptr<IConnectionPoint> m_point;
    // The sinks are declared after `m_point` and so are destroyed before it. The point must have
    // let go of them by then, which the tests and TearDown see to.
    Probe m_sink{{iid_events}};
    Probe m_second{{iid_events}};
    Probe m_third{{iid_events}};
};

TEST_F(ConnectionPointTest, CookiesStartAt100AndAreNeverReused)
{
    EXPECT_EQ(Advise(m_sink), 100u);
    EXPECT_EQ(Advise(m_second), 101u);
    EXPECT_EQ(m_sink.refs, 2u) << "the point holds the sink";
    // Cookie 101 becomes free here, yet the next Advise gives 102. An old cookie can therefore not
    // end a newer connection by mistake.
    EXPECT_EQ(m_point->Unadvise(101), S_OK);
    EXPECT_EQ(m_second.refs, 1u);
    EXPECT_EQ(Advise(m_second), 102u);
    EXPECT_EQ(m_point->Unadvise(100), S_OK);
    EXPECT_EQ(m_point->Unadvise(102), S_OK);
}

// A sink that claims the event interface and hands back no pointer to it.
class EmptyAnswer final : public Probe {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // Just the event interface gets the success without a pointer. Other queries behave as in
        // a plain probe.
        if (iid != iid_events)
            return Probe::QueryInterface(iid, object);
        *object = nullptr;
        return S_OK;
    }
};

TEST_F(ConnectionPointTest, AdviseAndUnadviseFailures)
{
    Probe deaf;
    // The cookie starts at a value other than 0, so the check below shows that the failed call
    // reset it.
    DWORD cookie = 7;
    EXPECT_EQ(m_point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(deaf.refs, 1u);
    EmptyAnswer empty;
    cookie = 7;
    // The success code alone is not enough: a null pointer counts as a refusal, as the point would
    // otherwise store it and call through it later.
    EXPECT_EQ(m_point->Advise(&empty, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    com_ptr<IEnumConnections> none;
    EXPECT_EQ(m_point->EnumConnections(none.put()), OLE_E_NOCONNECTION) << "nothing connected";
    EXPECT_EQ(m_point->Advise(&m_sink, nullptr), E_POINTER);
    EXPECT_EQ(m_point->Advise(nullptr, &cookie), E_POINTER);
    // Zero is rejected as an argument, whereas a cookie that is merely unknown gives the result
    // for a missing connection, whether the point has records or not.
    EXPECT_EQ(m_point->Unadvise(0), E_INVALIDARG);
    EXPECT_EQ(m_point->Unadvise(100), CONNECT_E_NOCONNECTION) << "no records";
    Advise(m_sink);
    EXPECT_EQ(m_point->Unadvise(101), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(m_point->Unadvise(100), S_OK);
}

TEST_F(ConnectionPointTest, AnAppendThatFailsGivesOutOfMemoryAndNoCookie)
{
    // Four sinks go in while memory is available, so the fifth Advise is the one that has to
    // allocate and fails.
    Probe sinks[4] = {Probe{{iid_events}}, Probe{{iid_events}}, Probe{{iid_events}}, Probe{{iid_events}}};
    for (Probe& sink : sinks)
        Advise(sink);
    {
        FailingHeap heap;
        DWORD cookie = 7;
        EXPECT_EQ(m_point->Advise(&m_sink, &cookie), E_OUTOFMEMORY);
        EXPECT_EQ(cookie, 0u);
        // Advise had already queried the sink when the append failed, so it must also give back
        // the reference from that query.
        EXPECT_EQ(m_sink.refs, 1u);
    }
    EXPECT_EQ(Advise(m_sink), 104u) << "the failed Advise used no cookie";
    // The four sinks are locals and the point lives on in the fixture, so all five connections
    // must end before the test returns.
    for (DWORD cookie = 100; cookie <= 104; ++cookie)
        EXPECT_EQ(m_point->Unadvise(cookie), S_OK);
}

TEST_F(ConnectionPointTest, EnumerationWithoutConnectionsIsNoConnection)
{
    IEnumConnections* connections = reinterpret_cast<IEnumConnections*>(1);
    EXPECT_EQ(m_point->EnumConnections(&connections), OLE_E_NOCONNECTION);
    EXPECT_EQ(connections, nullptr);
    EXPECT_EQ(m_point->EnumConnections(nullptr), E_POINTER);
}

TEST_F(ConnectionPointTest, UnadviseDuringAnEnumerationOnlyMarks)
{
    Advise(m_sink);
    Advise(m_second);
    Advise(m_third);
    // As long as this enumerator exists, Unadvise may not remove records, because the enumerator
    // still has a position among them.
    com_ptr<IEnumConnections> running = Enumerate();
    CONNECTDATA data{};
    ASSERT_EQ(running->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.dwCookie, 100u);
    data.pUnk->Release();

    // A sink leaving during the event, and another sink leaving too.
    EXPECT_EQ(m_point->Unadvise(101), S_OK);
    EXPECT_EQ(m_point->Unadvise(101), S_OK) << "a marked record answers again";
    EXPECT_EQ(m_second.refs, 2u) << "only marked";
    // The running enumerator stood before record 101 when that record was marked. It skips it and
    // goes on to 102, so a sink that has left gets no further event.
    EXPECT_EQ(Cookies(running.get()), std::vector<DWORD>({102}));
    // A new enumeration also leaves out the marked record. It ends with this statement, but the
    // first one is still running, so the record is not removed yet.
    EXPECT_EQ(Cookies(Enumerate().get()), std::vector<DWORD>({100, 102}));

    // The last enumerator goes, and the marked record is removed. The same Unadvise(101) that
    // succeeded before now finds no connection.
    running = nullptr;
    EXPECT_EQ(m_second.refs, 1u) << "released when the last enumeration ended";
    EXPECT_EQ(m_point->Unadvise(101), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(m_point->Unadvise(100), S_OK);
    EXPECT_EQ(m_point->Unadvise(102), S_OK);
}

TEST_F(ConnectionPointTest, MarkedRecordsGoOnlyWhenBothEnumerationsEnded)
{
    Advise(m_sink);
    Advise(m_second);
    com_ptr<IEnumConnections> first = Enumerate();
    com_ptr<IEnumConnections> second;
    // A clone counts as an enumeration of its own, so ending the original alone does not release
    // the sink of the marked record.
    ASSERT_EQ(first->Clone(second.put()), S_OK);
    EXPECT_EQ(m_point->Unadvise(100), S_OK);
    first = nullptr;
    EXPECT_EQ(m_sink.refs, 2u);
    second = nullptr;
    EXPECT_EQ(m_sink.refs, 1u);
    EXPECT_EQ(Cookies(Enumerate().get()), std::vector<DWORD>({101}));
    EXPECT_EQ(m_point->Unadvise(101), S_OK);
}

TEST_F(ConnectionPointTest, NextBatchesSkipAndClone)
{
    Advise(m_sink);
    Advise(m_second);
    Advise(m_third);
    com_ptr<IEnumConnections> connections = Enumerate();
    CONNECTDATA batch[3] = {};
    ULONG fetched = 9;
    // Asking for nothing succeeds and sets the count to 0, with the position unchanged.
    EXPECT_EQ(connections->Next(0, batch, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    // The count may be left out when asking for a single record, as Cookies does, but not for two.
    // The refused call takes nothing: the next one still starts at cookie 100.
    EXPECT_EQ(connections->Next(2, batch, nullptr), E_POINTER);
    EXPECT_EQ(connections->Skip(0), S_OK) << "Skip(0) stays";
    EXPECT_EQ(connections->Next(2, batch, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(batch[0].dwCookie, 100u);
    EXPECT_EQ(batch[1].dwCookie, 101u);
    batch[0].pUnk->Release();
    batch[1].pUnk->Release();

    com_ptr<IEnumConnections> clone;
    // The clone takes over the position after two of three records, so it yields 102. It then
    // moves independently of the original.
    ASSERT_EQ(connections->Clone(clone.put()), S_OK);
    // Three records are wanted and one is left, so one is delivered with S_FALSE. Just the first
    // element of the batch is new and has to be released.
    EXPECT_EQ(connections->Next(3, batch, &fetched), S_FALSE) << "the end came first";
    EXPECT_EQ(fetched, 1u);
    batch[0].pUnk->Release();
    EXPECT_EQ(Cookies(clone.get()), std::vector<DWORD>({102}));

    ASSERT_EQ(connections->Reset(), S_OK);
    EXPECT_EQ(connections->Skip(1), S_OK);
    EXPECT_EQ(Cookies(connections.get()), std::vector<DWORD>({101, 102}));
    ASSERT_EQ(connections->Reset(), S_OK);
    EXPECT_EQ(connections->Skip(2), S_OK);
    // After Skip(2) the position is 2 of 3. One more step reaches the end, which is reported as
    // S_FALSE although the step itself was possible.
    EXPECT_EQ(connections->Skip(1), S_FALSE) << "landing on the end";
    EXPECT_EQ(connections->Skip(5), S_FALSE);
    EXPECT_TRUE(Cookies(connections.get()).empty());

    // Both enumerators end before the sinks are disconnected, so the records are removed at once
    // instead of being marked.
    connections = nullptr;
    clone = nullptr;
    for (DWORD cookie = 100; cookie <= 102; ++cookie)
        EXPECT_EQ(m_point->Unadvise(cookie), S_OK);
}

TEST_F(ConnectionPointTest, PointKnowsItsInterfaceAndContainer)
{
    IID iid{};
    EXPECT_EQ(m_point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, iid_events);
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(m_point->GetConnectionPointContainer(container.put()), S_OK);
    EXPECT_EQ(container.get(), static_cast<IConnectionPointContainer*>(m_container));
}

TEST_F(ConnectionPointTest, PointOutlivingItsContainerAnswersUnexpected)
{
    Advise(m_sink);
    // The test holds its own reference on the point, so the point survives. It must forget the
    // container it belonged to and not hand out a dead pointer.
    m_container->NonDelegatingRelease();
    // Tells TearDown that the container has already been released.
    m_container = nullptr;
    IConnectionPointContainer* container = reinterpret_cast<IConnectionPointContainer*>(1);
    EXPECT_EQ(m_point->GetConnectionPointContainer(&container), E_UNEXPECTED);
    EXPECT_EQ(container, nullptr);
    // This call also frees `m_sink`, which the surviving point would otherwise still hold.
    EXPECT_EQ(m_point->Unadvise(100), S_OK) << "the point itself still works";
}

TEST_F(ConnectionPointTest, ContainerFindsPointsInOrderAndEnumeratesThem)
{
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(m_container->FindConnectionPoint(uuidof<ISample>(), point.put()), E_NOINTERFACE);
    EXPECT_EQ(point.get(), nullptr);
    EXPECT_EQ(m_container->FindConnectionPoint(iid_events, nullptr), E_POINTER);

    com_ptr<IEnumConnectionPoints> points;
    ASSERT_EQ(m_container->EnumConnectionPoints(points.put()), S_OK);
    // The enumerator holds the container.
    m_container->NonDelegatingRelease();
    IConnectionPoint* found[3] = {};
    ULONG fetched = 0;
    // Two of the three points asked for are delivered and the result is still S_OK, unlike the
    // enumerator of connections, which reports S_FALSE in that case. Use the count to see how many
    // there are.
    ASSERT_EQ(points->Next(3, found, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    IID first{};
    IID second{};
    found[0]->GetConnectionInterface(&first);
    found[1]->GetConnectionInterface(&second);
    EXPECT_EQ(first, iid_events);
    EXPECT_EQ(second, iid_other_events);
    found[0]->Release();
    found[1]->Release();
    // The container now lives through the enumerator alone. The fixture's reference is taken again
    // before the enumerator goes, so the container survives it and the release in TearDown is
    // balanced.
    m_container->NonDelegatingAddRef();
    points = nullptr;
}

TEST_F(ConnectionPointTest, ContainerWithoutPointsHasNothingToEnumerate)
{
    auto* empty = new vorn::ConnectionPointContainer(nullptr);
    IEnumConnectionPoints* points = reinterpret_cast<IEnumConnectionPoints*>(1);
    // An empty container gives no enumerator at all and clears the out-pointer, just as a point
    // without connections does.
    EXPECT_EQ(empty->EnumConnectionPoints(&points), OLE_E_NOCONNECTION);
    EXPECT_EQ(points, nullptr);
    EXPECT_STREQ(empty->GetClassName(), L"ConnectionPointContainer");
    empty->NonDelegatingRelease();
}

TEST_F(ConnectionPointTest, ClassNames)
{
    // A sink has to be connected first, because the point hands out no enumerator without one.
    Advise(m_sink);
    auto* point = static_cast<vorn::ConnectionPoint*>(m_point.get());
    EXPECT_STREQ(point->GetClassName(), L"ConnectionPoint");
    com_ptr<IEnumConnections> connections = Enumerate();
    EXPECT_STREQ(static_cast<vorn::CEnumConnections*>(connections.get())->GetClassName(), L"EnumConnections");
    connections = nullptr;
    EXPECT_EQ(m_point->Unadvise(100), S_OK);
}

}  // namespace
