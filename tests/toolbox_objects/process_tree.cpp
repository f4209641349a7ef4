#include <unistd.h>

#include <cstdlib>

#include "platform/environment.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {

namespace {

// Made while the executable's statics are made, before any test (and so before the
// library's values that are read once) runs; removed when the process ends.
struct tree {
    tree()
    {
        root = fs::temp_directory_path() / ("vorn_objects_" + std::to_string(getpid()));
        fs::create_directories(root / "work");
        root = fs::canonical(root);
        fs::create_directories(root / "install" / "Resources" / "LumToolBox" / "Toolboxes");
        fs::create_directories(root / "install" / "Resources" / "Help" / "de-CH" / "gp" / "Toolboxes");
        fs::create_directories(root / "Configured Toolboxes");
        SetEnvironmentVariableW(L"VORN_INSTALL_DIR", wpath(root / "install").c_str());
        // The install's own folder first, then one the setting adds.
        SetEnvironmentVariableW(
            L"VORN_SYSTEM_TOOLBOXES",
            (wpath(root / "install" / "Resources" / "LumToolBox" / "Toolboxes") + L":" + wpath(root / "Configured Toolboxes"))
                .c_str());
        SetEnvironmentVariableW(L"VORN_UI_LANGUAGE", L"de-CH");
        SetEnvironmentVariableW(L"LC_ALL", L"de_AT.UTF-8");
    }
    ~tree()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path root;
};

const tree& the_tree()
{
    static const tree made;
    return made;
}

// Forces the tree at static initialisation.
const bool made_at_start = (the_tree(), true);

}  // namespace

const fs::path& process_root() { return the_tree().root; }

}  // namespace objects_test
