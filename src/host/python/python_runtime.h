// The embedded interpreter shared by every class of the host module: its start, the rule
// that every call holds the GIL, the module cache, and the conversions between Python
// objects and the platform's texts.
//
// The interpreter starts on the first call, on whatever thread makes it, with the isolated
// configuration (no environment variables, no user site folder, no signal handlers, no
// bytecode files written) and the standard library of the pinned interpreter. It is
// finalised when the module unloads; a Python object released after that is dropped without
// Python (its reference is abandoned, never decremented).
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace python_host {

// Holds the GIL for one call from any thread, starting the interpreter first when needed.
// While it lives, sys.path is PYTHONPATH's entries (split at ':', empty ones skipped)
// followed by the interpreter's own entries. `ok()` is false when the interpreter could not
// start; nothing else may then be called.
class python_call {
public:
    python_call();
    ~python_call();
    python_call(const python_call&) = delete;
    python_call& operator=(const python_call&) = delete;

    bool ok() const noexcept { return m_ok; }

private:
    PyGILState_STATE m_state{};
    bool m_held = false;
    bool m_ok = false;
};

// A counted reference to a Python object, released under the GIL when it is held; after
// the interpreter is finalised, the reference is abandoned.
class py_ref {
public:
    py_ref() = default;
    // Takes over a new reference (null is fine).
    explicit py_ref(PyObject* owned) noexcept : m_object(owned) {}
    py_ref(const py_ref&) = delete;
    py_ref& operator=(const py_ref&) = delete;
    py_ref(py_ref&& other) noexcept : m_object(other.release()) {}
    py_ref& operator=(py_ref&& other) noexcept;
    ~py_ref() { reset(); }

    static py_ref borrowed(PyObject* object) noexcept
    {
        Py_XINCREF(object);
        return py_ref(object);
    }

    PyObject* get() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    PyObject* release() noexcept
    {
        PyObject* held = m_object;
        m_object = nullptr;
        return held;
    }
    void reset(PyObject* owned = nullptr) noexcept;

private:
    PyObject* m_object = nullptr;
};

// Finalises the interpreter, once, from the module's exit path; every later call fails.
void finalise_interpreter() noexcept;

// True once the interpreter has been finalised (or while it is).
bool finalised() noexcept;

// Wide text to a new str (null on failure, with a Python error set).
PyObject* to_python(std::wstring_view text);
// A str's text; false when `object` is not a str.
bool from_python(PyObject* object, std::wstring& text);
// str(object), or "" when that fails (the error is cleared).
std::wstring text_of(PyObject* object);

// The text of the pending Python error (the formatted traceback), clearing it. A
// SystemExit or KeyboardInterrupt is taken like any other error: the process never ends.
std::wstring take_error_text();

// The result of a call that may have raised SystemExit: S_OK when no error is pending or the
// error is SystemExit with code 0 or None; otherwise E_FAIL with *text the traceback, or
// "exit code N" for another exit code. The pending error is cleared either way.
HRESULT settle_error(std::wstring& text);

// The module of the source at `path` (".pyt" in any case, "toolbox.module.py" or a copy of
// it), loaded with SourceFileLoader under a name unique to the absolute path and cached
// until `drop_module` of that path. A new reference, or null with the traceback in *error.
PyObject* load_module(std::wstring_view path, std::wstring& error);
// Forgets the cached module of `path` (no error when none is held).
void drop_module(std::wstring_view path);

// The absolute form of a path, as the cache keys it.
std::wstring absolute_path(std::wstring_view path);

// Makes the host module's own Python module ("_vornhost") importable: the parameter and
// message views and the functions the stub package and scripts call. Called once, when the
// interpreter starts.
bool install_views_module();

}  // namespace python_host
