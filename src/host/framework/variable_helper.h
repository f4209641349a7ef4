// The tool helper's interface for values held by elements (parameters, model variables).
#pragma once

#include "host/framework/geoprocessing_interfaces.h"

// The tool helper as plain entry points and model variables take it: the value an element
// holds, and a value given to a parameter.
COM_INTERFACE(IGPVariableHelper, "32F06B8F-A395-4F4E-B24F-52BBEF06A036") : public IUnknown
{
    // The value of `element` (an IGPParameter's value, or the element itself when it is a
    // value); S_FALSE and null when it holds none.
    STDMETHOD(GetVariableValue)(IUnknown* element, IGPValue** value) = 0;
    // Gives `parameter` the value object itself; E_INVALIDARG for a null parameter.
    STDMETHOD(PutParameterValue)(IGPParameter* parameter, IGPValue* value) = 0;
};
