// Debugger output: OutputDebugStringW hands its text to a process-wide sink that a host or
// a test can replace.
#pragma once

#include "platform/win_types.h"

// Called with each text as given (no line end added), from any thread, possibly from
// several at once; it must not throw.
using debug_output_sink = void (*)(LPCWSTR text);

// Passes the text to the current sink; a null text is ignored.
void OutputDebugStringW(LPCWSTR text);

// Replaces the sink atomically and returns the one it replaces, so that it can be put back.
// A null sink drops all output. The initial sink is silent, unless the environment variable
// VORN_DEBUG_OUTPUT is "1" when it first runs: then it writes each text to stderr as UTF-8.
debug_output_sink set_debug_output_sink(debug_output_sink sink);
