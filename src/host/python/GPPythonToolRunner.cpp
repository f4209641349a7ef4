// The tool runner: the calls of a Python script tool into its tool class. Each call loads
// the toolbox module (cached, shared with the toolbox host), makes a new instance of the
// tool class and calls one method of it:
//   GetParameterDefinitions  getParameterInfo(): its Parameter objects (name, displayName,
//                            datatype, parameterType, direction, value, symbology) become
//                            framework parameters; a data type name that the framework does
//                            not know (as given, or with "GP" in front) fails naming it.
//   UpdateParameters         updateParameters(parameters); a raising method gives E_FAIL and
//                            error info that answers IStringArray: the exception's own line
//                            first, then the traceback.
//   UpdateMessages           updateMessages(parameters); setErrorMessage and
//                            setWarningMessage replace the message of the parameter's index.
//   Run                      execute(parameters, messages); the stub package's AddMessage,
//                            AddWarning and AddError go to these messages too. A raising
//                            method adds its text as an error message and gives E_FAIL.
//   KeepsOutputs             the instance's `keepsOutputs`, else VARIANT_FALSE.
//   GetSymbologyLayer        the `symbology` of the named parameter of getParameterInfo().
// A method the class does not have is not called (S_OK). The views are valid only during
// the call.
#include <string>
#include <vector>

#include "host/framework/framework_classes.h"
#include "host/framework/system_interfaces.h"
#include "host/python/python_classes.h"
#include "host/python/python_runtime.h"
#include "host/python/python_views.h"
#include "platform/atl/atlcom.h"
#include "platform/com_activation.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"

namespace python_host {

namespace {

// A new instance of the tool class, or null with the reason in `error`.
py_ref tool_instance(BSTR toolbox, BSTR tool, std::wstring& error)
{
    py_ref module(load_module(text_of_bstr(toolbox), error));
    if (!module)
        return {};
    py_ref key(to_python(text_of_bstr(tool)));
    py_ref type(key ? PyObject_GetAttr(module.get(), key.get()) : nullptr);
    py_ref instance(type ? PyObject_CallNoArgs(type.get()) : nullptr);
    if (!instance && settle_error(error) == S_OK)
        error = L"the tool class exited";
    return instance;
}

// The attribute as text, "" for a missing attribute or None.
std::wstring attribute_text(PyObject* object, const char* name)
{
    py_ref found(PyObject_GetAttrString(object, name));
    if (!found) {
        PyErr_Clear();
        return {};
    }
    if (found.get() == Py_None)
        return {};
    return text_of(found.get());
}

bool has_attribute(PyObject* object, const char* name)
{
    py_ref found(PyObject_GetAttrString(object, name));
    if (!found)
        PyErr_Clear();
    return found && found.get() != Py_None;
}

// The parameter objects getParameterInfo() gives (an empty list for None).
py_ref parameter_objects(PyObject* instance, std::wstring& error)
{
    py_ref method(PyObject_GetAttrString(instance, "getParameterInfo"));
    if (!method) {
        PyErr_Clear();
        return py_ref(PyList_New(0));
    }
    py_ref result(PyObject_CallNoArgs(method.get()));
    if (!result) {
        if (settle_error(error) == S_OK)
            return py_ref(PyList_New(0));
        return {};
    }
    if (result.get() == Py_None)
        return py_ref(PyList_New(0));
    py_ref list(PySequence_List(result.get()));
    if (!list)
        error = take_error_text();
    return list;
}

LONG parameter_type_of(const std::wstring& text)
{
    if (text == L"Optional")
        return vorn_gp_parameter_optional;
    if (text == L"Derived")
        return vorn_gp_parameter_derived;
    return vorn_gp_parameter_required;
}

HRESULT data_type_named(IGPDataTypeFactory* factory, const std::wstring& name, IGPDataType** type)
{
    if (name.empty())
        return E_FAIL;
    unique_bstr given(SysAllocString(name.c_str()));
    if (SUCCEEDED(factory->GetDataType(given.get(), type)) && *type != nullptr)
        return S_OK;
    unique_bstr prefixed(SysAllocString((L"GP" + name).c_str()));
    if (SUCCEEDED(factory->GetDataType(prefixed.get(), type)) && *type != nullptr)
        return S_OK;
    return E_FAIL;
}

// One framework parameter from a stub Parameter object.
HRESULT make_parameter(IGPDataTypeFactory* factory, PyObject* source, IUnknown** made, std::wstring& error)
{
    const std::wstring name = attribute_text(source, "name");
    const std::wstring type_name = attribute_text(source, "datatype");
    com_ptr<IGPDataType> type;
    if (FAILED(data_type_named(factory, type_name, type.put()))) {
        error = L"unknown data type \"" + type_name + L"\" of parameter \"" + name + L"\"";
        return E_FAIL;
    }
    com_ptr<IGPParameterEdit> edit;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                                      edit.put_void()));
    unique_bstr name_text(SysAllocString(name.c_str()));
    edit->put_Name(name_text.get());
    const std::wstring display = attribute_text(source, "displayName");
    unique_bstr display_text(SysAllocString((display.empty() ? name : display).c_str()));
    edit->put_DisplayName(display_text.get());
    edit->put_Direction(attribute_text(source, "direction") == L"Output" ? vorn_gp_direction_output
                                                                          : vorn_gp_direction_input);
    edit->put_ParameterType(parameter_type_of(attribute_text(source, "parameterType")));
    edit->putref_DataType(type.get());
    com_ptr<IGPValue> value;
    if (has_attribute(source, "value")) {
        const std::wstring text = attribute_text(source, "value");
        unique_bstr value_text(SysAllocString(text.c_str()));
        if (FAILED(type->CreateValue(value_text.get(), value.put())) || !value) {
            error = L"the value \"" + text + L"\" of parameter \"" + name + L"\" does not fit its data type";
            return E_FAIL;
        }
    } else {
        type->CreateValue(nullptr, value.put());
    }
    if (value)
        edit->putref_Value(value.get());
    const std::wstring symbology = attribute_text(source, "symbology");
    if (!symbology.empty())
        if (const auto edit2 = edit.as<IGPParameterEdit2>()) {
            unique_bstr layer(SysAllocString(symbology.c_str()));
            edit2->put_SymbologyLayerPath(layer.get());
        }
    *made = edit.as<IUnknown>().detach();
    return S_OK;
}

// The last line of a traceback: the exception's own text.
std::wstring exception_line(const std::wstring& traceback)
{
    const std::size_t end = traceback.find_last_not_of(L"\n");
    if (end == std::wstring::npos)
        return traceback;
    const std::size_t start = traceback.rfind(L'\n', end);
    return traceback.substr(start == std::wstring::npos ? 0 : start + 1, end + 1 - (start == std::wstring::npos ? 0 : start + 1));
}

// Calls method `name` of `instance` with `args` (a tuple). S_OK when the class has no such
// method; otherwise the settled result, with the error text in `error`.
HRESULT call_method(PyObject* instance, const char* name, PyObject* args, std::wstring& error)
{
    py_ref method(PyObject_GetAttrString(instance, name));
    if (!method) {
        PyErr_Clear();
        return S_OK;
    }
    py_ref result(PyObject_CallObject(method.get(), args));
    return settle_error(error);
}

class PythonToolRunner : public CComObjectRootEx<CComMultiThreadModel>, public IGPPythonToolRunner {
public:
    BEGIN_COM_MAP(PythonToolRunner)
        COM_INTERFACE_ENTRY(IGPPythonToolRunner)
    END_COM_MAP()

    STDMETHOD(SetRandomNumberGenerator)(VARIANT) override { return S_OK; }
    STDMETHOD(EndRun)() override { return S_OK; }
    STDMETHOD(BeginRun)() override { return S_OK; }

    STDMETHOD(Run)(BSTR toolbox, BSTR tool, IArray* parameters, IGPMessages* messages) override
    {
        return com_guard([&]() -> HRESULT {
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            std::wstring error;
            py_ref instance(tool_instance(toolbox, tool, error));
            HRESULT hr = E_FAIL;
            if (instance) {
                view_scope views(parameters, messages);
                if (!views.ok()) {
                    error = take_error_text();
                } else {
                    py_ref args(PyTuple_Pack(2, views.parameters(), views.messages()));
                    hr = args ? call_method(instance.get(), "execute", args.get(), error) : E_FAIL;
                }
            }
            if (SUCCEEDED(hr))
                return hr;
            if (messages != nullptr) {
                unique_bstr text(SysAllocString(error.c_str()));
                messages->AddError(0, text.get());
            }
            return set_error_text(error, hr);
        });
    }

    STDMETHOD(KeepsOutputs)(BSTR toolbox, BSTR tool, VARIANT_BOOL* keeps) override
    {
        RETURN_HR_IF(E_POINTER, keeps == nullptr);
        *keeps = VARIANT_FALSE;
        return com_guard([&]() -> HRESULT {
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            std::wstring error;
            py_ref instance(tool_instance(toolbox, tool, error));
            if (!instance)
                return set_error_text(error, E_FAIL);
            py_ref found(PyObject_GetAttrString(instance.get(), "keepsOutputs"));
            if (!found) {
                PyErr_Clear();
                return S_OK;
            }
            const int truth = PyObject_IsTrue(found.get());
            if (truth < 0)
                PyErr_Clear();
            *keeps = truth == 1 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }

    STDMETHOD(GetParameterDefinitions)(BSTR toolbox, BSTR tool, IArray** parameters, BSTR* error_text) override
    {
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        if (error_text != nullptr)
            *error_text = nullptr;
        return com_guard([&]() -> HRESULT {
            std::wstring error;
            const HRESULT hr = Definitions(toolbox, tool, parameters, error);
            if (FAILED(hr))
                copy_text(error, error_text);
            return hr;
        });
    }

    STDMETHOD(GetSymbologyLayer)(BSTR toolbox, BSTR tool, BSTR parameter, BSTR* layer) override
    {
        RETURN_HR_IF(E_POINTER, layer == nullptr);
        *layer = nullptr;
        return com_guard([&]() -> HRESULT {
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            std::wstring error;
            py_ref instance(tool_instance(toolbox, tool, error));
            py_ref list(instance ? parameter_objects(instance.get(), error) : py_ref());
            if (!list)
                return set_error_text(error, E_FAIL);
            const std::wstring wanted = text_of_bstr(parameter);
            for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
                PyObject* item = PyList_GetItem(list.get(), i);
                if (attribute_text(item, "name") != wanted)
                    continue;
                const std::wstring symbology = attribute_text(item, "symbology");
                if (symbology.empty())
                    return S_FALSE;
                return copy_text(symbology, layer);
            }
            return S_FALSE;
        });
    }

    STDMETHOD(UpdateParameters)(BSTR toolbox, BSTR tool, IArray* parameters) override
    {
        return com_guard([&]() -> HRESULT {
            std::wstring error;
            const HRESULT hr = CallWithViews(toolbox, tool, "updateParameters", parameters, nullptr, error);
            if (FAILED(hr))
                return set_error_list({exception_line(error), error}, hr);
            return hr;
        });
    }

    STDMETHOD(UpdateMessages)(BSTR toolbox, BSTR tool, IGPTool*, IArray* parameters, IGPMessages* messages) override
    {
        return com_guard([&]() -> HRESULT {
            std::wstring error;
            const HRESULT hr = CallWithViews(toolbox, tool, "updateMessages", parameters, messages, error);
            if (FAILED(hr))
                return set_error_text(error, hr);
            return hr;
        });
    }

private:
    static HRESULT Definitions(BSTR toolbox, BSTR tool, IArray** parameters, std::wstring& error)
    {
        python_call call;
        if (!call.ok()) {
            error = L"the Python interpreter did not start";
            return E_FAIL;
        }
        py_ref instance(tool_instance(toolbox, tool, error));
        py_ref list(instance ? parameter_objects(instance.get(), error) : py_ref());
        if (!list)
            return E_FAIL;
        com_ptr<IGPDataTypeFactory> factory;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPSimpleDataTypeFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          uuidof<IGPDataTypeFactory>(), factory.put_void()));
        com_ptr<IArray> made;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), made.put_void()));
        for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
            com_ptr<IUnknown> parameter;
            RETURN_IF_FAILED(make_parameter(factory.get(), PyList_GetItem(list.get(), i), parameter.put(), error));
            RETURN_IF_FAILED(made->Add(parameter.get()));
        }
        *parameters = made.detach();
        return S_OK;
    }

    static HRESULT CallWithViews(BSTR toolbox, BSTR tool, const char* method, IArray* parameters, IGPMessages* messages,
                                 std::wstring& error)
    {
        python_call call;
        if (!call.ok()) {
            error = L"the Python interpreter did not start";
            return E_FAIL;
        }
        py_ref instance(tool_instance(toolbox, tool, error));
        if (!instance)
            return E_FAIL;
        view_scope views(parameters, messages, true);
        if (!views.ok()) {
            error = take_error_text();
            return E_FAIL;
        }
        py_ref args(PyTuple_Pack(1, views.parameters()));
        if (!args) {
            error = take_error_text();
            return E_FAIL;
        }
        return call_method(instance.get(), method, args.get(), error);
    }
};

}  // namespace

HRESULT create_tool_runner(REFIID iid, void** object)
{
    CComObject<PythonToolRunner>* made = nullptr;
    RETURN_IF_FAILED(CComObject<PythonToolRunner>::CreateInstance(&made));
    com_ptr<IGPPythonToolRunner> held(made);
    return made->QueryInterface(iid, object);
}

}  // namespace python_host
