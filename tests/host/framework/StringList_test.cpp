// The string list: positions, search with and without case, and its copy, comparison and
// stream form.
#include "framework_fixture.h"

#include "host/framework/framework_classes.h"

namespace {

using namespace framework_test;

// Exercises one string list object through its list, clone and stream interfaces. A helper walks
// the list by position and joins the elements with commas, so a single comparison checks content,
// order and count. The first test edits and searches a list by index; the second copies it,
// changes the copy, and finally saves the original and loads it into a new list.
std::wstring joined(IStringList* list)
{
    std::wstring all;
    LONG count = 0;
    list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        unique_bstr text;
        list->get_Element(i, text.put());
        all += (i ? L"," : L"") + text_of(text.get());
    }
    return all;
}

TEST(StringList, InsertsRemovesAndFindsByPosition)
{
    auto list = create<IStringList>(CLSID_StringList);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Add(bstr(L"b").get()), S_OK);
    EXPECT_EQ(list->InsertAt(0, bstr(L"a").get()), S_OK);
    // With two elements, index 2 equals the count and so appends. The list then holds three, which
    // makes 4 the first index tried beyond the end; 3 would still be allowed.
    EXPECT_EQ(list->InsertAt(2, bstr(L"Tail").get()), S_OK);
    EXPECT_EQ(list->InsertAt(4, bstr(L"x").get()), E_INVALIDARG);
    EXPECT_EQ(list->InsertAt(-1, bstr(L"x").get()), E_INVALIDARG);
    EXPECT_EQ(joined(list.get()), L"a,b,Tail");

    const struct {
        const wchar_t* text;
        VARIANT_BOOL ignore_case;
        HRESULT result;
        LONG index;
    } rows[] = {{L"b", VARIANT_FALSE, S_OK, 1},
                {L"tail", VARIANT_FALSE, S_FALSE, -1},
                {L"tail", VARIANT_TRUE, S_OK, 2},
                {L"", VARIANT_TRUE, S_FALSE, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.text));
        // The start value 7 matches no row, so a result of -1 shows that Find writes the index on
        // a miss too.
        LONG index = 7;
        EXPECT_EQ(list->Find(bstr(row.text).get(), row.ignore_case, &index), row.result);
        EXPECT_EQ(index, row.index);
    }
    EXPECT_EQ(list->Find(bstr(L"a").get(), VARIANT_FALSE, nullptr), E_POINTER);

    // Removal stops one short of insertion: with three elements, 3 is a valid place to insert but
    // names no element to remove.
    EXPECT_EQ(list->RemoveAt(3), E_INVALIDARG);
    EXPECT_EQ(joined(list.get()), L"a,b,Tail");
    EXPECT_EQ(list->RemoveAt(1), S_OK);
    EXPECT_EQ(joined(list.get()), L"a,Tail");
    unique_bstr text;
    EXPECT_EQ(list->get_Element(2, text.put()), E_INVALIDARG);
}

TEST(StringList, CopiesCompareAndStreamByContent)
{
    auto list = create<IStringList>(CLSID_StringList);
    list->Add(bstr(L"first").get());
    list->Add(bstr(L"second").get());
    const auto clone_of = [](IStringList* source) {
        com_ptr<IClone> copy;
        // Clone hands back the IClone interface, so the copy is queried again for its list
        // interface.
        EXPECT_EQ(com_query<IClone>(source)->Clone(copy.put()), S_OK);
        return com_query<IStringList>(copy.get());
    };
    const auto copy = clone_of(list.get());
    ASSERT_TRUE(copy);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(com_query<IClone>(list.get())->IsEqual(com_query<IClone>(copy.get()).get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // The copy is a list of its own.
    copy->RemoveAt(0);
    EXPECT_EQ(joined(list.get()), L"first,second");
    EXPECT_EQ(com_query<IClone>(list.get())->IsEqual(com_query<IClone>(copy.get()).get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // An emptied list equals one that never held anything.
    copy->RemoveAt(0);
    const auto fresh = create<IStringList>(CLSID_StringList);
    EXPECT_EQ(com_query<IClone>(fresh.get())->IsEqual(com_query<IClone>(copy.get()).get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);

    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(com_query<IPersistStream>(list.get())->Save(stream.get(), TRUE), S_OK);
    // Save leaves the position behind the bytes it wrote; without the rewind Load would start at
    // the end.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    const auto loaded = create<IStringList>(CLSID_StringList);
    ASSERT_EQ(com_query<IPersistStream>(loaded.get())->Load(stream.get()), S_OK);
    EXPECT_EQ(joined(loaded.get()), L"first,second");
}

}  // namespace
