// What the files of the tool save share.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/oleauto.h"
#include "platform/unique_any.h"
#include "platform/unknwn.h"
#include "toolbox_format/content/tool_content.h"
#include "toolbox_format/storage/document.h"

namespace lib_utbx::save_detail {

template <class I>
com_ptr<I> query(IUnknown* from)
{
    com_ptr<I> to;
    if (from != nullptr)
        from->QueryInterface(uuidof<I>(), to.put_void());
    return to;
}

// Where the members of a "tool.content" are: the root, or its child "tool" when it has one,
// as the loader reads them. A save changes them there, so that what it stores is what the
// next load finds.
inline tnode property_node(const document& content)
{
    const tnode tool = content.root().child(L"tool");
    return tool.is_null() ? content.root() : tool;
}

// A new record of the kind of `from`, holding what it holds.
std::unique_ptr<tool::tool_content> copy_tool_content(const tool::tool_content& from);

// The text of a COM string an operation handed out (freed here); empty when the operation
// failed or gave none. `raw` by reference: the operation that fills it is an argument of the same
// call.
std::wstring text_of_bstr(HRESULT hr, BSTR& raw);

// A property of the tool's property set counts as true only when the query succeeds with
// VARIANT_TRUE.
bool property_is_true(IUnknown* tool, std::wstring_view name);

// true when the tool answers its parameter query with S_FALSE: it holds a changed parameter
// list not yet saved.
bool parameters_held(IUnknown* tool);

}  // namespace lib_utbx::save_detail
