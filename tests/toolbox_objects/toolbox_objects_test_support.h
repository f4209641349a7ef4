// The process of the zip-based toolbox object tests: an install tree of its own and a user
// interface language, set before anything reads them (they are read once per process), and
// small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "com/Unknown.h"
#include "com/class_ids.h"
#include "com/exports.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"

namespace objects_test {

namespace fs = std::filesystem;

inline unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }
inline std::wstring wpath(const fs::path& path) { return text::from_utf8(path.string()); }

// The process's tree: <root>/install (VORN_INSTALL_DIR), <root>/work for the tests'
// toolboxes and the system toolbox folders of VORN_SYSTEM_TOOLBOXES (the install's own and
// <root>/Configured Toolboxes). The user interface language is "de-CH" and the locale "de_AT"; the help folder
// exists only in its language-and-country form.
const fs::path& process_root();
inline fs::path install_folder() { return process_root() / "install"; }
inline fs::path resources_folder() { return install_folder() / "Resources"; }
inline fs::path system_toolboxes() { return resources_folder() / "LumToolBox" / "Toolboxes"; }
// The second system toolbox folder, which only the setting VORN_SYSTEM_TOOLBOXES names.
inline fs::path configured_system_toolboxes() { return process_root() / "Configured Toolboxes"; }
inline fs::path help_folder() { return resources_folder() / "Help" / "de-CH" / "gp"; }

// A fresh folder below <root>/work for one test.
inline fs::path fresh_folder()
{
    static int counter = 0;
    const fs::path folder = process_root() / "work" / std::to_string(++counter);
    fs::create_directories(folder);
    return folder;
}

inline void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A zip-based toolbox archive written with Python's zipfile: each (entry, text) pair in order.
inline void write_archive(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries)
{
    const fs::path staging = fresh_folder();
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    int n = 0;
    for (const auto& [name, text] : entries) {
        const fs::path file = staging / std::to_string(n++);
        write_file(file, text);
        script += "z.write(r'" + file.string() + "', r'" + name + "')\n";
    }
    script += "z.close()\n";
    write_file(staging / "make.py", script);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (staging / "make.py").string() + " " + archive.string()).c_str()), 0);
}

inline std::wstring take_error_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    return wide(text.get());
}

// The folder workspace of `folder`, opened through the toolbox workspace factory; null, with
// the failure already reported, when it cannot be opened.
inline com_ptr<IWorkspace> open_folder_workspace(const fs::path& folder)
{
    com_ptr<IWorkspaceFactory> factory;
    EXPECT_EQ(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                               factory.put_void()),
              S_OK);
    com_ptr<IWorkspace> workspace;
    if (factory) {
        EXPECT_EQ(factory->OpenFromFile(bstr(wpath(folder)).get(), nullptr, workspace.put()), S_OK);
    }
    return workspace;
}

// The same workspace as a toolbox workspace, or null.
inline com_ptr<IToolboxWorkspace> open_toolbox_workspace(const fs::path& folder)
{
    const com_ptr<IWorkspace> workspace = open_folder_workspace(folder);
    return workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
}

// The tool `tool` of the toolbox file `toolbox`, opened through the folder workspace of the
// toolbox's folder; `box` holds the toolbox afterwards. Null, with the failure reported, when
// either cannot be opened.
inline com_ptr<IGPTool> open_tool_in(const fs::path& toolbox, const std::wstring& tool, com_ptr<IWerkbin>& box)
{
    box = nullptr;
    const com_ptr<IToolboxWorkspace> workspace = open_toolbox_workspace(toolbox.parent_path());
    EXPECT_TRUE(workspace);
    if (!workspace)
        return {};
    EXPECT_EQ(workspace->OpenToolbox(bstr(wpath(toolbox.filename())).get(), box.put()), S_OK);
    com_ptr<IGPTool> opened;
    if (box) {
        EXPECT_EQ(box->OpenTool(bstr(tool).get(), opened.put()), S_OK) << text::to_utf8(take_error_text());
    }
    return opened;
}

// Brings the library in (its class map and the hooks its start-up installs).
inline void load_library()
{
    com_ptr<IClassFactory> factory;
    DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
}

}  // namespace objects_test
