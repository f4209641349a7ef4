// The model: its elements in the order they were added, iteration, run settings, its own
// environment settings, a changed flag and a state that a save takes and gives back.
#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/framework/event_connection.h"
#include "host/framework/list_enumerator.h"
#include "host/model/model_internal.h"
#include "host/model/model_run.h"
#include "platform/ocidl.h"
#include "platform/unique_any.h"

namespace model_component {

namespace {

// The model's one outgoing interface, IMdModelEvents. The container pointer is uncounted:
// the model detaches the point as it goes, after which the point answers E_UNEXPECTED.
class model_event_point final : public IConnectionPoint {
public:
    // The count starts at 1, which is the model's own reference; the model gives it up in its
    // destructor. A client that still holds the point keeps it alive beyond that.
    explicit model_event_point(IConnectionPointContainer* container) : m_container(container) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != uuidof<IUnknown>() && iid != uuidof<IConnectionPoint>())
            return E_NOINTERFACE;
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count goes into a local because m_refs must not be read once the object has been
        // deleted.
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD(GetConnectionInterface)(IID* iid) override
    {
        RETURN_HR_IF(E_POINTER, iid == nullptr);
        *iid = uuidof<IMdModelEvents>();
        return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) override
    {
        RETURN_HR_IF(E_POINTER, container == nullptr);
        *container = m_container;
        // Null once the model has detached; the out-parameter is then null as well.
        RETURN_HR_IF(E_UNEXPECTED, m_container == nullptr);
        m_container->AddRef();
        return S_OK;
    }
    // Connects a sink that supports IMdModelEvents and holds a reference until Unadvise, clear or
    // detach. Cookies count up from 100 and are not reused on disconnecting: after 100 and 101 are
    // given out and 100 is let go, the next is 102.
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override
    {
        RETURN_HR_IF(E_POINTER, cookie == nullptr);
        *cookie = 0;
        RETURN_HR_IF(E_POINTER, sink == nullptr);
        com_ptr<IMdModelEvents> events;
        if (FAILED(sink->QueryInterface(uuidof<IMdModelEvents>(), events.put_void())) || !events)
            return CONNECT_E_CANNOTCONNECT;
        return com_guard([&] {
            // The cookie is handed out only after the sink is in the list, so the caller's cookie
            // stays 0 when the append throws.
            m_sinks.push_back({m_next_cookie, std::move(events)});
            *cookie = m_next_cookie++;
            return S_OK;
        });
    }
    STDMETHOD(Unadvise)(DWORD cookie) override
    {
        // 0 is the value Advise leaves after a failure, so it is refused as an argument rather
        // than searched for.
        RETURN_HR_IF(E_INVALIDARG, cookie == 0);
        const auto found = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const auto& sink) { return sink.first == cookie; });
        RETURN_HR_IF(CONNECT_E_NOCONNECTION, found == m_sinks.end());
        m_sinks.erase(found);
        return S_OK;
    }
    // The sinks are reached through the model's events only; they are not listed.
    STDMETHOD(EnumConnections)(IEnumConnections** connections) override
    {
        RETURN_HR_IF(E_POINTER, connections == nullptr);
        *connections = nullptr;
        return E_NOTIMPL;
    }

    // Called by the model's destructor. The point may live on in a client's hands, so it must lose
    // its pointer to the model and release the sinks here.
    void detach() noexcept
    {
        m_container = nullptr;
        m_sinks.clear();
    }
    // Disconnects the sinks but keeps the container, so new ones can still connect.
    void clear() noexcept { m_sinks.clear(); }

    // Each sink connected when the event is raised gets it; a sink that throws is passed
    // over, and a sink let go meanwhile stays alive until its call ends.
    template <class Call>
    void raise(const Call& call) noexcept
    {
        // Calls go over a copy of the list, because a sink may call Advise or Unadvise from inside
        // its handler, which would invalidate an iteration over m_sinks. If the copy cannot be
        // made, the event reaches no one.
        std::vector<com_ptr<IMdModelEvents>> sinks;
        try {
            for (const auto& sink : m_sinks)
                sinks.push_back(sink.second);
        } catch (...) {
            return;
        }
        for (const auto& sink : sinks) {
            try {
                // What the handler returns is not looked at: one sink's failure neither stops the
                // others nor reaches the run.
                call(sink.get());
            } catch (...) {
            }
        }
    }

private:
    // Private, so that the object can be destroyed only through Release and never lives on the
    // stack.
    ~model_event_point() = default;

    std::atomic<ULONG> m_refs{1};
    IConnectionPointContainer* m_container;
    DWORD m_next_cookie = 100;
    std::vector<std::pair<DWORD, com_ptr<IMdModelEvents>>> m_sinks;
};

// What the platform's connection helper advises for a model's sink: the sink is not counted,
// so no model holds its tool.
class model_events_forwarder final : public framework::event_forwarder<IMdModelEvents> {
public:
    using event_forwarder::event_forwarder;
    STDMETHOD(OnProcessStarting)(IUnknown* element) override
    {
        // Each method captures its arguments and leaves the call to forward(), which supplies the
        // sink.
        return forward([&](IMdModelEvents* sink) { return sink->OnProcessStarting(element); });
    }
    STDMETHOD(OnProcessEnded)(IUnknown* element, HRESULT result) override
    {
        return forward([&](IMdModelEvents* sink) { return sink->OnProcessEnded(element, result); });
    }
    STDMETHOD(OnProcessChanged)(IUnknown* element) override
    {
        return forward([&](IMdModelEvents* sink) { return sink->OnProcessChanged(element); });
    }
};

// Ties the forwarder to the interface id when the program's static objects are constructed, so it
// is registered without a call from the model.
const framework::event_forwarder_registrar events_forwarder(uuidof<IMdModelEvents>(),
                                                            &framework::make_event_forwarder<model_events_forwarder, IMdModelEvents>);

// Elements, iteration and settings live in the property bag; path, run flag, taken states, changed
// flag and event point are members outside it. Elements refer to each other by id, and each has a
// pointer back to the model. When a clone or stream replaces the bag, both must be restored:
// BagLoaded sets the pointers and relink() joins the values again. Validation and running are done
// by validate_model and run_model, with the events raised through m_point.
class MdModel final : public object_base,
                      public IMdModel,
                      public IMdModelState,
                      public IMdModelIteration,
                      public IMdModelSettings,
                      public IMdChangedFlag,
                      public IMdChangedState,
                      public IMdModelPath,
                      public IMdModelRun,
                      public IMdModelElements,
                      public IConnectionPointContainer {
public:
    MdModel() : object_base(CLSID_MdModel), m_point(new model_event_point(this)) {}
    ~MdModel() override
    {
        // Detach comes before Release, since the point may survive the model if a client holds it.
        m_point->detach();
        m_point->Release();
        // Elements may outlive the model too, so their pointer to it is cleared. The bag belongs
        // to the base class and is still there while this body runs.
        attach_elements(nullptr);
    }
    FRAMEWORK_OBJECT_UNKNOWN()

    // IMdModel
    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(put_Name)(BSTR name) override { return changed(put_text(L"Name", name)); }
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override { return get_bool(L"Valid", true, valid); }
    // Does not go through changed(): validity is a state of the model, and setting it leaves the
    // changed flag alone.
    STDMETHOD(put_IsValid)(VARIANT_BOOL valid) override { return put_bool(L"Valid", valid); }
    STDMETHOD(get_Variables)(IEnumMdVariable** variables) override { return enumerate<IMdVariable, IEnumMdVariable>(variables); }
    STDMETHOD(get_Processes)(IEnumMdProcess** processes) override { return enumerate<IMdProcess, IEnumMdProcess>(processes); }
    // IMdModelElements
    STDMETHOD(get_Elements)(IEnumMdElement** elements) override { return enumerate<IMdElement, IEnumMdElement>(elements); }
    STDMETHOD(get_Settings)(IMdModelSettings** settings) override
    {
        RETURN_HR_IF(E_POINTER, settings == nullptr);
        *settings = static_cast<IMdModelSettings*>(this);
        // The settings are the model itself, so holding them keeps the model alive.
        AddRef();
        return S_OK;
    }
    // A linear search in which the first element with the id wins. Id 0 never matches, as
    // element_id also gives 0 for objects that are not elements. When nothing is found the result
    // is S_FALSE with a null element.
    STDMETHOD(FindElement)(LONG id, IMdElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        if (const framework::object_list* items = m_bag.get_objects(L"Elements")) {
            for (const auto& item : *items) {
                if (element_id(item.get()) == id && id != 0)
                    return item.query(element);
            }
        }
        return S_FALSE;
    }

    // IMdModelPath
    STDMETHOD(get_ToolboxPath)(BSTR* path) override
    {
        RETURN_HR_IF(E_POINTER, path == nullptr);
        *path = SysAllocString(m_toolbox_path.c_str());
        return *path != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    // A null path is stored as the empty one. The path is a plain member, so setting it neither
    // alters the bag nor marks the model as changed.
    STDMETHOD(put_ToolboxPath)(BSTR path) override
    {
        return com_guard([&] {
            m_toolbox_path = path != nullptr ? path : L"";
            return S_OK;
        });
    }
    STDMETHOD(get_RunFlag)(VARIANT_BOOL* flag) override
    {
        RETURN_HR_IF(E_POINTER, flag == nullptr);
        *flag = m_run_flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(put_RunFlag)(VARIANT_BOOL flag) override
    {
        // Like the path, the flag stays outside the bag and does not mark the model as changed.
        m_run_flag = flag != VARIANT_FALSE;
        return S_OK;
    }

    // IMdModelRun
    STDMETHOD(FindElementByName)(BSTR name, IMdElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        if (name == nullptr)
            return S_FALSE;
        if (const framework::object_list* items = m_bag.get_objects(L"Elements")) {
            for (const auto& item : *items) {
                const com_ptr<IMdElement> candidate = item.as<IMdElement>();
                BSTR raw = nullptr;
                // An element whose name cannot be read is passed over; the search goes on with the
                // next.
                if (!candidate || FAILED(candidate->get_Name(&raw)))
                    continue;
                // Frees the name at the end of each turn, including the return in the middle of
                // the loop.
                const unique_bstr held(raw);
                // Exact comparison, case included; an element with a null name matches an empty
                // `name`. Where two elements share a name, the one added first is found.
                if (std::wcscmp(raw != nullptr ? raw : L"", name) == 0)
                    return item.query(element);
            }
        }
        return S_FALSE;
    }
    // The number is accepted and ignored; validate_model does the work on this model.
    STDMETHOD(ValidateModel)(LONG, IGPEnvironmentManager* environment, IGPMessages** messages) override
    {
        return com_guard([&] { return validate_model(this, environment, messages); });
    }
    // Runs the model through run_model and passes its start and end notices on to the connected
    // sinks. The number and the final flag are ignored. The callbacks capture this method's locals
    // and the model by reference, so they are good only for the duration of the call.
    STDMETHOD(RunModel)(ITrackCancel* cancel, LONG, IGPEnvironmentManager* environment, IGPMessages* messages,
                        VARIANT_BOOL) override
    {
        return com_guard([&] {
            run_events events;
            events.starting = [&](IUnknown* process) {
                m_point->raise([&](IMdModelEvents* sink) { sink->OnProcessStarting(process); });
            };
            events.ended = [&](IUnknown* process, HRESULT result) {
                m_point->raise([&](IMdModelEvents* sink) { sink->OnProcessEnded(process, result); });
            };
            return run_model(this, cancel, environment, messages, events);
        });
    }
    // Lets go of all sinks while the model lives on, so no sink is kept alive by a model that is
    // still referenced elsewhere.
    STDMETHOD(Teardown)() override
    {
        m_point->clear();
        return S_OK;
    }

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) override
    {
        RETURN_HR_IF(E_POINTER, points == nullptr);
        *points = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) override
    {
        RETURN_HR_IF(E_POINTER, point == nullptr);
        *point = nullptr;
        // Only the events interface has a point. The reference given out is one to the point alone
        // and does not keep the model alive.
        if (iid != uuidof<IMdModelEvents>())
            return E_NOINTERFACE;
        *point = m_point;
        m_point->AddRef();
        return S_OK;
    }

    // IMdModelState
    STDMETHOD(TakeState)(LONG* state) override
    {
        // States are numbers on a stack, with no copy of the model behind them: two takes give 1
        // and then 2.
        RETURN_HR_IF(E_POINTER, state == nullptr);
        *state = ++m_taken;
        return S_OK;
    }
    // Only the latest state can be given back. With 1 and 2 taken, 2 must come first; giving 1
    // then fails with E_INVALIDARG and leaves the count as it is.
    STDMETHOD(GiveState)(LONG state) override
    {
        RETURN_HR_IF(E_INVALIDARG, m_taken < 1 || state != m_taken);
        --m_taken;
        return S_OK;
    }
    // Only objects that are elements are accepted. The element learns its model after it has been
    // stored, so a failed store leaves it unattached. Its links to other elements are not joined
    // here; LoadEnded does that.
    STDMETHOD(AddElement)(IUnknown* element) override
    {
        com_ptr<IMdElement> as_element;
        RETURN_HR_IF(E_INVALIDARG, element == nullptr || FAILED(element->QueryInterface(as_element.put())));
        RETURN_IF_FAILED(add_object(L"Elements", element));
        // The cast picks one base, as IUnknown is reached through several interfaces and the
        // conversion from `this` would be ambiguous.
        as_element->putref_Model(static_cast<IMdModel*>(this));
        return changed(S_OK);
    }
    STDMETHOD(LoadEnded)() override
    {
        // Runs once all elements are in, because a process may refer to a variable that was added
        // after it.
        relink();
        return S_OK;
    }

    // IMdModelIteration
    STDMETHOD(get_IterationType)(LONG* type) override { return get_long(L"IterationType", 0, type); }
    STDMETHOD(put_IterationType)(LONG type) override { return changed(put_long(L"IterationType", type)); }
    STDMETHOD(get_IterationCount)(LONG* count) override { return get_long(L"IterationCount", 1, count); }
    STDMETHOD(put_IterationCount)(LONG count) override { return changed(put_long(L"IterationCount", count)); }
    STDMETHOD(get_IterationElement)(IMdElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        const LONG id = static_cast<LONG>(m_bag.get_int(L"IterationElementID", 0));
        // Returns S_OK with null both when no element is set and when the stored id no longer
        // names one, so the caller must test the pointer.
        return id == 0 ? S_OK : (FindElement(id, element), S_OK);
    }
    // Stores the element's id, not the object, so the setting survives a clone or a save. Null, or
    // an element whose id is 0, removes the setting.
    STDMETHOD(putref_IterationElement)(IMdElement* element) override
    {
        const LONG id = element_id(element);
        if (id == 0)
            m_bag.erase(L"IterationElementID");
        else
            RETURN_IF_FAILED(put_long(L"IterationElementID", id));
        return changed(S_OK);
    }

    // IMdModelSettings
    STDMETHOD(get_AddOutputsToMap)(VARIANT_BOOL* add) override { return get_bool(L"AddOutputsToMap", true, add); }
    STDMETHOD(put_AddOutputsToMap)(VARIANT_BOOL add) override { return changed(put_bool(L"AddOutputsToMap", add)); }
    STDMETHOD(get_OverwriteOutput)(VARIANT_BOOL* overwrite) override { return get_bool(L"OverwriteOutput", false, overwrite); }
    STDMETHOD(put_OverwriteOutput)(VARIANT_BOOL overwrite) override { return changed(put_bool(L"OverwriteOutput", overwrite)); }
    STDMETHOD(get_RemoveOverwrittenLayers)(VARIANT_BOOL* remove) override
    {
        return get_bool(L"RemoveOverwrittenLayers", true, remove);
    }
    STDMETHOD(put_RemoveOverwrittenLayers)(VARIANT_BOOL remove) override
    {
        return changed(put_bool(L"RemoveOverwrittenLayers", remove));
    }
    STDMETHOD(get_Environments)(IMdEnvironments** environments) override
    {
        RETURN_HR_IF(E_POINTER, environments == nullptr);
        *environments = nullptr;
        // The list is made on first request and kept in the bag, so later calls give the same
        // list. Making it does not mark the model as changed.
        if (m_bag.get_object(L"Environments") == nullptr) {
            com_ptr<IMdEnvironments> made;
            RETURN_IF_FAILED(make(CLSID_MdEnvironmentList, made));
            RETURN_IF_FAILED(put_object(L"Environments", made.get()));
        }
        return get_object(L"Environments", environments);
    }

    // IMdChangedFlag, IMdChangedState
    STDMETHOD(put_Changed)(VARIANT_BOOL value) override
    {
        m_changed = value != VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(get_Changed)(VARIANT_BOOL* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = m_changed ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // IPersistStream
    STDMETHOD(IsDirty)() override { return m_changed ? S_OK : S_FALSE; }
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override
    {
        const HRESULT hr = object_base::Save(stream, clear_dirty);
        // The flag is cleared only when the save succeeded and the caller asked for it; saving a
        // copy without clear_dirty leaves the model dirty.
        if (SUCCEEDED(hr) && clear_dirty)
            m_changed = false;
        return hr;
    }

    // A new bag (a clone, a stream, an assignment): its elements belong to this model and
    // the links join the model's own elements again.
    STDMETHOD(BagLoaded)() override
    {
        return com_guard([&] {
            // The elements in a new bag have not been told of this model yet; without this step
            // their get_Model would not lead here.
            attach_elements(static_cast<IMdModel*>(this));
            relink();
            return S_OK;
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdModel>())
            return static_cast<IMdModel*>(this);
        if (iid == uuidof<IMdModelState>())
            return static_cast<IMdModelState*>(this);
        if (iid == uuidof<IMdModelIteration>())
            return static_cast<IMdModelIteration*>(this);
        if (iid == uuidof<IMdModelSettings>())
            return static_cast<IMdModelSettings*>(this);
        if (iid == uuidof<IMdChangedFlag>())
            return static_cast<IMdChangedFlag*>(this);
        if (iid == uuidof<IMdChangedState>())
            return static_cast<IMdChangedState*>(this);
        if (iid == uuidof<IMdModelPath>())
            return static_cast<IMdModelPath*>(this);
        if (iid == uuidof<IMdModelElements>())
            return static_cast<IMdModelElements*>(this);
        if (iid == uuidof<IMdModelRun>())
            return static_cast<IMdModelRun*>(this);
        if (iid == uuidof<IConnectionPointContainer>())
            return static_cast<IConnectionPointContainer*>(this);
        return object_base::find_interface(iid);
    }

private:
    // Wraps the result of a store and hands it on: only a success sets the flag, and a failure
    // never clears it.
    HRESULT changed(HRESULT hr) noexcept
    {
        if (SUCCEEDED(hr))
            m_changed = true;
        return hr;
    }

    template <class I, class Enum>
    HRESULT enumerate(Enum** out)
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        return com_guard([&]() -> HRESULT {
            std::vector<com_ptr<I>> items;
            if (const framework::object_list* elements = m_bag.get_objects(L"Elements")) {
                for (const auto& element : *elements) {
                    if (com_ptr<I> item = element.as<I>())
                        items.push_back(std::move(item));
                }
            }
            auto* made = new framework::list_enumerator<I, Enum>(std::move(items));
            // The caller's reference.
            made->AddRef();
            *out = made;
            return S_OK;
        });
    }

    // Sets the pointer back to the model in each element; null cuts the tie. Objects in the list
    // that are not elements are skipped.
    void attach_elements(IUnknown* model) noexcept
    {
        if (const framework::object_list* items = m_bag.get_objects(L"Elements")) {
            for (const auto& item : *items) {
                if (const com_ptr<IMdElement> element = item.as<IMdElement>())
                    element->putref_Model(model);
            }
        }
    }

    // The model's element that has the id of `value` when `value` is an element that is not
    // the model's own (a copy made by a clone or a stream); null otherwise.
    com_ptr<IGPValue> own_element(IUnknown* value, const std::unordered_map<LONG, IUnknown*>& by_id) const
    {
        const LONG id = element_id(value);
        // A value with id 0 is not an element, for instance a plain literal, and stays where it
        // is. Null tells the callers to leave the value alone.
        if (id == 0)
            return {};
        const auto found = by_id.find(id);
        if (found == by_id.end() || found->second == value)
            return {};
        // For example, a parameter holds a copy of variable 5: the id is found in the map under
        // another object, and the model's own variable 5 is returned to take the copy's place. If
        // that element is not a value, the result is null.
        return com_ptr<IUnknown>(found->second).as<IGPValue>();
    }

    // Puts the model's own elements in place of copies in one environment list. A null list, or
    // one that gives no count, is passed over.
    void relink_environments(IMdEnvironments* list, const std::unordered_map<LONG, IUnknown*>& by_id) const
    {
        LONG count = 0;
        if (list == nullptr || FAILED(list->get_Count(&count)))
            return;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPEnvironment> environment;
            list->get_Environment(i, environment.put());
            com_ptr<IGPValue> value;
            if (environment && SUCCEEDED(environment->get_Value(value.put())))
                if (const com_ptr<IGPValue> own = own_element(value.get(), by_id))
                    environment->putref_Value(own.get());
        }
    }

    // Joins the values of parameters and environments to the model's own elements. A clone or a
    // stream gives each holder a separate copy of a variable; without this pass, a change to the
    // variable would not reach the processes that use it. It can be repeated, as it works from ids
    // alone.
    void relink()
    {
        const framework::object_list* items = m_bag.get_objects(L"Elements");
        if (items == nullptr)
            return;
        // Plain pointers are enough: the bag holds the elements throughout the pass, and the map
        // ends with it. With duplicate ids emplace keeps the first, the same one that FindElement
        // returns.
        std::unordered_map<LONG, IUnknown*> by_id;
        for (const auto& item : *items)
            by_id.emplace(element_id(item.get()), item.get());
        for (const auto& item : *items) {
            const com_ptr<IMdProcess> process = item.as<IMdProcess>();
            if (!process)
                continue;
            com_ptr<IArray> parameters;
            // Stays 0 when the process has no parameter array, so the loop below is skipped and
            // `parameters` is not used while null.
            LONG count = 0;
            if (SUCCEEDED(process->get_Parameters(parameters.put())) && parameters)
                parameters->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> entry;
                parameters->get_Element(i, entry.put());
                // The value is read through one interface and replaced through the other, so an
                // entry that lacks either is left as it is.
                const com_ptr<IGPParameter> parameter = entry.as<IGPParameter>();
                const com_ptr<IGPParameterEdit> edit = entry.as<IGPParameterEdit>();
                com_ptr<IGPValue> value;
                if (parameter && edit && SUCCEEDED(parameter->get_Value(value.put())))
                    if (const com_ptr<IGPValue> own = own_element(value.get(), by_id))
                        edit->putref_Value(own.get());
            }
            com_ptr<IMdEnvironments> environments;
            process->get_Environments(environments.put());
            relink_environments(environments.get(), by_id);
        }
        // Asks the bag directly instead of get_Environments, which would create an empty list for
        // a model that has none.
        if (IUnknown* list = m_bag.get_object(L"Environments"))
            relink_environments(com_ptr<IUnknown>(list).as<IMdEnvironments>().get(), by_id);
    }

    model_event_point* m_point;  // counted
    std::wstring m_toolbox_path;
    bool m_run_flag = false;
    // The number of states taken and not yet given back, which is also the last number handed out;
    // 0 means none is out.
    LONG m_taken = 0;
    bool m_changed = false;
};

const framework::class_registrar registrar(CLSID_MdModel,
                                           [](REFIID iid, void** object) { return framework::create_object<MdModel>(iid, object); });

}  // namespace

}  // namespace model_component
