/*
 * Drives the SAFEARRAY functions with arrays of several element types and checks descriptors,
 * bounds, element ownership, locking, copying and the refusal of bad shapes. Values go in through
 * SafeArrayPutElement and come back through SafeArrayGetElement, and some tests look straight into
 * pvData or the descriptor to see what was stored. Most arrays, strings and variants sit in owning
 * wrappers that clean up at scope exit. Tests with reference-counted objects hand them the
 * fixture's counter, which has to be back at zero at teardown.
 */
#include "platform/oleauto.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

#include "platform/counting_unknown.h"
#include "platform/unique_any.h"

namespace {

using namespace std::literals;

// The length comes from SysStringLen and not from a terminator, so embedded nulls are kept and a
// null BSTR gives an empty view. The view does not own the text and ends with the BSTR.
std::wstring_view view(BSTR text) { return {text, SysStringLen(text)}; }

class SafeArrayTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are gone, so references held by wrappers in the test
    // have already been dropped here.
    void TearDown() override { EXPECT_EQ(m_live, 0) << "an object was not released"; }

    int m_live = 0;
};

TEST_F(SafeArrayTest, VectorDescriptorByElementType)
{
    // A content_flag of 0 marks plain values; the other rows are the types whose elements own a
    // string, an interface reference or a variant.
    const struct {
        VARTYPE type;
        ULONG size;
        USHORT content_flag;
    } rows[] = {
        {VT_UI1, 1, 0},
        {VT_I2, 2, 0},
        {VT_BOOL, 2, 0},
        {VT_I4, 4, 0},
        {VT_R8, 8, 0},
        {VT_BSTR, sizeof(BSTR), FADF_BSTR},
        {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},
        {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH},
        {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // Five elements from a lower bound of -2 give the upper bound -2 + 5 - 1 = 2, so signed
        // bounds are covered too.
        unique_safearray array(SafeArrayCreateVector(row.type, -2, 5));
        ASSERT_TRUE(array);
        EXPECT_EQ(SafeArrayGetDim(array.get()), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(array.get()), row.size);
        EXPECT_EQ(array.get()->cbElements, row.size);
        // This is equality and not a bit test, so an additional feature flag on the descriptor
        // fails the row.
        EXPECT_EQ(array.get()->fFeatures, FADF_HAVEVARTYPE | row.content_flag);
        EXPECT_EQ(array.get()->cLocks, 0u);
        LONG lower = 0;
        LONG upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &upper), S_OK);
        EXPECT_EQ(lower, -2);
        EXPECT_EQ(upper, 2);
        VARTYPE type = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(array.get(), &type), S_OK);
        EXPECT_EQ(type, row.type);
    }
}

TEST_F(SafeArrayTest, BoundsOfABadDimension)
{
    unique_safearray array(SafeArrayCreateVector(VT_I4, 0, 3));
    LONG bound = 0;
    // Dimensions are numbered from 1. A vector has one, so 0 lies just below the valid range and 2
    // just above it.
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

TEST_F(SafeArrayTest, TwoDimensionsFirstVaryingFastest)
{
    // Each bound is a count and then a lower bound: the first dimension runs 1..3 and the second
    // 10..11, six elements together.
    SAFEARRAYBOUND bounds[] = {{3, 1}, {2, 10}};
    unique_safearray array(SafeArrayCreate(VT_I2, 2, bounds));
    ASSERT_TRUE(array);
    // The descriptor stores the bounds last dimension first.
    EXPECT_EQ(array.get()->rgsabound[0].lLbound, 10);
    EXPECT_EQ(array.get()->rgsabound[1].lLbound, 1);
    LONG bound = 0;
    // The bound functions number dimensions in the caller's order, although rgsabound is reversed:
    // dimension 1 is still 1..3.
    EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &bound), S_OK);
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &bound), S_OK);
    EXPECT_EQ(bound, 3);
    EXPECT_EQ(SafeArrayGetUBound(array.get(), 2, &bound), S_OK);
    EXPECT_EQ(bound, 11);

    for (LONG j = 10; j <= 11; ++j) {
        for (LONG i = 1; i <= 3; ++i) {
            LONG indices[] = {i, j};
            // The value spells out its own indices, so (2, 11) becomes 211 and the raw memory
            // shows which element landed where.
            SHORT value = static_cast<SHORT>(i * 100 + j);
            ASSERT_EQ(SafeArrayPutElement(array.get(), indices, &value), S_OK);
        }
    }
    const auto* data = static_cast<const SHORT*>(array.get()->pvData);
    EXPECT_EQ(std::vector<SHORT>(data, data + 6), (std::vector<SHORT>{110, 210, 310, 111, 211, 311}));
    // With the first index varying fastest, the offset is (2 - 1) + (11 - 10) * 3 = 4, which is
    // where 211 stands in the list above.
    LONG indices[] = {2, 11};
    SHORT value = 0;
    ASSERT_EQ(SafeArrayGetElement(array.get(), indices, &value), S_OK);
    EXPECT_EQ(value, 211);
    void* element = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(array.get(), indices, &element), S_OK);
    EXPECT_EQ(element, data + 4);
}

TEST_F(SafeArrayTest, IndicesOutsideTheBoundsAreRefused)
{
    SAFEARRAYBOUND bounds[] = {{3, 1}, {2, -1}};
    unique_safearray array(SafeArrayCreate(VT_I4, 2, bounds));
    // Each row breaks one dimension and keeps the other in range. Checking the final offset would
    // not be enough: (4, -1) gives offset 3, which is inside the six elements but belongs to (1,
    // 0). In the far rows, index minus lower bound does not even fit a LONG.
    const struct {
        const char* name;
        LONG first;
        LONG second;
    } rows[] = {
        {"first below", 0, -1},
        {"first above", 4, -1},
        {"second below", 1, -2},
        {"second above", 3, 1},
        {"far negative", std::numeric_limits<LONG>::min(), 0},
        {"far positive", 1, std::numeric_limits<LONG>::max()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LONG indices[] = {row.first, row.second};
        LONG value = 7;
        void* element = nullptr;
        EXPECT_EQ(SafeArrayPutElement(array.get(), indices, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(array.get(), indices, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPtrOfIndex(array.get(), indices, &element), DISP_E_BADINDEX);
    }
}

TEST_F(SafeArrayTest, BstrElementsAreCopiedBothWays)
{
    unique_safearray array(SafeArrayCreateVector(VT_BSTR, 0, 2));
    LONG index = 0;
    {
        unique_bstr source(SysAllocStringLen(L"a\0b", 3));
        // For VT_BSTR the string itself is passed, not its address, while SafeArrayGetElement
        // below takes the address of a BSTR.
        ASSERT_EQ(SafeArrayPutElement(array.get(), &index, source.get()), S_OK);
        // Compared while source is still alive, since a freed address could be handed out again
        // and make the comparison meaningless.
        EXPECT_NE(static_cast<BSTR*>(array.get()->pvData)[0], source.get());
    }
    unique_bstr replacement(SysAllocString(L"second"));
    ASSERT_EQ(SafeArrayPutElement(array.get(), &index, replacement.get()), S_OK);  // frees "a\0b"
    // Each get returns a string that the caller owns. Two gets sharing one string would have it
    // freed twice by the wrappers.
    unique_bstr first;
    unique_bstr again;
    ASSERT_EQ(SafeArrayGetElement(array.get(), &index, first.put()), S_OK);
    ASSERT_EQ(SafeArrayGetElement(array.get(), &index, again.put()), S_OK);
    EXPECT_NE(first.get(), again.get());
    EXPECT_EQ(view(first.get()), L"second");

    // Nothing was put at index 1. Such an element reads as a null BSTR with S_OK, not as an error.
    index = 1;
    unique_bstr unset;
    ASSERT_EQ(SafeArrayGetElement(array.get(), &index, unset.put()), S_OK);
    EXPECT_EQ(unset.get(), nullptr);
}

TEST_F(SafeArrayTest, UnknownElementsCountReferences)
{
    // Both objects start with one reference, held by these raw pointers until the Release calls at
    // the end.
    auto* first = new counting_unknown(m_live);
    auto* second = new counting_unknown(m_live);
    {
        unique_safearray array(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
        LONG index = 0;
        ASSERT_EQ(SafeArrayPutElement(array.get(), &index, first), S_OK);
        EXPECT_EQ(first->references(), 2u);
        // Overwriting an element releases the old object, so first drops from 2 to 1. With second
        // in both slots its count is 1 + 2 = 3, and the get adds a fourth.
        ASSERT_EQ(SafeArrayPutElement(array.get(), &index, second), S_OK);
        EXPECT_EQ(first->references(), 1u);
        index = 1;
        ASSERT_EQ(SafeArrayPutElement(array.get(), &index, second), S_OK);
        EXPECT_EQ(second->references(), 3u);
        com_ptr<IUnknown> got;
        ASSERT_EQ(SafeArrayGetElement(array.get(), &index, got.put()), S_OK);
        EXPECT_EQ(got.get(), second);
        EXPECT_EQ(second->references(), 4u);
    }
    // Leaving the scope drops got and both array slots: 4 - 1 - 2 = 1, the test's own reference.
    EXPECT_EQ(second->references(), 1u);
    first->Release();
    second->Release();
}

TEST_F(SafeArrayTest, VariantElementsAreDeepCopies)
{
    unique_safearray array(SafeArrayCreateVector(VT_VARIANT, 0, 1));
    LONG index = 0;
    {
        // source ends with this block, so an element that merely shared its string would be left
        // dangling before the read below.
        unique_variant source;
        source.get()->vt = VT_BSTR;
        source.get()->bstrVal = SysAllocString(L"inside");
        ASSERT_EQ(SafeArrayPutElement(array.get(), &index, source.get()), S_OK);
    }
    VARIANT got;
    got.vt = VT_BSTR;  // taken as uninitialised: not freed
    // Freeing this made-up address would go wrong, so a get that cleared its destination first
    // would show up here.
    got.bstrVal = reinterpret_cast<BSTR>(0x1);
    ASSERT_EQ(SafeArrayGetElement(array.get(), &index, &got), S_OK);
    unique_variant owned(got);
    EXPECT_EQ(owned.get()->vt, VT_BSTR);
    EXPECT_EQ(view(owned.get()->bstrVal), L"inside");
    EXPECT_NE(owned.get()->bstrVal, static_cast<VARIANT*>(array.get()->pvData)->bstrVal);
}

TEST_F(SafeArrayTest, LocksAreCountedAndBlockDestroy)
{
    // A raw pointer, because the test destroys the array itself and an owning wrapper would
    // destroy it a second time.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    EXPECT_EQ(array->cLocks, 2u);
    // A refused destroy has to leave the array intact, since the following lines go on using it.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(array), S_OK);
    // The surplus unlock must not wrap the counter below zero; the next access then takes cLocks
    // to exactly 1.
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(data, array->pvData);
    EXPECT_EQ(array->cLocks, 1u);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST_F(SafeArrayTest, CopyIsDeepAndUnlocked)
{
    auto* object = new counting_unknown(m_live);
    // The indices are 5 and 6, so index 6 is pvData[1] while pvData[0] stays null.
    SAFEARRAYBOUND bounds[] = {{2, 5}};
    unique_safearray texts(SafeArrayCreate(VT_BSTR, 1, bounds));
    unique_safearray objects(SafeArrayCreate(VT_UNKNOWN, 1, bounds));
    LONG index = 6;
    unique_bstr text(SysAllocString(L"copied"));
    ASSERT_EQ(SafeArrayPutElement(texts.get(), &index, text.get()), S_OK);
    ASSERT_EQ(SafeArrayPutElement(objects.get(), &index, object), S_OK);
    // From here the array holds the sole reference. The copy adds one, which gives the 2 expected
    // below.
    object->Release();
    // A locked source can still be copied, and its lock count must not carry over to the copy.
    ASSERT_EQ(SafeArrayLock(texts.get()), S_OK);

    unique_safearray text_copy;
    unique_safearray object_copy;
    ASSERT_EQ(SafeArrayCopy(texts.get(), text_copy.put()), S_OK);
    ASSERT_EQ(SafeArrayCopy(objects.get(), object_copy.put()), S_OK);
    EXPECT_EQ(text_copy.get()->cLocks, 0u);
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(text_copy.get(), 1, &bound), S_OK);
    EXPECT_EQ(bound, 5);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(object_copy.get(), &type), S_OK);
    EXPECT_EQ(type, VT_UNKNOWN);
    const BSTR original = static_cast<BSTR*>(texts.get()->pvData)[1];
    const BSTR copied = static_cast<BSTR*>(text_copy.get()->pvData)[1];
    EXPECT_NE(copied, original);
    EXPECT_EQ(view(copied), L"copied");
    EXPECT_EQ(static_cast<BSTR*>(text_copy.get()->pvData)[0], nullptr);
    EXPECT_EQ(object->references(), 2u);
    // The wrapper could not destroy texts while it is locked, so the lock has to go before the
    // test ends.
    ASSERT_EQ(SafeArrayUnlock(texts.get()), S_OK);

    // none borrows the pointer without owning it; starting non-null proves that copying a null
    // array resets the output.
    SAFEARRAY* none = texts.get();
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST_F(SafeArrayTest, AbsurdShapesAreRefused)
{
    constexpr ULONG most = std::numeric_limits<ULONG>::max();
    constexpr LONG lowest = std::numeric_limits<LONG>::min();
    constexpr LONG highest = std::numeric_limits<LONG>::max();
    // Each shape breaks one limit. 0x10000 * 0x10000 is 2^32 elements before the element size is
    // even applied; most / 8 variants fit as a count but not as bytes; two elements from the
    // highest LONG would end at 2147483648; zero elements at the lowest would end one below it.
    const struct {
        const char* name;
        VARTYPE type;
        std::vector<SAFEARRAYBOUND> bounds;
    } rows[] = {
        {"no dimensions", VT_I4, {}},
        {"element count overflows", VT_I4, {{most, 0}, {most, 0}, {most, 0}}},
        {"size beyond 32 bits", VT_I4, {{0x10000, 0}, {0x10000, 0}}},
        {"variant size beyond 32 bits", VT_VARIANT, {{most / 8, 0}}},
        {"upper bound beyond LONG", VT_UI1, {{2, highest}}},
        {"upper bound below LONG", VT_UI1, {{0, lowest}}},
        {"empty type", VT_EMPTY, {{1, 0}}},
        {"null type", VT_NULL, {{1, 0}}},
        {"void type", VT_VOID, {{1, 0}}},
        {"array type", VT_ARRAY | VT_I4, {{1, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the rows are const and SafeArrayCreate takes a pointer to mutable
        // bounds.
        auto bounds = row.bounds;
        EXPECT_EQ(SafeArrayCreate(row.type, static_cast<UINT>(bounds.size()), bounds.data()), nullptr);
    }
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
}

TEST_F(SafeArrayTest, EmptyDimensionMakesAnEmptyArray)
{
    // Without the empty dimension the size would not fit 32 bits.
    SAFEARRAYBOUND bounds[] = {{0x10000, 0}, {0, 0}, {0x10000, 0}};
    unique_safearray array(SafeArrayCreate(VT_BSTR, 3, bounds));
    ASSERT_TRUE(array);
    LONG indices[] = {0, 0, 0};
    BSTR text = nullptr;
    // The middle dimension runs from 0 to -1, so no index can satisfy it, not even 0.
    EXPECT_EQ(SafeArrayGetElement(array.get(), indices, &text), DISP_E_BADINDEX);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array.get(), &data), S_OK);
    // Even with no elements the data pointer is not null, so callers can tell success from failure
    // by it.
    EXPECT_NE(data, nullptr);
    ASSERT_EQ(SafeArrayUnaccessData(array.get()), S_OK);
}

TEST_F(SafeArrayTest, EditedBoundsCannotReachPastTheStorage)
{
    unique_safearray array(SafeArrayCreateVector(VT_BSTR, 0, 2));
    // Index 500 now passes the bounds in the descriptor, although storage was made for two
    // elements. The refusals below therefore have to come from the allocated size; index 1 fits
    // both and still works.
    array.get()->rgsabound[0].cElements = 1000;
    LONG index = 500;
    void* element = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array.get(), &index, &element), DISP_E_BADINDEX);
    unique_bstr text(SysAllocString(L"x"));
    EXPECT_EQ(SafeArrayPutElement(array.get(), &index, text.get()), DISP_E_BADINDEX);
    index = 1;
    EXPECT_EQ(SafeArrayPutElement(array.get(), &index, text.get()), S_OK);
}

}  // namespace
