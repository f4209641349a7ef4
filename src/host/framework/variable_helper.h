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

// The tool helper as a pass over a model's flagged variables takes it: the value a variable
// holds, and whether a value makes its element one to mark.
COM_INTERFACE(IGPVariableValueTest, "D57E3B9B-5481-4F28-9F31-F0B8756B53B9") : public IUnknown
{
    // As IGPVariableHelper::GetVariableValue.
    STDMETHOD(GetVariableValue)(IUnknown* element, IGPValue** value) = 0;
    // S_OK when `value` holds something (not null and not empty): its element is to be
    // marked; S_FALSE otherwise.
    STDMETHOD(TestValue)(IGPValue* value) = 0;
};
