// The metadata document exported for a tool of a zip-based or folder toolbox: its elements,
// the kept text and what renews it, the illustration of an archive, and the hand-over to a
// property set.
#include "toolbox_format/content/tool_metadata.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_tool_object.h"
#include "host/framework/framework_fixture.h"
#include "host/framework/metadata_interfaces.h"
#include "runtime_support/runtime_folders.h"
#include "tool_fixtures.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/storage/storage_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using content_test::tool_files;
using framework_test::bstr;
using framework_test::text_of;

// Covers the cases that TheDocument checks: texts behind $rc: references and one reference,
// missing, that the map lacks; a parameter without direction or type (zones) and one without texts
// (distance). The environments and keywords stand here in another order than the document lists
// them, so a lost sort would show.
const tool_files buffer_tool = {
    {"Buffer.tool/tool.content",
     R"({"type": "PythonScriptTool", "python_class": "Buffer", "displayname": "$rc:title",
         "description": "$rc:descr", "environments": ["workspace", "extent"],
         "params": {"zones": {"displayname": "$rc:zones.title", "description": "$rc:zones.descr"},
                    "out": {"direction": "out", "type": "derived", "displayname": "Result",
                            "description": "$rc:missing"},
                    "distance": {"type": "optional", "direction": "in"}}})"},
    {"Buffer.tool/tool.content.rc",
     R"({"map": {"title": "Buffer", "descr": "Grows", "summary": "<p>Makes <b>zones</b></p>",
                 "zones.title": "Input zones", "zones.descr": "The <i>zones</i> & more"}})"},
    {"Buffer.tool/tool.keywords.rc", R"({"set": ["zone", "Buffer"]})"},
    {"Buffer.tool/tool.illustration.png", "PNG picture"},
};

// The parameter picks the storage: true opens the box as an archive, false as a folder.
class ToolMetadataTest : public ::testing::TestWithParam<bool> {
protected:
    // Runs before the members go, so the handles are given back while m_box still holds the
    // toolbox.
    ~ToolMetadataTest() override { release(); }

    // Takes a tool through both steps an export needs, its head and then its named content. The
    // handle goes into m_held once per call, so a tool loaded twice is also released twice.
    utbx::tool_content_view* load(const std::string& name)
    {
        utbx::error_type error;
        utbx::tool_content_view* handle = load_tool(m_box.tool_path(name), L"", error);
        EXPECT_NE(handle, empty_tool_handle()) << text::to_utf8(error.message);
        load_name_content(handle, error);
        m_held.push_back(handle);
        return handle;
    }
    void release()
    {
        for (const auto* handle : m_held)
            release_tool(handle, false);
        m_held.clear();
    }
    std::wstring metadata(const utbx::tool_content_view* handle)
    {
        // The lock covers the lookup and the export together, as the entry pointer is used after
        // the lookup. A handle without an entry gives a text that no expected document equals, in
        // place of a null dereference.
        std::scoped_lock lock(toolbox_cache_mutex());
        tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
        return entry ? make_tool_metadata(*entry) : L"<no entry>";
    }
    std::wstring folder(const std::string& name) const { return m_box.tool_path(name + ".tool"); }

    content_test::tool_box_fixture m_box;
    std::vector<const utbx::tool_content_view*> m_held;
};

TEST_P(ToolMetadataTest, TheDocument)
{
    // The summary resource wins over the description "Grows", and its markup stays markup, while
    // the markup of a parameter's description is escaped. Zones names neither direction nor type
    // and is shown as Input and Required; distance has no texts, so its element is empty and
    // closes itself.
    m_box.open(buffer_tool, GetParam());
    const utbx::tool_content_view* handle = load("Buffer");
    const std::wstring tool_folder = handle->path;
    const std::wstring illustration =
        GetParam() ? cache_root() + L"/Buffer@tool.illustration.png" : tool_folder + L"/tool.illustration.png";
    // The parameters in the tool's order; an unknown reference is kept as it is.
    EXPECT_EQ(metadata(handle),
              L"<metadata base_path=\"" + tool_folder + L"/\"><tool displayname=\"Buffer\">"
              L"<summary><p>Makes <b>zones</b></p></summary>"
              L"<toolIllust type=\"illustration\" alt=\"Buffer illustration\" src=\"" + illustration + L"\"/>"
              L"<parameters>"
              L"<param name=\"zones\" direction=\"Input\" type=\"Required\" displayname=\"Input zones\">"
              L"<dialogReference>The &lt;i&gt;zones&lt;/i&gt; &amp; more</dialogReference></param>"
              L"<param name=\"out\" direction=\"Output\" type=\"Derived\" displayname=\"Result\">"
              L"<dialogReference>$rc:missing</dialogReference></param>"
              L"<param name=\"distance\" direction=\"Input\" type=\"Optional\"/>"
              L"</parameters>"
              L"<environments><environment name=\"extent\"/><environment name=\"workspace\"/></environments>"
              L"</tool>"
              L"<dataIdInfo><descKeys KeyTypCd=\"005\"><keyword>Buffer</keyword><keyword>zone</keyword></descKeys>"
              L"</dataIdInfo></metadata>");
    if (GetParam()) {
        EXPECT_EQ(storage_test::file_bytes(text::to_utf8(illustration)), "PNG picture");
    }
}

TEST_P(ToolMetadataTest, SummaryFromTheResourcesOrTheDescription)
{
    struct row {
        std::string name;
        std::string description;
        std::wstring summary;
    };
    // These tools have no resource file, so the description makes the summary. Well-formed markup
    // goes in as elements; the unclosed paragraph does not parse and goes in escaped. The summary
    // of the last row is a mark for no summary at all, tested below, and not a text to look for.
    const row rows[] = {
        {"Text", "Grows", L"<summary>Grows</summary>"},
        {"Markup", "<p>One <b>two</b></p>", L"<summary><p>One <b>two</b></p></summary>"},
        {"Broken", "<p>unclosed", L"<summary>&lt;p&gt;unclosed</summary>"},
        {"None", "", L"/>"},
    };
    tool_files files;
    for (const row& r : rows) {
        files[r.name + ".tool/tool.content"] =
            R"({"type": "PythonScriptTool", "python_class": "x", "displayname": "D")" +
            (r.description.empty() ? std::string() : R"(, "description": ")" + r.description + "\"") + "}";
    }
    m_box.open(files, GetParam());
    for (const row& r : rows) {
        const std::wstring text = metadata(load(r.name));
        const std::wstring tool = r.summary == L"/>" ? L"<tool displayname=\"D\"/>"
                                                    : L"<tool displayname=\"D\">" + r.summary + L"</tool>";
        EXPECT_EQ(text, L"<metadata base_path=\"" + folder(r.name) + L"/\">" + tool + L"</metadata>")
            << r.name;
    }
}

TEST_P(ToolMetadataTest, TheTextIsKeptUntilTheToolIsSavedOrEvicted)
{
    m_box.open({{"Clip.tool/tool.content",
                 R"({"type": "PythonScriptTool", "python_class": "x", "displayname": "Clip", "description": "Old"})"}},
               GetParam());
    utbx::tool_content_view* handle = load("Clip");
    const std::wstring first = metadata(handle);
    EXPECT_NE(first.find(L"<summary>Old</summary>"), std::wstring::npos);
    // Changes the loaded content without a save. An export built anew would show the change, so an
    // equal text proves that the kept one was given out.
    handle->description = L"Changed in memory";
    EXPECT_EQ(metadata(handle), first);

    // A save renews it.
    com_ptr<content_test::fake_tool> tool;
    tool.attach(new content_test::fake_tool);
    tool->handle = handle;
    tool->display_name = L"Clip";
    tool->description = L"Saved";
    tool_change_flags flags = 0;
    ASSERT_TRUE(save_tool_content(tool->unknown(), flags).ok());
    EXPECT_NE(metadata(handle).find(L"<summary>Saved</summary>"), std::wstring::npos);

    // So does an eviction: the tool loaded afresh is exported afresh.
    release();
    {
        // The handles are given back first. The block ends the lock before metadata() takes the
        // same mutex again.
        std::scoped_lock lock(toolbox_cache_mutex());
        evict_cached_tool(folder("Clip"));
    }
    handle = load("Clip");
    // Set before the first export of the fresh entry: the kept text said Saved, so Fresh can only
    // come from a new one.
    handle->description = L"Fresh";
    EXPECT_NE(metadata(handle).find(L"<summary>Fresh</summary>"), std::wstring::npos);
}

// Moves a cached tool's entry to another path, then loads a different tool at the path it left;
// the text kept for the first must not be given for the second.
TEST(ToolMetadataRenameTest, ANewToolAtAMovedToolsFolderIsExportedAfresh)
{
    content_test::tool_box_fixture box;
    box.open({{"Clip.tool/tool.content",
               R"({"type": "PythonScriptTool", "python_class": "x", "displayname": "Clip", "description": "Old"})"}},
             false);
    const auto export_of = [](const utbx::tool_content_view* handle) {
        std::scoped_lock lock(toolbox_cache_mutex());
        return make_tool_metadata(*find_tool_cache_entry_locked(handle));
    };
    utbx::error_type error;
    const utbx::tool_content_view* moved = load_tool(box.tool_path("Clip"), L"", error);
    load_name_content(moved, error);
    // Copied before the move, to show later that the new tool has the very path the first one had.
    const std::wstring old_folder = moved->path;
    EXPECT_NE(export_of(moved).find(L"Old"), std::wstring::npos);
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        tool_cache_entry* entry = find_tool_cache_entry_locked(moved);
        // rekey_cached_tool() is given just the entry, so the new path must be in the content
        // before the call. The files on disk do not move.
        entry->content->set_path(box.tool_path("Moved.tool"));
        ASSERT_TRUE(rekey_cached_tool(entry));
    }
    EXPECT_NE(export_of(moved).find(L"Moved.tool/"), std::wstring::npos);

    storage_test::put_file(box.source_folder() / "Clip.tool/tool.content",
                           R"({"type": "PythonScriptTool", "python_class": "x", "displayname": "Clip", "description": "New"})");
    const utbx::tool_content_view* fresh = load_tool(box.tool_path("Clip"), L"", error);
    load_name_content(fresh, error);
    ASSERT_NE(fresh, moved);
    EXPECT_EQ(fresh->path, old_folder);
    const std::wstring text = export_of(fresh);
    EXPECT_NE(text.find(L"<summary>New</summary>"), std::wstring::npos) << text::to_utf8(text);
    for (const auto* handle : {moved, fresh}) {
        release_tool(handle, false);
        release_tool(handle, false);
    }
}

TEST(ToolMetadataArchiveTest, TheArchivesIllustrationIsExportedAndNoFileOutsideIsUsed)
{
    content_test::tool_box_fixture box;
    box.open(buffer_tool, true);
    const std::wstring exported = cache_root() + L"/Buffer@tool.illustration.png";
    const fs::path target = text::to_utf8(exported);

    // A file at the entry's name in the current folder is not the archive's picture, and a
    // link planted at the export's name is replaced, not followed.
    system_test::scratch_folder elsewhere;
    fs::create_directories(elsewhere.path() / "Buffer.tool");
    storage_test::put_file(elsewhere.path() / "Buffer.tool/tool.illustration.png", "planted");
    storage_test::put_file(elsewhere.path() / "victim", "victim");
    // create_symlink() fails when the name is taken, and an earlier run may have left an export
    // there; a missing file is no error here.
    std::error_code ignored;
    fs::remove(target, ignored);
    fs::create_symlink(elsewhere.path() / "victim", target);
    const fs::path cwd = fs::current_path();
    // From here on a relative lookup of Buffer.tool/tool.illustration.png would find the planted
    // file.
    fs::current_path(elsewhere.path());

    utbx::error_type error;
    const utbx::tool_content_view* handle = load_tool(box.tool_path("Buffer"), L"", error);
    load_name_content(handle, error);
    std::wstring text;
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        text = make_tool_metadata(*find_tool_cache_entry_locked(handle));
    }
    // Put back before the checks, so that the scratch folder is no longer the current one when it
    // goes.
    fs::current_path(cwd);
    release_tool(handle, false);
    release_tool(handle, false);

    EXPECT_NE(text.find(L"src=\"" + exported + L"\""), std::wstring::npos) << text::to_utf8(text);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(storage_test::file_bytes(target), "PNG picture");
    EXPECT_EQ(storage_test::file_bytes(elsewhere.path() / "victim"), "victim");
    fs::remove(target, ignored);
}

TEST_P(ToolMetadataTest, HandingTheTextToAPropertySet)
{
    // The framework's metadata document holds no mixed content: the summary here has none.
    tool_files files = buffer_tool;
    files["Buffer.tool/tool.content.rc"] =
        R"({"map": {"title": "Buffer", "summary": "<p>Makes zones</p>", "zones.descr": "The <i>zones</i> & more"}})";
    m_box.open(files, GetParam());
    utbx::error_type error;
    const utbx::tool_content_view* head = load_tool(m_box.tool_path("Buffer"), L"", error);
    m_held.push_back(head);
    auto document = framework_test::create<IPropertySet>(CLSID_MetadataDocument);

    // Three refusals, each with its own message: no handle, a tool without its named content, and,
    // once load() has done that step, no property set.
    EXPECT_EQ(put_tool_metadata(nullptr, document.get()).message, L"unexpected error");
    EXPECT_EQ(put_tool_metadata(head, document.get()).message, L"call load_name_content() first");
    const utbx::tool_content_view* handle = load("Buffer");
    const utbx::error_type null_set = put_tool_metadata(handle, nullptr);
    EXPECT_EQ(null_set.code, 1);
    EXPECT_EQ(null_set.message, L"pPropSet is null");
    // A set without the XML side is left alone.
    auto plain = framework_test::create<IPropertySet>(CLSID_PropertySet);
    EXPECT_TRUE(put_tool_metadata(handle, plain.get()).ok());
    // Starts at -1, so a get_Count() that sets nothing cannot pass for an empty set.
    LONG count = -1;
    plain->get_Count(&count);
    EXPECT_EQ(count, 0);

    ASSERT_TRUE(put_tool_metadata(handle, document.get()).ok());
    unique_variant summary;
    // The path leads to the first parameter, zones. The export escaped its markup once and reading
    // it as XML undoes just that, so the i element and the ampersand are plain characters again.
    ASSERT_EQ(document->GetProperty(bstr(L"tool/parameters/param/dialogReference").get(), summary.get()), S_OK);
    EXPECT_EQ(text_of(summary.get()->bstrVal), L"The <i>zones</i> & more");
    unique_bstr xml;
    ASSERT_EQ(document.as<IMetadataXml>()->get_Xml(xml.put()), S_OK);
    EXPECT_NE(text_of(xml.get()).find(L"KeyTypCd=\"005\""), std::wstring::npos);
}

// Bool() gives false and true, so each TEST_P above runs on a folder and on an archive; the plain
// TESTs pick their storage themselves.
INSTANTIATE_TEST_SUITE_P(FolderAndArchive, ToolMetadataTest, ::testing::Bool());

}  // namespace
