// The messages object's second interface (the state of one message, taking in another
// list's messages once, its checks and joining) and the run switches of messages, cancel
// tracker and environment manager.
#include "host/framework/framework_classes.h"
#include "framework_fixture.h"

namespace {

using namespace framework_test;

// Exercises message lists through two interfaces of one object, with this helper turning a list
// into plain texts in order and a null text into an empty one. Initialize makes empty entries, and
// the Add calls append behind them. Merging and joining both copy from another list but follow
// different rules for duplicates and null. The last test puts and reads back switches on three
// kinds of object.
std::vector<std::wstring> texts(IGPMessages* messages)
{
    std::vector<std::wstring> result;
    LONG count = 0;
    messages->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        unique_bstr text;
        message->get_Description(text.put());
        result.emplace_back(text.get() ? text.get() : L"");
    }
    return result;
}

TEST(GPMessages, TellsTheStateOfOneMessageAndMergesEachNewMessageOnce)
{
    com_ptr<IGPMessages> own = create<IGPMessages>(CLSID_GPMessages);
    // Makes one empty entry at index 0, so the error added next stands at index 1 and index 2 is
    // already out of range.
    ASSERT_EQ(own->Initialize(1), S_OK);
    ASSERT_EQ(own->AddError(7, bstr(L"broken").get()), S_OK);
    const com_ptr<IGPMessages2> second = own.as<IGPMessages2>();
    ASSERT_TRUE(second);
    // Starts as true so that the false answer for the empty entry has to be written by the call.
    VARIANT_BOOL error = VARIANT_TRUE;
    EXPECT_EQ(second->IsErrorAt(0, &error), S_OK);
    EXPECT_EQ(error, VARIANT_FALSE);
    EXPECT_EQ(second->IsErrorAt(1, &error), S_OK);
    EXPECT_EQ(error, VARIANT_TRUE);
    EXPECT_EQ(second->IsErrorAt(2, &error), E_INVALIDARG);

    com_ptr<IGPMessages> other = create<IGPMessages>(CLSID_GPMessages);
    ASSERT_EQ(other->Initialize(1), S_OK);                       // empty: not taken
    ASSERT_EQ(other->AddError(7, bstr(L"broken").get()), S_OK);  // held already
    ASSERT_EQ(other->AddError(8, bstr(L"broken").get()), S_OK);  // another code
    ASSERT_EQ(other->AddWarning(bstr(L"careful").get()), S_OK);
    // Of the four entries two are taken. The error with code 8 is new although its text is already
    // held, so code and text count together, and the list grows from 2 to 4.
    ASSERT_EQ(second->MergeMessages(other.as<IGPMessages2>().get()), S_OK);
    EXPECT_EQ(texts(own.get()), (std::vector<std::wstring>{L"", L"broken", L"broken", L"careful"}));
    // Merging again finds every message present and adds nothing.
    ASSERT_EQ(second->MergeMessages(other.as<IGPMessages2>().get()), S_OK);
    EXPECT_EQ(texts(own.get()).size(), 4u);
    // A null list is accepted here, while AddMessages below refuses one with E_INVALIDARG.
    EXPECT_EQ(second->MergeMessages(nullptr), S_OK);
}

TEST(GPMessages, ChecksAndJoiningKeepOnlyMessagesWithText)
{
    auto messages = create<IGPMessages>(CLSID_GPMessages);
    const auto checks = com_query<IGPMessages2>(messages.get());
    ASSERT_TRUE(checks);
    // Each variable starts as the opposite of what an empty list answers.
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
    // The other list has four entries, two empty and two with text; only the latter arrive.
    EXPECT_EQ(count, 2);
    checks->get_FirstCheck(&first);
    // The first check was true for the empty list and turns false once messages are in it.
    EXPECT_EQ(first, VARIANT_FALSE);
    EXPECT_EQ(checks->AddMessages(nullptr), E_INVALIDARG);
}

TEST(GPMessages, RunSwitchesStartOffAndKeepWhatIsPut)
{
    // Both classes must offer the same switch interface, so one loop serves them.
    const com_ptr<IUnknown> holders[] = {create<IUnknown>(CLSID_GPMessages), create<IUnknown>(CLSID_CancelTracker)};
    for (const auto& holder : holders) {
        const auto on = com_query<IGPProtectedRun>(holder.get());
        ASSERT_TRUE(on);
        VARIANT_BOOL value = VARIANT_TRUE;
        on->get_Protected(&value);
        EXPECT_EQ(value, VARIANT_FALSE);
        on->put_Protected(VARIANT_TRUE);
        on->get_Protected(&value);
        // Compared with VARIANT_TRUE itself, which is -1: a switch that stored a plain 1 would not
        // pass.
        EXPECT_EQ(value, VARIANT_TRUE);
    }
    const auto environment = create<IGPEnvironmentSettings2>(CLSID_GPEnvironmentManager);
    ASSERT_TRUE(environment);
    VARIANT_BOOL add = VARIANT_FALSE;
    environment->get_AddOutputsToDisplay(&add);
    // Unlike the protected switch, this one is on from the start, so the test turns it off to see
    // that a put is kept.
    EXPECT_EQ(add, VARIANT_TRUE);
    environment->put_AddOutputsToDisplay(VARIANT_FALSE);
    environment->get_AddOutputsToDisplay(&add);
    EXPECT_EQ(add, VARIANT_FALSE);
    EXPECT_TRUE(com_query<IGPEnvironmentValues>(environment.get()));
}

}  // namespace
