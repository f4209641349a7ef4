// The answers of the variable-test helper that nothing held in a model decides: a run
// target, a value holder, a layer file, a derivation source, a fallback source and an
// updated value. Without a rule the helper answers S_OK with none (and an updated value is
// the value given). A host, or a test, sets rules for the whole process; an empty
// `variable_test_rules` puts the defaults back. Rules are called on the helper's caller's
// thread and must not throw.
#pragma once

#include <functional>
#include <utility>

#include "host/model/model_interfaces.h"

namespace model_component {

struct variable_test_rules {
    // The variable a run writes an output's value into in place of `variable`.
    std::function<com_ptr<IGPVariable>(IGPVariable* variable)> run_target;
    // The object that takes a parameter's value back from `variable` after a run
    // (IMdValueHolder).
    std::function<com_ptr<IUnknown>(IGPVariable* variable)> value_holder;
    // The layer file object of `variable`.
    std::function<com_ptr<IUnknown>(IGPVariable* variable)> layer_file;
    // For a variable a derived process parameter makes: the variable and parameter it
    // follows.
    std::function<std::pair<com_ptr<IGPVariable>, com_ptr<IGPParameter>>(IGPVariable* variable)> derivation_source;
    // An object giving a domain and a control (an IGPParameter) for a variable joined to no
    // process parameter.
    std::function<com_ptr<IGPParameter>(IGPVariable* variable)> fallback_source;
    // The value a flagged variable's value becomes in an update pass (`environment` is the
    // environment interface handed over, may be null).
    std::function<com_ptr<IGPValue>(IGPValue* value, IUnknown* environment)> updated_value;
};

// Replaces the process's rules.
void set_variable_test_rules(variable_test_rules rules);

}  // namespace model_component
