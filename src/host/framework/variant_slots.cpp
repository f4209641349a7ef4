// VARIANT values in a property bag.
#include "host/framework/variant_slots.h"

#include <string>

#include "platform/result_macros.h"

namespace framework {

namespace {

std::wstring type_slot(std::wstring_view name) { return std::wstring(name) + L"#vt"; }

}  // namespace

HRESULT put_variant(property_bag& bag, std::wstring_view name, const VARIANT& value)
{
    return com_guard([&]() -> HRESULT {
        const VARTYPE vt = value.vt;
        switch (vt) {
        case VT_EMPTY: erase_variant(bag, name); return S_OK;
        case VT_NULL: bag.erase(name); break;
        case VT_BSTR: bag.set_text(name, std::wstring(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal))); break;
        case VT_BOOL: bag.set_bool(name, value.boolVal != VARIANT_FALSE); break;
        case VT_I1: bag.set_int(name, value.cVal); break;
        case VT_UI1: bag.set_int(name, value.bVal); break;
        case VT_I2: bag.set_int(name, value.iVal); break;
        case VT_UI2: bag.set_int(name, value.uiVal); break;
        case VT_I4: bag.set_int(name, value.lVal); break;
        case VT_UI4: bag.set_int(name, value.ulVal); break;
        case VT_INT: bag.set_int(name, value.intVal); break;
        case VT_UINT: bag.set_int(name, value.uintVal); break;
        case VT_I8: bag.set_int(name, value.llVal); break;
        case VT_UI8: bag.set_int(name, static_cast<std::int64_t>(value.ullVal)); break;
        case VT_R4: bag.set_real(name, value.fltVal); break;
        case VT_R8: bag.set_real(name, value.dblVal); break;
        case VT_DATE: bag.set_real(name, value.date); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (value.punkVal == nullptr)
                bag.erase(name);
            else
                bag.set_object(name, value.punkVal);
            break;
        default: return E_INVALIDARG;
        }
        bag.set_int(type_slot(name), vt);
        return S_OK;
    });
}

HRESULT get_variant(const property_bag& bag, std::wstring_view name, VARIANT* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    VariantInit(value);
    const std::wstring type_name = type_slot(name);
    if (!bag.has(type_name))
        return S_FALSE;
    const auto vt = static_cast<VARTYPE>(bag.get_int(type_name));
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_BSTR: {
        const std::wstring text = bag.get_text_or(name);
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, value->bstrVal);
        break;
    }
    case VT_BOOL: value->boolVal = bag.get_bool(name) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I1: value->cVal = static_cast<CHAR>(bag.get_int(name)); break;
    case VT_UI1: value->bVal = static_cast<BYTE>(bag.get_int(name)); break;
    case VT_I2: value->iVal = static_cast<SHORT>(bag.get_int(name)); break;
    case VT_UI2: value->uiVal = static_cast<USHORT>(bag.get_int(name)); break;
    case VT_I4: value->lVal = static_cast<LONG>(bag.get_int(name)); break;
    case VT_UI4: value->ulVal = static_cast<ULONG>(bag.get_int(name)); break;
    case VT_INT: value->intVal = static_cast<INT>(bag.get_int(name)); break;
    case VT_UINT: value->uintVal = static_cast<UINT>(bag.get_int(name)); break;
    case VT_I8: value->llVal = bag.get_int(name); break;
    case VT_UI8: value->ullVal = static_cast<ULONGLONG>(bag.get_int(name)); break;
    case VT_R4: value->fltVal = static_cast<FLOAT>(bag.get_real(name)); break;
    case VT_R8: value->dblVal = bag.get_real(name); break;
    case VT_DATE: value->date = bag.get_real(name); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        value->punkVal = bag.get_object(name);
        if (value->punkVal)
            value->punkVal->AddRef();
        break;
    default: return E_FAIL;
    }
    value->vt = vt;
    return S_OK;
}

void erase_variant(property_bag& bag, std::wstring_view name)
{
    bag.erase(name);
    bag.erase(type_slot(name));
}

}  // namespace framework
