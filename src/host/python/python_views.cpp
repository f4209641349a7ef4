// The host module's own Python module "_vornhost": the views over parameters and messages,
// the loader of sources by path and the traceback formatter.
#include "host/python/python_views.h"

#include <string>
#include <unordered_map>

#include "host/framework/system_interfaces.h"
#include "host/python/python_classes.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"

namespace python_host {

namespace {

struct handle_entry {
    com_ptr<IGPParameter> parameter;
    com_ptr<IGPMessages> messages;
    LONG index = -1;
    bool per_parameter_messages = false;
};

// Only touched with the GIL held. Owned on the heap, as views may be released from the
// module's exit path.
struct handle_table {
    std::unordered_map<long long, handle_entry> entries;
    long long next = 1;
};

handle_table& table()
{
    static handle_table* const held = new handle_table;
    return *held;
}

// The messages the stub package's message functions of this thread go to (a handle, 0:
// none). Nested scopes keep the outer one's value and give it back.
thread_local long long t_current_messages = 0;

PyObject* none() { Py_RETURN_NONE; }

handle_entry* find_entry(PyObject* handle_object)
{
    const long long handle = PyLong_AsLongLong(handle_object);
    if (handle == -1 && PyErr_Occurred())
        return nullptr;
    auto& entries = table().entries;
    const auto found = entries.find(handle);
    if (found == entries.end()) {
        PyErr_SetString(PyExc_RuntimeError, "this view is no longer valid: it was kept past the call it was made for");
        return nullptr;
    }
    return &found->second;
}

PyObject* wide_result(const std::wstring& text) { return to_python(text); }

PyObject* parameter_get(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* key = nullptr;
    if (!PyArg_ParseTuple(args, "Os", &handle, &key))
        return nullptr;
    handle_entry* entry = find_entry(handle);
    if (entry == nullptr)
        return nullptr;
    IGPParameter* parameter = entry->parameter.get();
    const std::string what(key);
    if (what == "name" || what == "displayName") {
        unique_bstr text;
        if (what == "name")
            parameter->get_Name(text.put());
        else
            parameter->get_DisplayName(text.put());
        return wide_result(text_of_bstr(text.get()));
    }
    if (what == "datatype") {
        com_ptr<IGPDataType> type;
        unique_bstr text;
        if (SUCCEEDED(parameter->get_DataType(type.put())) && type)
            type->get_Name(text.put());
        return wide_result(text_of_bstr(text.get()));
    }
    if (what == "valueAsText") {
        com_ptr<IGPValue> value;
        unique_bstr text;
        if (SUCCEEDED(parameter->get_Value(value.put())) && value)
            value->GetAsText(text.put());
        return wide_result(text_of_bstr(text.get()));
    }
    if (what == "direction") {
        LONG direction = 0;
        parameter->get_Direction(&direction);
        return PyUnicode_FromString(direction == vorn_gp_direction_output ? "Output" : "Input");
    }
    if (what == "parameterType") {
        LONG type = 0;
        parameter->get_ParameterType(&type);
        return PyUnicode_FromString(type == vorn_gp_parameter_optional  ? "Optional"
                                    : type == vorn_gp_parameter_derived ? "Derived"
                                                                        : "Required");
    }
    if (what == "altered" || what == "enabled") {
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (what == "altered")
            parameter->get_Altered(&flag);
        else
            parameter->get_Enabled(&flag);
        return PyBool_FromLong(flag != VARIANT_FALSE ? 1 : 0);
    }
    PyErr_Format(PyExc_AttributeError, "a parameter has no attribute '%s'", key);
    return nullptr;
}

PyObject* set_value(IGPParameter* parameter, PyObject* given)
{
    const auto edit = com_query<IGPParameterEdit>(parameter);
    com_ptr<IGPValue> value;
    parameter->get_Value(value.put());
    if (given == Py_None) {
        if (value)
            value->Empty();
        return none();
    }
    std::wstring text;
    if (PyBool_Check(given))
        text = given == Py_True ? L"true" : L"false";
    else
        text = text_of(given);
    unique_bstr bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!value) {
        com_ptr<IGPDataType> type;
        if (!edit || FAILED(parameter->get_DataType(type.put())) || !type ||
            FAILED(type->CreateValue(bstr.get(), value.put())) || !value || FAILED(edit->putref_Value(value.get()))) {
            PyErr_SetString(PyExc_ValueError, "the value does not fit the parameter's data type");
            return nullptr;
        }
        return none();
    }
    com_ptr<IGPMessage> message;
    const HRESULT hr = value->SetAsText(bstr.get(), message.put());
    if (FAILED(hr) || message) {
        unique_bstr description;
        if (message)
            message->get_Description(description.put());
        const std::wstring said = text_of_bstr(description.get());
        py_ref shown(to_python(said.empty() ? L"the value does not fit the parameter's data type" : said));
        PyErr_SetObject(PyExc_ValueError, shown.get());
        return nullptr;
    }
    return none();
}

PyObject* parameter_set(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    const char* key = nullptr;
    PyObject* given = nullptr;
    if (!PyArg_ParseTuple(args, "OsO", &handle, &key, &given))
        return nullptr;
    handle_entry* entry = find_entry(handle);
    if (entry == nullptr)
        return nullptr;
    const std::string what(key);
    if (what == "value")
        return set_value(entry->parameter.get(), given);
    if (what == "enabled") {
        if (const auto edit = com_query<IGPParameterEdit>(entry->parameter.get()))
            edit->put_Enabled(PyObject_IsTrue(given) == 1 ? VARIANT_TRUE : VARIANT_FALSE);
        return none();
    }
    if (what == "error" || what == "warning") {
        if (entry->per_parameter_messages && entry->messages) {
            const std::wstring text = text_of(given);
            unique_bstr bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
            if (what == "error")
                entry->messages->ReplaceError(entry->index, 0, bstr.get());
            else
                entry->messages->ReplaceWarning(entry->index, bstr.get());
        }
        return none();
    }
    PyErr_Format(PyExc_AttributeError, "a parameter's '%s' cannot be set", key);
    return nullptr;
}

PyObject* message_add(PyObject*, PyObject* args)
{
    PyObject* handle = nullptr;
    int kind = 0;
    PyObject* given = nullptr;
    if (!PyArg_ParseTuple(args, "OiO", &handle, &kind, &given))
        return nullptr;
    handle_entry* entry = find_entry(handle);
    if (entry == nullptr)
        return nullptr;
    const std::wstring text = text_of(given);
    unique_bstr bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (kind == 2)
        entry->messages->AddError(0, bstr.get());
    else if (kind == 1)
        entry->messages->AddWarning(bstr.get());
    else
        entry->messages->AddMessage(bstr.get());
    return none();
}

PyObject* current_messages(PyObject*, PyObject*)
{
    if (t_current_messages == 0)
        return none();
    return PyLong_FromLongLong(t_current_messages);
}

PyMethodDef native_methods[] = {
    {"_get", parameter_get, METH_VARARGS, nullptr},
    {"_set", parameter_set, METH_VARARGS, nullptr},
    {"_message", message_add, METH_VARARGS, nullptr},
    {"_current", current_messages, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef native_module = {PyModuleDef_HEAD_INIT, "_vornhost", nullptr, -1, native_methods,
                             nullptr, nullptr, nullptr, nullptr};

constexpr const char* python_part = R"PY(
import sys
import traceback


def _format(kind, value, trace):
    return "".join(traceback.format_exception(kind, value, trace)).rstrip("\n")


def _load(name, path):
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.SourceFileLoader(name, path)
    found = importlib.util.spec_from_file_location(name, path, loader=loader)
    module = importlib.util.module_from_spec(found)
    sys.modules[name] = module
    try:
        loader.exec_module(module)
    except BaseException:
        sys.modules.pop(name, None)
        raise
    return module


class Parameter:
    __slots__ = ("_handle",)

    def __init__(self, handle):
        self._handle = handle

    name = property(lambda self: _get(self._handle, "name"))
    displayName = property(lambda self: _get(self._handle, "displayName"))
    datatype = property(lambda self: _get(self._handle, "datatype"))
    direction = property(lambda self: _get(self._handle, "direction"))
    parameterType = property(lambda self: _get(self._handle, "parameterType"))
    valueAsText = property(lambda self: _get(self._handle, "valueAsText"))
    value = property(lambda self: _get(self._handle, "valueAsText"),
                     lambda self, value: _set(self._handle, "value", value))
    altered = property(lambda self: _get(self._handle, "altered"))
    enabled = property(lambda self: _get(self._handle, "enabled"),
                       lambda self, value: _set(self._handle, "enabled", value))

    def setErrorMessage(self, text):
        _set(self._handle, "error", text)

    def setWarningMessage(self, text):
        _set(self._handle, "warning", text)

    def __repr__(self):
        return "<parameter view %d>" % self._handle


class Messages:
    __slots__ = ("_handle",)

    def __init__(self, handle):
        self._handle = handle

    def addMessage(self, text):
        _message(self._handle, 0, text)

    def addWarningMessage(self, text):
        _message(self._handle, 1, text)

    def addErrorMessage(self, text):
        _message(self._handle, 2, text)


def add_message(kind, text):
    handle = _current()
    if handle is None:
        print(text)
    else:
        _message(handle, kind, text)
)PY";

}  // namespace

bool install_views_module()
{
    py_ref module(PyModule_Create(&native_module));
    if (!module)
        return false;
    PyObject* modules = PyImport_GetModuleDict();
    if (PyDict_SetItemString(modules, "_vornhost", module.get()) != 0)
        return false;
    PyObject* globals = PyModule_GetDict(module.get());
    if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) != 0)
        return false;
    py_ref ran(PyRun_String(python_part, Py_file_input, globals, globals));
    return static_cast<bool>(ran);
}

view_scope::view_scope(IArray* parameters, IGPMessages* messages, bool per_parameter_messages)
{
    py_ref module(PyImport_ImportModule("_vornhost"));
    py_ref parameter_class(module ? PyObject_GetAttrString(module.get(), "Parameter") : nullptr);
    py_ref messages_class(module ? PyObject_GetAttrString(module.get(), "Messages") : nullptr);
    if (!parameter_class || !messages_class)
        return;
    auto& t = table();
    if (messages != nullptr) {
        m_messages_handle = t.next++;
        t.entries[m_messages_handle].messages = com_ptr<IGPMessages>(messages);
        m_messages.reset(PyObject_CallFunction(messages_class.get(), "L", m_messages_handle));
    } else {
        m_messages = py_ref::borrowed(Py_None);
    }
    py_ref list(PyList_New(0));
    LONG count = 0;
    if (parameters != nullptr)
        parameters->get_Count(&count);
    for (LONG i = 0; list && i < count; ++i) {
        com_ptr<IUnknown> element;
        if (FAILED(parameters->get_Element(i, element.put())))
            continue;
        auto parameter = com_query<IGPParameter>(element.get());
        if (!parameter)
            continue;
        const long long handle = t.next++;
        handle_entry& entry = t.entries[handle];
        entry.parameter = parameter;
        entry.messages = com_ptr<IGPMessages>(messages);
        entry.index = i;
        entry.per_parameter_messages = per_parameter_messages;
        m_handles.push_back(handle);
        py_ref view(PyObject_CallFunction(parameter_class.get(), "L", handle));
        if (!view || PyList_Append(list.get(), view.get()) != 0)
            list.reset();
    }
    m_list = std::move(list);
    m_outer_messages = t_current_messages;
    if (m_messages_handle != 0)
        t_current_messages = m_messages_handle;
}

view_scope::~view_scope()
{
    t_current_messages = m_outer_messages;
    if (finalised())
        return;
    auto& t = table();
    for (const long long handle : m_handles)
        t.entries.erase(handle);
    if (m_messages_handle != 0)
        t.entries.erase(m_messages_handle);
}

}  // namespace python_host
