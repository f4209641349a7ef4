// The whole road through the zip-based toolbox and tool objects: a toolbox made, a tool
// created in it, edited and committed, everything let go and closed by the deferred close,
// then a fresh open that finds the edits.
#include <gtest/gtest.h>

#include "host/framework/toolbox_workspace_interfaces.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"
#include "toolbox_format/storage/zip_test_support.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

class WerkbinUEndToEndTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
        // No worker: the close happens when the test moves the clock and steps it.
        lib_utbx::deferred_close_instance::instance().reset(m_clock, false);
    }
    void TearDown() override
    {
        lib_utbx::deferred_close_instance::instance().reset(lib_utbx::steady_close_clock(), true);
    }

    bool archive() const { return GetParam(); }
    fs::path box_path() const { return m_folder / (archive() ? "Box.ltbx" : "Box.tbx"); }

    // A new archive through the workspace; a folder toolbox is a folder with its first
    // "toolbox.content", which the workspace then opens.
    com_ptr<IWerkbin> create_toolbox()
    {
        com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
        com_ptr<IWerkbin> box;
        if (!toolboxes)
            return box;
        if (archive()) {
            EXPECT_EQ(toolboxes->CreateToolbox(bstr(wpath(box_path().filename())).get(), bstr(L"box").get(), box.put()), S_OK)
                << text::to_utf8(take_error_text());
        } else {
            write_file(box_path() / "toolbox.content", R"({"version": "1.0", "alias": "box"})");
            EXPECT_EQ(toolboxes->OpenToolbox(bstr(wpath(box_path().filename())).get(), box.put()), S_OK)
                << text::to_utf8(take_error_text());
        }
        return box;
    }

    // Moves the clock past the close delay and runs the close; true when it evicted.
    bool close_idle_toolboxes()
    {
        m_now += 2 * lib_utbx::deferred_close_event::close_delay.count();
        m_clock.set(m_now);
        return lib_utbx::deferred_close_instance::instance().run_due();
    }

    static std::wstring text_of(IGPTool* tool, HRESULT (STDMETHODCALLTYPE IGPTool::*getter)(BSTR*))
    {
        unique_bstr text;
        EXPECT_EQ((tool->*getter)(text.put()), S_OK);
        return wide(text.get());
    }

    fs::path m_folder = fresh_folder();

private:
    toolbox_test::manual_clock m_clock;
    long long m_now = 0;
};

TEST_P(WerkbinUEndToEndTest, ACreatedAndEditedToolIsFoundAfterTheToolboxClosedAndOpenedAgain)
{
    {
        com_ptr<IWerkbin> box = create_toolbox();
        ASSERT_TRUE(box);
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->CreateTool(1, bstr(L"Echo").get(), bstr(L"Echo it").get(), bstr(L"Old text").get(),
                                  bstr(L"Text\\Simple").get(), nullptr, tool.put()),
                  S_OK)
            << text::to_utf8(take_error_text());
        ASSERT_TRUE(tool);
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Echo text").get()), S_OK);
        ASSERT_EQ(tool->put_Description(bstr(L"Writes its text back").get()), S_OK);
        ASSERT_EQ(tool->put_HelpContext(7), S_OK);
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    }
    // Everything let go: the toolbox waits for its deferred close, which the clock brings.
    EXPECT_TRUE(close_idle_toolboxes());
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        EXPECT_TRUE(lib_utbx::toolbox_cache().empty());
    }

    com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> box;
    ASSERT_EQ(toolboxes->OpenToolbox(bstr(wpath(box_path().filename())).get(), box.put()), S_OK);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(box->OpenTool(bstr(L"Echo").get(), tool.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Echo text");
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Description), L"Writes its text back");
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Category), L"Text\\Simple");
    LONG context = 0;
    ASSERT_EQ(tool->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 7);
    tool = nullptr;
    box = nullptr;
    toolboxes = nullptr;
    EXPECT_TRUE(close_idle_toolboxes());
}

INSTANTIATE_TEST_SUITE_P(FolderAndArchive, WerkbinUEndToEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Archive" : "Folder"; });

class WerkbinUForeignArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
        lib_utbx::deferred_close_instance::instance().reset(m_clock, false);
    }
    void TearDown() override
    {
        lib_utbx::deferred_close_instance::instance().reset(lib_utbx::steady_close_clock(), true);
    }

    fs::path m_folder = fresh_folder();

private:
    toolbox_test::manual_clock m_clock;
};

TEST_F(WerkbinUForeignArchiveTest, ATrailingDataDescriptorOfAKeptEntrySurvivesCreatingATool)
{
    // Info-ZIP writing into a pipe: each record ends in a data descriptor, the one of the
    // entry read from its standard input with 64-bit sizes (24 bytes).
    const fs::path source = m_folder / "source";
    write_file(source / "toolbox.content", R"({"version": "1.0", "alias": "box"})");
    const fs::path box_path = m_folder / "Box.ltbx";
    const auto made = zip_test::run("cd " + zip_test::quoted(source) +
                                    " && printf 'from a pipe\\n' | zip -q - toolbox.content - | cat > " +
                                    zip_test::quoted(box_path));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string original = zip_test::file_bytes(box_path);
    // The record of "-" runs from its local header to the central directory.
    const std::size_t record = original.find(std::string("PK\x03\x04", 4), 4);
    const std::size_t directory = original.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(record, std::string::npos);
    ASSERT_NE(directory, std::string::npos);
    const std::string kept = original.substr(record, directory - record);
    ASSERT_EQ(kept.substr(kept.size() - 24, 4), std::string("PK\x07\x08", 4));

    {
        com_ptr<IWerkbin> box;
        com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
        ASSERT_TRUE(toolboxes);
        ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Box.ltbx").get(), box.put()), S_OK) << text::to_utf8(take_error_text());
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->CreateTool(1, bstr(L"Echo").get(), bstr(L"Echo it").get(), bstr(L"Old text").get(),
                                  bstr(L"Text").get(), nullptr, tool.put()),
                  S_OK)
            << text::to_utf8(take_error_text());
    }
    const std::string committed = zip_test::file_bytes(box_path);
    EXPECT_NE(committed, original);
    EXPECT_NE(committed.find(kept), std::string::npos);
    const std::string quoted = zip_test::quoted(box_path);
    for (const std::string& command : {"unzip -tq " + quoted, "/usr/bin/python3 -m zipfile -t " + quoted,
                                      "7z t -bso0 -bsp0 " + quoted, "unzip -p " + quoted + " -"}) {
        SCOPED_TRACE(command);
        const auto checked = zip_test::run(command);
        EXPECT_EQ(checked.status, 0) << checked.output;
        EXPECT_EQ(checked.output.find("corrupt"), std::string::npos) << checked.output;
        if (command.ends_with(" -")) {
            EXPECT_EQ(checked.output, "from a pipe\n");
        }
    }
}

// An archive of many tools whose contents are laid out pretty, with comment lines, as a
// person may have edited them, and larger together than one read of the file reaches: every
// tool opened through the started library reads as written. Replaced by another program while
// the toolbox stays open, the archive is read anew for the tools opened after that.
TEST_F(WerkbinUForeignArchiveTest, ToolsOfALargeArchiveReadAsWrittenAndAReplacedArchiveAnew)
{
    constexpr int tool_count = 48;
    const auto tool_name = [](int i) { return "Tool" + std::to_string(10 + i); };
    // Stored as they are, each tool.content some 8 KB: the tools reach past several reads.
    const auto entries_of = [&](const std::string& title) {
        constexpr std::size_t padding = 8000;
        std::string listed;
        for (int i = 0; i < tool_count; ++i)
            listed += (i ? ", \"" : "\"") + tool_name(i) + "\"";
        std::vector<std::pair<std::string, std::string>> entries = {
            {"toolbox.content", R"({"version": "1.0", "alias": "box", "toolsets": {"<root>": {"tools": [)" + listed + "]}}}"}};
        for (int i = 0; i < tool_count; ++i) {
            std::string about;
            for (std::size_t k = 0; about.size() < padding + static_cast<std::size_t>(i); ++k)
                about += std::to_string((k * 7919 + static_cast<std::size_t>(i)) % 104729) + ' ';
            entries.push_back({tool_name(i) + ".tool/tool.content",
                               "{\n    // edited by hand\n    \"type\": \"ScriptTool\",\n    \"displayname\": \"" + title + " " +
                                   std::to_string(i) + "\",\n    \"description\": \"" + about +
                                   "\",\n    \"attributes\": [\n        \"showModifiedParameters\"\n    ]\n}\n"});
        }
        return entries;
    };
    const fs::path box_path = m_folder / "Box.ltbx";
    write_archive(box_path, entries_of("First"));

    com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> box;
    ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Box.ltbx").get(), box.put()), S_OK) << text::to_utf8(take_error_text());
    const auto display_name = [&](int i) {
        com_ptr<IGPTool> tool;
        EXPECT_EQ(box->OpenTool(bstr(text::from_utf8(tool_name(i))).get(), tool.put()), S_OK)
            << text::to_utf8(take_error_text());
        unique_bstr text;
        if (tool) {
            EXPECT_EQ(tool->get_DisplayName(text.put()), S_OK);
        }
        return wide(text.get());
    };
    const int half = tool_count / 2;
    for (int i = 0; i < half; ++i)
        EXPECT_EQ(display_name(i), L"First " + std::to_wstring(i));

    // Titles of the same length: every tool lies where it lay, the first after the half where the
    // old file's last read reached.
    write_archive(m_folder / "Other.ltbx", entries_of("Later"));
    fs::rename(m_folder / "Other.ltbx", box_path);
    for (int i = half; i < tool_count; ++i)
        EXPECT_EQ(display_name(i), L"Later " + std::to_wstring(i));
}

TEST_F(WerkbinUForeignArchiveTest, AnArchiveThatSpansDisksIsRefusedAndLeftAsItIs)
{
    const fs::path box_path = m_folder / "Box.ltbx";
    write_archive(box_path, {{"toolbox.content", R"({"version": "1.0", "alias": "box"})"}});
    std::string bytes = zip_test::file_bytes(box_path);
    const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    zip_test::patch_u16(bytes, central + 34, 1);  // the disk its entry starts on
    zip_test::put_file(box_path, bytes);

    com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> box;
    EXPECT_TRUE(FAILED(toolboxes->OpenToolbox(bstr(L"Box.ltbx").get(), box.put())));
    EXPECT_FALSE(box);
    EXPECT_FALSE(take_error_text().empty());
    EXPECT_EQ(zip_test::file_bytes(box_path), bytes);
}

}  // namespace
}  // namespace objects_test
