#include "platform/unique_any.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "platform/counting_unknown.h"
#include "platform/guid.h"

namespace {

// Leaks and double frees in these tests are caught by the address sanitizer.

TEST(UniqueAny, BstrPutFreesFirstAndReleaseHandsOver)
{
    unique_bstr text(SysAllocString(L"first"));
    *text.put() = SysAllocString(L"second");
    EXPECT_EQ(std::wstring_view(text.get()), L"second");

    BSTR taken = text.release();
    EXPECT_FALSE(text);
    EXPECT_EQ(text.get(), nullptr);
    text.reset(taken);
    unique_bstr moved(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_EQ(moved.get(), taken);
    moved = unique_bstr(SysAllocString(L"third"));
    moved.reset();
    EXPECT_FALSE(moved);
}

TEST(UniqueAny, SafeArrayAndTaskMemory)
{
    unique_safearray array(SafeArrayCreateVector(VT_BSTR, 0, 1));
    LONG index = 0;
    const unique_bstr element(SysAllocString(L"element"));
    ASSERT_EQ(SafeArrayPutElement(array.get(), &index, element.get()), S_OK);
    unique_safearray copy(SafeArrayCreateVector(VT_BSTR, 0, 3));
    ASSERT_EQ(SafeArrayCopy(array.get(), copy.put()), S_OK);  // the three-element array goes first
    EXPECT_EQ(copy.get()->rgsabound[0].cElements, 1u);

    unique_cotaskmem<wchar_t> text;
    ASSERT_EQ(StringFromCLSID(GUID_NULL, text.put()), S_OK);
    EXPECT_EQ(std::wstring_view(text.get()), L"{00000000-0000-0000-0000-000000000000}");
    unique_cotaskmem<> block(CoTaskMemAlloc(16));
    EXPECT_TRUE(block);
}

TEST(UniqueVariant, ClearsAtScopeEndAndOnPut)
{
    int live = 0;
    {
        unique_variant value;
        EXPECT_EQ(value.get()->vt, VT_EMPTY);
        value.get()->vt = VT_UNKNOWN;
        value.get()->punkVal = new counting_unknown(live);
        VARIANT* slot = value.put();
        EXPECT_EQ(live, 0);
        EXPECT_EQ(slot->vt, VT_EMPTY);
        slot->vt = VT_UNKNOWN;
        slot->punkVal = new counting_unknown(live);
    }
    EXPECT_EQ(live, 0);
}

TEST(UniqueVariant, ReleaseHandsOverTheContents)
{
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(L"kept");
    VARIANT taken = value.release();
    EXPECT_EQ(value.get()->vt, VT_EMPTY);
    EXPECT_EQ(std::wstring_view(taken.bstrVal), L"kept");
    unique_variant owner(taken);
    unique_variant moved(std::move(owner));
    EXPECT_EQ(owner.get()->vt, VT_EMPTY);
    EXPECT_EQ(moved.get()->bstrVal, taken.bstrVal);
}

TEST(UniqueVariant, LockedArrayIsLetGo)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    {
        unique_variant value;
        value.get()->vt = VT_ARRAY | VT_I4;
        value.get()->parray = array;
    }
    EXPECT_EQ(array->cLocks, 1u);
    ASSERT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

}  // namespace
