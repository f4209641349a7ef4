// The framework's tool helper: parameter values, validation of parameter values against
// their definitions (required values present, values fit their data types and domains),
// the framework's message texts, and the result of a run. Layers, layer files and datasets
// behind values belong to data access, which is not part of this framework: those roles
// answer "none".
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/framework_values.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/variable_helper.h"
#include "platform/com_activation.h"
#include "platform/format.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

// Checks parameter values against definitions by walking two arrays with the same index and
// recording each problem in a message set at that index. value_of gets the value out of an element
// for validation and for both value getters, and find_text supplies the texts for validation and
// for messages added by number. Success codes carry meaning throughout: S_FALSE stands for no
// result, an empty value or errors found, so callers must compare with S_OK. Complete follows the
// same rule and turns S_FALSE into a failure.
struct resource_text {
    LONG number;
    const wchar_t* text;
};

// The framework's own message texts that tools ask for by number.
const resource_text resource_texts[] = {
    {576, L"Script file %s does not exist."},
    {577, L"The tool has no script to run."},
    {622, L"Failed to execute. Parameters are not valid."},
    {688, L"The tool %s has no validation messages."},
    {714, L"Failed to execute script tool %s."},
    {735, L"Value is required."},
};

// Returns null for a number not in the table, which callers turn into E_INVALIDARG. Validate looks
// up 735 without such a test, so that row must stay.
const wchar_t* find_text(LONG number)
{
    for (const auto& entry : resource_texts)
        if (entry.number == number)
            return entry.text;
    return nullptr;
}

// Accepts a parameter or a bare value. The parameter is tried first and gives its value; any other
// element is asked for IGPValue itself. S_FALSE with a null value means that there is none.
HRESULT value_of(IUnknown* element, IGPValue** value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    *value = nullptr;
    RETURN_HR_IF(E_INVALIDARG, element == nullptr);
    com_ptr<IGPParameter> parameter;
    if (SUCCEEDED(element->QueryInterface(parameter.put()))) {
        RETURN_IF_FAILED(parameter->get_Value(value));
        return *value ? S_OK : S_FALSE;
    }
    return SUCCEEDED(element->QueryInterface(value)) ? S_OK : S_FALSE;
}

class GPToolHelper final : public object_base,
                           public IGPToolHelper,
                           public IGPToolHelper2,
                           public IGPVariableHelper,
                           public IGPVariableValueTest {
public:
    GPToolHelper() : object_base(CLSID_GPToolHelper) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(Validate)(IArray* definitions, IArray* values, VARIANT_BOOL, SHORT, IGPEnvironmentManager*,
                        IGPMessages** messages) override
    {
        // The count of definitions drives the loop, so surplus values are not looked at. Problems
        // with values do not stop it; a failing call on the definitions or the message set does,
        // and `messages` then stays null.
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, messages == nullptr);
            *messages = nullptr;
            RETURN_HR_IF(E_INVALIDARG, definitions == nullptr);
            // Without a values array the definitions are checked against the values they hold
            // themselves.
            IArray* current = values ? values : definitions;
            LONG count = 0;
            RETURN_IF_FAILED(definitions->get_Count(&count));
            com_ptr<IGPMessages> result;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, IID_IGPMessages, result.put_void()));
            // The message set is given the parameter count before the loop, which writes its
            // entries by index.
            RETURN_IF_FAILED(result->Initialize(count));
            bool errors = false;
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> definition_element;
                com_ptr<IUnknown> value_element;
                RETURN_IF_FAILED(definitions->get_Element(i, definition_element.put()));
                // When the values array has no element to give, the definition's own value is
                // checked. With 3 definitions and 2 values, a failed read at index 2 falls back
                // this way.
                if (FAILED(current->get_Element(i, value_element.put())))
                    value_element = definition_element;
                com_ptr<IGPParameter> definition = definition_element.as<IGPParameter>();
                if (!definition)
                    continue;
                com_ptr<IGPValue> value;
                if (value_element)
                    value_of(value_element.get(), value.put());
                // Starts as true so that a missing value counts as empty.
                VARIANT_BOOL empty = VARIANT_TRUE;
                if (value)
                    value->IsEmpty(&empty);
                LONG type = 0;
                LONG direction = 0;
                definition->get_ParameterType(&type);
                definition->get_Direction(&direction);
                // An empty value is an error just for a required input; a derived output may be
                // empty until the tool runs. Either way the type and domain checks are skipped, as
                // there is nothing to check.
                if (empty != VARIANT_FALSE) {
                    if (type == vorn_gp_parameter_required && direction == vorn_gp_direction_input) {
                        unique_bstr text(SysAllocString(find_text(735)));
                        RETURN_IF_FAILED(result->ReplaceError(i, 735, text.get()));
                        errors = true;
                    }
                    continue;
                }
                com_ptr<IGPMessage> problem;
                com_ptr<IGPDataType> data_type;
                definition->get_DataType(data_type.put());
                if (data_type)
                    data_type->ValidateValue(value.get(), problem.put());
                // The domain is asked only if the data type had no complaint, so a parameter gets
                // one message and the type's comes first.
                com_ptr<IGPDomain> domain;
                definition->get_Domain(domain.put());
                if (!problem && domain)
                    domain->MemberOf(value.get(), problem.put());
                if (problem) {
                    RETURN_IF_FAILED(result->Replace(i, problem.get()));
                    // A problem can be milder than an error. It is recorded all the same, but only
                    // an error changes the result, and once set `errors` stays set.
                    VARIANT_BOOL is_error = VARIANT_FALSE;
                    problem->IsError(&is_error);
                    errors = errors || is_error != VARIANT_FALSE;
                }
            }
            *messages = result.detach();
            return errors ? S_FALSE : S_OK;
        });
    }

    STDMETHOD(GetParameterValue)(IUnknown* element, IGPValue** value) override
    {
        return com_guard([&] { return value_of(element, value); });
    }

    STDMETHOD(GetOutputLayer)(IGPParameter*, IUnknown** layer) override { return none(layer); }
    STDMETHOD(GetDataset)(IGPValue*, IDataset** dataset, LONG) override { return none(dataset); }
    STDMETHOD(GetLayer)(IGPValue* value, IUnknown** layer) override
    {
        // S_FALSE from none is not a failure, so this returns early only for a null `layer`.
        RETURN_IF_FAILED(none(layer));
        com_ptr<IGPLayerValue> layer_value;
        if (value && SUCCEEDED(value->QueryInterface(layer_value.put()))) {
            RETURN_IF_FAILED(layer_value->get_Layer(layer));
            return *layer ? S_OK : S_FALSE;
        }
        return S_FALSE;
    }

    // The pattern is returned as it stands: 576 gives "Script file %s does not exist." with the %s
    // still in it.
    STDMETHOD(GetResourceText)(LONG number, BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        const wchar_t* pattern = find_text(number);
        RETURN_HR_IF(E_INVALIDARG, pattern == nullptr);
        *text = SysAllocString(pattern);
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    // A given text is used as it is, and its number need not be in the table. With null text and
    // number 622 the table's text is used. The number is passed on for errors only, and a kind
    // that is neither warning nor error becomes a plain message.
    STDMETHOD(AddMessage)(IGPMessages* messages, LONG kind, LONG number, BSTR text) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, messages == nullptr);
            // Owns the looked-up text until the call that uses it returns, since `text` then
            // merely points into it.
            unique_bstr own;
            if (text == nullptr) {
                const wchar_t* pattern = find_text(number);
                RETURN_HR_IF(E_INVALIDARG, pattern == nullptr);
                own.reset(SysAllocString(pattern));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, own.get());
                text = own.get();
            }
            if (kind == vorn_gp_helper_kind_warning)
                return messages->AddWarning(text);
            if (kind == vorn_gp_helper_kind_error)
                return messages->AddError(number, text);
            return messages->AddMessage(text);
        });
    }

    // A failure code is passed back unchanged. S_FALSE, or a message set with errors, becomes
    // E_FAIL; a null message set counts as having none.
    STDMETHOD(Complete)(HRESULT result, IGPMessages* messages, LONG) override
    {
        if (FAILED(result))
            return result;
        VARIANT_BOOL errors = VARIANT_FALSE;
        if (messages != nullptr)
            messages->get_HasErrors(&errors);
        return errors != VARIANT_FALSE || result == S_FALSE ? E_FAIL : S_OK;
    }

    // The index is the one Validate used for the parameter. No message at that index means no
    // error, with S_OK.
    STDMETHOD(HasParameterError)(IGPMessages* messages, LONG index, VARIANT_BOOL* error) override
    {
        RETURN_HR_IF(E_POINTER, error == nullptr);
        *error = VARIANT_FALSE;
        RETURN_HR_IF(E_INVALIDARG, messages == nullptr);
        com_ptr<IGPMessage> message;
        if (SUCCEEDED(messages->GetMessage(index, message.put())) && message)
            message->IsError(error);
        return S_OK;
    }

    STDMETHOD(MakeLayerFile)(BSTR, IUnknown** layer) override { return none(layer); }

    // Empties the value objects in place, so other holders of the same object see the change. If
    // an element cannot be read the loop ends there, and outputs before it stay cleared.
    STDMETHOD(ClearOutputs)(IArray* parameters) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, parameters == nullptr);
            LONG count = 0;
            RETURN_IF_FAILED(parameters->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> element;
                RETURN_IF_FAILED(parameters->get_Element(i, element.put()));
                com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
                LONG direction = 0;
                if (!parameter || FAILED(parameter->get_Direction(&direction)) || direction != vorn_gp_direction_output)
                    continue;
                com_ptr<IGPValue> value;
                // Values that are also data elements are left as they are.
                if (SUCCEEDED(parameter->get_Value(value.put())) && value && !value.as<IDataElement>())
                    value->Empty();
            }
            return S_OK;
        });
    }

    // Validate does not consult this flag; its checks run whatever is stored here.
    STDMETHOD(get_ScriptValidationOff)(VARIANT_BOOL* off) override { return get_bool(L"ScriptValidationOff", false, off); }
    STDMETHOD(put_ScriptValidationOff)(VARIANT_BOOL off) override { return put_bool(L"ScriptValidationOff", off); }
    STDMETHOD(GetParameterLayer)(IGPParameter*, IUnknown** layer) override { return none(layer); }
    STDMETHOD(DataElementFromText)(BSTR text, IUnknown** element) override
    {
        return data_object(text, value_data_element, element);
    }
    STDMETHOD(RecordSetFromText)(BSTR text, IUnknown** record_set) override
    {
        return data_object(text, value_record_set, record_set);
    }

    STDMETHOD(GetVariableValue)(IUnknown* element, IGPValue** value) override
    {
        return com_guard([&] { return value_of(element, value); });
    }
    // S_OK means a value that is not empty; null and empty both give S_FALSE, which SUCCEEDED
    // would not tell apart.
    STDMETHOD(TestValue)(IGPValue* value) override
    {
        if (value == nullptr)
            return S_FALSE;
        VARIANT_BOOL empty = VARIANT_TRUE;
        RETURN_IF_FAILED(value->IsEmpty(&empty));
        return empty != VARIANT_FALSE ? S_FALSE : S_OK;
    }
    // A null `value` is handed on to the parameter; only a null parameter is refused here.
    STDMETHOD(PutParameterValue)(IGPParameter* parameter, IGPValue* value) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, parameter == nullptr);
            com_ptr<IGPParameterEdit> edit;
            RETURN_IF_FAILED(parameter->QueryInterface(edit.put()));
            return edit->putref_Value(value);
        });
    }

protected:
    // Each cast picks the part of the object for that interface. The result is a void pointer, so
    // no later conversion can adjust it.
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPToolHelper>())
            return static_cast<IGPToolHelper*>(this);
        if (iid == uuidof<IGPToolHelper2>())
            return static_cast<IGPToolHelper2*>(this);
        if (iid == uuidof<IGPVariableHelper>())
            return static_cast<IGPVariableHelper*>(this);
        if (iid == uuidof<IGPVariableValueTest>())
            return static_cast<IGPVariableValueTest*>(this);
        return object_base::find_interface(iid);
    }

private:
    // A data object of the framework for a text naming data: a value object answering the
    // data-object interface of `capability`, the text its path or name.
    static HRESULT data_object(BSTR text, value_capability capability, IUnknown** object)
    {
        // Clears the result first, so empty or null text, whose length is 0, gives null with
        // S_FALSE.
        RETURN_IF_FAILED(none(object));
        if (SysStringLen(text) == 0)
            return S_FALSE;
        com_ptr<IGPValue> made;
        RETURN_IF_FAILED(create_value(nullptr, capability, text, made.put()));
        *object = made.detach();
        return S_OK;
    }

    // A template because the callers' out pointers differ in type, and an IDataset** does not
    // convert to an IUnknown**.
    template <class I>
    static HRESULT none(I** out)
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        return S_FALSE;
    }
};

const class_registrar registrar(CLSID_GPToolHelper, [](REFIID iid, void** object) { return create_object<GPToolHelper>(iid, object); });

}  // namespace

}  // namespace framework
