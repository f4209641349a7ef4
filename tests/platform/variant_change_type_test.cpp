#include "platform/oleauto.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "platform/counting_unknown.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

using namespace std::literals;

// A value of a table row; which field counts depends on the type.
struct value {
    VARTYPE vt = VT_EMPTY;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::wstring_view s;
};

value of(VARTYPE vt, std::int64_t i) { return {vt, i, 0, 0, {}}; }
value ui8(std::uint64_t u) { return {VT_UI8, 0, u, 0, {}}; }
value real(VARTYPE vt, double d) { return {vt, 0, 0, d, {}}; }
value text(std::wstring_view s) { return {VT_BSTR, 0, 0, 0, s}; }
value boolean(bool b) { return of(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE); }
value empty() { return {}; }

unique_variant make(const value& v)
{
    unique_variant result;
    VARIANT* out = result.get();
    out->vt = v.vt;
    switch (v.vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(v.i); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(v.i); break;
    case VT_I2: out->iVal = static_cast<SHORT>(v.i); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(v.i); break;
    case VT_I4: out->lVal = static_cast<LONG>(v.i); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(v.i); break;
    case VT_INT: out->intVal = static_cast<INT>(v.i); break;
    case VT_UINT: out->uintVal = static_cast<UINT>(v.i); break;
    case VT_I8: out->llVal = v.i; break;
    case VT_UI8: out->ullVal = v.u; break;
    case VT_R4: out->fltVal = static_cast<float>(v.d); break;
    case VT_R8: out->dblVal = v.d; break;
    case VT_DATE: out->date = v.d; break;
    case VT_BOOL: out->boolVal = static_cast<VARIANT_BOOL>(v.i); break;
    case VT_BSTR: out->bstrVal = SysAllocStringLen(v.s.data(), static_cast<UINT>(v.s.size())); break;
    default: break;
    }
    return result;
}

// Type and exact value, as text for readable failures.
std::string describe(const VARIANT& v)
{
    char number[64] = "";
    switch (v.vt) {
    case VT_I1: std::snprintf(number, sizeof number, "%d", v.cVal); break;
    case VT_UI1: std::snprintf(number, sizeof number, "%u", v.bVal); break;
    case VT_I2: std::snprintf(number, sizeof number, "%d", v.iVal); break;
    case VT_UI2: std::snprintf(number, sizeof number, "%u", v.uiVal); break;
    case VT_I4: std::snprintf(number, sizeof number, "%d", v.lVal); break;
    case VT_UI4: std::snprintf(number, sizeof number, "%u", v.ulVal); break;
    case VT_INT: std::snprintf(number, sizeof number, "%d", v.intVal); break;
    case VT_UINT: std::snprintf(number, sizeof number, "%u", v.uintVal); break;
    case VT_I8: std::snprintf(number, sizeof number, "%lld", static_cast<long long>(v.llVal)); break;
    case VT_UI8: std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(v.ullVal)); break;
    case VT_R4: std::snprintf(number, sizeof number, "%.9g", v.fltVal); break;
    case VT_R8: std::snprintf(number, sizeof number, "%.17g", v.dblVal); break;
    case VT_BOOL: std::snprintf(number, sizeof number, "%d", v.boolVal); break;
    case VT_BSTR:
        return "vt 8 \"" + text::to_utf8({v.bstrVal, SysStringLen(v.bstrVal)}) + "\"" +
               (v.bstrVal == nullptr ? " (null)" : "");
    default: break;
    }
    return "vt " + std::to_string(v.vt) + " " + number;
}

struct change_case {
    const char* name;
    value source;
    USHORT flags;
    VARTYPE target;
    HRESULT expected_hr;
    value expected;
};

TEST(VariantChangeType, Cases)
{
    constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const change_case rows[] = {
        // numbers to text
        {"I4 to text", of(VT_I4, -42), 0, VT_BSTR, S_OK, text(L"-42")},
        {"I8 minimum to text", of(VT_I8, i64_min), 0, VT_BSTR, S_OK, text(L"-9223372036854775808")},
        {"UI8 maximum to text", ui8(u64_max), 0, VT_BSTR, S_OK, text(L"18446744073709551615")},
        {"I1 to text", of(VT_I1, -128), 0, VT_BSTR, S_OK, text(L"-128")},
        {"R8 1.5 to text", real(VT_R8, 1.5), 0, VT_BSTR, S_OK, text(L"1.5")},
        {"R8 0.1 to text", real(VT_R8, 0.1), 0, VT_BSTR, S_OK, text(L"0.1")},
        {"R8 sum keeps all digits", real(VT_R8, 0.1 + 0.2), 0, VT_BSTR, S_OK, text(L"0.30000000000000004")},
        {"R8 integral value", real(VT_R8, 100000), 0, VT_BSTR, S_OK, text(L"100000")},
        {"R8 small fixed", real(VT_R8, -0.000125), 0, VT_BSTR, S_OK, text(L"-0.000125")},
        {"R8 tiny scientific", real(VT_R8, 1e-5), 0, VT_BSTR, S_OK, text(L"1E-05")},
        {"R8 large scientific", real(VT_R8, 1.25e20), 0, VT_BSTR, S_OK, text(L"1.25E+20")},
        {"R8 15 digits fixed", real(VT_R8, 123456789012345.0), 0, VT_BSTR, S_OK, text(L"123456789012345")},
        {"R8 zero", real(VT_R8, -0.0), 0, VT_BSTR, S_OK, text(L"0")},
        {"R4 0.1 to text", real(VT_R4, 0.1), 0, VT_BSTR, S_OK, text(L"0.1")},
        {"R4 large scientific", real(VT_R4, 1.5e7), 0, VT_BSTR, S_OK, text(L"1.5E+07")},
        // BOOL and EMPTY
        {"BOOL true to text", boolean(true), 0, VT_BSTR, S_OK, text(L"-1")},
        {"BOOL false to text", boolean(false), 0, VT_BSTR, S_OK, text(L"0")},
        {"BOOL true alpha", boolean(true), VARIANT_ALPHABOOL, VT_BSTR, S_OK, text(L"True")},
        {"BOOL false alpha", boolean(false), VARIANT_ALPHABOOL, VT_BSTR, S_OK, text(L"False")},
        {"BOOL true to I4", boolean(true), 0, VT_I4, S_OK, of(VT_I4, -1)},
        {"BOOL true to UI1 takes the bits", boolean(true), 0, VT_UI1, S_OK, of(VT_UI1, 255)},
        {"BOOL true to R8", boolean(true), 0, VT_R8, S_OK, real(VT_R8, -1)},
        {"I4 zero to BOOL", of(VT_I4, 0), 0, VT_BOOL, S_OK, boolean(false)},
        {"R8 half to BOOL", real(VT_R8, 0.5), 0, VT_BOOL, S_OK, boolean(true)},
        {"EMPTY to I4", empty(), 0, VT_I4, S_OK, of(VT_I4, 0)},
        {"EMPTY to text", empty(), 0, VT_BSTR, S_OK, text(L"")},
        {"EMPTY to BOOL", empty(), 0, VT_BOOL, S_OK, boolean(false)},
        {"I4 to EMPTY", of(VT_I4, 7), 0, VT_EMPTY, S_OK, empty()},
        // between numbers
        {"I4 to R8", of(VT_I4, -7), 0, VT_R8, S_OK, real(VT_R8, -7)},
        {"R8 to R4", real(VT_R8, 1.5), 0, VT_R4, S_OK, real(VT_R4, 1.5)},
        {"INT to UINT", of(VT_INT, 5), 0, VT_UINT, S_OK, of(VT_UINT, 5)},
        {"I1 to I2", of(VT_I1, -128), 0, VT_I2, S_OK, of(VT_I2, -128)},
        {"R8 2.5 rounds to even", real(VT_R8, 2.5), 0, VT_I4, S_OK, of(VT_I4, 2)},
        {"R8 3.5 rounds to even", real(VT_R8, 3.5), 0, VT_I4, S_OK, of(VT_I4, 4)},
        {"R8 -2.5 rounds to even", real(VT_R8, -2.5), 0, VT_I4, S_OK, of(VT_I4, -2)},
        {"R8 2.6 rounds up", real(VT_R8, 2.6), 0, VT_I2, S_OK, of(VT_I2, 3)},
        {"R8 -0.4 fits unsigned", real(VT_R8, -0.4), 0, VT_UI1, S_OK, of(VT_UI1, 0)},
        // overflow
        {"I4 300 to UI1", of(VT_I4, 300), 0, VT_UI1, DISP_E_OVERFLOW, {}},
        {"I4 -1 to UI4", of(VT_I4, -1), 0, VT_UI4, DISP_E_OVERFLOW, {}},
        {"I2 -129 to I1", of(VT_I2, -129), 0, VT_I1, DISP_E_OVERFLOW, {}},
        {"UI2 maximum to I2", of(VT_UI2, 65535), 0, VT_I2, DISP_E_OVERFLOW, {}},
        {"UI8 maximum to I8", ui8(u64_max), 0, VT_I8, DISP_E_OVERFLOW, {}},
        {"I8 minimum to UI8", of(VT_I8, i64_min), 0, VT_UI8, DISP_E_OVERFLOW, {}},
        {"R8 1e10 to I4", real(VT_R8, 1e10), 0, VT_I4, DISP_E_OVERFLOW, {}},
        {"R8 1e30 to UI8", real(VT_R8, 1e30), 0, VT_UI8, DISP_E_OVERFLOW, {}},
        {"R8 NaN to I4", real(VT_R8, nan), 0, VT_I4, DISP_E_OVERFLOW, {}},
        {"R8 1e39 to R4", real(VT_R8, 1e39), 0, VT_R4, DISP_E_OVERFLOW, {}},
        // text to numbers
        {"text to I4 with spaces", text(L" 42 "), 0, VT_I4, S_OK, of(VT_I4, 42)},
        {"text with plus sign", text(L"+7"), 0, VT_I2, S_OK, of(VT_I2, 7)},
        {"text I8 minimum exactly", text(L"-9223372036854775808"), 0, VT_I8, S_OK, of(VT_I8, i64_min)},
        {"text UI8 maximum exactly", text(L"18446744073709551615"), 0, VT_UI8, S_OK, ui8(u64_max)},
        {"text one past I8 maximum", text(L"9223372036854775808"), 0, VT_I8, DISP_E_OVERFLOW, {}},
        {"text past UI8 maximum", text(L"18446744073709551616"), 0, VT_UI8, DISP_E_OVERFLOW, {}},
        {"text -0 to UI4", text(L"-0"), 0, VT_UI4, S_OK, of(VT_UI4, 0)},
        {"text -1 to UI4", text(L"-1"), 0, VT_UI4, DISP_E_OVERFLOW, {}},
        {"text fraction rounds to even", text(L"4.5"), 0, VT_I4, S_OK, of(VT_I4, 4)},
        {"text exponent to I2", text(L"1e3"), 0, VT_I2, S_OK, of(VT_I2, 1000)},
        {"text 40000 to I2", text(L"40000"), 0, VT_I2, DISP_E_OVERFLOW, {}},
        {"text to R8", text(L"-1.25E+2"), 0, VT_R8, S_OK, real(VT_R8, -125)},
        {"text point first", text(L".5"), 0, VT_R8, S_OK, real(VT_R8, 0.5)},
        {"text to R4", text(L"0.1"), 0, VT_R4, S_OK, real(VT_R4, 0.1)},
        {"text beyond R8", text(L"1e400"), 0, VT_R8, DISP_E_OVERFLOW, {}},
        {"text below R8 is zero", text(L"1e-400"), 0, VT_R8, S_OK, real(VT_R8, 0)},
        {"text beyond R4", text(L"3.5e38"), 0, VT_R4, DISP_E_OVERFLOW, {}},
        // text that is no number
        {"letters", text(L"abc"), 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text", text(L""), 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"spaces only", text(L"  "), 0, VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"trailing letters", text(L"12abc"), 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"comma decimal", text(L"1,5"), 0, VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"bare point", text(L"."), 0, VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"exponent without digits", text(L"1e"), 0, VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"infinity word", text(L"inf"), 0, VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"nan word", text(L"nan"), 0, VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"embedded zero", text(L"1\0" L"2"sv), 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"full-width digit", text(L"\uFF11"), 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        // text to BOOL
        {"TRUE any case", text(L"TRUE"), 0, VT_BOOL, S_OK, boolean(true)},
        {"false any case", text(L" false "), 0, VT_BOOL, S_OK, boolean(false)},
        {"number 0 to BOOL", text(L"0"), 0, VT_BOOL, S_OK, boolean(false)},
        {"number 2 to BOOL", text(L"2"), 0, VT_BOOL, S_OK, boolean(true)},
        {"yes to BOOL", text(L"yes"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        // pairs outside the set
        {"I4 to UNKNOWN", of(VT_I4, 5), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
        {"I4 to array", of(VT_I4, 5), 0, VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"NULL to I4", of(VT_NULL, 0), 0, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"DATE to text", real(VT_DATE, 1), 0, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {"NULL to NULL copies", of(VT_NULL, 0), 0, VT_NULL, S_OK, of(VT_NULL, 0)},
        {"text to text copies", text(L"a\0b"sv), 0, VT_BSTR, S_OK, text(L"a\0b"sv)},
        {"target by reference", of(VT_I4, 5), 0, VT_BYREF | VT_I4, DISP_E_BADVARTYPE, {}},
        {"target not a type", of(VT_I4, 5), 0, 15, DISP_E_BADVARTYPE, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const unique_variant source = make(row.source);
        unique_variant destination = make(text(L"before"));
        EXPECT_EQ(VariantChangeType(destination.get(), source.get(), row.flags, row.target), row.expected_hr);
        const value& expected = SUCCEEDED(row.expected_hr) ? row.expected : text(L"before");
        EXPECT_EQ(describe(*destination.get()), describe(*make(expected).get()));
    }
}

TEST(VariantChangeType, InPlaceReplacesTheSource)
{
    unique_variant value = make(text(L" 12 "));
    ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_I4), S_OK);
    EXPECT_EQ(describe(*value.get()), describe(*make(of(VT_I4, 12)).get()));
    ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(describe(*value.get()), describe(*make(text(L"12")).get()));
    EXPECT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(describe(*value.get()), describe(*make(text(L"12")).get()));
    EXPECT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_UNKNOWN), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(describe(*value.get()), describe(*make(text(L"12")).get()));
}

TEST(VariantChangeType, RealTextReadsBackToTheSameValue)
{
    for (const double number : {0.1, 1.0 / 3, 2.0 / 3 * 1e-7, 5e-324, DBL_MAX, -DBL_MIN, 123456789012345678.0,
                                1e15, 999999999999999.9, 0.0001, 6.02214076e23}) {
        SCOPED_TRACE(number);
        unique_variant value = make(real(VT_R8, number));
        ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_R8), S_OK);
        EXPECT_EQ(value.get()->dblVal, number);
    }
    for (const float number : {0.1f, 1.0f / 3, FLT_MAX, FLT_TRUE_MIN, 16777216.0f, 1e-5f}) {
        SCOPED_TRACE(number);
        unique_variant value = make(real(VT_R4, number));
        ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(value.get(), value.get(), 0, VT_R4), S_OK);
        EXPECT_EQ(value.get()->fltVal, number);
    }
}

TEST(VariantChangeType, LocaleDoesNotChangeTheText)
{
    constexpr LCID german = 0x0407;
    const unique_variant number = make(real(VT_R8, 1.5));
    unique_variant result;
    ASSERT_EQ(VariantChangeTypeEx(result.get(), number.get(), german, 0, VT_BSTR), S_OK);
    EXPECT_EQ(describe(*result.get()), describe(*make(text(L"1.5")).get()));
    const unique_variant comma = make(text(L"1,5"));
    EXPECT_EQ(VariantChangeTypeEx(result.get(), comma.get(), german, 0, VT_R8), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, SameTypeCopiesReferences)
{
    int live = 0;
    {
        unique_variant source;
        source.get()->vt = VT_UNKNOWN;
        source.get()->punkVal = new counting_unknown(live);
        unique_variant copy;
        ASSERT_EQ(VariantChangeType(copy.get(), source.get(), 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(copy.get()->punkVal, source.get()->punkVal);
        EXPECT_EQ(static_cast<counting_unknown*>(source.get()->punkVal)->references(), 2u);
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
