// The embedded interpreter: start, GIL, sys.path, the module cache and the conversions.
#include "host/python/python_runtime.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/environment.h"
#include "platform/text.h"

namespace python_host {

namespace {

struct runtime_state {
    std::mutex start_lock;
    bool started = false;
    bool failed = false;
    std::atomic<bool> finalised{false};
    PyThreadState* main_thread = nullptr;
    // The interpreter's own sys.path entries, as they were right after the start.
    PyObject* base_path = nullptr;
    // Absolute path -> module, and absolute path -> module name (kept for the process, so
    // that a path reloaded after a drop gets its own name again).
    PyObject* modules = nullptr;
    PyObject* names = nullptr;
};

// Owned on the heap: the finaliser below runs in the module's exit path, after
// function-local statics may be gone.
runtime_state& state()
{
    static runtime_state* const held = new runtime_state;
    return *held;
}

// Debian's extension modules (lib-dynload) do not link libpython: its symbols must be in
// the global scope before anything is imported, although this module was loaded locally.
void make_libpython_global()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

bool start_interpreter(runtime_state& s)
{
    make_libpython_global();
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;
    config.write_bytecode = 0;
    config.user_site_directory = 0;
    config.use_environment = 0;
    config.parse_argv = 0;
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, VORN_PYTHON_EXECUTABLE);
    if (!PyStatus_Exception(status))
        status = PyConfig_SetBytesString(&config, &config.executable, VORN_PYTHON_EXECUTABLE);
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        return false;
    // This thread holds the GIL from here until the save below.
    bool ok = install_views_module();
    PyObject* path = PySys_GetObject("path");
    s.base_path = path != nullptr ? PyList_GetSlice(path, 0, PY_SSIZE_T_MAX) : PyList_New(0);
    s.modules = PyDict_New();
    s.names = PyDict_New();
    ok = ok && s.base_path != nullptr && s.modules != nullptr && s.names != nullptr;
    if (!ok)
        PyErr_Clear();
    s.main_thread = PyEval_SaveThread();
    return ok;
}

std::wstring environment_text(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

void sync_sys_path(runtime_state& s)
{
    PyObject* path = PySys_GetObject("path");
    if (path == nullptr || !PyList_Check(path) || s.base_path == nullptr)
        return;
    py_ref entries(PyList_New(0));
    if (!entries)
        return PyErr_Clear();
    const std::wstring listed = environment_text(L"PYTHONPATH");
    std::size_t begin = 0;
    while (begin <= listed.size()) {
        std::size_t end = listed.find(L':', begin);
        if (end == std::wstring::npos)
            end = listed.size();
        if (end > begin) {
            py_ref entry(to_python(std::wstring_view(listed).substr(begin, end - begin)));
            if (!entry || PyList_Append(entries.get(), entry.get()) != 0)
                return PyErr_Clear();
        }
        begin = end + 1;
    }
    const Py_ssize_t own = PyList_Size(s.base_path);
    for (Py_ssize_t i = 0; i < own; ++i)
        if (PyList_Append(entries.get(), PyList_GetItem(s.base_path, i)) != 0)
            return PyErr_Clear();
    if (PyList_SetSlice(path, 0, PY_SSIZE_T_MAX, entries.get()) != 0)
        PyErr_Clear();
}

PyObject* views_function(const char* name)
{
    py_ref module(PyImport_ImportModule("_vornhost"));
    if (!module)
        return nullptr;
    return PyObject_GetAttrString(module.get(), name);
}

}  // namespace

void finalise_interpreter() noexcept
{
    runtime_state& s = state();
    std::scoped_lock lock(s.start_lock);
    if (!s.started || s.main_thread == nullptr || s.finalised || !Py_IsInitialized())
        return;
    PyGILState_Ensure();
    s.finalised = true;
    Py_FinalizeEx();
}

python_call::python_call()
{
    runtime_state& s = state();
    {
        std::scoped_lock lock(s.start_lock);
        if (s.finalised)
            return;
        if (!s.started) {
            s.started = true;
            s.failed = !start_interpreter(s);
        }
        if (s.failed && s.main_thread == nullptr)
            return;
    }
    m_state = PyGILState_Ensure();
    m_held = true;
    m_ok = !s.failed;
    if (m_ok)
        sync_sys_path(s);
}

python_call::~python_call()
{
    if (m_held && !state().finalised)
        PyGILState_Release(m_state);
}

py_ref& py_ref::operator=(py_ref&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void py_ref::reset(PyObject* owned) noexcept
{
    PyObject* old = m_object;
    m_object = owned;
    if (old == nullptr || finalised())
        return;
    if (PyGILState_Check()) {
        Py_DECREF(old);
        return;
    }
    python_call call;
    if (!finalised())
        Py_DECREF(old);
}

bool finalised() noexcept { return state().finalised.load(); }

PyObject* to_python(std::wstring_view text)
{
    return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
}

bool from_python(PyObject* object, std::wstring& text)
{
    if (object == nullptr || !PyUnicode_Check(object))
        return false;
    Py_ssize_t size = 0;
    wchar_t* wide = PyUnicode_AsWideCharString(object, &size);
    if (wide == nullptr) {
        PyErr_Clear();
        return false;
    }
    text.assign(wide, static_cast<std::size_t>(size));
    PyMem_Free(wide);
    return true;
}

std::wstring text_of(PyObject* object)
{
    std::wstring text;
    if (object == nullptr)
        return text;
    py_ref shown(PyObject_Str(object));
    if (!shown || !from_python(shown.get(), text))
        PyErr_Clear();
    return text;
}

std::wstring take_error_text()
{
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    if (type == nullptr)
        return {};
    PyErr_NormalizeException(&type, &value, &trace);
    py_ref held_type(type), held_value(value), held_trace(trace);
    std::wstring text;
    py_ref format(views_function("_format"));
    if (format) {
        py_ref formatted(PyObject_CallFunctionObjArgs(format.get(), type, value ? value : Py_None,
                                                      trace ? trace : Py_None, nullptr));
        if (formatted && from_python(formatted.get(), text))
            return text;
    }
    PyErr_Clear();
    text = text_of(value);
    return text.empty() ? text_of(type) : text;
}

HRESULT settle_error(std::wstring& text)
{
    text.clear();
    if (PyErr_Occurred() == nullptr)
        return S_OK;
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        text = take_error_text();
        return E_FAIL;
    }
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    py_ref held_type(type), held_value(value), held_trace(trace);
    py_ref code(value != nullptr ? PyObject_GetAttrString(value, "code") : nullptr);
    PyErr_Clear();
    if (!code || code.get() == Py_None)
        return S_OK;
    if (PyLong_Check(code.get())) {
        const long number = PyLong_AsLong(code.get());
        PyErr_Clear();
        if (number == 0)
            return S_OK;
        text = L"exit code " + std::to_wstring(number);
        return E_FAIL;
    }
    text = text_of(code.get());
    return E_FAIL;
}

std::wstring absolute_path(std::wstring_view path)
{
    std::error_code ignored;
    const std::filesystem::path given(text::to_utf8(path));
    std::filesystem::path full = std::filesystem::absolute(given, ignored);
    if (full.empty())
        full = given;
    return text::from_utf8(full.lexically_normal().string());
}

PyObject* load_module(std::wstring_view path, std::wstring& error)
{
    error.clear();
    runtime_state& s = state();
    const std::wstring full = absolute_path(path);
    py_ref key(to_python(full));
    if (!key) {
        error = take_error_text();
        return nullptr;
    }
    if (PyObject* held = PyDict_GetItemWithError(s.modules, key.get()); held != nullptr) {
        Py_INCREF(held);
        return held;
    }
    PyObject* name = PyDict_GetItemWithError(s.names, key.get());
    py_ref made_name;
    if (name == nullptr) {
        made_name.reset(PyUnicode_FromFormat("_vorn_source_%zd", PyDict_Size(s.names)));
        if (!made_name || PyDict_SetItem(s.names, key.get(), made_name.get()) != 0) {
            error = take_error_text();
            return nullptr;
        }
        name = made_name.get();
    }
    py_ref load(views_function("_load"));
    py_ref module(load ? PyObject_CallFunctionObjArgs(load.get(), name, key.get(), nullptr) : nullptr);
    if (!module) {
        std::wstring exit_text;
        // A module that calls sys.exit while loading is a failed load, whatever the code.
        if (settle_error(exit_text) == S_OK || exit_text.empty())
            exit_text = L"the module exited while loading";
        error = exit_text;
        return nullptr;
    }
    if (PyDict_SetItem(s.modules, key.get(), module.get()) != 0) {
        error = take_error_text();
        return nullptr;
    }
    return module.release();
}

void drop_module(std::wstring_view path)
{
    runtime_state& s = state();
    py_ref key(to_python(absolute_path(path)));
    if (!key)
        return PyErr_Clear();
    if (PyObject* name = PyDict_GetItemWithError(s.names, key.get()); name != nullptr) {
        PyObject* loaded = PySys_GetObject("modules");
        if (loaded != nullptr && PyDict_Check(loaded) && PyDict_DelItem(loaded, name) != 0)
            PyErr_Clear();
    }
    if (PyDict_DelItem(s.modules, key.get()) != 0)
        PyErr_Clear();
}

}  // namespace python_host
