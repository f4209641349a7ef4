/*
 * Fixes the byte format and the failure behavior of the stream helpers for plain values, strings
 * and whole objects. Most tests write into an in-memory fake, compare its bytes, rewind it by
 * setting the position and read the values back. The fake can also cut writes short or hide its
 * size, which forces the error paths. An object is stored as a 16-byte class identifier followed
 * by its own data, and loading creates the class from that identifier, so several tests need the
 * test class registered while they load. Out-pointers often start as the invalid address 1, which
 * proves that the call itself set them to null.
 */
#include "host/qorebase/Stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/qorebase/fake_stream.h"
#include "host/qorebase/persistable_test_class.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/unique_any.h"

namespace {

using namespace std::string_literals;

// Builds the expected bytes with shifts, so the byte order of the host plays no part: 3 becomes 03
// 00 00 00.
std::string le32(ULONG value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

TEST(Stream, ValuesAreLittleEndianInCallOrder)
{
    fake_stream stream;
    ASSERT_EQ(AfStreamWrite(&stream, BYTE{0xAB}), S_OK);
    ASSERT_EQ(AfStreamWrite(&stream, true), S_OK);
    ASSERT_EQ(AfStreamWrite(&stream, SHORT{-2}), S_OK);
    ASSERT_EQ(AfStreamWrite(&stream, LONG{0x01020304}), S_OK);
    ASSERT_EQ(AfStreamWrite(&stream, ULONG{0xFFFFFFFE}), S_OK);
    ASSERT_EQ(AfStreamWrite(&stream, "xy", 2), S_OK);
    // The 14 bytes are AB, 01 for true, FE FF for -2, then the two 32-bit values with their low
    // bytes first, and the two characters with no count before them.
    EXPECT_EQ(stream.bytes, "\xAB\x01\xFE\xFF\x04\x03\x02\x01\xFE\xFF\xFF\xFFxy"s);

    // The bytes carry no type marks, so the reads must use the same types in the same order as the
    // writes. Reading the SHORT before the bool would shift the values after it.
    stream.position = 0;
    BYTE byte = 0;
    bool flag = false;
    SHORT shortValue = 0;
    LONG longValue = 0;
    ULONG ulongValue = 0;
    char buffer[2] = {};
    EXPECT_EQ(AfStreamRead(&stream, &byte), S_OK);
    EXPECT_EQ(AfStreamRead(&stream, &flag), S_OK);
    EXPECT_EQ(AfStreamRead(&stream, &shortValue), S_OK);
    EXPECT_EQ(AfStreamRead(&stream, &longValue), S_OK);
    EXPECT_EQ(AfStreamRead(&stream, &ulongValue), S_OK);
    EXPECT_EQ(AfStreamRead(&stream, buffer, 2), S_OK);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_TRUE(flag);
    EXPECT_EQ(shortValue, -2);
    EXPECT_EQ(longValue, 0x01020304);
    EXPECT_EQ(ulongValue, 0xFFFFFFFEu);
    EXPECT_EQ(std::string(buffer, 2), "xy");
}

TEST(Stream, AnyBoolByteButZeroReadsTrue)
{
    const std::pair<char, bool> rows[] = {{'\x00', false}, {'\x01', true}, {'\x02', true}, {'\x80', true}, {'\xFF', true}};
    for (const auto& [byte, expected] : rows) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        fake_stream stream(std::string(1, byte));
        // Starts as the opposite of the expected value, so a read that reports success without
        // storing anything fails the test.
        bool value = !expected;
        ASSERT_EQ(AfStreamRead(&stream, &value), S_OK);
        EXPECT_EQ(value, expected);
    }
}

TEST(Stream, ShortWritesFailWithMediumFull)
{
    persistable_test_registration registration;
    com_ptr<persistable_test_object> object = adopt(make_persistable(7, L"seven"));
    unique_bstr text(SysAllocString(L"abc"));
    struct row {
        const char* name;
        std::function<HRESULT(IStream*)> write;
    };
    // The object and the text are captured by reference and have to outlive this table. In the
    // string and object rows the short write happens inside a larger operation, and its error must
    // come out unchanged.
    const std::vector<row> rows = {
        {"byte", [](IStream* s) { return AfStreamWrite(s, BYTE{1}); }},
        {"bool", [](IStream* s) { return AfStreamWrite(s, true); }},
        {"int16", [](IStream* s) { return AfStreamWrite(s, SHORT{1}); }},
        {"int32", [](IStream* s) { return AfStreamWrite(s, LONG{1}); }},
        {"uint32", [](IStream* s) { return AfStreamWrite(s, ULONG{1}); }},
        {"buffer", [](IStream* s) { return AfStreamWrite(s, "abc", 3); }},
        {"BSTR", [&](IStream* s) { return WriteString(s, text.get()); }},
        {"String", [](IStream* s) { return WriteString(s, String(L"abc")); }},
        {"String::Write", [](IStream* s) { return String(L"abc").Write(s); }},
        {"object", [&](IStream* s) { return SaveObject(object.get(), s, TRUE); }},
    };
    // A stream that takes a byte less than it is given, and one that takes nothing.
    for (const ULONG shortfall : {1u, 0xFFFFFFFFu}) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << ", " << shortfall << " bytes short");
            fake_stream stream;
            stream.write_shortfall = shortfall;
            EXPECT_EQ(r.write(&stream), STG_E_MEDIUMFULL);
        }
    }
}

TEST(Stream, TruncatedReadsFail)
{
    struct row {
        const char* name;
        std::string bytes;
        std::function<HRESULT(IStream*)> read;
    };
    // The numbers start at 7, or true for the bool, and must keep that value after the failure: a
    // partly read number may not reach the caller. In the cut string body the count promises 3
    // units, which is 6 bytes, but 4 follow. The identifier row is one byte short of 16.
    const std::vector<row> rows = {
        {"byte from nothing", "", [](IStream* s) { BYTE v = 7; HRESULT hr = AfStreamRead(s, &v); EXPECT_EQ(v, 7); return hr; }},
        {"bool from nothing", "", [](IStream* s) { bool v = true; HRESULT hr = AfStreamRead(s, &v); EXPECT_TRUE(v); return hr; }},
        {"int16 from 1 byte", "\x01", [](IStream* s) { SHORT v = 7; HRESULT hr = AfStreamRead(s, &v); EXPECT_EQ(v, 7); return hr; }},
        {"int32 from 3 bytes", "\x01\x02\x03", [](IStream* s) { LONG v = 7; HRESULT hr = AfStreamRead(s, &v); EXPECT_EQ(v, 7); return hr; }},
        {"uint32 from 2 bytes", "\x01\x02", [](IStream* s) { ULONG v = 7; HRESULT hr = AfStreamRead(s, &v); EXPECT_EQ(v, 7u); return hr; }},
        {"buffer of 4 from 3 bytes", "abc", [](IStream* s) { char b[4]; return AfStreamRead(s, b, 4); }},
        {"string count cut", "\x02\x00"s, [](IStream* s) { BSTR t; return ReadString(s, &t); }},
        {"string body cut", le32(3) + "a\0b\0"s, [](IStream* s) { BSTR t; HRESULT hr = ReadString(s, &t); EXPECT_EQ(t, nullptr); return hr; }},
        {"class identifier cut", std::string(15, '\x01'), [](IStream* s) { void* o; return LoadObject(&o, IID_IUnknown, s, nullptr); }},
    };
    // A reader may learn of the missing bytes from the stream's size or by running out of data,
    // and the caller must get the same error either way.
    for (const bool can_tell_size : {true, false}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (can_tell_size ? "" : ", size unknown"));
            fake_stream stream(r.bytes);
            stream.can_tell_size = can_tell_size;
            EXPECT_EQ(r.read(&stream), STG_E_READFAULT);
        }
    }
}

TEST(Stream, StringsRoundTrip)
{
    struct row {
        const char* name;
        std::wstring text;  // written as a BSTR of exactly this length
        bool null;
        ULONG units;
    };
    // Units are UTF-16 units, not characters. The text with a zero inside has 7 + 1 + 6 = 14, so
    // the length decides and not the first zero. The one outside the BMP has 3: one for the letter
    // and two for the surrogate pair.
    const std::vector<row> rows = {
        {"null", L"", true, 0},
        {"empty", L"", false, 0},
        {"ascii", L"Tool 1", false, 6},
        {"zero inside", L"visible\0hidden"s, false, 14},
        {"outside the BMP", L"a\U0001F600", false, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        unique_bstr text(r.null ? nullptr : SysAllocStringLen(r.text.data(), static_cast<UINT>(r.text.size())));
        fake_stream stream;
        ASSERT_EQ(WriteString(&stream, text.get()), S_OK);
        // The count takes 4 bytes and each unit 2, with no terminator: the 6 units of the ascii
        // row make 16 bytes. Null and empty both come out as a bare zero count.
        ASSERT_EQ(stream.bytes.size(), 4 + 2 * r.units);
        EXPECT_EQ(stream.bytes.substr(0, 4), le32(r.units));
        stream.position = 0;
        unique_bstr back;
        ASSERT_EQ(ReadString(&stream, back.put()), S_OK);
        ASSERT_NE(back.get(), nullptr);  // a null string reads back empty, not null
        // Built from the stored length, because a plain conversion would stop at the zero inside
        // the text and hide a loss behind it.
        EXPECT_EQ(std::wstring(back.get(), SysStringLen(back.get())), r.text);
        EXPECT_EQ(stream.position, stream.bytes.size());
    }
}

TEST(Stream, StringBytesAreUtf16LittleEndian)
{
    fake_stream stream;
    ASSERT_EQ(WriteString(&stream, String(L"A\u20AC")), S_OK);
    // A count of 2, then 41 00 and AC 20. The literal is split before the A because it is also a
    // hex digit and would otherwise be taken into the escape in front of it.
    EXPECT_EQ(stream.bytes, "\x02\x00\x00\x00" "A\x00" "\xAC\x20"s);

    fake_stream second;
    ASSERT_EQ(String(L"A\u20AC").Write(&second), S_OK);
    EXPECT_EQ(second.bytes, stream.bytes);
    // The member functions share the format of the free functions, so strings written by one pair
    // can be read by the other.
    String read;
    second.position = 0;
    ASSERT_EQ(read.Read(&second), S_OK);
    EXPECT_EQ(read, L"A\u20AC");
}

TEST(Stream, OversizedStringCountFailsBeforeAllocating)
{
    // A stream that can say how much it holds: the count is refused at once.
    fake_stream known(le32(0x7FFFFFFF) + "ab");
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(ReadString(&known, &text), STG_E_READFAULT);
    EXPECT_EQ(text, nullptr);
    // Nothing larger than the 4-byte count was requested, so the size check came before any read
    // of the text.
    EXPECT_LE(known.largest_read, 4u);

    // One that cannot: it is read in bounded pieces, so memory follows the bytes present.
    fake_stream unknown(le32(0xFFFFFFFF) + std::string(100, 'x'));
    // Believing this count would mean asking for about 8 GB, while 100 bytes are present.
    unknown.can_tell_size = false;
    EXPECT_EQ(ReadString(&unknown, &text), STG_E_READFAULT);
    EXPECT_LE(unknown.largest_read, 64u * 1024);

    // A long string that is really there still reads in pieces.
    const std::wstring long_text(100000, L'q');
    // These 100000 units are 200000 bytes. At 64 KiB a piece that takes at least four reads, and
    // no unit may be lost or doubled where two pieces meet.
    fake_stream writer;
    ASSERT_EQ(WriteString(&writer, String(long_text)), S_OK);
    writer.position = 0;
    writer.can_tell_size = false;
    unique_bstr back;
    ASSERT_EQ(ReadString(&writer, back.put()), S_OK);
    EXPECT_EQ(std::wstring(back.get(), SysStringLen(back.get())), long_text);
}

TEST(Stream, ObjectRoundTripsWithItsClassIdentity)
{
    persistable_test_registration registration;
    com_ptr<persistable_test_object> object = adopt(make_persistable(42, L"forty-two"));
    fake_stream stream;
    ASSERT_EQ(SaveObject(object.get(), &stream, TRUE), S_OK);
    // Passing TRUE asks the save to clear the dirty flag; a save that skipped this would leave the
    // object looking changed.
    EXPECT_FALSE(object->dirty);
    // Data1, Data2 and Data3 little-endian, then Data4 as it is.
    EXPECT_EQ(stream.bytes.substr(0, 16), "\x69\xEE\xFD\xFF\xD7\x49\xBA\x4B\xB0\x08\x0A\x12\xF3\x4C\x7E\x50"s);
    // Bytes that belong to whatever follows in the stream. A load that reads too far would swallow
    // part of them.
    stream.bytes += "next";

    stream.position = 0;
    com_ptr<IPersistStream> loaded;
    ASSERT_EQ(LoadObject(loaded.put_void(), IID_IPersistStream, &stream, nullptr), S_OK);
    // The downcast relies on the registered class being the one that the stored identifier names.
    auto* copy = static_cast<persistable_test_object*>(loaded.get());
    EXPECT_EQ(copy->number, 42);
    EXPECT_EQ(copy->text, L"forty-two");
    EXPECT_EQ(stream.bytes.substr(stream.position), "next");  // the object read its own bytes only
}

TEST(Stream, LoadObjectAnswersTheInterfaceAskedFor)
{
    persistable_test_registration registration;
    com_ptr<persistable_test_object> object = adopt(make_persistable(5, L"five"));
    fake_stream stream;
    ASSERT_EQ(SaveObject(object.get(), &stream, FALSE), S_OK);

    // The test class answers its second interface at another address than IPersistStream.
    stream.position = 0;
    // Calling through a pointer meant for another interface would use the wrong function table, so
    // the loader has to return the address that the object's own query gives.
    com_ptr<IPersistableTestNumber> number;
    ASSERT_EQ(LoadObject(number.put_void(), uuidof<IPersistableTestNumber>(), &stream, nullptr), S_OK);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->Number(), 5);
    com_ptr<IPersistableTestNumber> again;
    ASSERT_EQ(number->QueryInterface(uuidof<IPersistableTestNumber>(), again.put_void()), S_OK);
    EXPECT_EQ(again.get(), number.get());

    stream.position = 0;
    com_ptr<IUnknown> identity;
    // COM requires one fixed IUnknown address per object, so asking the loaded object again must
    // give the pointer that the load returned.
    ASSERT_EQ(LoadObject(identity.put_void(), IID_IUnknown, &stream, nullptr), S_OK);
    com_ptr<IUnknown> asked;
    ASSERT_EQ(identity->QueryInterface(IID_IUnknown, asked.put_void()), S_OK);
    EXPECT_EQ(asked.get(), identity.get());

    // An interface the class lacks: E_NOINTERFACE and no object.
    stream.position = 0;
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadObject(&none, IID_IClassFactory, &stream, nullptr), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

// A stream of `depth` test objects, each holding the next; the innermost holds none.
std::string chain_of(int depth)
{
    fake_stream stream;
    persistable_test_registration registration;
    com_ptr<persistable_test_object> link = adopt(make_persistable(-1, L""));
    for (int i = 0; i < depth; ++i) {
        EXPECT_EQ(SaveObject(link.get(), &stream, FALSE), S_OK);
        // A link with nothing inside ends in 16 zero bytes. Cutting them off makes the next saved
        // link take the place of the inner object.
        stream.bytes.resize(stream.bytes.size() - 16);  // drop the null object: the next link follows
        // The position has to follow the cut, or the next save would start past the new end of the
        // data.
        stream.position = stream.bytes.size();
    }
    // Puts back one null object, which closes the innermost link.
    stream.bytes += std::string(16, '\0');
    return stream.bytes;
}

TEST(Stream, ObjectsNestAtMostSixtyFourDeep)
{
    persistable_test_registration registration;
    struct row {
        int depth;
        HRESULT expected;
    };
    // The last row repeats the limit after two refused loads. If a failed load left its nesting
    // count raised, this depth would no longer succeed.
    const row rows[] = {{max_object_nesting, S_OK}, {max_object_nesting + 1, HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW)},
                        {20000, HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW)}, {max_object_nesting, S_OK}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.depth);
        // Error information stays with the thread, so it is cleared first; what is found after the
        // load then comes from this row.
        SetErrorInfo(0, nullptr);
        fake_stream stream(chain_of(r.depth));
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(LoadObject(&object, IID_IUnknown, &stream, nullptr), r.expected);
        com_ptr<IErrorInfo> error;
        GetErrorInfo(0, error.put());
        if (SUCCEEDED(r.expected)) {
            ASSERT_NE(object, nullptr);
            // The load handed over one reference through a raw pointer, and nothing else here
            // would release it.
            static_cast<IUnknown*>(object)->Release();
            EXPECT_EQ(stream.position, stream.bytes.size());
            EXPECT_FALSE(error);
            continue;
        }
        EXPECT_EQ(object, nullptr);
        // Refused before the 65th class was created: nothing after it was read.
        EXPECT_LE(stream.position, static_cast<std::size_t>(max_object_nesting + 1) * 20);
        ASSERT_TRUE(error);
        unique_bstr description;
        ASSERT_EQ(error->GetDescription(description.put()), S_OK);
        EXPECT_EQ(std::wstring(description.get()), L"The stream's objects are nested more than 64 levels deep");
    }
}

TEST(Stream, NoObjectIsTheNullIdentity)
{
    fake_stream stream;
    ASSERT_EQ(SaveObject(nullptr, &stream, TRUE), S_OK);
    EXPECT_EQ(stream.bytes, std::string(16, '\0'));
    stream.position = 0;
    void* object = reinterpret_cast<void*>(1);
    // Success with a null pointer is a valid outcome, so a caller has to test the pointer as well
    // as the result code.
    EXPECT_EQ(LoadObject(&object, IID_IUnknown, &stream, nullptr), S_OK);
    EXPECT_EQ(object, nullptr);
}

int g_registry_asked = 0;

// Counts how often class creation falls through to the registry, and answers that the class is not
// registered.
HRESULT counting_registry_hook(REFCLSID, REFIID, LPVOID* object)
{
    ++g_registry_asked;
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

TEST(Stream, UnknownClassIsRefusedWithoutLoadingAnything)
{
    // Saved while the class is known, loaded after it has gone.
    fake_stream stream;
    {
        // The registration ends with this block, which leaves a stream naming a class that can no
        // longer be created.
        persistable_test_registration registration;
        com_ptr<persistable_test_object> object = adopt(make_persistable(1, L"x"));
        ASSERT_EQ(SaveObject(object.get(), &stream, FALSE), S_OK);
    }
    const registry_activation_hook old = set_registry_activation_hook(&counting_registry_hook);
    g_registry_asked = 0;
    stream.position = 0;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadObject(&object, IID_IUnknown, &stream, nullptr), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_registry_asked, 0);  // a stored identifier never reaches the registry's modules
    // The hook is shared state, so it is put back before later tests create objects.
    set_registry_activation_hook(old);
}

TEST(Stream, SaveObjectRefusesWhatCannotPersist)
{
    fake_stream stream;
    fake_stream not_persistable;  // answers IUnknown but not IPersistStream
    EXPECT_EQ(SaveObject(static_cast<IStream*>(&not_persistable), &stream, TRUE), E_NOINTERFACE);
    // The interface must be asked for before anything is written; otherwise a refused object would
    // leave a stray identifier in the stream.
    EXPECT_TRUE(stream.bytes.empty());
}

TEST(Stream, SaveVersionTablePick)
{
    const SHORT toolbox[] = {-1, 5, 6, 6};
    const SHORT script_tool[] = {4, 4, 5, 8, 10, 11};
    struct row {
        LONG document_version;
        const SHORT* table;
        int count;
        SHORT expected;
    };
    // The last entry belongs to document version 209 and each step back to one version older. For
    // 207 with 4 entries the index is 3 - 2 = 1, which picks 5. An index outside the table is held
    // at its nearest end, and a null or empty table gives -1.
    const std::vector<row> rows = {
        {209, toolbox, 4, 6},       // the current document takes the last entry
        {210, toolbox, 4, 6},       // so does a newer one
        {208, toolbox, 4, 6},
        {207, toolbox, 4, 5},
        {206, toolbox, 4, -1},      // cannot be written for that document
        {3, toolbox, 4, -1},        // older than the table reaches: the first entry
        {209, script_tool, 6, 11},
        {205, script_tool, 6, 4},
        {-5, script_tool, 6, 4},
        {209, nullptr, 4, -1},
        {209, toolbox, 0, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "document " << r.document_version << ", " << r.count << " entries");
        EXPECT_EQ(AfStreamGetSaveVersion(r.document_version, r.count, r.table), r.expected);
    }
}

TEST(Stream, DocumentVersionComesFromTheStream)
{
    // With no stream to ask, the current version is assumed.
    EXPECT_EQ(AfStreamGetDocumentVersion(nullptr), current_document_version);
    fake_stream plain;
    EXPECT_EQ(AfStreamGetDocumentVersion(&plain), 209);
    fake_stream older;
    older.document_version = 207;
    EXPECT_EQ(AfStreamGetDocumentVersion(&older), 207);
    // The count is back at the single reference the fake starts with, so the lookup keeps no
    // reference to the stream.
    EXPECT_EQ(older.references(), 1u);
}

TEST(Stream, MemoryStreamStartsEmpty)
{
    com_ptr<IStream> stream;
    // A null handle asks for fresh memory. The size of 4 after writing one LONG shows that nothing
    // was in the stream beforehand.
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(AfStreamWrite(stream.get(), LONG{5}), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);
    IStream* other = reinterpret_cast<IStream*>(1);
    // This non-null handle is refused, and the out-pointer is cleared even though the call fails.
    EXPECT_EQ(CreateMemoryStream(reinterpret_cast<HGLOBAL>(1), &other, TRUE), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
