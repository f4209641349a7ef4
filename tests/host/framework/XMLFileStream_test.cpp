// The XML file stream and the XML reader: an object stored in an XML file comes back
// through them and the serializer, as a tool's localizer file does.
#include "framework_fixture.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace framework_test;

// Gives each test a folder of its own on disk and takes it away afterwards. Tests write raw bytes
// to a file there, load it into the file stream object, and pass that stream to the XML reader,
// which parses it. The serializer then rebuilds an object from the reader's current element.
// Loading and parsing are separate steps that fail separately, and the second test relies on that.
class XMLFileStreamTest : public ::testing::Test {
protected:
    XMLFileStreamTest()
    {
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() / ("xml_file_stream_" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
    }
    ~XMLFileStreamTest() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, which matters
        // inside a destructor.
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::wstring write(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return text::from_utf8((m_folder / name).string());
    }
    HRESULT load(IXMLFileStream* stream, const std::wstring& path) { return stream->LoadFromFile(bstr(path.c_str()).get()); }

    std::filesystem::path m_folder;
};

TEST_F(XMLFileStreamTest, AnArrayStoredInAFileReadsBackThroughTheReader)
{
    auto array = create<IArray>(CLSID_Array);
    array->Add(rich_parameter().get());
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(array.get(), nullptr, nullptr, xml.put()), S_OK);
    // The three leading bytes are the UTF-8 byte order mark, which the load has to accept ahead of
    // the XML text.
    const std::wstring path = write("tool.xml", "\xEF\xBB\xBF" + text::to_utf8(text_of(xml.get())));

    auto stream = create<IXMLFileStream>(CLSID_XMLFileStream);
    ASSERT_EQ(load(stream.get(), path), S_OK);
    auto reader = create<IXMLReader>(CLSID_XMLReader);
    com_ptr<IUnknown> back;
    // A reader that has not been given a stream yet has no element to read from.
    EXPECT_EQ(serializer->ReadObject(reader.get(), nullptr, nullptr, back.put()), E_UNEXPECTED);
    ASSERT_EQ(reader->ReadFrom(stream.get()), S_OK);
    unique_bstr name;
    reader->get_LocalName(name.put());
    EXPECT_EQ(text_of(name.get()), L"Object");
    ASSERT_EQ(serializer->ReadObject(reader.get(), nullptr, nullptr, back.put()), S_OK);
    EXPECT_TRUE(equal(array.get(), back.get()));
}

TEST_F(XMLFileStreamTest, BadFilesAndDocumentsFailAndKeepWhatWasRead)
{
    auto stream = create<IXMLFileStream>(CLSID_XMLFileStream);
    auto reader = create<IXMLReader>(CLSID_XMLReader);
    ASSERT_EQ(load(stream.get(), write("good.xml", "<good/>")), S_OK);
    ASSERT_EQ(reader->ReadFrom(stream.get()), S_OK);

    const std::wstring huge = write("huge.xml", "<a/>");
    // Growing the file to one byte over the limit avoids writing that much data.
    std::filesystem::resize_file(m_folder / "huge.xml", max_xml_file_size + 1);
    EXPECT_EQ(load(stream.get(), huge), E_FAIL);
    EXPECT_EQ(load(stream.get(), text::from_utf8((m_folder / "missing.xml").string())), E_FAIL);
    EXPECT_EQ(load(stream.get(), text::from_utf8(m_folder.string())), E_FAIL);
    EXPECT_EQ(stream->LoadFromFile(nullptr), E_INVALIDARG);
    unique_bstr text;
    stream->get_Text(text.put());
    // The four failed loads left the text of the last good one in place.
    EXPECT_EQ(text_of(text.get()), L"<good/>");

    // The load succeeds because it does not check the markup; the mismatched tags only show when
    // the reader parses them.
    ASSERT_EQ(load(stream.get(), write("bad.xml", "<open><unclosed></open>")), S_OK);
    EXPECT_EQ(reader->ReadFrom(stream.get()), E_FAIL);
    EXPECT_EQ(reader->ReadFrom(create<IUnknown>(CLSID_PropertySet).get()), E_INVALIDARG);
    EXPECT_EQ(reader->ReadFrom(nullptr), E_INVALIDARG);
    unique_bstr name;
    reader->get_LocalName(name.put());
    EXPECT_EQ(text_of(name.get()), L"good");
}

}  // namespace
