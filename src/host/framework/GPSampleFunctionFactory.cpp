// The sample function factory and its one function.
#include "host/framework/GPSampleFunctionFactory.h"

#include <atomic>

#include "host/framework/class_table.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/list_enumerator.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

// Builds a text-copying function and the factory that hands it out by name. The registrar makes
// the factory; GetFunction makes a function that keeps a pointer back to it, and
// make_function_name builds the name objects for both classes. Everything rests on one layout, the
// input at index 0 and the output at index 1, which get_ParameterInfo sets up and copy_input
// relies on. Validation, parameter updates and execution share copy_input, so they set the output
// in the same way.
constexpr const wchar_t* function_name = L"EchoText";

// The interface id follows from the pointer's type, so the two cannot disagree: a com_ptr<IArray>
// asks for uuidof<IArray>().
template <class I>
HRESULT make(REFCLSID clsid, com_ptr<I>& out)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), out.put_void());
}


// Leaves at the first failure, when `name` may already hold a partly filled object, so callers use
// it only on success.
HRESULT make_function_name(IGPFunctionFactory* factory, com_ptr<IGPFunctionName>& name)
{
    RETURN_IF_FAILED(make(CLSID_GPFunctionName, name));
    unique_bstr text(SysAllocString(function_name));
    unique_bstr display(SysAllocString(L"Echo Text"));
    unique_bstr description(SysAllocString(L"Copies its input text to its output."));
    unique_bstr category(SysAllocString(L"Samples"));
    RETURN_HR_IF(E_OUTOFMEMORY, !text || !display || !description || !category);
    RETURN_IF_FAILED(name->put_Name(text.get()));
    RETURN_IF_FAILED(name->put_DisplayName(display.get()));
    RETURN_IF_FAILED(name->put_Description(description.get()));
    RETURN_IF_FAILED(name->put_Category(category.get()));
    return name->putref_Factory(factory);
}

// A null element becomes E_INVALIDARG here, so the query below has an object to work on.
HRESULT parameter(IArray* parameters, LONG index, com_ptr<IGPParameter>& out)
{
    com_ptr<IUnknown> element;
    RETURN_IF_FAILED(parameters->get_Element(index, element.put()));
    RETURN_HR_IF(E_INVALIDARG, !element);
    return element.query(out.put());
}

// Sets the output's value to the input's text.
HRESULT copy_input(IArray* parameters, std::wstring* copied)
{
    // The indices below are fixed, so a list of 1 or 3 is refused before the output is touched.
    LONG count = 0;
    RETURN_IF_FAILED(parameters->get_Count(&count));
    RETURN_HR_IF(E_INVALIDARG, count != 2);
    com_ptr<IGPParameter> input;
    com_ptr<IGPParameter> output;
    RETURN_IF_FAILED(parameter(parameters, 0, input));
    RETURN_IF_FAILED(parameter(parameters, 1, output));
    com_ptr<IGPValue> value;
    RETURN_IF_FAILED(input->get_Value(value.put()));
    // Stays null when the input has no value object; that counts as empty text, not as an error.
    unique_bstr text;
    if (value)
        RETURN_IF_FAILED(value->GetAsText(text.put()));
    // The output's own data type makes the new value, so the output does not share the input's
    // value object.
    com_ptr<IGPDataType> type;
    RETURN_IF_FAILED(output->get_DataType(type.put()));
    RETURN_HR_IF(E_FAIL, !type);
    com_ptr<IGPValue> result;
    RETURN_IF_FAILED(type->CreateValue(text.get() ? text.get() : const_cast<BSTR>(L""), result.put()));
    com_ptr<IGPParameterEdit> edit;
    RETURN_IF_FAILED(output.query(edit.put()));
    RETURN_IF_FAILED(edit->putref_Value(result.get()));
    // SysStringLen of a null BSTR is 0, so null text gives an empty string. Execute passes a
    // target; the other callers pass null.
    if (copied != nullptr)
        copied->assign(text.get() ? text.get() : L"", SysStringLen(text.get()));
    return S_OK;
}

class GPSampleFunction final : public IGPFunction2 {
public:
    explicit GPSampleFunction(IGPFunctionFactory* factory) : m_factory(factory) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        // One pointer serves the three accepted ids because the class has a single interface base.
        RETURN_HR_IF(E_NOINTERFACE, iid != IID_IUnknown && iid != IID_IGPFunction && iid != IID_IGPFunction2);
        *object = static_cast<IGPFunction2*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is kept in a local because the object may be deleted before the return.
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD(get_Name)(BSTR* name) override { return text_out(function_name, name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override { return text_out(L"Echo Text", name); }

    // Makes new parameter objects on each call, so changing their values does not affect a later
    // call. The input must be added first to match copy_input. The array is handed over only once
    // both are in it; on failure the caller gets null.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, parameters == nullptr);
            *parameters = nullptr;
            com_ptr<IArray> list;
            RETURN_IF_FAILED(make(CLSID_Array, list));
            RETURN_IF_FAILED(add_parameter(list.get(), L"in_text", L"Input Text", vorn_gp_direction_input,
                                           vorn_gp_parameter_required));
            RETURN_IF_FAILED(add_parameter(list.get(), L"out_text", L"Output Text", vorn_gp_direction_output,
                                           vorn_gp_parameter_derived));
            *parameters = list.detach();
            return S_OK;
        });
    }

    STDMETHOD(get_KindObject)(IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        return S_OK;
    }

    STDMETHOD(get_FullName)(IName** name) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, name == nullptr);
            *name = nullptr;
            com_ptr<IGPFunctionName> made;
            RETURN_IF_FAILED(make_function_name(m_factory.get(), made));
            return made.query(name);
        });
    }

    // By COM convention the null BSTR given here reads as an empty string.
    STDMETHOD(get_HelpFile)(BSTR* file) override { return text_out(nullptr, file); }
    STDMETHOD(get_HelpContext)(LONG* context) override
    {
        RETURN_HR_IF(E_POINTER, context == nullptr);
        *context = 0;
        return S_OK;
    }
    STDMETHOD(get_MetadataFile)(BSTR* path) override { return text_out(nullptr, path); }
    STDMETHOD(IsLicensed)(VARIANT_BOOL* licensed) override
    {
        RETURN_HR_IF(E_POINTER, licensed == nullptr);
        *licensed = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHOD(GetRenderer)(IGPParameter*, VARIANT* renderer) override
    {
        RETURN_HR_IF(E_POINTER, renderer == nullptr);
        // Sets VT_EMPTY without freeing earlier content, as an out parameter may arrive
        // uninitialized.
        VariantInit(renderer);
        return S_OK;
    }

    // Problems with the values are told through `messages`, not the return code. If a required
    // in_text reports itself empty, the helper records error 735 at index 0 and returns S_FALSE,
    // out_text stays as it was, and this method returns S_OK.
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, messages == nullptr);
            *messages = nullptr;
            RETURN_HR_IF(E_INVALIDARG, parameters == nullptr);
            com_ptr<IGPToolHelper> helper;
            RETURN_IF_FAILED(make(CLSID_GPToolHelper, helper));
            com_ptr<IArray> definitions;
            RETURN_IF_FAILED(get_ParameterInfo(definitions.put()));
            const HRESULT hr = helper->Validate(definitions.get(), parameters, update, -1, environment, messages);
            RETURN_IF_FAILED(hr);
            // S_FALSE from the helper means errors were found, so SUCCEEDED would not do here: it
            // would also copy a rejected input.
            if (hr == S_OK && update != VARIANT_FALSE)
                copy_input(parameters, nullptr);
            return S_OK;
        });
    }

    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager*, IGPMessages* messages) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, parameters == nullptr);
            VARIANT_BOOL go_on = VARIANT_TRUE;
            // Asked once, before anything changes, so a cancelled run leaves the output alone. A
            // missing tracker, or one whose Continue fails, does not stop the run.
            if (cancel != nullptr && SUCCEEDED(cancel->Continue(&go_on)) && go_on == VARIANT_FALSE)
                return E_ABORT;
            std::wstring text;
            RETURN_IF_FAILED(copy_input(parameters, &text));
            // The output is already set here, so a failure to add the message returns an error
            // with the output changed. For the input abc the message is "Echo: abc".
            if (messages != nullptr) {
                unique_bstr message(SysAllocString((L"Echo: " + text).c_str()));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, message.get());
                RETURN_IF_FAILED(messages->AddMessage(message.get()));
            }
            return S_OK;
        });
    }

    STDMETHOD(UpdateParameters)(IArray* parameters, IGPEnvironmentManager*) override
    {
        // Copies without checking the values first and, unlike Validate, passes a failed copy
        // back.
        return com_guard([&] { return copy_input(parameters, nullptr); });
    }
    STDMETHOD(UpdateMessages)(IArray*, IGPEnvironmentManager*, IGPMessages*) override { return S_OK; }

private:
    // The caller owns the BSTR. A null result with S_OK means there is no text; with
    // E_OUTOFMEMORY, the allocation failed.
    static HRESULT text_out(const wchar_t* text, BSTR* out)
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        if (text == nullptr)
            return S_OK;
        *out = SysAllocString(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    static HRESULT add_parameter(IArray* list, const wchar_t* name, const wchar_t* display, LONG direction, LONG type)
    {
        com_ptr<IGPParameterEdit> edit;
        com_ptr<IGPDataType> data_type;
        RETURN_IF_FAILED(make(CLSID_GPParameter, edit));
        RETURN_IF_FAILED(make(CLSID_GPString, data_type));
        unique_bstr name_text(SysAllocString(name));
        unique_bstr display_text(SysAllocString(display));
        RETURN_HR_IF(E_OUTOFMEMORY, !name_text || !display_text);
        RETURN_IF_FAILED(edit->put_Name(name_text.get()));
        RETURN_IF_FAILED(edit->put_DisplayName(display_text.get()));
        RETURN_IF_FAILED(edit->put_Direction(direction));
        RETURN_IF_FAILED(edit->put_ParameterType(type));
        RETURN_IF_FAILED(edit->putref_DataType(data_type.get()));
        // The parameter starts with a value object of its own type, so a reader finds one before
        // any caller has set it.
        com_ptr<IGPValue> value;
        RETURN_IF_FAILED(data_type->CreateValue(nullptr, value.put()));
        RETURN_IF_FAILED(edit->putref_Value(value.get()));
        return list->Add(edit.get());
    }

    // Starts at 0, so the first successful QueryInterface brings it to 1.
    std::atomic<ULONG> m_refs{0};
    // get_FullName links its name object to this factory. The factory keeps no pointer to its
    // functions, so the two do not hold each other in a cycle.
    com_ptr<IGPFunctionFactory> m_factory;
};

class GPSampleFunctionFactory final : public object_base, public IGPFunctionFactory {
public:
    GPSampleFunctionFactory() : object_base(CLSID_GPSampleFunctionFactory) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_CLSID)(IUID** clsid) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, clsid == nullptr);
            *clsid = nullptr;
            com_ptr<IUID> uid;
            RETURN_IF_FAILED(make(CLSID_UID, uid));
            // The class id travels as text in a VT_BSTR variant; with that tag, clearing the
            // variant frees the string too.
            unique_variant value;
            value.get()->vt = VT_BSTR;
            value.get()->bstrVal = SysAllocString(guid_text(CLSID_GPSampleFunctionFactory).c_str());
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, value.get()->bstrVal);
            RETURN_IF_FAILED(uid->put_Value(*value.get()));
            *clsid = uid.detach();
            return S_OK;
        });
    }
    STDMETHOD(get_Name)(BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = SysAllocString(L"VornSampleFunctions");
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(get_Alias)(BSTR* alias) override
    {
        RETURN_HR_IF(E_POINTER, alias == nullptr);
        *alias = SysAllocString(L"sample");
        return *alias ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(GetFunction)(BSTR name, IGPFunction** function) override
    {
        RETURN_HR_IF(E_POINTER, function == nullptr);
        *function = nullptr;
        // Compares the whole BSTR, case included: EchoText matches, echotext gives E_FAIL. The
        // null test comes first because the name is read next.
        RETURN_HR_IF(E_FAIL, name == nullptr || std::wstring(name, SysStringLen(name)) != function_name);
        return create_object<GPSampleFunction>(IID_IGPFunction, reinterpret_cast<void**>(function),
                                               static_cast<IGPFunctionFactory*>(this));
    }
    STDMETHOD(GetFunctionName)(BSTR name, IGPFunctionName** function_name_object) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, function_name_object == nullptr);
            *function_name_object = nullptr;
            RETURN_HR_IF(E_FAIL, name == nullptr || std::wstring(name, SysStringLen(name)) != function_name);
            com_ptr<IGPFunctionName> made;
            RETURN_IF_FAILED(make_function_name(this, made));
            *function_name_object = made.detach();
            return S_OK;
        });
    }
    STDMETHOD(GetFunctionNames)(IEnumGPFunctionName** names) override;

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        // With two bases, the void pointer must already point at the IGPFunctionFactory part,
        // which the cast sees to.
        if (iid == uuidof<IGPFunctionFactory>())
            return static_cast<IGPFunctionFactory*>(this);
        return object_base::find_interface(iid);
    }
};

// The list has one entry, linked to this factory. A further function would need an entry here and
// a place in the name tests of GetFunction and GetFunctionName.
STDMETHODIMP GPSampleFunctionFactory::GetFunctionNames(IEnumGPFunctionName** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        com_ptr<IGPFunctionName> name;
        RETURN_IF_FAILED(make_function_name(this, name));
        using enumerator = list_enumerator<IGPFunctionName, IEnumGPFunctionName>;
        return create_object<enumerator>(uuidof<IEnumGPFunctionName>(), reinterpret_cast<void**>(names),
                                         std::vector<com_ptr<IGPFunctionName>>{name});
    });
}

const class_registrar registrar(CLSID_GPSampleFunctionFactory,
                                [](REFIID iid, void** object) { return create_object<GPSampleFunctionFactory>(iid, object); });

}  // namespace

}  // namespace framework
