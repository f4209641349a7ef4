// Validating and running a model (the model's IMdModelRun uses these).
#pragma once

#include <functional>
#include <vector>

#include "host/model/model_interfaces.h"

namespace model_component {

struct run_events {
    std::function<void(IUnknown* process)> starting;
    std::function<void(IUnknown* process, HRESULT result)> ended;
};

// The processes in an order where each comes after those that make its inputs and
// preconditions; `complete` is false when some processes wait on each other (they are left
// out).
std::vector<com_ptr<IMdProcess>> run_order(IMdModel* model, bool* complete);

HRESULT validate_model(IMdModel* model, IGPEnvironmentManager* environment, IGPMessages** messages);

// One process on its own: its tool validated or run with copies of its values (see
// IMdElement::Validate and Execute).
HRESULT validate_process(IMdProcess* process, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                         IGPMessages** messages);
HRESULT execute_process(IMdProcess* process, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                        IGPMessages* messages);

HRESULT run_model(IMdModel* model, ITrackCancel* cancel, IGPEnvironmentManager* environment, IGPMessages* messages,
                  const run_events& events);

}  // namespace model_component
