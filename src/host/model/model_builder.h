// Plain C++ helpers that build a model through the component's own interfaces (readers and
// tests use them), and the connections of a model, derived from its elements: nothing
// stores a connection, so the graph and its connections cannot disagree.
#pragma once

#include <string>
#include <vector>

#include "host/model/model_interfaces.h"

namespace model_component {

// A new empty model; null when the class cannot be made.
com_ptr<IMdModel> new_model() noexcept;

// A new variable added to `model` with the id, name (also its title), data type and value
// (either may be null); null on failure.
com_ptr<IMdVariable> add_variable(IMdModel* model, LONG id, const std::wstring& name, IGPDataType* type,
                                  IGPValue* value) noexcept;

// A new process added to `model` with the id, name (also its title) and tool name.
com_ptr<IMdProcess> add_process(IMdModel* model, LONG id, const std::wstring& name, IGPToolName* tool) noexcept;

// A new process parameter of `process`, holding a new framework parameter with the name,
// data type, direction and value (a variable, a plain value or null).
com_ptr<IMdProcessParameter> add_process_parameter(IMdProcess* process, const std::wstring& name, IGPDataType* type,
                                                   LONG direction, IGPValue* value) noexcept;

// A new environment setting.
com_ptr<IGPEnvironment> new_environment(const std::wstring& name, IGPDataType* type, IGPValue* value) noexcept;

struct connection {
    LONG from = 0;  // element ids
    LONG to = 0;
    LONG type = 0;  // md_connection_*
};

// Every connection of the model, in element order: a process parameter whose value is a
// variable gives variable -> process (input) or process -> variable (output), of kind
// "Parameter"; a process environment whose value is a variable gives variable -> process of
// kind "Environment"; a precondition gives variable -> process of kind "Precondition"; a
// variable's feedback element gives variable -> feedback element of kind "Feedback".
std::vector<connection> connections(IMdModel* model) noexcept;

// The connections of the element `id`: those arriving at it for direction 0, those leaving
// it for direction 1; `type` md_connection_any takes every kind.
std::vector<connection> element_connections(IMdModel* model, LONG id, LONG direction, LONG type) noexcept;

}  // namespace model_component
