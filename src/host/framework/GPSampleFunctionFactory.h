// A small function factory for tests and samples (class CLSID_GPSampleFunctionFactory,
// name "VornSampleFunctions", alias "sample"). It makes one function, "EchoText": an
// input string "in_text" (required) and a derived output string "out_text" that
// validation and execution set to the input's text; execution adds the message
// "Echo: " + the text, and stops with E_ABORT when the cancel tracker says so.
#pragma once

#include "host/framework/framework_classes.h"
