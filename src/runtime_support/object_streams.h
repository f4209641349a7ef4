// Copying an object through a memory stream, and making the framework's object stream.
#pragma once

#include "host/framework/ObjectStream.h"
#include "platform/unknwn.h"

// Saves `object` (with its class identity) into a new memory stream and loads a new object
// of the same class from it; *copy receives its IUnknown. E_INVALIDARG when `object` is null
// or offers neither IPersistStream nor the framework's variant persistence; E_POINTER for a
// null `copy`; otherwise the first failing step's HRESULT (an object with only variant
// persistence cannot be written to a stream: E_NOINTERFACE). *copy is null after a failure.
// Only classes already in the process's class table are created for the copy.
HRESULT CloneThroughStream(IUnknown* object, IUnknown** copy) noexcept;

// Creates the framework's object stream (AfCreateInstance, context 23, IUnknown first) and
// gives its IObjectStream, or null when the creation or the query fails. The caller attaches
// the stream it writes into through putref_Stream.
void CreateObjectStream(IObjectStream** stream) noexcept;
