/*
 * Supplies an empty function whose call only ties modules together.
 */
#include "host/model/model_component.h"

namespace model_component {

void ensure_loaded() noexcept {}

}  // namespace model_component
