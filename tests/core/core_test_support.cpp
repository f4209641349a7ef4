// The process-wide set-up of the tool-base tests.
#include "core_test_support.h"

#include <optional>

#include "platform/environment.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;

// Before the first test, makes a scratch folder with a System directory and a Link symlink to it,
// and puts System's path in VORN_SYSTEM_TOOLBOXES; after the last test, clears the variable and
// drops the folder.
class SystemToolboxFolders final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder.emplace();
        m_root = fs::canonical(m_folder->path());
        fs::create_directory(m_root / "System");
        fs::create_directory_symlink(m_root / "System", m_root / "Link");
        SetEnvironmentVariableW(L"VORN_SYSTEM_TOOLBOXES", text::from_utf8((m_root / "System").string()).c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VORN_SYSTEM_TOOLBOXES", nullptr);
        m_folder.reset();
    }

    fs::path m_root;

private:
    std::optional<system_test::scratch_folder> m_folder;
};

// Owned by GoogleTest once added.
SystemToolboxFolders* const g_system_toolboxes =
    static_cast<SystemToolboxFolders*>(::testing::AddGlobalTestEnvironment(new SystemToolboxFolders));

}  // namespace

// Refers to the environment's own path, which is empty until SetUp has run, so call it from test
// bodies, not from static initialisers.
const fs::path& system_toolbox_root() { return g_system_toolboxes->m_root; }

}  // namespace core_test
