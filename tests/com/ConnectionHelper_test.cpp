// The three toolbox event helpers: forwarding, Connect and Disconnect rules, and a helper
// that outlives the source it was connected to.
#include "com/ConnectionHelper.h"

#include <functional>

#include "com/ConnectionPointContainer.h"
#include "com/WerkbinEvents2Helper.h"
#include "com/WerkbinEventsHelper.h"
#include "com/WerkbinImplEventsHelper.h"
#include "com/class_ids.h"
#include "com/com_test_support.h"
#include "com/exports.h"
#include "host/framework/class_id.h"
#include "platform/unique_any.h"

namespace {

using namespace com_test;

// A toolbox's event side: one connection point per event interface.
vorn::ConnectionPointContainer* MakeSource()
{
    // The container starts with one reference, which belongs to the caller and is given back with
    // NonDelegatingRelease. A null outer means that it is not aggregated.
    auto* source = new vorn::ConnectionPointContainer(nullptr);
    source->AddConnectionPoint(IID_IWerkbinEvents);
    source->AddConnectionPoint(IID_IWerkbinEvents2);
    source->AddConnectionPoint(IID_IWerkbinImplEvents);
    return source;
}

IUnknown* AsUnknown(vorn::ConnectionPointContainer* source) { return source->GetOwnUnknown(); }

// Raises an event as a toolbox does: every connected sink of the point, one by one.
template <class I>
int Fire(vorn::ConnectionPointContainer* source, const std::function<void(I*)>& event)
{
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(source->FindConnectionPoint(uuidof<I>(), point.put()), S_OK);
    com_ptr<IEnumConnections> connections;
    // A point without connections answers with a failure instead of an empty enumerator, which
    // counts here as no sinks called.
    if (point->EnumConnections(connections.put()) != S_OK)
        return 0;
    int sinks = 0;
    CONNECTDATA data{};
    while (connections->Next(1, &data, nullptr) == S_OK) {
        // The record is typed as IUnknown, but the point holds the pointer that the sink gave for
        // the point's own interface. The cast through void* takes it back as that interface, so
        // `I` must be the interface the point was found by.
        event(static_cast<I*>(static_cast<void*>(data.pUnk)));
        // Next hands out a reference with each record. It is released after the event, so the sink
        // stays alive during its own call.
        data.pUnk->Release();
        ++sinks;
    }
    return sinks;
}

// Goes through the exported entry point and the class factory, as a client would, so the class
// must be registered in the module's map. The factory is released on return, while the helper
// lives on with the caller.
com_ptr<IConnectionHelper> MakeHelper(REFCLSID clsid)
{
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
    com_ptr<IConnectionHelper> helper;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IConnectionHelper, helper.put_void()), S_OK);
    return helper;
}

class ConnectionHelperTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        // Each test starts with its own source, and nothing is connected to it yet.
        m_source = MakeSource();
    }
    void TearDown() override
    {
        // A test that has already released the source sets the pointer to null, so that it is not
        // released twice.
        if (m_source != nullptr)
            m_source->NonDelegatingRelease();
        EXPECT_EQ(m_sink.refs, 1u) << "the helper keeps no reference on the client's sink";
        CountedTest::TearDown();
    }

    // Returns how many sinks were called, not what they answered. A helper that forwards to nobody
    // still counts as 1.
    int FireToolAdded()
    {
        return Fire<IWerkbinEvents>(m_source, [](IWerkbinEvents* sink) { sink->OnToolAdded(nullptr); });
    }

    // The conversion goes through one named event interface, so the same IUnknown pointer is
    // passed each time. The test of GetSink compares with it.
    IUnknown* Sink() { return static_cast<IWerkbinEvents*>(&m_sink); }

    vorn::ConnectionPointContainer* m_source = nullptr;
    EventSink m_sink;
};

TEST_F(ConnectionHelperTest, EachHelperForwardsItsEvents)
{
    // The lambdas in the table capture these strings by reference, so the strings have to be
    // declared before the table and outlive it.
    unique_bstr old_text(SysAllocString(L"old"));
    unique_bstr new_text(SysAllocString(L"new"));
    // Each row pairs a helper class with the interface it listens on, the events to raise and the
    // exact record that the client's sink must show for them, in order.
    struct Row {
        const char* name;
        CLSID clsid;
        IID iid;
        const wchar_t* class_name;
        std::function<int(vorn::ConnectionPointContainer*)> fire;
        std::vector<std::wstring> expected;
    };
    const Row rows[] = {
        {"WerkbinEventsHelper", CLSID_WerkbinEventsHelper, IID_IWerkbinEvents, L"WerkbinEventsHelper",
         [&](vorn::ConnectionPointContainer* source) {
             // The tool pointers are null because the helper is expected to pass arguments on
             // without using them. The rename carries two strings, which would show if they were
             // swapped.
             return Fire<IWerkbinEvents>(source, [&](IWerkbinEvents* sink) {
                 sink->OnToolboxDeleted();
                 sink->OnToolboxRenamed(old_text.get(), new_text.get());
                 sink->OnToolAdded(nullptr);
                 sink->OnToolDeleted(nullptr);
                 sink->OnToolStored(nullptr);
                 sink->OnToolChanged(nullptr);
             });
         },
         {L"OnToolboxDeleted", L"OnToolboxRenamed old new", L"OnToolAdded", L"OnToolDeleted", L"OnToolStored",
          L"OnToolChanged"}},
        {"WerkbinEvents2Helper", CLSID_WerkbinEvents2Helper, IID_IWerkbinEvents2, L"WerkbinEvents2Helper",
         [&](vorn::ConnectionPointContainer* source) {
             return Fire<IWerkbinEvents2>(
                 source, [&](IWerkbinEvents2* sink) { sink->OnDisplayNameChanged(old_text.get(), new_text.get()); });
         },
         {L"OnDisplayNameChanged old new"}},
        {"WerkbinImplEventsHelper", CLSID_WerkbinImplEventsHelper, IID_IWerkbinImplEvents, L"WerkbinImplEventsHelper",
         [&](vorn::ConnectionPointContainer* source) {
             return Fire<IWerkbinImplEvents>(source, [&](IWerkbinImplEvents* sink) {
                 sink->OnToolsetAdded(nullptr);
                 sink->OnToolsetDeleted(nullptr);
                 sink->OnToolsetRenamed(nullptr);
             });
         },
         {L"OnToolsetAdded", L"OnToolsetDeleted", L"OnToolsetRenamed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sink is shared by the rows, so the events of the previous helper must be cleared
        // before the comparison.
        m_sink.events.clear();
        com_ptr<IConnectionHelper> helper = MakeHelper(row.clsid);
        ASSERT_TRUE(helper);
        com_ptr<IClassID> class_id;
        ASSERT_EQ(helper->QueryInterface(IID_IClassID, class_id.put_void()), S_OK);
        CLSID clsid{};
        EXPECT_EQ(class_id->GetCLSID(&clsid), S_OK);
        EXPECT_EQ(clsid, row.clsid);

        ASSERT_EQ(helper->Connect(Sink(), row.iid, AsUnknown(m_source)), S_OK);
        // One connected sink is called, namely the helper, and the client's sink is reached
        // through it.
        EXPECT_EQ(row.fire(m_source), 1);
        EXPECT_EQ(m_sink.events, row.expected);
        ASSERT_EQ(helper->Disconnect(AsUnknown(m_source)), S_OK);
        EXPECT_EQ(row.fire(m_source), 0) << "the source no longer calls";
    }
}

TEST_F(ConnectionHelperTest, HelpersAnswerTheirClassNames)
{
    // These helpers are made directly with `new`, because GetClassName is reached through the
    // object base and not through the COM interfaces. Each starts with one reference, which the
    // loop gives back.
    struct Row {
        vorn::Unknown* helper;
        const wchar_t* name;
    };
    const Row rows[] = {
        {new vorn::WerkbinEventsHelper(nullptr), L"WerkbinEventsHelper"},
        {new vorn::WerkbinEvents2Helper(nullptr), L"WerkbinEvents2Helper"},
        {new vorn::WerkbinImplEventsHelper(nullptr), L"WerkbinImplEventsHelper"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.helper->GetClassName(), row.name);
        EXPECT_EQ(row.helper->GetClassID(nullptr), E_POINTER);
        row.helper->NonDelegatingRelease();
    }
}

TEST_F(ConnectionHelperTest, ConnectRules)
{
    com_ptr<IConnectionHelper> helper = MakeHelper(CLSID_WerkbinEventsHelper);
    // A probe made without interfaces answers for none of the event or container interfaces. It
    // can therefore play both a source without connection points and a sink that does not know the
    // events.
    Probe not_a_container;
    Probe deaf_sink;
    EXPECT_EQ(helper->Connect(nullptr, IID_IWerkbinEvents, AsUnknown(m_source)), E_POINTER);
    EXPECT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, nullptr), E_POINTER);
    EXPECT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, &not_a_container), E_UNEXPECTED);
    EXPECT_EQ(helper->Connect(Sink(), uuidof<ISample>(), AsUnknown(m_source)), E_NOINTERFACE) << "no such point";
    // The source has the point, but the client's sink refuses the interface. The helper checks
    // this as well, so it never subscribes on behalf of a sink that it could not call.
    EXPECT_EQ(helper->Connect(&deaf_sink, IID_IWerkbinEvents, AsUnknown(m_source)), E_NOINTERFACE);
    EXPECT_EQ(FireToolAdded(), 0) << "nothing stays subscribed after a failure";

    ASSERT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), S_OK);
    // A helper serves one connection at a time. The second Connect is refused even with identical
    // arguments, and the count of 1 below shows that the first subscription was neither lost nor
    // doubled.
    EXPECT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), E_UNEXPECTED);
    EXPECT_EQ(FireToolAdded(), 1);
    EXPECT_EQ(helper->Disconnect(AsUnknown(m_source)), S_OK);
    EXPECT_EQ(helper->Disconnect(AsUnknown(m_source)), E_UNEXPECTED) << "not connected any more";
    // The failed Connect must not keep a reference, since this probe is a local object and ends
    // with the test.
    EXPECT_EQ(deaf_sink.refs, 1u);
}

TEST_F(ConnectionHelperTest, DisconnectWithAnotherSourceKeepsTheSubscription)
{
    com_ptr<IConnectionHelper> helper = MakeHelper(CLSID_WerkbinEventsHelper);
    // This source offers the same points but was never connected, so the helper has to tell the
    // two apart by identity and not by the interfaces they offer.
    vorn::ConnectionPointContainer* other = MakeSource();
    ASSERT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), S_OK);
    // The wrong source gives the same result as a null one. Neither call may touch the live
    // subscription, which the event fired below confirms.
    EXPECT_EQ(helper->Disconnect(AsUnknown(other)), E_POINTER);
    EXPECT_EQ(helper->Disconnect(nullptr), E_POINTER);
    EXPECT_EQ(FireToolAdded(), 1);
    EXPECT_EQ(m_sink.events, std::vector<std::wstring>({L"OnToolAdded"}));
    EXPECT_EQ(helper->Disconnect(AsUnknown(m_source)), S_OK);
    other->NonDelegatingRelease();
}

TEST_F(ConnectionHelperTest, DisconnectNeverCallsAConnectedSourceThatIsGone)
{
    com_ptr<IConnectionHelper> helper = MakeHelper(CLSID_WerkbinEventsHelper);
    ASSERT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), S_OK);
    // The toolbox goes (its point releases the helper's sink); another takes its place.
    vorn::ConnectionPointContainer* other = MakeSource();
    // The other source was made while this one still existed, so the two addresses are certain to
    // differ. Made afterwards, it could land at the freed address and look like the source that
    // was connected.
    m_source->NonDelegatingRelease();
    // The fixture takes over the new source, so TearDown releases it.
    m_source = other;
    // The helper must refuse without calling the source it was connected to, which no longer
    // exists.
    EXPECT_EQ(helper->Disconnect(AsUnknown(m_source)), E_POINTER);
}

TEST_F(ConnectionHelperTest, AFailedAdviseIsReturnedAndForgotten)
{
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(m_source->FindConnectionPoint(IID_IWerkbinEvents, point.put()), S_OK);
    // Four sinks are connected beforehand so that the helper's own subscription, the fifth, is the
    // one that needs more memory.
    Probe others[4] = {Probe{{IID_IWerkbinEvents}}, Probe{{IID_IWerkbinEvents}}, Probe{{IID_IWerkbinEvents}},
                       Probe{{IID_IWerkbinEvents}}};
    DWORD cookies[4] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(point->Advise(&others[i], &cookies[i]), S_OK);

    com_ptr<IConnectionHelper> helper = MakeHelper(CLSID_WerkbinEventsHelper);
    {
        // Allocations fail while this object lives. The block is kept small so that just the
        // Connect inside it is affected.
        FailingHeap heap;
        EXPECT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)),
            E_OUTOFMEMORY);
    }
    com_ptr<IUnknown> sink;
    // GetSink succeeds and yields null, which shows that the helper dropped the client's sink
    // after the failure and did not stay half connected.
    EXPECT_EQ(helper->GetSink(sink.put()), S_OK);
    EXPECT_EQ(sink.get(), nullptr);
    EXPECT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), S_OK)
        << "free to connect again";
    EXPECT_EQ(helper->Disconnect(AsUnknown(m_source)), S_OK);
    // The probes are locals, while the source lives until TearDown. They must be disconnected
    // here, or the point would later release objects that no longer exist.
    for (DWORD cookie : cookies)
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(ConnectionHelperTest, GetSinkAndReset)
{
    com_ptr<IConnectionHelper> helper = MakeHelper(CLSID_WerkbinEventsHelper);
    EXPECT_EQ(helper->GetSink(nullptr), E_POINTER);
    ASSERT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), S_OK);
    com_ptr<IUnknown> sink;
    ASSERT_EQ(helper->GetSink(sink.put()), S_OK);
    EXPECT_EQ(sink.get(), static_cast<IUnknown*>(Sink()));
    sink = nullptr;

    // After Reset the subscription stays, and its events go nowhere.
    EXPECT_EQ(helper->Reset(), S_OK);
    EXPECT_EQ(helper->GetSink(sink.put()), S_OK);
    EXPECT_EQ(sink.get(), nullptr);
    // The helper is still connected and is called once, but it has no sink to forward to, so the
    // client's record stays empty.
    EXPECT_EQ(FireToolAdded(), 1);
    EXPECT_TRUE(m_sink.events.empty());
    // The source goes while the helper is still subscribed, and its point gives up the reference
    // on the helper. The null pointer then keeps TearDown from releasing the source again.
    m_source->NonDelegatingRelease();
    m_source = nullptr;
}

TEST_F(ConnectionHelperTest, EventsReturnTheSinksResult)
{
    // The event is called on the helper directly, because raising it through the source would
    // discard the returned value.
    auto* helper = new vorn::WerkbinEventsHelper(nullptr);
    ASSERT_EQ(helper->Connect(Sink(), IID_IWerkbinEvents, AsUnknown(m_source)), S_OK);
    m_sink.result = E_ABORT;
    EXPECT_EQ(helper->OnToolStored(nullptr), E_ABORT);
    // The point holds a reference on the helper, so the helper must be disconnected before its
    // last own reference is given up.
    EXPECT_EQ(helper->Disconnect(AsUnknown(m_source)), S_OK);
    helper->NonDelegatingRelease();
}

}  // namespace
