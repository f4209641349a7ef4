// Tool localizers: the localized texts of one tool, read from a toolbox's localization
// file (an array of localizer objects in the XML serializer's form, its document element
// carrying the toolbox's localized display name in the attribute "displayname"), and what
// a localizer offers about the tool's parameters: one localized entry per parameter with
// its display name, category and the names of its choices, and, for a value-table
// parameter, one entry per column.
#pragma once

#include "host/framework/system_interfaces.h"
#include "platform/guid.h"

// The localizer class keeps its texts in the slots "Name", "DisplayName", "Category" and
// "Description" (the last replaces the description only when present), and its localized
// parameter entries in the object list "Parameters".
inline constexpr CLSID CLSID_GPToolLocalizer = guid_from_literal("5A9C3E71-0B2D-4F68-93A4-D17E6C28B5F0");

// The localized parameter entry class keeps its texts in the slots "Name", "DisplayName" and
// "Category", the choice names in the text list "ChoiceNames" and, for a value-table
// parameter, its column entries in the object list "Columns" (it answers
// IGPLocalizedValueTable only when it has that slot).
inline constexpr CLSID CLSID_GPLocalizedParameter = guid_from_literal("B3F1D6A8-4C27-4E95-8A0B-7D2E91C5F364");

// The localizer of a tool: localized display name and category.
COM_INTERFACE(IGPToolLocalizer, "83A3DB61-E4B9-4BB8-9A6E-2D3619F67610") : public IUnknown
{
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
};

// The name of the tool a localizer read from a localized file belongs to.
COM_INTERFACE(IGPToolLocalizerName, "13D3092C-DB56-40A2-8820-37B261D88A21") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
};

// Offered by localizers that also localize the description: `text` holds the stored
// description on entry; to replace it the localizer frees it and stores a new BSTR.
COM_INTERFACE(IGPToolLocalizerDescription, "4B84CADB-0761-4F18-985B-9B4E494607DF") : public IUnknown
{
    STDMETHOD(LocalizeDescription)(BSTR* text) = 0;
};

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
