// The model component as a module: loading it puts its classes into the process class table.
#pragma once

namespace model_component {

// Does nothing but tie its caller to this module, so that the module is loaded (and its
// classes registered) wherever the model classes are created by identifier.
void ensure_loaded() noexcept;

}  // namespace model_component
