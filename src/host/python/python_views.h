// Views that a Python call gets over the framework's parameters and messages.
//
// A view names its object by a handle; the handles of a call are forgotten when the call
// ends, so a view that Python keeps past its call (in a global, say) raises a RuntimeError
// when used and never reaches an object that may be gone. Everything here runs with the GIL
// held, which also serialises the handle table.
#pragma once

#include <Python.h>

#include <vector>

#include "host/framework/geoprocessing_interfaces.h"
#include "host/python/python_runtime.h"
#include "platform/unknwn.h"

namespace python_host {

class view_scope {
public:
    // Views over every element of `parameters` that answers IGPParameter (the list keeps the
    // array's order, other elements are skipped) and over `messages` when given. While the
    // scope lives, `messages` is where the stub package's AddMessage, AddWarning and
    // AddError of this thread go. With `per_parameter_messages`, setErrorMessage and
    // setWarningMessage of a parameter replace the message of its index in `messages`.
    view_scope(IArray* parameters, IGPMessages* messages, bool per_parameter_messages = false);
    ~view_scope();
    view_scope(const view_scope&) = delete;
    view_scope& operator=(const view_scope&) = delete;

    // False when the views could not be made (a Python error is then pending).
    bool ok() const noexcept { return m_list && m_messages; }
    // Borrowed: the list of parameter views, and the messages view (None without messages).
    PyObject* parameters() const noexcept { return m_list.get(); }
    PyObject* messages() const noexcept { return m_messages.get(); }

private:
    std::vector<long long> m_handles;
    long long m_messages_handle = 0;
    long long m_outer_messages = 0;
    py_ref m_list;
    py_ref m_messages;
};

}  // namespace python_host
