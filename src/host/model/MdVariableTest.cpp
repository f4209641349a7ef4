// The variable-test helper: answers about a variable from the process parameters joined to
// it. It holds nothing of its own; a variable reaches its processes through its model.
#include <cwchar>
#include <mutex>

#include "host/model/model_internal.h"
#include "host/model/variable_test_rules.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace model_component {

namespace {

// Walks the processes of the variable's model in order; `visit` gets each process and each of
// its parameters joined to the variable, with the parameter's direction, and ends the walk by
// answering true.
template <class Visit>
HRESULT walk_joined(IGPVariable* variable, const Visit& visit)
{
    const com_ptr<IMdElement> element = com_ptr<IGPVariable>(variable).as<IMdElement>();
    com_ptr<IMdModel> model;
    if (!element || FAILED(element->get_Model(model.put())) || !model)
        return S_OK;
    const com_ptr<IUnknown> identity = com_ptr<IGPVariable>(variable).as<IUnknown>();
    com_ptr<IEnumMdProcess> processes;
    RETURN_IF_FAILED(model->get_Processes(processes.put()));
    com_ptr<IMdProcess> process;
    while (processes && processes->Next(process.put()) == S_OK) {
        com_ptr<IArray> parameters;
        LONG count = 0;
        if (FAILED(process->get_Parameters(parameters.put())) || !parameters)
            continue;
        parameters->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> entry;
            parameters->get_Element(i, entry.put());
            const com_ptr<IGPParameter> parameter = entry.as<IGPParameter>();
            com_ptr<IGPValue> value;
            if (!parameter || FAILED(parameter->get_Value(value.put())) || !value ||
                value.as<IUnknown>().get() != identity.get())
                continue;
            LONG direction = 0;
            parameter->get_Direction(&direction);
            if (visit(process.get(), parameter.get(), direction))
                return S_OK;
        }
    }
    return S_OK;
}

// The process's rules: owned on the heap, so that a module's exit may still ask.
struct rule_store {
    std::mutex lock;
    variable_test_rules rules;
};

rule_store& store()
{
    static auto* held = new rule_store();
    return *held;
}

variable_test_rules current_rules()
{
    auto& held = store();
    std::scoped_lock lock(held.lock);
    return held.rules;
}

template <class I>
HRESULT none(I** out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    return S_OK;
}

std::wstring text_of(IGPDataType* type)
{
    BSTR raw = nullptr;
    if (type == nullptr || FAILED(type->get_Name(&raw)))
        return {};
    const unique_bstr held(raw);
    return raw != nullptr ? std::wstring(raw) : std::wstring();
}

class MdVariableTest final : public object_base, public IMdVariableTest, public IMdParameterCompare {
public:
    MdVariableTest() : object_base(CLSID_MdVariableTest) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(GetConnectedProcessParameters)(IGPVariable* variable, IMdProcess* process, VARIANT_BOOL makers,
                                             IArray** parameters) override
    {
        RETURN_IF_FAILED(none(parameters));
        RETURN_HR_IF(E_POINTER, variable == nullptr || process == nullptr);
        return com_guard([&]() -> HRESULT {
            const com_ptr<IUnknown> wanted = com_ptr<IMdProcess>(process).as<IUnknown>();
            const LONG direction = makers != VARIANT_FALSE ? 1 : 0;
            com_ptr<IArray> found;
            HRESULT hr = S_OK;
            RETURN_IF_FAILED(walk_joined(variable, [&](IMdProcess* candidate, IGPParameter* parameter, LONG joined) {
                if (joined != direction || com_ptr<IMdProcess>(candidate).as<IUnknown>().get() != wanted.get())
                    return false;
                if (!found)
                    hr = CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), found.put_void());
                if (SUCCEEDED(hr))
                    hr = found->Add(parameter);
                return FAILED(hr);
            }));
            RETURN_IF_FAILED(hr);
            if (!found)
                return S_FALSE;
            *parameters = found.detach();
            return S_OK;
        });
    }
    STDMETHOD(GetSourceParameter)(IGPVariable* variable, VARIANT_BOOL input, IGPParameter** source) override
    {
        RETURN_IF_FAILED(none(source));
        RETURN_HR_IF(E_POINTER, variable == nullptr);
        const LONG direction = input != VARIANT_FALSE ? 0 : 1;
        com_ptr<IGPParameter> first;
        RETURN_IF_FAILED(walk_joined(variable, [&](IMdProcess*, IGPParameter* parameter, LONG joined) {
            if (joined != direction)
                return false;
            first = com_ptr<IGPParameter>(parameter);
            return true;
        }));
        if (!first)
            return S_FALSE;
        *source = first.detach();
        return S_OK;
    }
    STDMETHOD(GetTargetProcess)(IGPVariable* variable, LONG, IMdProcess** process) override
    {
        RETURN_IF_FAILED(none(process));
        RETURN_HR_IF(E_POINTER, variable == nullptr);
        com_ptr<IMdProcess> first;
        RETURN_IF_FAILED(walk_joined(variable, [&](IMdProcess* candidate, IGPParameter*, LONG joined) {
            if (joined != 0)
                return false;
            first = com_ptr<IMdProcess>(candidate);
            return true;
        }));
        if (!first)
            return S_FALSE;
        *process = first.detach();
        return S_OK;
    }
    STDMETHOD(AcceptsVariable)(IGPVariable* variable, IUnknown*, VARIANT_BOOL* accepts) override
    {
        RETURN_HR_IF(E_POINTER, accepts == nullptr);
        *accepts = VARIANT_FALSE;
        const com_ptr<IMdVariable> held = com_ptr<IGPVariable>(variable).as<IMdVariable>();
        return held ? held->get_Intermediate(accepts) : S_OK;
    }
    STDMETHOD(MarkElement)(IUnknown* element) override
    {
        const com_ptr<IMdElement> held = com_ptr<IUnknown>(element).as<IMdElement>();
        RETURN_HR_IF(E_INVALIDARG, !held);
        VARIANT_BOOL altered = VARIANT_FALSE;
        VARIANT_BOOL current = VARIANT_FALSE;
        VARIANT_BOOL valid = VARIANT_FALSE;
        RETURN_IF_FAILED(held->GetProperties(nullptr, nullptr, &altered, nullptr, &current, &valid, nullptr));
        return held->SetStates(altered, VARIANT_TRUE, current, valid);
    }
    STDMETHOD(GetFallbackSource)(IGPVariable* variable, LONG, IUnknown** source) override
    {
        RETURN_IF_FAILED(none(source));
        return com_guard([&] {
            if (const auto rule = current_rules().fallback_source)
                if (const com_ptr<IGPParameter> found = rule(variable))
                    found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
            return S_OK;
        });
    }
    STDMETHOD(GetDerivationSource)(IGPVariable* variable, IGPVariable** from, IGPParameter** parameter) override
    {
        RETURN_IF_FAILED(none(from));
        RETURN_IF_FAILED(none(parameter));
        return com_guard([&] {
            if (const auto rule = current_rules().derivation_source) {
                auto found = rule(variable);
                *from = found.first.detach();
                *parameter = found.second.detach();
            }
            return S_OK;
        });
    }
    STDMETHOD(GetRunTarget)(IGPVariable* variable, IGPVariable** target) override
    {
        RETURN_IF_FAILED(none(target));
        return com_guard([&] {
            if (const auto rule = current_rules().run_target)
                *target = rule(variable).detach();
            return S_OK;
        });
    }
    STDMETHOD(GetValueHolder)(IGPVariable* variable, LONG, IUnknown** holder) override
    {
        RETURN_IF_FAILED(none(holder));
        return com_guard([&] {
            if (const auto rule = current_rules().value_holder)
                *holder = rule(variable).detach();
            return S_OK;
        });
    }
    STDMETHOD(GetLayerFile)(IGPVariable* variable, IUnknown** layer) override
    {
        RETURN_IF_FAILED(none(layer));
        return com_guard([&] {
            if (const auto rule = current_rules().layer_file)
                *layer = rule(variable).detach();
            return S_OK;
        });
    }
    STDMETHOD(GetUpdatedValue)(IGPValue* value, IUnknown* environment, IGPValue** updated) override
    {
        RETURN_IF_FAILED(none(updated));
        return com_guard([&] {
            if (const auto rule = current_rules().updated_value) {
                *updated = rule(value, environment).detach();
                return S_OK;
            }
            *updated = value;
            if (value != nullptr)
                value->AddRef();
            return S_OK;
        });
    }
    STDMETHOD(GiveParameterToHolder)(IUnknown* holder, IGPParameter* parameter) override
    {
        const com_ptr<IMdValueHolder> taker = com_ptr<IUnknown>(holder).as<IMdValueHolder>();
        RETURN_HR_IF(E_INVALIDARG, !taker);
        return taker->TakeParameter(parameter);
    }

    STDMETHOD(ParametersEqual)(IGPParameter* first, IGPParameter* second, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = VARIANT_FALSE;
        RETURN_HR_IF(E_POINTER, first == nullptr || second == nullptr);
        return com_guard([&] {
            *equal = same(first, second) ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdVariableTest>())
            return static_cast<IMdVariableTest*>(this);
        if (iid == uuidof<IMdParameterCompare>())
            return static_cast<IMdParameterCompare*>(this);
        return object_base::find_interface(iid);
    }

private:
    static bool same(IGPParameter* first, IGPParameter* second)
    {
        BSTR a = nullptr;
        BSTR b = nullptr;
        first->get_Name(&a);
        second->get_Name(&b);
        const unique_bstr held_a(a);
        const unique_bstr held_b(b);
        if (std::wcscmp(a != nullptr ? a : L"", b != nullptr ? b : L"") != 0)
            return false;
        LONG type_a = 0, type_b = 0, direction_a = 0, direction_b = 0;
        first->get_ParameterType(&type_a);
        second->get_ParameterType(&type_b);
        first->get_Direction(&direction_a);
        second->get_Direction(&direction_b);
        if (type_a != type_b || direction_a != direction_b)
            return false;
        com_ptr<IGPDataType> data_a, data_b;
        first->get_DataType(data_a.put());
        second->get_DataType(data_b.put());
        if (text_of(data_a.get()) != text_of(data_b.get()))
            return false;
        com_ptr<IGPDomain> domain_a, domain_b;
        first->get_Domain(domain_a.put());
        second->get_Domain(domain_b.put());
        if (!domain_a || !domain_b)
            return !domain_a && !domain_b;
        const com_ptr<IClone> clone_a = domain_a.as<IClone>();
        const com_ptr<IClone> clone_b = domain_b.as<IClone>();
        VARIANT_BOOL equal = VARIANT_FALSE;
        return clone_a && clone_b && SUCCEEDED(clone_a->IsEqual(clone_b.get(), &equal)) && equal != VARIANT_FALSE;
    }
};

const framework::class_registrar registrar(CLSID_MdVariableTest, [](REFIID iid, void** object) {
    return framework::create_object<MdVariableTest>(iid, object);
});

}  // namespace

void set_variable_test_rules(variable_test_rules rules)
{
    auto& held = store();
    std::scoped_lock lock(held.lock);
    held.rules = std::move(rules);
}

}  // namespace model_component
