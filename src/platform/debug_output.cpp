#include "platform/debug_output.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/environment_internal.h"
#include "platform/text.h"

namespace {

void default_sink(LPCWSTR text)
{
    static const bool to_stderr = [] {
        try {
            return platform_internal::environment_value("VORN_DEBUG_OUTPUT") == "1";
        } catch (...) {
            return false;
        }
    }();
    if (!to_stderr)
        return;
    try {
        const std::string bytes = text::to_utf8(text);
        // One write per text, so that texts of different threads do not interleave.
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    } catch (...) {
        // Debugger output is best effort.
    }
}

std::atomic<debug_output_sink> g_sink{default_sink};

}  // namespace

void OutputDebugStringW(LPCWSTR text)
{
    if (text == nullptr)
        return;
    if (const debug_output_sink sink = g_sink.load())
        sink(text);
}

debug_output_sink set_debug_output_sink(debug_output_sink sink) { return g_sink.exchange(sink); }
