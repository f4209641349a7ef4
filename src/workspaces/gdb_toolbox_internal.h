// Helpers shared by the geodatabase toolbox and its workspace: texts, row values and field
// indexes.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "host/data_access/data_access_interfaces.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace gdb_toolbox {

inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// std::bad_alloc when it cannot be made.
inline unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// The index of the field `name`, -1 when there is none or no fields.
inline LONG field_index(IFields* fields, const wchar_t* name)
{
    LONG index = -1;
    if (fields == nullptr || FAILED(fields->FindField(make_bstr(name).get(), &index)))
        return -1;
    return index;
}

// The declared length of the field at `index`, 0 when unknown.
inline LONG field_length(IFields* fields, LONG index)
{
    com_ptr<IField> field;
    LONG length = 0;
    if (fields == nullptr || index < 0 || FAILED(fields->get_Field(index, field.put())) || !field ||
        FAILED(field->get_Length(&length)))
        return 0;
    return length;
}

// A value that counts as text only when it holds a string; "" otherwise.
inline std::wstring variant_text(const VARIANT& value)
{
    return value.vt == VT_BSTR ? text_of(value.bstrVal) : std::wstring();
}

// Reads the text at `index` of `row`: "" for a missing field or a value that is no string.
inline HRESULT read_text(IRow* row, LONG index, std::wstring& text)
{
    text.clear();
    if (index < 0)
        return S_OK;
    unique_variant value;
    RETURN_IF_FAILED(row->get_Value(index, value.get()));
    text = variant_text(*value.get());
    return S_OK;
}

// Writes `text` as a string value; an empty text with `empty_as_null` as an empty value.
inline HRESULT write_text(IRow* row, LONG index, std::wstring_view text, bool empty_as_null = false)
{
    unique_variant value;
    if (!(empty_as_null && text.empty())) {
        value.get()->vt = VT_BSTR;
        value.get()->bstrVal = make_bstr(text).release();
    }
    return row->put_Value(index, *value.get());
}

inline HRESULT write_small(IRow* row, LONG index, SHORT number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = number;
    return row->put_Value(index, value);
}

inline HRESULT write_integer(IRow* row, LONG index, LONG number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return row->put_Value(index, value);
}

// Runs `body` in one transaction of the geodatabase when it offers them (and none is open
// already): committed when the body succeeds, aborted when it fails.
template <class Body>
HRESULT in_transaction(IUnknown* geodatabase, Body&& body)
{
    com_ptr<IGeodatabaseTransactions> transactions;
    VARIANT_BOOL open = VARIANT_FALSE;
    if (geodatabase == nullptr || FAILED(geodatabase->QueryInterface(transactions.put())) || !transactions ||
        FAILED(transactions->get_InTransaction(&open)) || open != VARIANT_FALSE)
        return body();
    RETURN_IF_FAILED(transactions->StartTransaction());
    HRESULT result = E_FAIL;
    try {
        result = body();
    } catch (...) {
        transactions->AbortTransaction();
        throw;
    }
    if (FAILED(result)) {
        transactions->AbortTransaction();
        return result;
    }
    const HRESULT committed = transactions->CommitTransaction();
    if (FAILED(committed)) {
        transactions->AbortTransaction();
        return committed;
    }
    return result;
}

}  // namespace gdb_toolbox
