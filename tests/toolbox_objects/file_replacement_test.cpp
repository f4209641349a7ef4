// The files the started library replaces, a legacy toolbox file and the registry's store
// file, written through a system that fails where a row says: each save is flushed to disk
// once before its rename, and a failed flush fails the operation and leaves the file as it
// was.
#include <gtest/gtest.h>

#include <functional>

#include "platform/file_call_faults.h"
#include "platform/registry_store.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
    }
    void TearDown() override { registry_store_reset(); }

    // A tool made in a new legacy toolbox of the folder, not yet stored.
    com_ptr<IGPTool> new_tool()
    {
        const com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
        EXPECT_TRUE(toolboxes);
        com_ptr<IWerkbin> box;
        com_ptr<IGPTool> tool;
        if (!toolboxes)
            return tool;
        EXPECT_EQ(toolboxes->CreateToolbox(bstr(L"Legacy.tbx").get(), bstr(L"box").get(), box.put()), S_OK);
        if (box) {
            EXPECT_EQ(box->CreateTool(4, bstr(L"Echo").get(), bstr(L"Echo it").get(), bstr(L"").get(), bstr(L"").get(), nullptr,
                                      tool.put()),
                      S_OK);
        }
        return tool;
    }

    fs::path m_folder = fresh_folder();
};

TEST_F(FileReplacementTest, ASaveIsFlushedOnceAndAFailedFlushLeavesTheFile)
{
    const fs::path registry = m_folder / "registry.txt";
    const fs::path toolbox = m_folder / "Legacy.tbx";
    com_ptr<IGPTool> tool;
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<HRESULT()> operation;
        fs::path file;
        int fsync_error;
        bool succeeds;
        // What a fresh reader finds in the file afterwards.
        std::function<bool()> holds_the_change;
    } rows[] = {
        {"tool committed to a legacy toolbox", [&] { tool = new_tool(); }, [&] { return tool->CommitToToolbox(); }, toolbox, 0, true,
         [&] {
             com_ptr<IWerkbin> box;
             tool = nullptr;
             return static_cast<bool>(open_tool_in(toolbox, L"Echo", box));
         }},
        {"tool committed, the flush fails", [&] { tool = new_tool(); }, [&] { return tool->CommitToToolbox(); }, toolbox, EIO, false,
         nullptr},
        {"module registered", [] {}, [] { return vornDllRegisterServer(); }, registry, 0, true,
         [&] { return read_all(registry).find("vornGeoprocessing.ToolboxWorkspaceFactory.1") != std::string::npos; }},
        {"module registered, the flush fails", [] {}, [] { return vornDllRegisterServer(); }, registry, EIO, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        write_file(registry, "vorn registry 1\n[HKEY_CURRENT_USER\\Kept]\ntime=7\n");
        ASSERT_EQ(registry_store_open(registry), ERROR_SUCCESS);
        row.arrange();
        const std::string before = read_all(row.file);
        platform_test::file_call_plan plan;
        plan.fsync_error = row.fsync_error;
        std::vector<std::string> sequence;
        HRESULT result = S_OK;
        {
            platform_test::file_call_faults faults(plan);
            result = row.operation();
            sequence = faults.sequence();
        }
        if (row.succeeds) {
            EXPECT_EQ(result, S_OK) << text::to_utf8(take_error_text());
            EXPECT_EQ(sequence, (std::vector<std::string>{"write", "fsync", "rename"}));
            EXPECT_TRUE(row.holds_the_change());
        } else {
            EXPECT_TRUE(FAILED(result));
            EXPECT_EQ(sequence, (std::vector<std::string>{"write", "fsync"}));
            EXPECT_EQ(read_all(row.file), before);
        }
        tool = nullptr;
        registry_store_reset();
    }
}

}  // namespace
}  // namespace objects_test
