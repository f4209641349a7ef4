// A model process: the tool it runs (or the name to open it by), its parameters, whose values
// may be model variables, its preconditions and its environment settings.
#include <map>

#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_internal.h"
#include "host/model/model_run.h"
#include "platform/unique_any.h"
#include "platform/com_activation.h"

namespace model_component {

namespace {

// Implements two COM objects that keep nearly all their state in a bag of named slots: a process,
// and the wrapper that carries a framework parameter in the process's parameter list. The wrapper
// passes queries for the parameter interfaces on to the parameter it holds, which lets the process
// look up names without unwrapping each item. Lookups, value access and listings read the same
// Parameters slot, while validation and execution go to functions outside the class that receive
// the process. Saving changes the bag for a moment, so the tool and its name have to be put back
// afterwards.
class MdProcessParameter final : public object_base, public IMdProcessParameter {
public:
    MdProcessParameter() : object_base(CLSID_MdProcessParameter) {}
    STDMETHOD_(ULONG, AddRef)() override { return object_base::add_ref(); }
    STDMETHOD_(ULONG, Release)() override { return object_base::release(); }

    STDMETHOD(get_Parameter)(IGPParameter** parameter) override { return get_object(L"Parameter", parameter); }
    STDMETHOD(putref_Parameter)(IGPParameter* parameter) override { return put_object(L"Parameter", parameter); }
    // Changes the held parameter in place, so other holders of that parameter see the new value
    // too. ValueSet turns true only after the parameter has accepted the value; a refused value
    // leaves the flag as it was.
    STDMETHOD(putref_Value)(IGPValue* value) override
    {
        com_ptr<IGPParameterEdit> edit;
        RETURN_IF_FAILED(get_object(L"Parameter", edit.put()));
        RETURN_HR_IF(E_UNEXPECTED, !edit);
        RETURN_IF_FAILED(edit->putref_Value(value));
        return put_bool(L"ValueSet", VARIANT_TRUE);
    }
    STDMETHOD(get_ValueSet)(VARIANT_BOOL* set) override { return get_bool(L"ValueSet", false, set); }
    STDMETHOD(put_ValueSet)(VARIANT_BOOL set) override { return put_bool(L"ValueSet", set); }

protected:
    // The held parameter answers the framework's parameter interfaces for the process
    // parameter, as the component hands them out.
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdProcessParameter>())
            return static_cast<IMdProcessParameter*>(this);
        return object_base::find_interface(iid);
    }

public:
    // The wrapper's own interfaces come first, and only E_NOINTERFACE leads to the held parameter;
    // other results go back unchanged. A pointer obtained through the fallback belongs to the held
    // parameter, so it does not keep the wrapper alive.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        const HRESULT hr = object_base::query(iid, object);
        if (hr != E_NOINTERFACE)
            return hr;
        // An interface missing from this list is not forwarded, even if the held parameter
        // supports it.
        if (iid == uuidof<IGPParameter>() || iid == uuidof<IGPParameterEdit>() || iid == uuidof<IGPParameterEdit2>() ||
            iid == uuidof<IGPParameter2>()) {
            if (IUnknown* held = m_bag.get_object(L"Parameter"))
                return held->QueryInterface(iid, object);
        }
        return hr;
    }
};

class MdProcess final : public md_element, public IMdProcess, public IMdProcessTool, public IMdProcess2 {
public:
    MdProcess() : md_element(CLSID_MdProcess) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    // IMdProcess
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override { return get_bool(L"ProcessValid", true, valid); }
    STDMETHOD(put_IsValid)(VARIANT_BOOL valid) override { return put_bool(L"ProcessValid", valid); }
    STDMETHOD(get_ToolName)(IGPToolName** name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        // The name given by the live tool takes precedence over the ToolName slot. A tool that is
        // not a dataset, or that gives no full name, falls through to the stored name.
        com_ptr<IDataset> tool;
        get_object(L"Tool", tool.put());
        if (tool) {
            com_ptr<IName> full;
            // Once the tool has given a full name the answer is final: if that name lacks
            // IGPToolName, the query's error is returned and the slot is not tried.
            if (SUCCEEDED(tool->get_FullName(full.put())) && full)
                return full.query(name);
        }
        return get_object(L"ToolName", name);
    }
    // Returns the stored items in a fresh array, so adding to that array does not add to the
    // process; AddParameter does that.
    STDMETHOD(get_Parameters)(IArray** parameters) override { return list_of(L"Parameters", parameters); }
    STDMETHOD(AddParameter)(IUnknown* parameter) override
    {
        RETURN_HR_IF(E_INVALIDARG, parameter == nullptr);
        return add_object(L"Parameters", parameter);
    }
    // Held by id, resolved through the model.
    STDMETHOD(get_Preconditions)(IArray** elements) override
    {
        RETURN_HR_IF(E_POINTER, elements == nullptr);
        *elements = nullptr;
        return com_guard([&]() -> HRESULT {
            com_ptr<IArray> list;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), list.put_void()));
            if (const std::vector<std::int64_t>* ids = m_bag.get_ints(L"Preconditions")) {
                for (const std::int64_t id : *ids) {
                    // An id that resolves to no element is left out, so the array can be shorter
                    // than the stored list. With ids 4, 7 and 9 and no element for 7, the caller
                    // gets the elements for 4 and 9.
                    if (const com_ptr<IMdElement> element = element_of(static_cast<LONG>(id)))
                        list->Add(element.get());
                }
            }
            *elements = list.detach();
            return S_OK;
        });
    }
    // Replaces the whole list instead of adding to it. A null array, or one whose count cannot be
    // read, leaves the ids empty and so clears the preconditions.
    STDMETHOD(putref_Preconditions)(IArray* elements) override
    {
        return com_guard([&]() -> HRESULT {
            std::vector<std::int64_t> ids;
            LONG count = 0;
            if (elements != nullptr && SUCCEEDED(elements->get_Count(&count))) {
                for (LONG i = 0; i < count; ++i) {
                    com_ptr<IUnknown> element;
                    elements->get_Element(i, element.put());
                    // An id of 0 counts as no id: the element is dropped and the call still
                    // returns S_OK.
                    if (const LONG id = element_id(element.get()); id != 0)
                        ids.push_back(id);
                }
            }
            m_bag.ints(L"Preconditions") = std::move(ids);
            return S_OK;
        });
    }
    STDMETHOD(get_Environments)(IMdEnvironments** environments) override
    {
        RETURN_HR_IF(E_POINTER, environments == nullptr);
        *environments = nullptr;
        // The environment list is made on first request and kept in the bag, so this getter can
        // change the process.
        if (m_bag.get_object(L"Environments") == nullptr) {
            com_ptr<IMdEnvironments> made;
            RETURN_IF_FAILED(make(CLSID_MdEnvironmentList, made));
            RETURN_IF_FAILED(put_object(L"Environments", made.get()));
        }
        return get_object(L"Environments", environments);
    }

    // IMdProcessTool
    STDMETHOD(get_Tool)(IGPTool** tool) override { return get_object(L"Tool", tool); }
    STDMETHOD(putref_Tool)(IGPTool* tool) override { return put_object(L"Tool", tool); }
    STDMETHOD(putref_ToolName)(IGPToolName* name) override { return put_object(L"ToolName", name); }

    // A tool is stored by its name, as the process opens it when it runs: the tool object
    // itself need not be a class that can be made from a stream.
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override
    {
        return com_guard([&]() -> HRESULT {
            // This reference keeps the tool alive while its slot is empty, until it is put back
            // below.
            const com_ptr<IUnknown> tool(m_bag.get_object(L"Tool"));
            if (!tool)
                return md_element::Save(stream, clear_dirty);
            com_ptr<IGPToolName> name;
            // Has to run before the Tool slot is erased, because get_ToolName asks the live tool
            // first.
            get_ToolName(name.put());
            const com_ptr<IUnknown> old_name(m_bag.get_object(L"ToolName"));
            m_bag.erase(L"Tool");
            if (name)
                put_object(L"ToolName", name.get());
            // The base class sees the bag with Tool absent and ToolName filled in. The result is
            // kept, not returned at once, so that the slots are also restored when the save
            // reports an error.
            const HRESULT hr = md_element::Save(stream, clear_dirty);
            // Undoes the swap. If the slot held A and the tool gives its name as B, B is there
            // during the save and A afterwards; if the slot was empty, B is removed again.
            if (old_name)
                put_object(L"ToolName", old_name.get());
            else
                m_bag.erase(L"ToolName");
            put_object(L"Tool", tool.get());
            return hr;
        });
    }

    // IMdElement
    STDMETHOD(Validate)(VARIANT_BOOL update, IGPEnvironmentManager* environment, IGPMessages** messages) override
    {
        return com_guard([&] { return validate_process(this, update, environment, messages); });
    }
    STDMETHOD(Execute)(ITrackCancel* cancel, IGPEnvironmentManager* environment, IGPMessages* messages) override
    {
        return com_guard([&] { return execute_process(this, cancel, environment, messages); });
    }

    // IMdProcess2
    STDMETHOD(get_ToolParameters)(IArray** parameters) override { return parameters_where(false, parameters); }
    STDMETHOD(get_OutputParameters)(IArray** parameters) override { return parameters_where(true, parameters); }
    // An unknown name gives S_FALSE and a null value. S_FALSE passes SUCCEEDED, so callers must
    // check the pointer as well.
    STDMETHOD(GetParameterValue)(BSTR name, IGPValue** value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        return com_guard([&]() -> HRESULT {
            const com_ptr<IGPParameter> found = parameter_named(name);
            return found ? found->get_Value(value) : S_FALSE;
        });
    }
    // Reaches the held parameter's edit interface through the wrapper's QueryInterface, not
    // through the wrapper's putref_Value, so ValueSet is left untouched. An unknown name changes
    // nothing and gives S_FALSE.
    STDMETHOD(SetParameterValue)(BSTR name, IGPValue* value) override
    {
        return com_guard([&]() -> HRESULT {
            const com_ptr<IGPParameterEdit> found = parameter_named(name).as<IGPParameterEdit>();
            return found ? found->putref_Value(value) : S_FALSE;
        });
    }
    // Hands out the list item itself, normally the wrapper, where parameter_named gives the
    // parameter inside it.
    STDMETHOD(FindElementByName)(BSTR name, IUnknown** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        return com_guard([&]() -> HRESULT {
            const com_ptr<IUnknown> found = process_parameter_named(name);
            return found ? found.copy_to(element) : S_FALSE;
        });
    }
    STDMETHOD(get_RelativeToolboxLocation)(BSTR* location) override { return get_text(L"RelativeToolboxLocation", location); }
    STDMETHOD(put_RelativeToolboxLocation)(BSTR location) override
    {
        // Null and empty both remove the slot, so this setter never stores an empty location.
        if (location == nullptr || location[0] == L'\0') {
            m_bag.erase(L"RelativeToolboxLocation");
            return S_OK;
        }
        return put_text(L"RelativeToolboxLocation", location);
    }
    STDMETHOD(get_PublishMark)(VARIANT_BOOL* mark) override { return get_bool(L"PublishMark", false, mark); }
    STDMETHOD(put_PublishMark)(VARIANT_BOOL mark) override { return put_bool(L"PublishMark", mark); }
    // Repeated calls add nothing: once a parameter of this name exists the result is S_FALSE. The
    // new one joins the list in the last step, so a failure while building it leaves Parameters
    // unchanged.
    STDMETHOD(AddFeatureServiceParameter)() override
    {
        return com_guard([&]() -> HRESULT {
            unique_bstr name(SysAllocString(md_feature_service_parameter));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
            if (process_parameter_named(name.get()))
                return S_FALSE;
            com_ptr<IGPDataType> type;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(),
                                              type.put_void()));
            com_ptr<IGPParameterEdit> parameter;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER,
                                              uuidof<IGPParameterEdit>(), parameter.put_void()));
            RETURN_IF_FAILED(parameter->put_Name(name.get()));
            RETURN_IF_FAILED(parameter->putref_DataType(type.get()));
            RETURN_IF_FAILED(parameter->put_Direction(vorn_gp_direction_input));
            RETURN_IF_FAILED(parameter->put_ParameterType(vorn_gp_parameter_optional));
            // The wrapper is needed because parameters_where skips list items that do not answer
            // IMdProcessParameter.
            com_ptr<IMdProcessParameter> holder;
            RETURN_IF_FAILED(make(CLSID_MdProcessParameter, holder));
            RETURN_IF_FAILED(holder->putref_Parameter(parameter.as<IGPParameter>().get()));
            return add_object(L"Parameters", holder.get());
        });
    }

    // Looks only in the message map and does not check that the process has such a parameter. A
    // null name uses the empty string as key, as PutParameterMessage does.
    STDMETHOD(GetParameterMessage)(BSTR name, IGPMessage** message) override
    {
        RETURN_HR_IF(E_POINTER, message == nullptr);
        *message = nullptr;
        return com_guard([&]() -> HRESULT {
            const auto found = m_parameter_messages.find(name ? std::wstring(name) : std::wstring());
            if (found == m_parameter_messages.end())
                return S_FALSE;
            return found->second.copy_to(message);
        });
    }
    STDMETHOD(PutParameterMessage)(BSTR name, IGPMessage* message) override
    {
        return com_guard([&]() -> HRESULT {
            std::wstring key = name ? std::wstring(name) : std::wstring();
            // A null message removes the entry, so the map holds no null messages.
            if (message == nullptr)
                m_parameter_messages.erase(key);
            else
                m_parameter_messages[std::move(key)] = com_ptr<IGPMessage>(message);
            return S_OK;
        });
    }

protected:
    // The result is a void pointer, so each cast matters: every interface base has its own place
    // in the object, and a plain this would not point to the one asked for.
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdProcess>())
            return static_cast<IMdProcess*>(this);
        if (iid == uuidof<IMdProcessTool>())
            return static_cast<IMdProcessTool*>(this);
        if (iid == uuidof<IMdProcess2>())
            return static_cast<IMdProcess2*>(this);
        return md_element::find_interface(iid);
    }

private:
    // Per parameter name, what the last validation said (outside the bag: not stored).
    std::map<std::wstring, com_ptr<IGPMessage>> m_parameter_messages;

    // A null parameter, a failed get_Name and a null name all give an empty string, so callers
    // cannot tell these cases apart.
    static std::wstring name_of(IGPParameter* parameter)
    {
        BSTR raw = nullptr;
        if (parameter == nullptr || FAILED(parameter->get_Name(&raw)))
            return {};
        // The caller owns the string from get_Name; this frees it on return, after the copy is
        // made.
        unique_bstr held(raw);
        return raw ? std::wstring(raw) : std::wstring();
    }
    // Walks the list in order and returns the first exact match. Case counts, and a later
    // parameter with the same name is not reached.
    com_ptr<IUnknown> process_parameter_named(BSTR name) const
    {
        const std::wstring wanted = name ? name : L"";
        if (const framework::object_list* items = m_bag.get_objects(L"Parameters")) {
            for (const auto& item : *items) {
                // Asking a wrapper for IGPParameter yields the held parameter, so the inner name
                // is compared while the outer item is returned.
                if (name_of(item.as<IGPParameter>().get()) == wanted)
                    return item;
            }
        }
        return {};
    }
    com_ptr<IGPParameter> parameter_named(BSTR name) const { return process_parameter_named(name).as<IGPParameter>(); }
    // Lists the unwrapped parameters. With an input A and an output B, false gives A and B, and
    // true gives only B.
    HRESULT parameters_where(bool outputs_only, IArray** out) const
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        return com_guard([&]() -> HRESULT {
            com_ptr<IArray> list;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), list.put_void()));
            if (const framework::object_list* items = m_bag.get_objects(L"Parameters")) {
                for (const auto& item : *items) {
                    com_ptr<IGPParameter> held;
                    if (const com_ptr<IMdProcessParameter> holder = item.as<IMdProcessParameter>())
                        holder->get_Parameter(held.put());
                    // Passes over items that are not wrappers and wrappers that gave no parameter.
                    if (!held)
                        continue;
                    LONG direction = 0;
                    held->get_Direction(&direction);
                    if (outputs_only && direction != vorn_gp_direction_output)
                        continue;
                    RETURN_IF_FAILED(list->Add(held.get()));
                }
            }
            *out = list.detach();
            return S_OK;
        });
    }

    // Copies the items of a slot without unwrapping them. A slot with no list gives an empty
    // array, and a failed Add leaves the caller's pointer null, since it is filled only at the
    // end.
    HRESULT list_of(std::wstring_view slot, IArray** out) const
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        return com_guard([&]() -> HRESULT {
            com_ptr<IArray> list;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), list.put_void()));
            if (const framework::object_list* items = m_bag.get_objects(slot)) {
                for (const auto& item : *items)
                    RETURN_IF_FAILED(list->Add(item.get()));
            }
            *out = list.detach();
            return S_OK;
        });
    }
};

// These namespace-scope objects pair each class id with its factory during static initialization,
// so no explicit call is needed here.
const framework::class_registrar process(CLSID_MdProcess,
                                         [](REFIID iid, void** object) { return framework::create_object<MdProcess>(iid, object); });
const framework::class_registrar parameter(CLSID_MdProcessParameter, [](REFIID iid, void** object) {
    return framework::create_object<MdProcessParameter>(iid, object);
});

}  // namespace

}  // namespace model_component
