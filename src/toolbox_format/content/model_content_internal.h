// What the model writers and readers share.
#pragma once

#include <string>

#include "platform/oleauto.h"
#include "platform/unique_any.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx::model_detail {

// A new member with exactly `key`, never split at '/' (parameter and setting names may hold
// one).
inline tnode append_member(const tnode& parent, std::wstring_view key)
{
    if (parent.is_null())
        return parent;
    auto it = parent.node()->push_back(ptree::value_type(std::wstring(key), ptree()));
    return tnode(parent.owner(), &it->second);
}

// The text of a string an operation handed out (freed here and nulled); empty after a
// failure. By reference, so that take_text(op(&raw), raw) reads raw after op ran.
inline std::wstring take_text(HRESULT hr, BSTR& raw)
{
    std::wstring text;
    if (SUCCEEDED(hr) && raw != nullptr)
        text.assign(raw, SysStringLen(raw));
    SysFreeString(raw);
    raw = nullptr;
    return text;
}

inline unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

}  // namespace lib_utbx::model_detail
