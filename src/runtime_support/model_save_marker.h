// Whether a model tool of this library is being saved in this process.
//
// While a model tool writes its stream, the tool-name objects it holds write their toolbox
// names in the form a saved model expects. They learn of the save from an in-library counter
// (model_save_in_progress); the process environment variable "UTBX-SAVE-SYSTEM-PYT" is set
// too, for readers outside this library.
#pragma once

namespace lib_utbx {

// True while at least one model_save_marker lives in the process.
bool model_save_in_progress() noexcept;

// Counts one save and sets the variable for its lifetime; the last marker to end removes the
// variable, on every exit, exceptions included.
class model_save_marker {
public:
    model_save_marker() noexcept;
    ~model_save_marker();
    model_save_marker(const model_save_marker&) = delete;
    model_save_marker& operator=(const model_save_marker&) = delete;
};

}  // namespace lib_utbx
