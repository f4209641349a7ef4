// The server version service's text comes from its setting; the environment manager's second
// switch and the utilities' task folder, which tasks lend and put back.
#include "host/framework/framework_classes.h"
#include "framework_fixture.h"
#include "platform/environment.h"

namespace {

using namespace framework_test;

// Drives two framework services through their COM interfaces, each made fresh by its class
// identifier. One helper asks the version service for its text and hands back a plain string,
// which the first test compares while it sets and then removes the environment variable. The
// second test needs no helper: it reads a default, writes a new value and reads it back on the
// same object.
std::wstring version_text()
{
    com_ptr<IServerVersionInfo> service = create<IServerVersionInfo>(CLSID_ServerVersionInfo);
    unique_bstr text;
    EXPECT_EQ(service->GetVersionText(nullptr, text.put()), S_OK);
    EXPECT_NE(text.get(), nullptr);
    // A null pointer becomes visible text, since building a wstring from null is undefined.
    return text.get() ? text.get() : L"<null>";
}

TEST(ServerVersionInfo, ItsTextIsTheSettingAndEmptyWithoutOne)
{
    SetEnvironmentVariableW(L"VORN_SERVER_VERSION", L"10.9");
    EXPECT_EQ(version_text(), L"10.9");
    // A null value removes the variable, so the process environment keeps no trace of 10.9.
    SetEnvironmentVariableW(L"VORN_SERVER_VERSION", nullptr);
    EXPECT_EQ(version_text(), L"");
}

TEST(ServerVersionInfo, TheEnvironmentsSecondSwitchStartsOnAndTheTaskFolderEmpty)
{
    com_ptr<IGPEnvironmentSettings2> settings = create<IGPEnvironmentSettings2>(CLSID_GPEnvironmentManager);
    VARIANT_BOOL add = VARIANT_FALSE;
    EXPECT_EQ(settings->get_AddOutputsToDisplay(&add), S_OK);
    EXPECT_EQ(add, VARIANT_TRUE);
    EXPECT_EQ(settings->put_AddOutputsToDisplay(VARIANT_FALSE), S_OK);
    EXPECT_EQ(settings->get_AddOutputsToDisplay(&add), S_OK);
    EXPECT_EQ(add, VARIANT_FALSE);

    com_ptr<IGPUtilities> utilities = create<IGPUtilities>(CLSID_GPUtilities);
    unique_bstr folder;
    EXPECT_EQ(utilities->get_TaskFolder(folder.put()), S_OK);
    EXPECT_EQ(folder.get(), nullptr);
    EXPECT_EQ(utilities->put_TaskFolder(bstr(L"/tasks").get()), S_OK);
    EXPECT_EQ(utilities->get_TaskFolder(folder.put()), S_OK);
    EXPECT_EQ(std::wstring(folder.get()), L"/tasks");
}

}  // namespace
