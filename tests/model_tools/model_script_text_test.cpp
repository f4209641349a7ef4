// Identifiers, names, literals and comments of the script texts, and the hashed name set.
#include <gtest/gtest.h>

#include "host/qorebase/HashProc.h"
#include "model_tools/model_script_text.h"

using namespace model_script;

TEST(ModelScriptTextTest, QuotePythonStringKeepsTheRawChoiceWhereItHolds)
{
    const struct {
        const wchar_t* text;
        const wchar_t* literal;
    } rows[] = {
        {L"C:\\data", L"r\"C:\\data\""},
        {L"plain", L"\"plain\""},
        {L"\\\\srv\\x", L"\"\\\\\\\\srv\\\\x\""},
        {L".\\new", L"\".\\\\new\""},
        {L"C:\\dir\\", L"\"C:\\\\dir\\\\\""},
        {L"C:\\dir\\\\", L"r\"C:\\dir\\\\\""},
        {L"C:\\a\"b", L"\"C:\\\\a\\\"b\""},
        {L"C:\\a\r\nb", L"\"C:\\\\a\\r\\nb\""},
        {L"q\"", L"\"q\\\"\""},
        {L"nul\x01", L"\"nul\\x01\""},
        {L"", L"\"\""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QuotePythonString(row.text), row.literal);
}

TEST(ModelScriptTextTest, JscriptAndVbscriptEscapes)
{
    EXPECT_EQ(EscapeJscriptString(L"a\"b\\c\r\n\u2028\u2029"), L"a\\\"b\\\\c\\r\\n\\u2028\\u2029");
    EXPECT_EQ(EscapeVbscriptString(L"a\"b\\c"), L"a\"\"b\\c");
    EXPECT_EQ(EscapeVbscriptString(L"1\r\n2\r3\n4"), L"1\" & vbCrLf & \"2\" & vbCr & \"3\" & vbLf & \"4");
}

TEST(ModelScriptTextTest, IdentifiersAndNames)
{
    const struct {
        const wchar_t* name;
        language lang;
        const wchar_t* identifier;
        const wchar_t* code_name;
    } rows[] = {
        {L"Input", language::python, L"Input", L"Input"},
        {L"1st", language::python, L"v1st", L"v1st"},
        {L"_x", language::python, L"v_x", L"_x"},
        {L"", language::python, L"v", L"v"},
        {L"a;import os", language::python, L"a_import_os", L"a_import_os"},
        {L"in", language::python, L"vin", L"vin"},
        {L"lumrapy", language::python, L"vlumrapy", L"vlumrapy"},
        {L"tempEnvironment0", language::python, L"vtempEnvironment0", L"tempEnvironment0"},
        {L"var", language::jscript, L"vvar", L"vvar"},
        {L"in", language::jscript, L"vin", L"vin"},
        {L"End", language::vbscript, L"vEnd", L"vEnd"},
        {L"GP", language::vbscript, L"vGP", L"vGP"},
        {L"TEMPENVIRONMENT1", language::vbscript, L"vTEMPENVIRONMENT1", L"TEMPENVIRONMENT1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MakeScriptIdentifier(row.name, row.lang), row.identifier);
        EXPECT_EQ(MakeScriptName(row.name, row.lang), row.code_name);
    }
    EXPECT_EQ(CommentText(L"a\r\nb\u2028c\x01"), L"a  b c ");
}

TEST(ModelScriptTextTest, NameSetWalksBucketsThenHashesAndHoldsATextOnce)
{
    ScriptNameSet set;
    const std::vector<std::wstring> texts = {L"C:\\data\\My Tools.tbx", L"C:\\data\\Plain.tbx", L"C:\\data\\Kv.tbx",
                                             L"http://host/rest;Jobs/Geocode", L"b", L"B"};
    for (const auto& text : texts)
        EXPECT_TRUE(set.Insert(text));
    EXPECT_FALSE(set.Insert(L"b"));
    EXPECT_EQ(set.Size(), texts.size());
    EXPECT_TRUE(set.Contains(L"B"));
    EXPECT_FALSE(set.Contains(L"c"));
    std::vector<std::wstring> expected = texts;
    std::sort(expected.begin(), expected.end(), [](const std::wstring& a, const std::wstring& b) {
        const auto ha = HashProc(a), hb = HashProc(b);
        return ha % 17 != hb % 17 ? ha % 17 < hb % 17 : ha < hb;
    });
    EXPECT_EQ(set.Walk(), expected);
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_TRUE(set.Walk().empty());
}
