// Procwork's metadata: in streams, in files (read back by Python's XML reader too), the
// template and the toolbox layer's entries.
#include "procwork_fixture.h"

#include <cstdio>

#include "host/framework/metadata_interfaces.h"
#include "host/qorebase/Stream.h"

namespace {

using namespace procwork_test;

// Callers pass the dereferenced result straight into a call. The temporary lives until that full
// expression ends, so the string is valid while the callee reads it.
unique_variant text_variant(const wchar_t* text)
{
    unique_variant v;
    v.get()->vt = VT_BSTR;
    v.get()->bstrVal = SysAllocString(text);
    return v;
}

void set(IPropertySet* set, const wchar_t* name, const VARIANT& value) { set->SetProperty(bstr(name).get(), value); }

std::wstring get(IPropertySet* set, const wchar_t* name)
{
    unique_variant value;
    if (FAILED(set->GetProperty(bstr(name).get(), value.get())) || value.get()->vt != VT_BSTR)
        return L"<none>";
    return text_of(value.get()->bstrVal);
}

// The slashes in the names make nested elements in the file form. The values are chosen to be
// awkward there: markup and an ampersand that need escaping, a letter outside ASCII, and a number
// instead of a text.
com_ptr<IPropertySet> sample()
{
    auto metadata = create<IPropertySet>(CLSID_PropertySet);
    set(metadata.get(), L"tool/summary", *text_variant(L"<DIV>Buffers & more \u00e9</DIV>").get());
    set(metadata.get(), L"tool/parameters/param", *text_variant(L"in_features").get());
    VARIANT number;
    number.vt = VT_I4;
    number.lVal = 42;
    set(metadata.get(), L"Vorn/ModDate", number);
    return metadata;
}

TEST(GeoprocessingMetadata, StreamFormReadsBackAndRefusesOtherObjects)
{
    auto metadata = sample();
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    // Three items go into one stream and are read back in the same order: a property set, nothing,
    // and an object that is no property set.
    ASSERT_EQ(GeoprocessingUtil::SaveMetadata(stream.get(), TRUE, metadata.get()), S_OK);
    ASSERT_EQ(GeoprocessingUtil::SaveMetadata(stream.get(), TRUE, nullptr), S_OK);
    ASSERT_EQ(SaveObject(create<IUnknown>(CLSID_UID).get(), stream.get(), TRUE), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);

    com_ptr<IPropertySet> back;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadata(stream.get(), back.put()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    ASSERT_TRUE(back);
    back->IsEqual(metadata.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // A null set was saved and comes back as null with success, so S_OK alone does not promise an
    // object.
    ASSERT_EQ(GeoprocessingUtil::LoadMetadata(stream.get(), back.put()), S_OK);
    EXPECT_FALSE(back);
    // The object is read but does not offer IPropertySet. Its bytes are consumed all the same, so
    // the next call stands at the end of the stream and reports a read fault.
    EXPECT_EQ(GeoprocessingUtil::LoadMetadata(stream.get(), back.put()), E_NOINTERFACE);
    EXPECT_FALSE(back);
    EXPECT_EQ(GeoprocessingUtil::LoadMetadata(stream.get(), back.put()), STG_E_READFAULT);
}

TEST(GeoprocessingMetadata, FileFormReadsBackAndPythonReadsIt)
{
    TempFolder folder;
    const std::wstring path = folder.wide("tool.xml");
    ASSERT_EQ(GeoprocessingUtil::SaveMetadataFile(path, sample().get()), S_OK);

    com_ptr<IPropertySet> back;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataFile(path, back.put()), S_OK);
    ASSERT_TRUE(back);
    EXPECT_EQ(get(back.get(), L"tool/summary"), L"<DIV>Buffers & more \u00e9</DIV>");
    EXPECT_EQ(get(back.get(), L"tool/parameters/param"), L"in_features");
    // A file holds only text, so the number saved as VT_I4 returns as the string "42". The stream
    // form differs: there the loaded set compares equal to the original.
    EXPECT_EQ(get(back.get(), L"Vorn/ModDate"), L"42");
    LONG count = 0;
    back->get_Count(&count);
    // Only the three entries with a value count. The elements that merely enclose them, such as
    // tool and parameters, do not.
    EXPECT_EQ(count, 3);

    // An independent parser reads the file, so an error made the same way in saving and loading
    // would still show. The script prints the root's name and two of the values, separated by
    // bars.
    const std::string command = "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as e; r = e.parse(sys.argv[1]).getroot(); "
                                "sys.stdout.buffer.write((r.tag + '|' + r.find('tool/summary').text + '|' + "
                                "r.find('Vorn/ModDate').text).encode())\" '" +
                                folder.path().string() + "/tool.xml'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    // The output is read to its end before pclose, which waits for the child. A child blocked on a
    // full pipe would otherwise not finish.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    // Python encodes the text as UTF-8, where U+00E9 becomes the two bytes C3 A9. The tags inside
    // the summary appear as text, so they were escaped in the file and not written as elements.
    EXPECT_EQ(out, "metadata|<DIV>Buffers & more \xC3\xA9</DIV>|42");
}

TEST(GeoprocessingMetadata, BadFilesAndNamesFailWithoutTouchingTheOldFile)
{
    TempFolder folder;
    com_ptr<IPropertySet> back;
    // A file that does not exist is S_FALSE, which sets it apart from the E_FAIL of a file that
    // exists but cannot be used.
    EXPECT_EQ(GeoprocessingUtil::LoadMetadataFile(folder.wide("missing.xml"), back.put()), S_FALSE);
    EXPECT_FALSE(back);

    struct bad_file {
        const char* name;
        std::string bytes;
    };
    // Three ways to be unusable: elements left open, well-formed XML with a root other than
    // metadata, and no bytes at all.
    const bad_file rows[] = {
        {"not xml", "<metadata><tool>"},
        {"other root", "<root><tool>x</tool></root>"},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        folder.write("bad.xml", row.bytes);
        EXPECT_EQ(GeoprocessingUtil::LoadMetadataFile(folder.wide("bad.xml"), back.put()), E_FAIL);
        EXPECT_FALSE(back);
    }
    folder.write("huge.xml", "<metadata/>");
    // Grows the file to one byte above the limit, the smallest size that has to be refused.
    std::filesystem::resize_file(folder.path() / "huge.xml", GeoprocessingUtil::max_metadata_file_size + 1);
    EXPECT_EQ(GeoprocessingUtil::LoadMetadataFile(folder.wide("huge.xml"), back.put()), E_FAIL);

    folder.write("keep.xml", "<metadata><a>old</a></metadata>");
    // Names become XML element names. A part with a space cannot be one, and "tool//x" has an
    // empty part in the middle; both are rejected as bad arguments.
    auto bad_name = create<IPropertySet>(CLSID_PropertySet);
    set(bad_name.get(), L"tool/has space", *text_variant(L"x").get());
    EXPECT_EQ(GeoprocessingUtil::SaveMetadataFile(folder.wide("keep.xml"), bad_name.get()), E_INVALIDARG);
    auto empty_part = create<IPropertySet>(CLSID_PropertySet);
    set(empty_part.get(), L"tool//x", *text_variant(L"x").get());
    EXPECT_EQ(GeoprocessingUtil::SaveMetadataFile(folder.wide("keep.xml"), empty_part.get()), E_INVALIDARG);
    // The parent folder does not exist, and the save fails instead of creating it.
    EXPECT_EQ(GeoprocessingUtil::SaveMetadataFile(folder.wide("no/such/folder.xml"), sample().get()), E_FAIL);
    // After two refused saves the file still holds its old bytes, and no file with the ".saving"
    // suffix is left beside it.
    EXPECT_EQ(folder.read("keep.xml"), "<metadata><a>old</a></metadata>");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "keep.xml.saving"));
}

TEST(GeoprocessingMetadata, TemplateComesFromTheMetadataFolder)
{
    TempFolder folder;
    // Declared after the folder and therefore destroyed before it, so the setting ends while the
    // folder still exists.
    ScopedSetting metadata_folder(L"VORN_METADATA_DIR", folder.wide().c_str());
    com_ptr<IPropertySet> fresh;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataTemplate(fresh.put()), S_OK);
    // Starts at -1 so that the zero has to come from the call. Without a template file the result
    // is a success with an empty set, not a null pointer.
    LONG count = -1;
    fresh->get_Count(&count);
    EXPECT_EQ(count, 0);

    folder.write("template.xml", "<?xml version=\"1.0\"?><metadata><Vorn><Template>1</Template></Vorn></metadata>");
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataTemplate(fresh.put()), S_OK);
    EXPECT_EQ(get(fresh.get(), L"Vorn/Template"), L"1");
}

TEST(GeoprocessingMetadata, HelpPathEntryAndProcessingInstructions)
{
    // The setting lists two folders separated by a colon, and the entry takes the first of them,
    // "/opt/help".
    ScopedSetting help(L"VORN_HELP_DIRS", L"/opt/help:/more/help");
    auto metadata = create<IPropertySet>(CLSID_PropertySet);
    ASSERT_EQ(GeoprocessingUtil::SetLumToolboxHelpPath(metadata.get(), L"tool/lumToolboxHelpPath"), S_OK);
    EXPECT_EQ(get(metadata.get(), L"tool/lumToolboxHelpPath"), L"/opt/help");
    ASSERT_EQ(GeoprocessingUtil::RemoveLumToolboxHelpPath(metadata.get(), L"tool/lumToolboxHelpPath"), S_OK);
    EXPECT_EQ(get(metadata.get(), L"tool/lumToolboxHelpPath"), L"<none>");
    // Removing an entry that is already gone succeeds, so callers need not check for it first.
    EXPECT_EQ(GeoprocessingUtil::RemoveLumToolboxHelpPath(metadata.get(), L"tool/lumToolboxHelpPath"), S_OK);
    ASSERT_EQ(GeoprocessingUtil::SetProcessingInstructions(metadata.get()), S_OK);
    EXPECT_EQ(get(metadata.get(), L"Vorn/ProcessingInstructions"), L"toolbox");
    EXPECT_EQ(GeoprocessingUtil::SetLumToolboxHelpPath(nullptr, L"k"), E_POINTER);
    EXPECT_EQ(GeoprocessingUtil::SetProcessingInstructions(nullptr), E_POINTER);
}

TEST(GeoprocessingMetadata, SystemMetadataIsEditableOnlyWhenTheSettingSaysSo)
{
    // A null value stands for a setting that is absent. "1" and "TRUE" switch editing on; "0",
    // "yes" and an absent setting leave it off.
    const struct {
        const wchar_t* value;
        bool editable;
    } rows[] = {{nullptr, false}, {L"1", true}, {L"TRUE", true}, {L"0", false}, {L"yes", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? text::to_utf8(row.value) : "unset");
        // The object is created inside the loop and ends with each pass, so one row's value does
        // not carry over to the next.
        ScopedSetting edit(L"VORN_EDIT_SYSTEM_METADATA", row.value);
        EXPECT_EQ(GeoprocessingUtil::GetLumToolboxCanEditMetadata(), row.editable);
    }
}

TEST(GeoprocessingMetadata, MetadataDocumentsAreWrittenWholeAndBareNamesLieInTheMetadataFolder)
{
    // Uses the document class instead of the plain property set, because an attribute is needed as
    // well as element text.
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    metadata->SetProperty(bstr(L"dataIdInfo/idAbs").get(), *text_variant(L"<b>About</b> & \u00e9").get());
    // The attribute is set on toolbox, an element that has no text of its own. The script below
    // looks for it there, so the element must be written even though it carries only the
    // attribute.
    com_ptr<IPropertySet>(metadata).as<IMetadataElement>()->SetAttribute(bstr(L"toolbox").get(), bstr(L"alias").get(), *text_variant(L"tl").get(), 0);

    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(GeoprocessingUtil::SaveMetadata(stream.get(), TRUE, metadata.get()), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IPropertySet> back;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadata(stream.get(), back.put()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    back->IsEqual(metadata.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);

    // A bare file name lies in the metadata folder.
    TempFolder folder;
    ScopedSetting metadata_folder(L"VORN_METADATA_DIR", folder.wide().c_str());
    // What is saved is the set loaded from the stream, not the original, so the comparisons below
    // cover both forms one after the other.
    ASSERT_EQ(GeoprocessingUtil::SaveMetadataFile(L"tl_toolbox.xml", back.get()), S_OK);
    com_ptr<IPropertySet> read;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataFile(L"tl_toolbox.xml", read.put()), S_OK);
    read->IsEqual(metadata.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);

    // The script is given the full path below the metadata folder, which proves where the bare
    // name was written; loading by the same bare name could not show that alone.
    const std::string command = "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as e; r = e.parse(sys.argv[1]).getroot(); "
                                "sys.stdout.buffer.write((r.find('toolbox').get('alias') + '|' + "
                                "r.find('dataIdInfo/idAbs').text).encode())\" '" +
                                (folder.path() / "tl_toolbox.xml").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, "tl|<b>About</b> & \xC3\xA9");
}

}  // namespace
