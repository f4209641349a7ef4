// Tool localizers: the localized texts of one tool, read from a toolbox's localization
// file (an array of localizer objects in the XML serializer's form, its document element
// carrying the toolbox's localized display name in the attribute "displayname").
#pragma once

#include "host/framework/system_interfaces.h"
#include "platform/guid.h"

// The localizer class keeps its texts in the slots "Name", "DisplayName", "Category" and
// "Description" (the last replaces the description only when present).
inline constexpr CLSID CLSID_GPToolLocalizer = guid_from_literal("5A9C3E71-0B2D-4F68-93A4-D17E6C28B5F0");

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

