// The fixture of the Python toolbox tests: real ".pyt" files from tests/script_tools/pyt,
// copied into a folder that deletes itself and run by the real embedded Python host with
// the stub package on PYTHONPATH; classes made through the library's own start-up, and
// folders opened through the library's workspace factory.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/qorebase/Stream.h"
#include "python_tool_fixture.h"
#include "script_tools/GPPythonToolbox.h"
#include "script_tools/GPPythonToolboxName.h"
#include "vorn_toolbox/class_ids.h"

namespace python_toolbox_test {

using namespace python_tool_test;

// The one system toolboxes folder of this executable (canonical, below a scratch folder): the
// set of system folders is built once per process, so it is named before any test runs.
const fs::path& system_toolboxes_folder();

class PythonToolboxTest : public PythonScriptToolTest {
protected:
    PythonToolboxTest() { (void)vorn::LibraryModule(); }

    // Copies the fixture `fixture` to `as` (its own name when empty) in `where` (the scratch
    // folder when empty); gives the full path.
    fs::path place(const std::string& fixture, const std::string& as = {}, const fs::path& where = {}) const
    {
        const fs::path folder_path = where.empty() ? folder() : where;
        fs::create_directories(folder_path);
        const fs::path target = folder_path / (as.empty() ? fixture : as);
        fs::copy_file(fs::path(VORN_PYT_FIXTURES) / fixture, target, fs::copy_options::overwrite_existing);
        return target;
    }

    static com_ptr<IWorkspace> open_folder(const fs::path& path)
    {
        com_ptr<IWorkspaceFactory> factory = make_framework<IWorkspaceFactory>(CLSID_ToolboxWorkspaceFactory);
        com_ptr<IWorkspace> workspace;
        EXPECT_EQ(factory->OpenFromFile(bstr(wide(path)).get(), nullptr, workspace.put()), S_OK);
        return workspace;
    }

    // The toolbox `name` of the folder, opened through its workspace.
    static HRESULT open_toolbox(const fs::path& path, const std::wstring& name, com_ptr<IWerkbin>& toolbox)
    {
        com_ptr<IWorkspace> workspace = open_folder(path);
        com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
        EXPECT_TRUE(toolboxes);
        if (!toolboxes)
            return E_FAIL;
        return toolboxes->OpenToolbox(bstr(name).get(), toolbox.put());
    }

    // A Python toolbox made by its class identifier and loaded from `path`.
    static com_ptr<IGPPythonToolbox> load(const fs::path& path, HRESULT expected = S_OK)
    {
        com_ptr<IGPPythonToolbox> toolbox = make_framework<IGPPythonToolbox>(CLSID_GPPythonToolbox);
        EXPECT_TRUE(toolbox);
        if (toolbox) {
            EXPECT_EQ(toolbox->Load(bstr(wide(path)).get(), VARIANT_FALSE), expected) << text::to_utf8(take_error_text());
        }
        return toolbox;
    }

    // The names of the cached tools, in cache order.
    static std::vector<std::wstring> tool_names(IUnknown* toolbox)
    {
        std::vector<std::wstring> names;
        com_ptr<IWerkbin> box = com_ptr<IUnknown>(toolbox).as<IWerkbin>();
        com_ptr<IEnumGPToolName> listed;
        if (!box || box->get_ToolNames(listed.put()) != S_OK || !listed)
            return names;
        com_ptr<IGPToolName> name;
        while (listed->Next(name.put()) == S_OK && name) {
            unique_bstr text;
            name.as<IDatasetName>()->get_Name(text.put());
            names.push_back(wide(text.get()));
        }
        return names;
    }

    // The names of the files in `path`.
    static std::set<std::string> files_in(const fs::path& path)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A last-write time a month ago, `offset` later.
    static fs::file_time_type past(std::chrono::nanoseconds offset = {})
    {
        return fs::file_time_type::clock::now() - std::chrono::hours(24 * 30) +
               std::chrono::duration_cast<fs::file_time_type::duration>(offset);
    }
};

}  // namespace python_toolbox_test
