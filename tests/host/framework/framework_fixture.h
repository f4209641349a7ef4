// Small helpers of the framework tests: creating coclasses, BSTR and VARIANT values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/framework/framework.h"
#include "platform/windows.h"

namespace framework_test {

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void()), S_OK);
    return object;
}

// One class of a table of kinds (the domain and schema classes): its name, its class and the
// interface of its kind; VORN_TEST_CLASS_KIND makes one from a row of such a table.
struct class_kind {
    const char* name;
    CLSID clsid;
    IID iid;
};
#define VORN_TEST_CLASS_KIND(name, clsid) framework_test::class_kind{#name, CLSID_##name, uuidof<I##name>()},

inline unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }

inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

inline unique_variant text_variant(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return unique_variant(v);
}

inline bool equal(IUnknown* a, IUnknown* b)
{
    com_ptr<IClone> clone;
    com_ptr<IClone> other;
    if (FAILED(a->QueryInterface(clone.put())) || FAILED(b->QueryInterface(other.put())))
        return false;
    VARIANT_BOOL result = VARIANT_FALSE;
    return SUCCEEDED(clone->IsEqual(other.get(), &result)) && result == VARIANT_TRUE;
}

// A parameter that uses every kind of slot: texts, integers, booleans, a nested data type,
// a value with a real and a unit code, a text list and a control identifier.
inline com_ptr<IGPParameter> rich_parameter()
{
    auto edit = create<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(L"distance").get());
    edit->put_DisplayName(bstr(L"Search Distance \u00e9\U0001F600").get());
    edit->put_Direction(vorn_gp_direction_input);
    edit->put_ParameterType(vorn_gp_parameter_optional);
    edit->put_Enabled(VARIANT_FALSE);
    edit->put_DisplayOrder(3);
    edit->put_Category(bstr(L"Options\\Advanced").get());
    auto type = create<IGPDataType>(CLSID_GPLinearUnit);
    edit->putref_DataType(type.get());
    com_ptr<IGPValue> value;
    type->CreateValue(bstr(L"12.5 Meters").get(), value.put());
    value.as<IGPLinearUnit>()->put_Value(0.1);
    value.as<IGPLinearUnit>()->put_Units(9001);
    edit->putref_Value(value.get());
    auto dependencies = create<IEnumBSTRAdd>(CLSID_EnumBSTR);
    dependencies->Add(bstr(L"in_features").get());
    dependencies->Add(bstr(L"").get());
    edit->putref_ParameterDependencies(dependencies.as<IEnumBSTR>().get());
    auto control = create<IUID>(CLSID_UID);
    control->put_Value(*text_variant(L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}").get());
    edit->putref_ControlCLSID(control.get());
    edit.as<IGPParameterEdit2>()->put_AddToMap(VARIANT_FALSE);
    edit.as<IGPParameterEdit2>()->put_SymbologyLayerPath(bstr(L"C:\\layers\\a <b> & \"c\".lyr").get());
    return edit.as<IGPParameter>();
}

}  // namespace framework_test
