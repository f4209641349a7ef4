// What the tool and tool-name objects use of the zip-based toolbox objects: loading a tool's
// content record by toolbox name and tool name, the property look-up of a tool name's lazy
// record, and the private identifier that hands out a tool's content handle. Declarations
// only: the zip-based toolbox objects define the functions.
#pragma once

#include <string>

#include "platform/guid.h"
#include "platform/oleauto.h"
#include "runtime_support/tool_content_services.h"

struct IWerkbinName;

// Asked of a tool object of a zip-based toolbox (or of a lazily loaded tool name) through
// QueryInterface, this identifier gives the tool's utbx::tool_content_view handle itself in
// the out-pointer, without a reference: it is no interface.
inline constexpr IID IID_tool_content_handle = guid_from_literal("5E1336E5-039B-4AF0-930A-C38C4EAE91C4");

// The record a tool name object of a zip-based toolbox keeps until it first needs the
// tool's content. Dropping a record whose content was loaded gives its use back: the cache
// entry found for the handle has its use count lowered by 1 unless it is 0.
struct lazy_tool_record {
    // Null until loaded.
    utbx::tool_content_view* content = nullptr;
    // Not counted: the name object's own toolbox name, which holds the reference.
    IWerkbinName* toolbox_name = nullptr;
    std::wstring tool_name;
    std::wstring category;
};

// Loads the content of the tool `tool_name` of the zip-based toolbox that `toolbox_name`
// names (the localized copy of a system toolbox when there is one) and returns its handle;
// the load counts one use of the tool's cache entry, which the caller gives back. Null when
// the tool cannot be loaded, with COM error info set from the toolbox-format error.
utbx::tool_content_view* LoadToolRecord(IWerkbinName* toolbox_name, const std::wstring& tool_name);

// Answers a tool name's property query from its record, loading the content on first use:
// "attributes" gives the attribute names joined by "," (VT_BSTR, S_OK) or VT_NULL and
// S_FALSE when there are none; "has_attribute" and "has_category" take a VT_BYREF VARIANT
// pointing at an attribute text or a category GUID and turn it into a VT_BOOL (another type
// or a null pointer: E_INVALIDARG). An unknown key, or content that cannot be loaded:
// E_INVALIDARG.
HRESULT GetToolRecordProperty(lazy_tool_record& record, const std::wstring& key, VARIANT* value);
