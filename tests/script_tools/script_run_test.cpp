/*
 * Checks the helpers that prepare and run a script: extending PYTHONPATH, the cancel check,
 * turning a value into its data object, quoting arguments and spotting secret type names. Inputs
 * come from the shared fixtures and framework classes, and results are compared with literals or,
 * for quoting, with what the platform's own command-line splitter gives back. The PYTHONPATH test
 * changes the environment of the whole test process, so its scoped_variable must stand before the
 * first write. The other tests keep what they change in local objects and can run in any order.
 */
#include "script_tools/script_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/format_message.h"
#include "platform/processthreadsapi.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "script_run_fixtures.h"

namespace {

using namespace script_run_test;

// Tells an unset variable (nullopt) from one with text, a difference the restore rule depends on.
std::optional<std::wstring> python_path()
{
    // The first call has no buffer and gives the size with the terminator; the second gives the
    // length without it. For "/lib/a" that is 7, then 6, so the resize drops the trailing null
    // that would break the comparisons.
    const DWORD size = GetEnvironmentVariableW(L"PYTHONPATH", nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(L"PYTHONPATH", value.data(), size));
    return value;
}

TEST(PythonPathScope, ExtendsWithTheToolboxPathAndPutsBackOnlyAValueThatWasSet)
{
    // Declared before the owner and the tools, so it is destroyed after them and after each scope
    // below has ended.
    system_test::scoped_variable kept(L"PYTHONPATH");
    com_ptr<IGPToolCache> owner;
    owner.attach(new path_toolbox(L"/boxes/Demo.tbx"));
    com_ptr<IGPTool> tool;
    new_script_tool(tool, owner.get());

    SetEnvironmentVariableW(L"PYTHONPATH", L"/lib/a");
    {
        PythonPathScope scope(tool.get());
        // The toolbox path is joined after the old value with a colon, so existing entries are
        // searched first.
        EXPECT_EQ(python_path(), L"/lib/a:/boxes/Demo.tbx");
        scope.Restore();
        EXPECT_EQ(python_path(), L"/lib/a");
        // Changed by hand after Restore and before the scope ends: a destructor that restored a
        // second time would bring back "/lib/a" and fail the next check.
        SetEnvironmentVariableW(L"PYTHONPATH", L"/lib/b");
    }
    // Put back once only.
    EXPECT_EQ(python_path(), L"/lib/b");

    // An unset PYTHONPATH keeps its extension.
    SetEnvironmentVariableW(L"PYTHONPATH", nullptr);
    { PythonPathScope scope(tool.get()); }
    // The leading colon is the separator after an empty old value. The scope has already ended
    // here, so its destructor left the extension in place.
    EXPECT_EQ(python_path(), L":/boxes/Demo.tbx");

    // Without toolbox, or without tool, nothing changes.
    com_ptr<IGPTool> alone;
    new_script_tool(alone);
    SetEnvironmentVariableW(L"PYTHONPATH", L"/lib/c");
    {
        // Both scopes are alive at the same time, and the value is checked inside the block and
        // after it, covering construction and destruction.
        PythonPathScope without_toolbox(alone.get());
        PythonPathScope without_tool(nullptr);
        EXPECT_EQ(python_path(), L"/lib/c");
    }
    EXPECT_EQ(python_path(), L"/lib/c");
}

TEST(ContinueOrReportCancel, ReportsTheCancelTextOnlyWhenCancelled)
{
    // Without a tracker there is nothing that could cancel, so the answer is to go on, even with
    // no message list.
    EXPECT_TRUE(ContinueOrReportCancel(nullptr, nullptr));
    com_ptr<ITrackCancel> tracker = make<ITrackCancel>(CLSID_CancelTracker);
    com_ptr<IGPMessages> messages = make<IGPMessages>(CLSID_GPMessages);
    EXPECT_TRUE(ContinueOrReportCancel(tracker.get(), messages.get()));
    // Starts at -1 so that a get_Count that writes nothing cannot pass for an empty list.
    LONG count = -1;
    messages->get_Count(&count);
    EXPECT_EQ(count, 0);

    tracker->Cancel();
    EXPECT_FALSE(ContinueOrReportCancel(tracker.get(), messages.get()));
    messages->get_Count(&count);
    ASSERT_EQ(count, 1);
    com_ptr<IGPMessage> message;
    messages->GetMessage(0, message.put());
    unique_bstr text;
    message->get_Description(text.put());
    EXPECT_EQ(wide(text.get()), L"Canceled function");
    VARIANT_BOOL abort = VARIANT_FALSE;
    message->IsAbort(&abort);
    EXPECT_EQ(abort, VARIANT_TRUE);
    // The result does not depend on having somewhere to report: a null message list still gives
    // false.
    EXPECT_FALSE(ContinueOrReportCancel(tracker.get(), nullptr));
}

TEST(ResolveValueDataObject, AsksForTheDataObjectOfTheValuesKind)
{
    com_ptr<IGPToolHelper> helper = make<IGPToolHelper>(CLSID_GPToolHelper);
    struct row {
        const char* name;
        std::int64_t capabilities;
        const wchar_t* text;
        HRESULT expected;
        // True when an IDataElement is expected, false for an IGPRecordSet; not read for rows that
        // expect S_FALSE.
        bool element;
    };
    const row rows[] = {
        {"dataset value", framework::value_names_dataset, L"/data/roads.shp", S_OK, true},
        {"record-set value", framework::value_names_record_set, L"memory/rows", S_OK, false},
        {"value of either kind: data element first", framework::value_names_either, L"/data/x", S_OK, true},
        {"plain value", 0, L"/data/roads.shp", S_FALSE, false},
        {"dataset value without text", framework::value_names_dataset, L"", S_FALSE, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IGPValue> v = value(r.capabilities, r.text);
        com_ptr<IUnknown> object;
        EXPECT_EQ(ResolveValueDataObject(helper.get(), v.get(), object.put()), r.expected);
        // S_FALSE must come with a null object, so a caller may test either one.
        ASSERT_EQ(static_cast<bool>(object), r.expected == S_OK);
        if (!object)
            continue;
        // Both interfaces are checked, so an object of the wrong kind, or one that answers to
        // both, fails.
        EXPECT_EQ(static_cast<bool>(object.as<IDataElement>()), r.element);
        EXPECT_EQ(static_cast<bool>(object.as<IGPRecordSet>()), !r.element);
    }
    com_ptr<IGPValue> v = value(framework::value_names_dataset, L"/data/x");
    com_ptr<IUnknown> object;
    EXPECT_EQ(ResolveValueDataObject(nullptr, v.get(), object.put()), E_POINTER);
    EXPECT_EQ(ResolveValueDataObject(helper.get(), nullptr, object.put()), E_POINTER);
    EXPECT_EQ(ResolveValueDataObject(helper.get(), v.get(), nullptr), E_POINTER);
}

TEST(QuoteChildArgument, SplittingGivesEachTextBack)
{
    // Covers spaces, tabs, shell characters, quotes, and backslashes at the end or before a quote.
    // The empty text must still come back as an argument of its own.
    const std::vector<std::wstring> texts = {
        L"plain", L"two words", L"a\"b", L"\"", L"a&b|c", L"x;y", L"$(touch x)", L"`id`", L"trail\\",
        L"trail\\\\", L"\\\"", L"", L"tab\there", L"back\\slash\\in",
    };
    std::wstring line = L"program";
    for (const std::wstring& text : texts)
        line += L" " + QuoteChildArgument(text);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    // One more than the 14 texts, for the program name at index 0; hence the shift by one in the
    // loop.
    ASSERT_EQ(count, static_cast<int>(texts.size()) + 1);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(split[i + 1], texts[i]) << i;
    LocalFree(split);
}

TEST(IsSecretDataTypeName, PasswordAndEncryptedInAnyCase)
{
    // The two words match inside a longer name and whatever the case.
    EXPECT_TRUE(IsSecretDataTypeName(L"GPEncryptedString"));
    EXPECT_TRUE(IsSecretDataTypeName(L"DBPASSWORD"));
    EXPECT_FALSE(IsSecretDataTypeName(L"GPString"));
}

}  // namespace
