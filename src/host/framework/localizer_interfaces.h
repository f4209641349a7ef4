// What a tool's localizer offers about the tool's parameters: one localized entry per
// parameter with its display name, category and the names of its choices, and, for a
// value-table parameter, one entry per column.
#pragma once

#include "host/framework/system_interfaces.h"

// Offered by a tool's localizer beside its display name and category.
COM_INTERFACE(IGPToolLocalizerParameters, "A6E43B0D-85C1-4F72-9D3E-1B07C4F8A2D5") : public IUnknown
{
    // The localized parameter entries (each answering IGPLocalizedParameter); S_OK and
    // null when the localizer lists none.
    STDMETHOD(get_ParameterList)(IArray** entries) = 0;
};

// A localized parameter entry, or a column entry of a value-table parameter.
COM_INTERFACE(IGPLocalizedParameter, "3D9F6E21-C4A8-4B05-B7E2-58F1A0C39D64") : public IUnknown
{
    // The parameter's name (not localized).
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    // The localized names of the choices, in the order of the choices of the parameter's own
    // definition; S_OK and null when there are none.
    STDMETHOD(get_ChoiceNames)(IStringArray** names) = 0;
};

// The second interface of the entry of a value-table parameter.
COM_INTERFACE(IGPLocalizedValueTable, "E81B5C47-2A9D-4E36-8F10-C6D3B72E05A9") : public IUnknown
{
    // The column entries in column order (each answering IGPLocalizedParameter).
    STDMETHOD(get_Columns)(IArray** columns) = 0;
};
