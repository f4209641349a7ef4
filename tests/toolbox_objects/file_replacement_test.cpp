// The files the started library replaces, a legacy toolbox file and the registry's store
// file, written through a system that fails where a row says: each save is flushed to disk
// once before its rename, and a save that cannot be finished fails the operation and leaves
// what was at the path as it was.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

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

TEST_F(FileReplacementTest, ASaveIsFlushedOnceAndAFailedOneLeavesTheFile)
{
    const fs::path registry = m_folder / "registry.txt";
    const fs::path toolbox = m_folder / "Legacy.tbx";
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    com_ptr<IGPTool> tool;
    const auto commit = [&] { return tool->CommitToToolbox(); };
    const auto register_module = [] { return vornDllRegisterServer(); };
    const auto unchanged = [](const fs::path& file) { return [file](const std::string& before) { return read_all(file) == before; }; };
    const std::vector<std::string> written{"write", "fsync", "rename"};
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<HRESULT()> operation;
        fs::path file;
        std::size_t write_limit;
        int failing_write;
        int write_error;
        int fsync_error;
        bool succeeds;
        std::vector<std::string> sequence;
        // What a reader finds afterwards, given what the file held before.
        std::function<bool(const std::string&)> state_after;
    } rows[] = {
        {"tool committed to a legacy toolbox", [&] { tool = new_tool(); }, commit, toolbox, any, 0, 0, 0, true, written,
         [&](const std::string&) {
             com_ptr<IWerkbin> box;
             tool = nullptr;
             return static_cast<bool>(open_tool_in(toolbox, L"Echo", box));
         }},
        {"tool committed, a short write, then the disk is full", [&] { tool = new_tool(); }, commit, toolbox, 1000, 2, ENOSPC, 0,
         false, {"write"}, unchanged(toolbox)},
        {"tool committed, the flush fails", [&] { tool = new_tool(); }, commit, toolbox, any, 0, 0, EIO, false, {"write", "fsync"},
         unchanged(toolbox)},
        {"tool committed after the file became a folder with a file in it",
         [&] {
             tool = new_tool();
             fs::remove(toolbox);
             fs::create_directory(toolbox);
             write_file(toolbox / "inside", "x");
         },
         // Every save makes the file anew, which the folder refuses before anything is written.
         commit, toolbox / "inside", any, 0, 0, 0, false, {}, unchanged(toolbox / "inside")},
        {"module registered", [] {}, register_module, registry, any, 0, 0, 0, true, written,
         [&](const std::string&) { return read_all(registry).find("vornGeoprocessing.ToolboxWorkspaceFactory.1") != std::string::npos; }},
        {"module registered, a short write, then the disk is full", [] {}, register_module, registry, 1000, 2, ENOSPC, 0, false,
         {"write"}, unchanged(registry)},
        {"module registered, the flush fails", [] {}, register_module, registry, any, 0, 0, EIO, false, {"write", "fsync"},
         unchanged(registry)},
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
        plan.write_limit = row.write_limit;
        plan.failing_write = row.failing_write;
        plan.write_error = row.write_error;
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
        } else {
            EXPECT_TRUE(FAILED(result));
        }
        EXPECT_EQ(sequence, row.sequence);
        EXPECT_TRUE(row.state_after(before));
        tool = nullptr;
        registry_store_reset();
    }
}

}  // namespace
}  // namespace objects_test
