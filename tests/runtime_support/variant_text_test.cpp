#include "runtime_support/variant_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/unique_any.h"

namespace {

// A VT_ARRAY | VT_VARIANT of the given elements (VT_BSTR for texts, VT_I4 for numbers).
unique_variant variant_array(const std::vector<VARIANT>& elements)
{
    unique_variant value;
    value.get()->vt = VT_ARRAY | VT_VARIANT;
    value.get()->parray = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(elements.size()));
    for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
        LONG index = i + 1;
        SafeArrayPutElement(value.get()->parray, &index, const_cast<VARIANT*>(&elements[i]));
    }
    return value;
}

VARIANT text(BSTR value)
{
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = value;
    return v;
}

VARIANT number(LONG value)
{
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

std::wstring joined(const VARIANT& value)
{
    BString out(L"old text");
    JoinVariantText(out, value);
    return out.get() == nullptr ? std::wstring() : std::wstring(out.get(), SysStringLen(out.get()));
}

TEST(JoinVariantText, StringsAndArraysOfStrings)
{
    // SafeArrayPutElement copies a VARIANT with VariantCopy, which copies a BSTR by its
    // length prefix: the texts must be real BSTRs.
    unique_bstr a(SysAllocString(L"a"));
    unique_bstr b(SysAllocString(L"b"));
    unique_bstr c(SysAllocString(L"c"));
    unique_bstr single(SysAllocString(L"Input Features"));

    EXPECT_EQ(joined(text(single.get())), L"Input Features");
    EXPECT_EQ(joined(*variant_array({text(a.get()), text(b.get()), text(c.get())}).get()), L"a, b, c");
    EXPECT_EQ(joined(*variant_array({}).get()), L"");
    EXPECT_EQ(joined(number(4)), L"");
    // Elements that hold no string add nothing, and their separators stay.
    EXPECT_EQ(joined(*variant_array({text(a.get()), number(7), text(c.get())}).get()), L"a, , c");
}

TEST(JoinVariantText, OnlyArraysOfVariantsAreJoined)
{
    unique_variant strings;
    strings.get()->vt = VT_ARRAY | VT_BSTR;
    strings.get()->parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    EXPECT_EQ(joined(*strings.get()), L"");

    // Mislabelled: the VARIANT says VARIANT elements, the array holds strings.
    VARIANT mislabelled{};
    mislabelled.vt = VT_ARRAY | VT_VARIANT;
    mislabelled.parray = strings.get()->parray;
    EXPECT_EQ(joined(mislabelled), L"");

    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    unique_variant grid;
    grid.get()->vt = VT_ARRAY | VT_VARIANT;
    grid.get()->parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    EXPECT_EQ(joined(*grid.get()), L"");
}

}  // namespace
