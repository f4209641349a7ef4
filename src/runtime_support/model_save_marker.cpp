// The model-save marker: an atomic counter and the process environment variable.
#include "runtime_support/model_save_marker.h"

#include <atomic>

#include "platform/environment.h"

namespace lib_utbx {

namespace {

constexpr const wchar_t* marker_variable = L"UTBX-SAVE-SYSTEM-PYT";

std::atomic<int> saves_in_progress{0};

}  // namespace

bool model_save_in_progress() noexcept { return saves_in_progress.load() > 0; }

model_save_marker::model_save_marker() noexcept
{
    if (saves_in_progress.fetch_add(1) == 0)
        SetEnvironmentVariableW(marker_variable, L"1");
}

model_save_marker::~model_save_marker()
{
    if (saves_in_progress.fetch_sub(1) == 1)
        SetEnvironmentVariableW(marker_variable, nullptr);
}

}  // namespace lib_utbx
