// The in-process executor of a script tool.
//   Run              a one-line text that names an existing file runs that file, any other
//                    text runs as code, both as "__main__", with sys.argv = [script, value
//                    texts...] (the earlier sys.argv comes back after). The error text is
//                    the traceback (or "exit code N").
//   UpdateParameters, Validate, UpdateMessages
//                    run the validation code (its text, or a "file:///" reference to a
//                    file) and call initializeParameters, updateParameters and
//                    updateMessages of a new instance of its `ToolValidator`, whose
//                    `params` is set to the views over the parameters first. Code without
//                    a ToolValidator: S_OK. UpdateMessages's setErrorMessage and
//                    setWarningMessage replace the message of the parameter's index.
//   Inspect          S_OK and VT_BOOL true when the script (its text, or the file a one-line
//                    text names) compiles; else S_FALSE and VT_BSTR "line N: message".
// The other calls do nothing (S_OK).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/framework/system_interfaces.h"
#include "host/python/python_classes.h"
#include "host/python/python_runtime.h"
#include "host/python/python_views.h"
#include "platform/atl/atlcom.h"
#include "platform/oleauto.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace python_host {

namespace {

// The file a one-line text names, or "" when the text is code.
std::wstring named_file(const std::wstring& script)
{
    if (script.empty() || script.find_first_of(L"\r\n") != std::wstring::npos)
        return {};
    std::error_code ignored;
    return std::filesystem::is_regular_file(std::filesystem::path(text::to_utf8(script)), ignored) ? script
                                                                                                  : std::wstring();
}

bool read_file(const std::wstring& path, std::string& bytes)
{
    std::ifstream in(std::filesystem::path(text::to_utf8(path)), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The source of validation code: the text itself, or the file of a "file:///" reference.
bool validation_source(const std::wstring& code, std::string& source, std::wstring& file_name, std::wstring& error)
{
    constexpr std::wstring_view prefix = L"file:///";
    if (code.compare(0, prefix.size(), prefix) != 0) {
        source = text::to_utf8(code);
        file_name = L"<validation>";
        return true;
    }
    file_name = code.substr(prefix.size());
    if (!file_name.empty() && file_name.front() != L'/')
        file_name.insert(0, 1, L'/');
    if (!read_file(file_name, source)) {
        error = L"cannot read the validation code \"" + file_name + L"\"";
        return false;
    }
    return true;
}

// Runs `source` in a new "__main__"-like namespace; a new reference to it, or null with the
// error pending.
PyObject* run_source(const std::string& source, const std::wstring& file_name)
{
    py_ref name(to_python(file_name));
    py_ref compiled(name ? Py_CompileStringObject(source.c_str(), name.get(), Py_file_input, nullptr, -1) : nullptr);
    if (!compiled)
        return nullptr;
    py_ref globals(PyDict_New());
    if (!globals || PyDict_SetItemString(globals.get(), "__name__", py_ref(PyUnicode_FromString("__main__")).get()) != 0 ||
        PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) != 0 ||
        PyDict_SetItemString(globals.get(), "__file__", name.get()) != 0)
        return nullptr;
    py_ref ran(PyEval_EvalCode(compiled.get(), globals.get(), globals.get()));
    if (!ran)
        return nullptr;
    return globals.release();
}

// sys.argv for one run, the earlier list back afterwards.
class argv_scope {
public:
    explicit argv_scope(PyObject* argv) : m_before(py_ref::borrowed(PySys_GetObject("argv")))
    {
        m_ok = PySys_SetObject("argv", argv) == 0;
    }
    ~argv_scope()
    {
        PyObject* pending_type = nullptr;
        PyObject* pending_value = nullptr;
        PyObject* pending_trace = nullptr;
        PyErr_Fetch(&pending_type, &pending_value, &pending_trace);
        if (m_before)
            PySys_SetObject("argv", m_before.get());
        else
            PySys_SetObject("argv", py_ref(PyList_New(0)).get());
        PyErr_Restore(pending_type, pending_value, pending_trace);
    }
    argv_scope(const argv_scope&) = delete;
    argv_scope& operator=(const argv_scope&) = delete;
    bool ok() const noexcept { return m_ok; }

private:
    py_ref m_before;
    bool m_ok = false;
};

HRESULT run_validator(BSTR code, IArray* parameters, IGPMessages* messages, const char* method, std::wstring& error)
{
    python_call call;
    if (!call.ok()) {
        error = L"the Python interpreter did not start";
        return E_FAIL;
    }
    std::string source;
    std::wstring file_name;
    if (!validation_source(text_of_bstr(code), source, file_name, error))
        return E_FAIL;
    py_ref globals(run_source(source, file_name));
    if (!globals)
        return settle_error(error);
    PyObject* validator_class = PyDict_GetItemString(globals.get(), "ToolValidator");
    if (validator_class == nullptr)
        return S_OK;
    view_scope views(parameters, messages, messages != nullptr);
    if (!views.ok()) {
        error = take_error_text();
        return E_FAIL;
    }
    py_ref validator(PyObject_CallNoArgs(validator_class));
    if (!validator || PyObject_SetAttrString(validator.get(), "params", views.parameters()) != 0)
        return settle_error(error);
    py_ref bound(PyObject_GetAttrString(validator.get(), method));
    if (!bound) {
        PyErr_Clear();
        return S_OK;
    }
    py_ref result(PyObject_CallNoArgs(bound.get()));
    return settle_error(error);
}

class InProcessExecutor : public CComObjectRootEx<CComMultiThreadModel>, public IGPInProcessExecutor {
public:
    BEGIN_COM_MAP(InProcessExecutor)
        COM_INTERFACE_ENTRY(IGPInProcessExecutor)
    END_COM_MAP()

    STDMETHOD(Run)(BSTR script, IStringArray* values, BSTR* error_text) override
    {
        if (error_text != nullptr)
            *error_text = nullptr;
        return com_guard([&]() -> HRESULT {
            std::wstring error;
            const HRESULT hr = RunScript(text_of_bstr(script), values, error);
            if (FAILED(hr)) {
                copy_text(error, error_text);
                set_error_text(error, hr);
            }
            return hr;
        });
    }

    STDMETHOD(SetRandomNumberGenerator)(VARIANT) override { return S_OK; }
    STDMETHOD(AfterRun)() override { return S_OK; }
    STDMETHOD(BeforeRun)() override { return S_OK; }

    STDMETHOD(UpdateParameters)(BSTR code, IArray* parameters, IGPTool*, BSTR* message) override
    {
        return Validation(code, parameters, nullptr, "initializeParameters", message);
    }

    STDMETHOD(Inspect)(BSTR script, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        VariantInit(value);
        return com_guard([&]() -> HRESULT {
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            const std::wstring given = text_of_bstr(script);
            const std::wstring file = named_file(given);
            std::string source;
            if (!file.empty()) {
                RETURN_HR_IF(E_FAIL, !read_file(file, source));
            } else {
                source = text::to_utf8(given);
            }
            py_ref name(to_python(file.empty() ? std::wstring(L"<script>") : file));
            py_ref compiled(name ? Py_CompileStringObject(source.c_str(), name.get(), Py_file_input, nullptr, -1)
                                 : nullptr);
            if (compiled) {
                value->vt = VT_BOOL;
                value->boolVal = VARIANT_TRUE;
                return S_OK;
            }
            std::wstring text;
            if (PyErr_ExceptionMatches(PyExc_SyntaxError)) {
                PyObject* type = nullptr;
                PyObject* error = nullptr;
                PyObject* trace = nullptr;
                PyErr_Fetch(&type, &error, &trace);
                PyErr_NormalizeException(&type, &error, &trace);
                py_ref held_type(type), held_error(error), held_trace(trace);
                py_ref line(error ? PyObject_GetAttrString(error, "lineno") : nullptr);
                py_ref said(error ? PyObject_GetAttrString(error, "msg") : nullptr);
                PyErr_Clear();
                const long number = line && PyLong_Check(line.get()) ? PyLong_AsLong(line.get()) : 0;
                text = L"line " + std::to_wstring(number) + L": " + (said ? text_of(said.get()) : std::wstring());
            } else {
                text = take_error_text();
            }
            value->vt = VT_BSTR;
            RETURN_IF_FAILED(copy_text(text, &value->bstrVal));
            return S_FALSE;
        });
    }

    STDMETHOD(Validate)(BSTR code, IArray* parameters, IGPTool*, BSTR* message) override
    {
        return Validation(code, parameters, nullptr, "updateParameters", message);
    }

    STDMETHOD(UpdateMessages)(BSTR code, IArray* parameters, IGPTool*, IGPMessages* messages) override
    {
        return Validation(code, parameters, messages, "updateMessages", nullptr);
    }

private:
    static HRESULT Validation(BSTR code, IArray* parameters, IGPMessages* messages, const char* method, BSTR* message)
    {
        if (message != nullptr)
            *message = nullptr;
        return com_guard([&]() -> HRESULT {
            std::wstring error;
            const HRESULT hr = run_validator(code, parameters, messages, method, error);
            if (FAILED(hr)) {
                copy_text(error, message);
                set_error_text(error, hr);
            }
            return hr;
        });
    }

    static HRESULT RunScript(const std::wstring& script, IStringArray* values, std::wstring& error)
    {
        python_call call;
        if (!call.ok()) {
            error = L"the Python interpreter did not start";
            return E_FAIL;
        }
        const std::wstring file = named_file(script);
        py_ref argv(PyList_New(0));
        py_ref first(to_python(file));
        if (!argv || !first || PyList_Append(argv.get(), first.get()) != 0) {
            error = take_error_text();
            return E_FAIL;
        }
        LONG count = 0;
        if (values != nullptr)
            values->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            unique_bstr text;
            values->get_Element(i, text.put());
            py_ref item(to_python(text_of_bstr(text.get())));
            if (!item || PyList_Append(argv.get(), item.get()) != 0) {
                error = take_error_text();
                return E_FAIL;
            }
        }
        argv_scope scope(argv.get());
        if (!scope.ok())
            return settle_error(error);
        std::string source;
        if (!file.empty() && !read_file(file, source)) {
            error = L"cannot read the script \"" + file + L"\"";
            return E_FAIL;
        }
        if (file.empty())
            source = text::to_utf8(script);
        py_ref globals(run_source(source, file.empty() ? std::wstring(L"<script>") : file));
        return settle_error(error);
    }
};

}  // namespace

HRESULT create_executor(REFIID iid, void** object)
{
    CComObject<InProcessExecutor>* made = nullptr;
    RETURN_IF_FAILED(CComObject<InProcessExecutor>::CreateInstance(&made));
    com_ptr<IGPInProcessExecutor> held(made);
    return made->QueryInterface(iid, object);
}

}  // namespace python_host
