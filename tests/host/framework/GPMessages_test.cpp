// The messages object's checks, its joining of another's messages and the run switches of
// messages, cancel tracker and environment manager.
#include "framework_fixture.h"

namespace {

using namespace framework_test;

TEST(GPMessages, ChecksAndJoiningKeepOnlyMessagesWithText)
{
    auto messages = create<IGPMessages>(CLSID_GPMessages);
    const auto checks = com_query<IGPMessagesChecks>(messages.get());
    ASSERT_TRUE(checks);
    VARIANT_BOOL first = VARIANT_FALSE, second = VARIANT_TRUE;
    checks->get_FirstCheck(&first);
    checks->get_SecondCheck(&second);
    EXPECT_EQ(first, VARIANT_TRUE);
    EXPECT_EQ(second, VARIANT_FALSE);

    auto other = create<IGPMessages>(CLSID_GPMessages);
    other->Initialize(2);  // two empty entries
    other->AddError(7, bstr(L"broken").get());
    other->AddMessage(bstr(L"note").get());
    EXPECT_EQ(checks->AddMessages(other.get()), S_OK);
    LONG count = 0;
    messages->get_Count(&count);
    EXPECT_EQ(count, 2);
    checks->get_FirstCheck(&first);
    EXPECT_EQ(first, VARIANT_FALSE);
    EXPECT_EQ(checks->AddMessages(nullptr), E_INVALIDARG);
}

TEST(GPMessages, RunSwitchesStartOffAndKeepWhatIsPut)
{
    const com_ptr<IUnknown> holders[] = {create<IUnknown>(CLSID_GPMessages), create<IUnknown>(CLSID_CancelTracker)};
    for (const auto& holder : holders) {
        const auto on = com_query<IGPProtectedRun>(holder.get());
        ASSERT_TRUE(on);
        VARIANT_BOOL value = VARIANT_TRUE;
        on->get_Protected(&value);
        EXPECT_EQ(value, VARIANT_FALSE);
        on->put_Protected(VARIANT_TRUE);
        on->get_Protected(&value);
        EXPECT_EQ(value, VARIANT_TRUE);
    }
    const auto environment = create<IGPEnvironmentSettings2>(CLSID_GPEnvironmentManager);
    ASSERT_TRUE(environment);
    VARIANT_BOOL add = VARIANT_FALSE;
    environment->get_AddOutputsToDisplay(&add);
    EXPECT_EQ(add, VARIANT_TRUE);
    environment->put_AddOutputsToDisplay(VARIANT_FALSE);
    environment->get_AddOutputsToDisplay(&add);
    EXPECT_EQ(add, VARIANT_FALSE);
    EXPECT_TRUE(com_query<IGPEnvironmentValues>(environment.get()));
}

}  // namespace
