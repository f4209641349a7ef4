// The platform's connection helper and the table of event forwarders it advises.
#include <cstring>
#include <map>
#include <mutex>

#include "host/framework/class_table.h"
#include "host/framework/event_connection.h"
#include "platform/atl/atlcom.h"
#include "platform/ocidl.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

struct iid_less {
    bool operator()(const IID& a, const IID& b) const noexcept { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};

// Filled at static initialisation of the modules that declare outgoing interfaces; read
// afterwards. Owned on the heap: a module's exit may still disconnect.
struct forwarder_table {
    std::mutex lock;
    std::map<IID, event_forwarder_maker, iid_less> makers;
};

forwarder_table& forwarders()
{
    static auto* table = new forwarder_table();
    return *table;
}

event_forwarder_maker find_forwarder(const IID& iid)
{
    auto& table = forwarders();
    std::scoped_lock lock(table.lock);
    const auto found = table.makers.find(iid);
    return found != table.makers.end() ? found->second : nullptr;
}

// The object's IUnknown identity as a plain value, or null.
const void* identity_of(IUnknown* object) noexcept
{
    com_ptr<IUnknown> identity;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
        return nullptr;
    return identity.get();
}

class EventConnectionHelper : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public IEventConnectionHelper {
public:
    BEGIN_COM_MAP(EventConnectionHelper)
        COM_INTERFACE_ENTRY(IEventConnectionHelper)
    END_COM_MAP()

    // A helper let go while connected stops its forwarder: the sink may be gone next.
    void FinalRelease()
    {
        if (const auto detach = com_query<IEventForwarder>(m_forwarder.get()))
            detach->Detach();
    }

    STDMETHOD(Connect)(IUnknown* sink, REFIID iid, IUnknown* source) override
    {
        RETURN_HR_IF(E_POINTER, sink == nullptr || source == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_forwarder != nullptr);
        return com_guard([&]() -> HRESULT {
            com_ptr<IConnectionPoint> point;
            RETURN_IF_FAILED(find_point(source, iid, point));
            const void* source_identity = identity_of(source);
            RETURN_HR_IF(E_UNEXPECTED, source_identity == nullptr);
            const event_forwarder_maker make = find_forwarder(iid);
            RETURN_HR_IF(E_NOINTERFACE, make == nullptr);
            void* events = nullptr;
            if (FAILED(sink->QueryInterface(iid, &events)) || events == nullptr)
                return E_NOINTERFACE;
            // Uncounted from here on: the client owns the helper and outlives the link.
            static_cast<IUnknown*>(events)->Release();
            com_ptr<IUnknown> forwarder;
            RETURN_IF_FAILED(make(events, forwarder.put()));
            DWORD cookie = 0;
            const HRESULT advised = point->Advise(forwarder.get(), &cookie);
            if (FAILED(advised)) {
                if (const auto detach = com_query<IEventForwarder>(forwarder.get()))
                    detach->Detach();
                return advised;
            }
            m_forwarder = std::move(forwarder);
            m_iid = iid;
            m_cookie = cookie;
            m_source = source_identity;
            return S_OK;
        });
    }

    STDMETHOD(Disconnect)(IUnknown* source) override
    {
        RETURN_HR_IF(E_POINTER, source == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_forwarder == nullptr);
        // The connected source is compared by the identity kept at Connect: it is not
        // counted, so only the object given now is called.
        RETURN_HR_IF(E_POINTER, identity_of(source) != m_source);
        if (const auto detach = com_query<IEventForwarder>(m_forwarder.get()))
            detach->Detach();
        com_ptr<IConnectionPoint> point;
        if (SUCCEEDED(find_point(source, m_iid, point)))
            point->Unadvise(m_cookie);
        m_forwarder = nullptr;
        m_cookie = 0;
        m_source = nullptr;
        return S_OK;
    }

private:
    static HRESULT find_point(IUnknown* source, REFIID iid, com_ptr<IConnectionPoint>& point)
    {
        com_ptr<IConnectionPointContainer> container;
        RETURN_HR_IF(E_UNEXPECTED, FAILED(source->QueryInterface(IID_IConnectionPointContainer, container.put_void())) || !container);
        return container->FindConnectionPoint(iid, point.put());
    }

    com_ptr<IUnknown> m_forwarder;
    IID m_iid = GUID_NULL;
    DWORD m_cookie = 0;
    const void* m_source = nullptr;
};

const class_registrar helper_registrar(CLSID_EventConnectionHelper, [](REFIID iid, void** object) -> HRESULT {
    ATL::CComObject<EventConnectionHelper>* made = nullptr;
    RETURN_IF_FAILED(ATL::CComObject<EventConnectionHelper>::CreateInstance(&made));
    com_ptr<IEventConnectionHelper> held(made);
    return made->QueryInterface(iid, object);
});

}  // namespace

event_forwarder_registrar::event_forwarder_registrar(const IID& iid, event_forwarder_maker make)
{
    auto& table = forwarders();
    std::scoped_lock lock(table.lock);
    table.makers.emplace(iid, make);
}

}  // namespace framework
