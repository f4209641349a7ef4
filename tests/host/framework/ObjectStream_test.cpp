/*
 * Checks a stream object that holds no bytes of its own but passes reads and writes on to an
 * attached stream, adding a document version and the saving and loading of whole objects. A stream
 * has to be attached with putref_Stream before data can move, and detaching it with null brings
 * back the unattached state. The main test writes a string, an object and a null object through
 * one instance, rewinds the shared memory stream and reads them through a second instance. Reading
 * must follow the order of writing.
 */
#include "host/framework/ObjectStream.h"

#include <gtest/gtest.h>

#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/persistable_test_class.h"
#include "platform/stream_factory.h"
#include "platform/unique_any.h"

namespace {

com_ptr<IObjectStream> make_object_stream()
{
    com_ptr<IObjectStream> stream;
    EXPECT_EQ(AfCreateInstance(CLSID_ObjectStream, nullptr, 23, IID_IObjectStream, stream.put_void()), S_OK);
    return stream;
}

com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

// Returns void so that ASSERT can be used, but a failure here ends only this helper and not the
// test that called it.
void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
}

TEST(ObjectStream, IsInTheClassTableAndRefusesAggregation)
{
    com_ptr<IObjectStream> stream = make_object_stream();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream.as<IDocumentVersion>());
    EXPECT_TRUE(stream.as<IStream>());

    // Found without the registry, as a stored class identifier would be.
    com_ptr<IUnknown> plain;
    EXPECT_EQ(CoCreateInstance(CLSID_ObjectStream, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD,
                               IID_IUnknown, plain.put_void()),
              S_OK);
    com_ptr<IUnknown> aggregated;
    // COM allows an aggregated object to be asked only for IUnknown at creation. The request keeps
    // to that, so the refusal can only be about the outer object.
    EXPECT_EQ(CoCreateInstance(CLSID_ObjectStream, plain.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               aggregated.put_void()),
              CLASS_E_NOAGGREGATION);
}

TEST(ObjectStream, WithoutAStreamNothingMoves)
{
    com_ptr<IObjectStream> stream = make_object_stream();
    com_ptr<IStream> attached;
    EXPECT_EQ(stream->get_Stream(attached.put()), S_OK);
    EXPECT_FALSE(attached);
    // Starts at a value other than zero to show that Write sets the count even when it fails.
    ULONG written = 7;
    EXPECT_EQ(stream->Write("x", 1, &written), E_UNEXPECTED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(AfStreamWrite(stream.get(), LONG{1}), E_UNEXPECTED);
    // A null object can be saved once a stream is attached, as the next test does, so the missing
    // stream is what makes this call fail.
    EXPECT_EQ(stream->SaveObject(nullptr), E_UNEXPECTED);
}

TEST(ObjectStream, CarriesStringsAndObjectsAndTheDocumentVersion)
{
    // Stays in scope for the whole test, because LoadObject has to create the test class again
    // from what the stream holds.
    persistable_test_registration registration;
    com_ptr<IStream> bytes = memory_stream();
    com_ptr<persistable_test_object> saved = adopt(make_persistable(7, L"seven"));
    {
        com_ptr<IObjectStream> writer = make_object_stream();
        ASSERT_EQ(writer->putref_Stream(bytes.get()), S_OK);
        com_ptr<IDocumentVersion> version = writer.as<IDocumentVersion>();
        LONG current = 0;
        ASSERT_EQ(version->get_DocumentVersion(&current), S_OK);
        EXPECT_EQ(current, 209);
        // Differs from the default of 209, so the 207 that the object sees while being saved must
        // come from this stream.
        ASSERT_EQ(version->put_DocumentVersion(207), S_OK);

        ASSERT_EQ(WriteString(writer.get(), String(L"alias")), S_OK);
        ASSERT_EQ(writer->SaveObject(saved.get()), S_OK);
        EXPECT_EQ(saved->saved_for_version, 207);  // the object saw the stream's document
        EXPECT_FALSE(saved->dirty);
        // A null object is written as an entry of its own, which the reader later takes as its
        // third item.
        ASSERT_EQ(SaveObject(nullptr, writer.get(), TRUE), S_OK);
    }

    rewind(bytes.get());
    com_ptr<IObjectStream> reader = make_object_stream();
    ASSERT_EQ(reader->putref_Stream(bytes.get()), S_OK);
    com_ptr<IStream> attached;
    ASSERT_EQ(reader->get_Stream(attached.put()), S_OK);
    EXPECT_EQ(attached.get(), bytes.get());

    BString alias;
    ASSERT_EQ(ReadString(reader.get(), &alias), S_OK);
    EXPECT_EQ(std::wstring(alias), L"alias");
    com_ptr<IPersistStream> loaded;
    ASSERT_EQ(reader->LoadObject(IID_IPersistStream, nullptr, loaded.put_void()), S_OK);
    // Valid only because the object saved at this place in the stream was a
    // persistable_test_object, so the loaded one has that type too.
    auto* copy = static_cast<persistable_test_object*>(loaded.get());
    EXPECT_EQ(copy->number, 7);
    EXPECT_EQ(copy->text, L"seven");
    // Starts as a non-null pointer so that the check proves LoadObject wrote the null. The stored
    // null object is a success, not an error.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(reader->LoadObject(IID_IUnknown, nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
    BYTE past_end = 0;
    // The three items have been consumed to the last byte, so one more byte is a read fault. Once
    // the stream is detached below, the same read gives E_UNEXPECTED instead, which keeps the end
    // of the data apart from having no stream.
    EXPECT_EQ(AfStreamRead(reader.get(), &past_end), STG_E_READFAULT);

    EXPECT_EQ(reader->putref_Stream(nullptr), S_OK);
    EXPECT_EQ(AfStreamRead(reader.get(), &past_end), E_UNEXPECTED);
}

}  // namespace
