// The grammar of "controls.list" and the table it is read into.
#include "core/controls_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/core_test_support.h"
#include "platform/text.h"
#include "runtime_support/exit_callbacks.h"

namespace {

using core_test::wide;

constexpr const char* first = "{11111111-1111-1111-1111-111111111111}";
constexpr const char* second = "{22222222-2222-2222-2222-222222222222}";

controls_table read(const std::string& text)
{
    std::istringstream in(text);
    controls_table table;
    ReadControlsList(in, table);
    return table;
}

// The value of the control a key maps to: "none" for the value-less one, "absent" for a
// key that is not in the table.
std::string control_of(const controls_table& table, const std::wstring& key)
{
    const auto hit = table.keys.find(key);
    if (hit == table.keys.end())
        return "absent";
    unique_variant value;
    hit->second->get_Value(value.get());
    if (value.get()->vt != VT_BSTR)
        return "none";
    return text::to_utf8(wide(value.get()->bstrVal));
}

TEST(ControlsList, TheGrammarInItsOrder)
{
    const std::string file = std::string("# a comment\r\n") +
                             "- early.tool/param\n"
                             "   # blanks before a comment that ends in a colon:\n"
                             "\t" + first + "  :\r\n"
                             "- analysis.buffer/in_features\n"
                             "-analysis.buffer/distance\n"
                             "- 'analysis.buffer/quoted'  \n"
                             "- Analysis.Buffer/Capitals\n"
                             "- analysis.buffer/twice\n"
                             "not a section nor an entry\n"
                             "\n"
                             "\"" + second + "\":\n"
                             "- analysis.buffer/twice\n"
                             "- analysis.buffer/second\n"
                             "- {not a control}:\n"
                             "- analysis.buffer/after_dash_section\n"
                             "{not a control}:\n"
                             "- analysis.buffer/after_refused\n";
    const controls_table table = read(file);
    ASSERT_EQ(table.controls.size(), 3u) << "the value-less control and two sections";

    const struct {
        const wchar_t* key;
        std::string control;
    } rows[] = {
        {L"early.tool/param", "none"},
        {L"analysis.buffer/in_features", first},
        {L"nalysis.buffer/distance", first},
        {L"analysis.buffer/distance", "absent"},
        {L"analysis.buffer/quoted", first},
        {L"Analysis.Buffer/Capitals", first},
        {L"analysis.buffer/capitals", "absent"},
        {L"analysis.buffer/twice", first},
        {L"analysis.buffer/second", second},
        {L"{not a control}:", "absent"},
        {L"analysis.buffer/after_dash_section", second},
        {L"analysis.buffer/after_refused", second},
        {L"a comment", "absent"},
        {L"blanks before a comment that ends in a colon", "absent"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.key));
        EXPECT_EQ(control_of(table, row.key), row.control);
    }
}

TEST(ControlsList, ALoneDashEndsTheReadingAndKeepsWhatWasRead)
{
    const controls_table table = read(std::string(first) + ":\n- a.t/one\n  -  \n- a.t/two\n");
    EXPECT_EQ(control_of(table, L"a.t/one"), first);
    EXPECT_EQ(control_of(table, L"a.t/two"), "absent");
}

TEST(ControlsList, AnEmptyOrMissingFileGivesOnlyTheValueLessControl)
{
    const controls_table table = read("");
    ASSERT_EQ(table.controls.size(), 1u);
    EXPECT_TRUE(table.keys.empty());
    controls_table loaded;
    LoadControlsList(loaded);
    EXPECT_GE(loaded.controls.size(), 1u);
}

// Whether the process's table gives a parameter a control for `key`.
bool looked_up(const std::wstring& key)
{
    com_ptr<IGPParameterEdit> edit;
    if (FAILED(CoCreateInstance(CLSID_GPParameter, nullptr, 23, uuidof<IGPParameterEdit>(), edit.put_void())))
        return false;
    LookupControlsList(key, edit.get());
    com_ptr<IUID> control;
    edit.as<IGPParameter>()->get_ControlCLSID(control.put());
    return static_cast<bool>(control);
}

// The unload runs in a child process, whose exit callbacks are its own.
TEST(ControlsListDeathTest, TheProcessTableIsReleasedAtUnload)
{
    EXPECT_EXIT(
        {
            const auto file = core_test::system_toolbox_root() / "System" / "controls.list";
            if (!std::filesystem::exists(file))
                std::ofstream(file, std::ios::binary) << first << ":\n- analysis.buffer/in_features\n";
            if (!looked_up(L"analysis.buffer/in_features"))
                std::_Exit(2);
            lib_utbx::run_exit_callbacks();
            std::_Exit(looked_up(L"analysis.buffer/in_features") ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
