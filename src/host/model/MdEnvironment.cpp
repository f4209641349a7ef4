// The environment lists of models and processes (the settings are the framework's).
#include "host/model/model_internal.h"

namespace model_component {

namespace {

// The name as a string, with the BSTR freed here. A null environment, a failed call and a null
// name all give the empty string, so in the comparisons below these cases count as the same name.
std::wstring name_of(IGPEnvironment* environment)
{
    BSTR raw = nullptr;
    std::wstring name;
    if (environment != nullptr && SUCCEEDED(environment->get_Name(&raw)) && raw != nullptr)
        name = raw;
    SysFreeString(raw);
    return name;
}

// A list of environments in the bag's "Items", looked up by name and holding one entry per name as
// AddEnvironment fills it. Find, add and reset walk the list in order and compare exact names,
// case included. The model and the parent manager are plain members outside the bag.
class MdEnvironmentList final : public object_base,
                                public IMdEnvironments,
                                public IMdModelContext,
                                public IMdEnvironmentsParent,
                                public IMdEnvironmentReset {
public:
    MdEnvironmentList() : object_base(CLSID_MdEnvironmentList) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Count)(LONG* count) override { return get_count(L"Items", count); }
    STDMETHOD(get_Environment)(LONG index, IGPEnvironment** environment) override
    {
        return get_object_item(L"Items", index, environment);
    }
    STDMETHOD(FindEnvironment)(BSTR name, IGPEnvironment** environment) override
    {
        RETURN_HR_IF(E_POINTER, environment == nullptr);
        *environment = nullptr;
        // A null name is looked up as the empty one.
        const std::wstring wanted = name ? name : L"";
        return com_guard([&]() -> HRESULT {
            if (const framework::object_list* items = m_bag.get_objects(L"Items")) {
                for (const auto& item : *items) {
                    const com_ptr<IGPEnvironment> candidate = item.as<IGPEnvironment>();
                    if (candidate && name_of(candidate.get()) == wanted)
                        return candidate.copy_to(environment);
                }
            }
            // S_FALSE is a success code, so a caller must test the pointer, not just SUCCEEDED.
            return S_FALSE;
        });
    }
    // Adds the object itself, or puts it in the place of the one with the same name. With A and B
    // in the list, adding another B replaces the entry at index 1 and the count stays 2, while
    // adding C makes it 3.
    STDMETHOD(AddEnvironment)(IGPEnvironment* environment) override
    {
        RETURN_HR_IF(E_INVALIDARG, environment == nullptr);
        return com_guard([&]() -> HRESULT {
            const std::wstring name = name_of(environment);
            framework::object_list& items = m_bag.objects(L"Items");
            for (auto& item : items) {
                const com_ptr<IGPEnvironment> held = item.as<IGPEnvironment>();
                if (held && name_of(held.get()) == name) {
                    // Assigning to the slot keeps the position, so indexes that callers use with
                    // get_Environment go on naming the same setting.
                    item = com_ptr<IUnknown>(environment);
                    return S_OK;
                }
            }
            items.emplace_back(environment);
            return S_OK;
        });
    }
    STDMETHOD(RemoveAll)() override
    {
        // Only the list goes; the model and the parent stay set.
        m_bag.erase(L"Items");
        return S_OK;
    }
    // The argument serves only for its name: the environment held in the list under that name is
    // the one that loses its value, and it stays in the list. The result is that of the held
    // object's putref_Value, or S_FALSE when no entry has the name.
    STDMETHOD(ResetEnvironment)(IGPEnvironment* environment) override
    {
        RETURN_HR_IF(E_INVALIDARG, environment == nullptr);
        return com_guard([&]() -> HRESULT {
            const std::wstring name = name_of(environment);
            if (const framework::object_list* items = m_bag.get_objects(L"Items")) {
                for (const auto& item : *items) {
                    const com_ptr<IGPEnvironment> held = item.as<IGPEnvironment>();
                    if (held && name_of(held.get()) == name)
                        return held->putref_Value(nullptr);
                }
            }
            return S_FALSE;
        });
    }

    // IMdModelContext, IMdEnvironmentsParent: lent for a pass, never stored or cloned.
    STDMETHOD(get_Model)(IUnknown** model) override { return m_model.copy_to(model); }
    // Replaces the reference held so far; null ends the loan. It should be ended, because a model
    // holds its environment list, and a list still holding the model would keep both alive.
    STDMETHOD(putref_Model)(IUnknown* model) override
    {
        m_model = com_ptr<IUnknown>(model);
        return S_OK;
    }
    STDMETHOD(putref_Parent)(IGPEnvironmentManager* parent) override
    {
        m_parent = com_ptr<IGPEnvironmentManager>(parent);
        return S_OK;
    }
    STDMETHOD(get_Parent)(IGPEnvironmentManager** parent) override { return m_parent.copy_to(parent); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdEnvironments>())
            return static_cast<IMdEnvironments*>(this);
        if (iid == uuidof<IMdModelContext>())
            return static_cast<IMdModelContext*>(this);
        if (iid == uuidof<IMdEnvironmentsParent>())
            return static_cast<IMdEnvironmentsParent*>(this);
        if (iid == uuidof<IMdEnvironmentReset>())
            return static_cast<IMdEnvironmentReset*>(this);
        return object_base::find_interface(iid);
    }

private:
    // Counted references, unlike the model's event point, which keeps its container uncounted.
    com_ptr<IUnknown> m_model;
    com_ptr<IGPEnvironmentManager> m_parent;
};

const framework::class_registrar environments(CLSID_MdEnvironmentList, [](REFIID iid, void** object) {
    return framework::create_object<MdEnvironmentList>(iid, object);
});

}  // namespace

}  // namespace model_component
