/*
 * Exercises VariantInit, VariantClear and VariantCopy through the ownership rules of a VARIANT.
 * Strings and arrays must be duplicated, interface pointers must gain a reference, and
 * by-reference values must be left to their owner. Tests that need an object put a
 * counting_unknown into a variant and follow its reference count, while the fixture checks at the
 * end that no object is left alive. Failure cases also pin down what state the variants are left
 * in.
 */
#include "platform/oleauto.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/counting_unknown.h"
#include "platform/unique_any.h"

namespace {

using namespace std::literals;

// Takes the length from the BSTR itself, so text after an embedded null still takes part in
// comparisons.
std::wstring_view view(BSTR text) { return {text, SysStringLen(text)}; }

// The returned variant owns the new string, so the caller has to clear it or hand it to a
// unique_variant.
VARIANT bstr_variant(std::wstring_view text)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return value;
}

class VariantTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are gone, so references held by a unique_variant
    // there have already been dropped.
    void TearDown() override { EXPECT_EQ(m_live, 0) << "an object was not released"; }

    // The variant holds the object's only reference.
    VARIANT unknown_variant(VARTYPE type = VT_UNKNOWN)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = type;
        value.punkVal = new counting_unknown(m_live);
        return value;
    }

    int m_live = 0;
};

TEST_F(VariantTest, InitAndClearLeaveEmpty)
{
    VARIANT value;
    // A type other than VT_EMPTY is set first, so the check below passes only if VariantInit
    // really writes the field.
    value.vt = VT_I4;
    VariantInit(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);

    value = bstr_variant(L"text");
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&value), S_OK);
}

TEST_F(VariantTest, CopyOfBstrIsItsOwnString)
{
    // The sv literal keeps all three characters; a copy that stopped at the first null would yield
    // just "a".
    VARIANT source = bstr_variant(L"a\0b"sv);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(view(copy.bstrVal), L"a\0b"sv);
    // Clearing the source first shows that the copy does not lean on the source's storage.
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(view(copy.bstrVal), L"a\0b"sv);
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST_F(VariantTest, CopyAndClearCountReferences)
{
    for (const VARTYPE type : {VARTYPE{VT_UNKNOWN}, VARTYPE{VT_DISPATCH}}) {
        SCOPED_TRACE(type);
        VARIANT source = unknown_variant(type);
        // Kept apart from the variants, because the count is still read after source has been
        // cleared.
        auto* object = static_cast<counting_unknown*>(source.punkVal);
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
        EXPECT_EQ(copy.punkVal, source.punkVal);
        EXPECT_EQ(object->references(), 2u);
        EXPECT_EQ(VariantClear(&source), S_OK);
        EXPECT_EQ(object->references(), 1u);
        // This drops the last reference, so the object must not be touched afterwards; the
        // fixture's live count confirms that it went away.
        EXPECT_EQ(VariantClear(&copy), S_OK);
    }
}

TEST_F(VariantTest, CopyOfArrayIsDeep)
{
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_VARIANT;
    source.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(source.parray, nullptr);
    unique_variant text(bstr_variant(L"first"));
    unique_variant object(unknown_variant());
    LONG index = 0;
    ASSERT_EQ(SafeArrayPutElement(source.parray, &index, text.get()), S_OK);
    index = 1;
    ASSERT_EQ(SafeArrayPutElement(source.parray, &index, object.get()), S_OK);
    // The pointer must be fetched before the reset empties the variant. The count goes from 1 to 2
    // when the element is stored, back to 1 at the reset, to 2 with the array copy, and to 1 once
    // source is cleared.
    auto* counted = static_cast<counting_unknown*>(object.get()->punkVal);
    object.reset();

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_NE(copy.parray, source.parray);
    EXPECT_EQ(counted->references(), 2u);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(counted->references(), 1u);

    unique_variant element;
    index = 0;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, element.put()), S_OK);
    EXPECT_EQ(view(element.get()->bstrVal), L"first");
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST_F(VariantTest, ByReferenceOwnsNothing)
{
    BSTR text = SysAllocString(L"owned elsewhere");
    // All three rounds share one string, so a clear that wrongly freed it would show up in the
    // comparison after the loop.
    for (const VARTYPE type : {VARTYPE{VT_BYREF | VT_BSTR}, VARTYPE{VT_BYREF}, VARTYPE{VT_BYREF | VT_VOID}}) {
        SCOPED_TRACE(type);
        VARIANT value;
        VariantInit(&value);
        value.vt = type;
        value.byref = &text;
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopy(&copy, &value), S_OK);
        EXPECT_EQ(copy.vt, type);
        EXPECT_EQ(copy.byref, &text);
        EXPECT_EQ(VariantClear(&value), S_OK);
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
    EXPECT_EQ(view(text), L"owned elsewhere");
    SysFreeString(text);
}

TEST_F(VariantTest, FailedCopyLeavesDestinationEmpty)
{
    // Only the first round finds an object here. That failed copy must still release it, or the
    // live count would not return to zero.
    VARIANT destination = unknown_variant();
    VARIANT source;
    VariantInit(&source);
    for (const VARTYPE bad : {VARTYPE{15}, VARTYPE{0x8000}, VARTYPE{VT_VARIANT}, VARTYPE{VT_ARRAY | VT_EMPTY}}) {
        SCOPED_TRACE(bad);
        source.vt = bad;
        EXPECT_EQ(VariantCopy(&destination, &source), DISP_E_BADVARTYPE);
        EXPECT_EQ(destination.vt, VT_EMPTY);
        // Clearing an unsupported type fails too, but unlike the failed copy it leaves the type as
        // it was.
        EXPECT_EQ(VariantClear(&source), DISP_E_BADVARTYPE);
        EXPECT_EQ(source.vt, bad);
    }
}

TEST_F(VariantTest, ClearOfLockedArrayFailsAndKeepsIt)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_I4;
    value.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    ASSERT_EQ(SafeArrayLock(value.parray), S_OK);
    // The refused clear must keep both type and array, because the variant still owns the array
    // and is cleared properly after the unlock.
    EXPECT_EQ(VariantClear(&value), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(value.vt, VT_ARRAY | VT_I4);
    ASSERT_EQ(SafeArrayUnlock(value.parray), S_OK);
    EXPECT_EQ(VariantClear(&value), S_OK);
}

TEST_F(VariantTest, CopyOntoItselfAndFromInsideTheDestination)
{
    VARIANT value = bstr_variant(L"same");
    EXPECT_EQ(VariantCopy(&value, &value), S_OK);
    EXPECT_EQ(view(value.bstrVal), L"same");
    EXPECT_EQ(VariantClear(&value), S_OK);

    // The source is an element of the array the destination owns: it must be copied before
    // the destination is cleared.
    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    unique_variant inner(bstr_variant(L"inner"));
    LONG index = 0;
    ASSERT_EQ(SafeArrayPutElement(holder.parray, &index, inner.get()), S_OK);
    void* element = nullptr;
    // This yields the address of the element inside the array, not a copy, so the pointer is dead
    // once holder has been overwritten.
    ASSERT_EQ(SafeArrayPtrOfIndex(holder.parray, &index, &element), S_OK);
    ASSERT_EQ(VariantCopy(&holder, static_cast<VARIANT*>(element)), S_OK);
    EXPECT_EQ(holder.vt, VT_BSTR);
    EXPECT_EQ(view(holder.bstrVal), L"inner");
    EXPECT_EQ(VariantClear(&holder), S_OK);
}

TEST_F(VariantTest, NullArgumentsAreRefused)
{
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(nullptr, &value), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&value, nullptr), E_INVALIDARG);
}

}  // namespace
