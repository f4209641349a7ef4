// A tool's keywords and pictures: the legacy metadata document read into a record, the
// keywords file and the pictures written into a folder or an archive toolbox, and the
// keywords read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/framework/framework.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/metadata_interfaces.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"
#include "toolbox_format/content/tool_metadata.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/storage_fixtures.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/zip_io.h"

namespace {

using namespace lib_utbx;
using storage_test::file_bytes;
using storage_test::put_file;
using storage_test::wide;
namespace fs = std::filesystem;

// The record that reading the metadata text gives, with `base` as the metadata's base.
std::unique_ptr<tool::tool_content> read_metadata(const std::wstring& xml, std::wstring_view base = {})
{
    document doc(document::xml);
    EXPECT_TRUE(doc.root().load_xml(xml, true).ok());
    auto content = tool::make_pyt_content();
    read_legacy_metadata(doc.root().child(L"metadata"), *content, base);
    return content;
}

TEST(LegacyMetadataTest, ReadsEnvironmentsKeywordsAndSummary)
{
    const auto content = read_metadata(LR"(<metadata>
        <tool><environments><environment name="extent"/><environment/><environment name=""/>
              <environment name="workspace"/></environments>
              <summary><para>Cuts &#233;verything</para></summary></tool>
        <dataIdInfo><descKeys><keyword>Clip</keyword><keyword></keyword><keyword>overlay</keyword></descKeys></dataIdInfo>
      </metadata>)");
    EXPECT_EQ(content->environments, (ordered_text_set{L"extent", L"workspace"}));
    EXPECT_EQ(content->keywords, (ordered_text_set{L"Clip", L"overlay"}));
    EXPECT_EQ(content->summary, L"Cuts \u00e9verything");
    EXPECT_TRUE(content->illustration.empty());
}

TEST(LegacyMetadataTest, IllustrationPrecedence)
{
    struct row {
        const wchar_t* elements;
        const wchar_t* illustration;
    };
    const row rows[] = {
        // An illustration wins over a dialog before it; of its source only the file name is
        // taken, beside the metadata.
        {LR"(<toolIllust type="dialog" src="/pics/d.png"/><toolIllust type="illustration" src="art\i.png"/>)",
         L"/base/i.png"},
        {LR"(<toolIllust type="dialog" src="/pics/d.png"/>)", L"/base/d.png"},
        // The last dialog before the first illustration; nothing after that illustration.
        {LR"(<toolIllust type="dialog" src="a.png"/><toolIllust type="dialog" src="b.png"/>)", L"/base/b.png"},
        {LR"(<toolIllust type="illustration" src="/i.png"/><toolIllust type="dialog" src="/d.png"/>)", L"/base/i.png"},
        // Other types, and elements without "src", are passed over.
        {LR"(<toolIllust type="icon" src="/x.png"/><toolIllust type="illustration"/>)", L""},
        {LR"(<toolIllust type="illustration"/><toolIllust type="dialog" src="/d.png"/>)", L"/base/d.png"},
        // Sources that lead elsewhere keep only their file name; one without a file name
        // gives no illustration.
        {LR"(<toolIllust type="illustration" src="../../secret.txt"/>)", L"/base/secret.txt"},
        {LR"(<toolIllust type="illustration" src="..\..\etc\passwd"/>)", L"/base/passwd"},
        {LR"(<toolIllust type="illustration" src="/etc/passwd"/>)", L"/base/passwd"},
        {LR"(<toolIllust type="illustration" src="art/.."/>)", L""},
        {LR"(<toolIllust type="illustration" src="art/"/>)", L""},
    };
    for (const row& r : rows) {
        const auto content = read_metadata(std::wstring(L"<metadata><tool>") + r.elements + L"</tool></metadata>", L"/base");
        EXPECT_EQ(content->illustration, r.illustration) << text::to_utf8(r.elements);
    }
    EXPECT_EQ(read_metadata(LR"(<metadata><tool><toolIllust type="dialog" src="d.png"/></tool></metadata>)")->illustration,
              L"d.png");
}

// A tool object that offers the given metadata property set.
class metadata_tool final : public runtime_test::fake_object<IMetadata> {
public:
    explicit metadata_tool(com_ptr<IPropertySet> set) : m_set(std::move(set)) {}
    STDMETHODIMP get_Metadata(IPropertySet** metadata) override { return m_set.copy_to(metadata); }
    STDMETHODIMP put_Metadata(IPropertySet*) override { return E_NOTIMPL; }
    STDMETHODIMP Synchronize(LONG, LONG) override { return E_NOTIMPL; }

private:
    com_ptr<IPropertySet> m_set;
};

TEST(LegacyMetadataTest, LoadsTheToolsMetadataDocument)
{
    com_ptr<IPropertySet> set;
    ASSERT_EQ(CoCreateInstance(CLSID_MetadataDocument, nullptr, 23, IID_IPropertySet, set.put_void()), S_OK);
    unique_bstr xml(SysAllocString(LR"(<metadata><tool><summary>  Short  </summary></tool></metadata>)"));
    ASSERT_EQ(set.as<IMetadataXml>()->put_Xml(xml.get()), S_OK);
    com_ptr<metadata_tool> tool;
    tool.attach(new metadata_tool(set));

    document doc(document::xml);
    ASSERT_TRUE(load_metadata_xml(tool->unknown(), doc));
    std::wstring summary;
    EXPECT_TRUE(get_value(doc.root().child(L"metadata/tool/summary"), summary));
    EXPECT_EQ(summary, L"Short");

    // A plain property set has no XML side, and a plain object no metadata.
    com_ptr<IPropertySet> plain;
    ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, 23, IID_IPropertySet, plain.put_void()), S_OK);
    com_ptr<metadata_tool> without;
    without.attach(new metadata_tool(plain));
    document other(document::xml);
    EXPECT_FALSE(load_metadata_xml(without->unknown(), other));
    EXPECT_FALSE(load_metadata_xml(plain.get(), other));
    EXPECT_FALSE(load_metadata_xml(nullptr, other));
}

// A tool folder in a folder toolbox (false) or an archive toolbox (true), with picture
// sources on disk beside it.
class ToolImagesTest : public ::testing::TestWithParam<bool> {
protected:
    ToolImagesTest()
    {
        const fs::path box = m_scratch.path() / (GetParam() ? "box.ltbx" : "box");
        if (GetParam())
            m_storage = std::make_unique<zip_io>();
        else
            m_storage = std::make_unique<fs_io>();
        EXPECT_TRUE(m_storage->initialize(wide(box), true));
        m_folder = wide(box / "Clip.tool");
        EXPECT_TRUE(m_storage->make_directory(m_folder, false).ok());
        fs::create_directory(m_scratch.path() / "src");
    }
    std::wstring source(const std::string& name, const std::string& bytes)
    {
        put_file(m_scratch.path() / "src" / name, bytes);
        return wide(m_scratch.path() / "src" / name);
    }
    std::string entry(std::wstring_view name)
    {
        std::wstring text;
        utbx::error_type error = read_text(*m_storage, m_folder + L"/" + std::wstring(name), text, false);
        return error.ok() ? text::to_utf8(text) : "<" + text::to_utf8(error.message) + ">";
    }
    utbx::error_type write(tool::tool_content& content)
    {
        utbx::error_type result = write_tool_images(content, m_folder, *m_storage);
        EXPECT_TRUE(m_storage->commit_changes().ok());
        return result;
    }

    system_test::scratch_folder m_scratch;
    std::unique_ptr<toolbox_io> m_storage;
    std::wstring m_folder;
};

TEST_P(ToolImagesTest, KeywordsAreWrittenLowerCasedAndAnEmptySetRemovesTheFile)
{
    auto content = tool::make_pyt_content();
    content->keywords = {L"Clip", L"OVERLAY", L"\u00c9t\u00e9"};
    ASSERT_EQ(write(*content).code, 0);
    document written(document::json);
    ASSERT_TRUE(tnode::load(*m_storage, m_folder + L"/tool.keywords.rc", false, false, written.root()).ok());
    std::vector<std::wstring> set;
    for (const tnode& item : written.root().items(L"set/")) {
        std::wstring text;
        get_value(item, text);
        set.push_back(text);
    }
    // The ordinal order of the record; only 'A' to 'Z' fold.
    EXPECT_EQ(set, (std::vector<std::wstring>{L"clip", L"overlay", L"\u00c9t\u00e9"}));

    // Read back only into a record without keywords.
    auto reader = tool::make_pyt_content();
    reader->path = m_folder;
    EXPECT_EQ(read_tool_keywords(*m_storage, *reader), 3u);
    EXPECT_EQ(reader->keywords.count(L"clip"), 1u);
    reader->keywords = {L"Own"};
    EXPECT_EQ(read_tool_keywords(*m_storage, *reader), 1u);
    EXPECT_EQ(reader->keywords, (ordered_text_set{L"Own"}));

    content->keywords.clear();
    ASSERT_EQ(write(*content).code, 0);
    EXPECT_FALSE(m_storage->exists(m_folder + L"/tool.keywords.rc"));
    EXPECT_FALSE(m_storage->exists(m_folder + L"/tool.keywords.rc.bak"));
    reader->keywords.clear();
    EXPECT_EQ(read_tool_keywords(*m_storage, *reader), 0u);
}

TEST_P(ToolImagesTest, PicturesAreNamedAfterTheirPrefixAndExtension)
{
    auto content = tool::make_pyt_content();
    content->illustration = source("art.jpeg", "illustration");
    content->icon = source("ICON.PNG", "icon");
    content->dark_icon = source("tool.icon.dark.night.png", "dark");
    const std::wstring icon = content->icon;
    const utbx::error_type result = write(*content);
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.message, L"");
    EXPECT_EQ(content->illustration, m_folder + L"/tool.illustration.jpeg");
    EXPECT_EQ(content->icon, icon);
    EXPECT_EQ(entry(L"tool.illustration.jpeg"), "illustration");
    EXPECT_EQ(entry(L"tool.icon.PNG"), "icon");
    EXPECT_EQ(entry(L"tool.icon.dark.night.png"), "dark");
    if (GetParam()) {
        // An independent reader finds the pictures in the archive.
        const std::string list = "/usr/bin/python3 -c \"import sys,zipfile;print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" +
                                 (m_scratch.path() / "box.ltbx").string() + "' > '" +
                                 (m_scratch.path() / "names").string() + "'";
        ASSERT_EQ(std::system(list.c_str()), 0);
        EXPECT_EQ(file_bytes(m_scratch.path() / "names"),
                  "['Clip.tool/', 'Clip.tool/tool.icon.PNG', 'Clip.tool/tool.icon.dark.night.png', "
                  "'Clip.tool/tool.illustration.jpeg']\n");
    }

    // A second write replaces the pictures and leaves no set-aside behind.
    content->illustration = source("art.jpeg", "second");
    content->icon.clear();
    content->dark_icon.clear();
    ASSERT_EQ(write(*content).code, 0);
    EXPECT_EQ(entry(L"tool.illustration.jpeg"), "second");
    EXPECT_FALSE(m_storage->exists(m_folder + L"/tool.illustration.jpeg.bak"));
}

TEST_P(ToolImagesTest, PicturesThatCannotBeCopiedAreReportedNotFailed)
{
    auto content = tool::make_pyt_content();
    content->illustration = source("noextension", "x");
    content->icon = wide(m_scratch.path() / "src" / "missing.png");
    const utbx::error_type result = write(*content);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(content->illustration.empty());
    const std::wstring expected_start =
        L"\n        invalid image file format '" + wide(m_scratch.path() / "src" / "noextension") +
        L"' - missing extension\n        cannot copy image file '" + content->icon + L"' - ";
    EXPECT_EQ(result.message.substr(0, expected_start.size()), expected_start) << text::to_utf8(result.message);
    EXPECT_FALSE(m_storage->exists(m_folder + L"/tool.icon.png"));
}

INSTANTIATE_TEST_SUITE_P(FolderAndArchive, ToolImagesTest, ::testing::Bool());

// A folder storage whose writes of one entry fail.
class refusing_keywords final : public fs_io {
public:
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry_path, utbx::error_type& error,
                                             bool overwrite) override
    {
        if (entry_path.ends_with(L"tool.keywords.rc")) {
            error = {5, L"disk full"};
            return nullptr;
        }
        return fs_io::open_write(entry_path, error, overwrite);
    }
};

TEST(ToolImagesFailureTest, AFailedKeywordsWriteKeepsTheOldFileAside)
{
    system_test::scratch_folder scratch;
    refusing_keywords storage;
    ASSERT_TRUE(storage.initialize(wide(scratch.path()), false));
    const fs::path folder = scratch.path() / "Clip.tool";
    fs::create_directory(folder);
    put_file(folder / "tool.keywords.rc", R"({"set": ["old"]})");
    put_file(folder / "tool.illustration.png", "old picture");
    put_file(scratch.path() / "new.png", "new picture");

    auto content = tool::make_pyt_content();
    content->keywords = {L"new"};
    content->illustration = wide(scratch.path() / "new.png");
    const utbx::error_type result = write_tool_images(*content, wide(folder), storage);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, L"disk full");
    EXPECT_EQ(file_bytes(folder / "tool.keywords.rc.bak"), R"({"set": ["old"]})");
    EXPECT_EQ(file_bytes(folder / "tool.illustration.png"), "old picture");
}

TEST(ToolImagesFailureTest, SaveMetadataErrorText)
{
    const utbx::error_type error = make_save_metadata_error(5, "no room");
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message,
              text::from_utf8(std::generic_category().message(5)) + L" no room. save metadata has failed");
}

}  // namespace
