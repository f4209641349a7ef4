// The JScript and VBScript texts of models: golden texts, JScript checked and run by node
// with a stand-in for the script host, VBScript checked line by line against the forms it
// may take.
#include <gtest/gtest.h>

#include <regex>

#include "com/library_module.h"
#include "model_tools/script_model_fixture.h"
#include "vorn_toolbox/class_ids.h"

using namespace script_test;

namespace {

// Converts a model into a script in a folder of its own and hands back the text. convert has to
// run before run_jscript, which finds the script by the same file name; the fixed clock and the
// folder last for one test.
class WshScriptTest : public ::testing::Test {
protected:
    void SetUp() override { (void)vorn::LibraryModule(); }

    std::string convert(REFCLSID clsid, script_model& m, const std::string& name)
    {
        const auto converter = create<IModelScriptConverter>(clsid);
        const auto path = m_folder / name;
        // A failure is recorded but does not stop the helper, so the test goes on to compare
        // whatever the file holds.
        EXPECT_EQ(converter->Convert(m.model_tool(), text::from_utf8(path.string()).c_str()), S_OK);
        return read_file(path);
    }

    // node's check of the script, then its run's record. Without node the test fails: the
    // build machine's dependencies provide it.
    std::string run_jscript(const std::string& name, const std::string& arguments = "")
    {
        const auto found = run_command("command -v node");
        EXPECT_EQ(found.status, 0) << "node is not installed (scripts/install-deps installs it)";
        const auto path = m_folder / name;
        // The check parses the script without running it, so a syntax error is reported apart from
        // a failure during the run.
        const auto checked = run_command("node --check " + quoted(path.string()));
        EXPECT_EQ(checked.status, 0) << checked.output;
        // The arguments go into the shell command as they stand, so the caller has to quote them.
        // A bare # would start a shell comment, which is why the golden test passes it as '#'.
        const auto ran = run_command("node " + quoted(std::string(VORN_MODEL_SCRIPT_STUB_DIR) + "/wsh_run.js") + " " +
                                     quoted(path.string()) + " " + arguments);
        EXPECT_EQ(ran.status, 0) << ran.output;
        return ran.output;
    }

    // Keeps the time in the "Created on" line the same for each run; without it the golden texts
    // could not be compared whole.
    fixed_clock m_clock;
    temp_folder m_folder;
};

// The forms a generated VBScript line may take. Each literal is a run of "..." pieces with
// doubled quotes inside, joined by " & vbCrLf & " and its kin.
void expect_valid_vbscript(const std::string& script)
{
    // For a shorter text size() - 2 would wrap around and substr would throw. A failed ASSERT
    // leaves only this function, not the test that called it.
    ASSERT_GE(script.size(), 2u);
    ASSERT_EQ(script.substr(script.size() - 2), "\r\n");
    // Inside a piece a quote may stand only doubled, and line breaks may stand only outside as
    // named constants. So "x""y" & vbCrLf & "z" is one literal of two pieces, and a path ending in
    // a backslash needs nothing special.
    const std::string lit = R"(("([^"\r\n]|"")*"( & (vbCrLf|vbCr|vbLf|ChrW\([0-9]+\)) & "([^"\r\n]|"")*")*))";
    // A name has to start with a letter, which is why the variable "1st distance" appears as
    // v1st_distance.
    const std::string id = R"([A-Za-z][A-Za-z0-9_]*)";
    // A line must match one form from end to end, so extra code after a closed literal is refused.
    // The empty form admits blank lines, and the last form keeps its space even without arguments,
    // as in "gp.Buffer_mt ".
    const std::regex forms[] = {
        std::regex(R"('[^\r\n]*)"),
        std::regex(""),
        std::regex(R"(set gp = WScript\.CreateObject\("vornGeoprocessing\.GPDispatch\.1"\))"),
        std::regex("gp\\.AddToolbox " + lit),
        std::regex("gp\\." + id + " = " + lit),
        std::regex(id + " = wscript\\.arguments\\.item\\([0-9]+\\)"),
        std::regex("if " + id + " = \"#\" then"),
        std::regex(" " + id + " = " + lit + " ' provide a default value if unspecified"),
        std::regex("end if"),
        std::regex(id + " = " + lit),
        std::regex("tempEnvironment[0-9]+ = gp\\." + id),
        std::regex("gp\\." + id + " = tempEnvironment[0-9]+"),
        std::regex("gp\\." + id + " ((" + lit + "|" + id + ")(, (" + lit + "|" + id + "))*)?"),
    };
    std::size_t start = 0;
    while (start < script.size()) {
        const std::size_t end = script.find("\r\n", start);
        // The text is known to end in CR LF, so an end is found for each line; the check guards
        // the substr below.
        ASSERT_NE(end, std::string::npos);
        const std::string line = script.substr(start, end - start);
        // Lines are cut at CR LF pairs only, so a lone CR or LF would still sit inside the line
        // and is caught here.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        bool matched = false;
        for (const auto& form : forms)
            matched = matched || std::regex_match(line, form);
        EXPECT_TRUE(matched) << "line not of a VBScript form: " << line;
        // The step of 2 passes over CR and LF, and after the last line start equals the size,
        // which ends the loop.
        start = end + 2;
    }
}

// A model with a described tool, two script parameters, local variables, toolboxes with and
// without alias (one used twice), a model environment and a process with two.
void golden_model(script_model& m)
{
    // The alias mt becomes the suffix in gp.Buffer_mt. A tool from the box without an alias is
    // called by its bare name after gp.toolbox has been set to that box.
    const auto box = toolbox(L"C:\\data\\My Tools.tbx", L"mt");
    const auto plain = toolbox(L"C:\\data\\Plain.tbx", L"");
    m.description(L"Buffers the input.");
    m.model_environment(L"workspace", text_value(L"C:\\work").get());
    // The space and the umlaut each turn into an underscore, giving Input_R_nge. The value becomes
    // the default used when the argument is "#".
    const auto input = m.variable(L"Input Ränge", L"C:\\in\\a.shp");
    // With no value there is no default to offer, so the script reads this argument without the
    // "#" test.
    const auto distance = m.variable(L"1st distance", nullptr);
    const auto local = m.variable(L"scratch", L"x\"y");
    // Its name ends in a character that code does not allow and becomes scratch_, which stays
    // distinct from scratch. Having no value, it is set to an empty literal.
    const auto twin = m.variable(L"scratch!", nullptr);
    (void)twin;
    // Naming a variable as a parameter moves it from the local variables to the script arguments,
    // and the order of these calls gives item(0) and item(1).
    m.parameter(L"Input Ränge");
    m.parameter(L"1st distance");
    const auto first = m.process(L"Buffer", tool_in(L"Buffer", box.get()).get());
    // This argument, given with 2, does not show up in the generated call, which passes only the
    // two bound variables.
    script_model::argument(first.get(), L"out", L"derived", 2);
    script_model::bound(first.get(), L"in_features", input.get());
    script_model::bound(first.get(), L"distance", distance.get());
    // Each process environment is saved in a numbered tempEnvironment, set before the call and put
    // back after it, so that it does not carry over into the next process.
    script_model::process_environment(first.get(), L"extent", text_value(L"MAXOF").get());
    script_model::process_environment(first.get(), L"cellSize", text_value(L"5").get());
    const auto second = m.process(L"Clip", tool_in(L"Clip", plain.get()).get());
    script_model::bound(second.get(), L"in", local.get());
    script_model::argument(second.get(), L"path", L"\\\\srv\\x");
    // This second use of the box must not load it again, so the script still has two AddToolbox
    // lines. Without arguments the call is gp.Buffer_mt().
    const auto third = m.process(L"Again", tool_in(L"Buffer", box.get()).get());
    (void)third;
}

TEST_F(WshScriptTest, JscriptGoldenTextRunsUnderNode)
{
    script_model m;
    golden_model(m);
    const std::string script = convert(CLSID_ModelToJscriptConverter, m, "model.js");
    // Toolbox paths are written with forward slashes, while other values keep their backslashes,
    // doubled for JScript. Plain.tbx is loaded first although the first process uses the other
    // box.
    EXPECT_EQ(script,
              "// ---------------------------------------------------------------------------\r\n"
              "// model.js\r\n"
              "// Created on: Thu Mar 05 2026 02:07:09 PM\r\n"
              "//   (generated by Lumora/Chainforge)\r\n"
              "// Usage: model <Input_R_nge> <v1st_distance> \r\n"
              "// Description: \r\n"
              "// Buffers the input.\r\n"
              "// ---------------------------------------------------------------------------\r\n"
              "\r\n"
              "// Create the Geoprocessor object\r\n"
              "var gp = WScript.CreateObject(\"vornGeoprocessing.GPDispatch.1\");\r\n"
              "\r\n"
              "// Load required toolboxes...\r\n"
              "gp.AddToolbox(\"C:/data/Plain.tbx\");\r\n"
              "gp.AddToolbox(\"C:/data/My Tools.tbx\");\r\n"
              "\r\n"
              "// Set the Geoprocessing environment...\r\n"
              "gp.workspace = \"C:\\\\work\";\r\n"
              "\r\n"
              "// Script arguments...\r\n"
              "var Input_R_nge = WScript.Arguments.item(0);\r\n"
              "if (Input_R_nge == \"#\"){\r\n"
              " Input_R_nge = \"C:\\\\in\\\\a.shp\"; // provide a default value if unspecified\r\n"
              "}\r\n"
              "\r\n"
              "var v1st_distance = WScript.Arguments.item(1);\r\n"
              "\r\n"
              "// Local variables...\r\n"
              "var scratch = \"x\\\"y\";\r\n"
              "var scratch_ = \"\";\r\n"
              "\r\n"
              "// Process: Buffer...\r\n"
              "tempEnvironment0 = gp.extent;\r\n"
              "gp.extent = \"MAXOF\";\r\n"
              "tempEnvironment1 = gp.cellSize;\r\n"
              "gp.cellSize = \"5\";\r\n"
              "gp.Buffer_mt(Input_R_nge, v1st_distance);\r\n"
              "gp.extent = tempEnvironment0;\r\n"
              "gp.cellSize = tempEnvironment1;\r\n"
              "\r\n"
              "// Process: Clip...\r\n"
              "gp.toolbox = \"C:/data/Plain.tbx\";\r\n"
              "gp.Clip(scratch, \"\\\\\\\\srv\\\\x\");\r\n"
              "\r\n"
              "// Process: Again...\r\n"
              "gp.Buffer_mt();\r\n"
              "\r\n");
    // '#' selects the default path and 7 arrives as the text "7". The stub answers reads with
    // values such as "initial extent", so the later set entries prove that the saved values were
    // restored.
    EXPECT_EQ(run_jscript("model.js", "'#' 7"),
              R"([["create","vornGeoprocessing.GPDispatch.1"],["call","AddToolbox",["C:/data/Plain.tbx"]],)"
              R"(["call","AddToolbox",["C:/data/My Tools.tbx"]],["set","workspace","C:\\work"],)"
              R"(["set","extent","MAXOF"],["set","cellSize","5"],["call","Buffer_mt",["C:\\in\\a.shp","7"]],)"
              R"(["set","extent","initial extent"],["set","cellSize","initial cellSize"],)"
              R"(["set","toolbox","C:/data/Plain.tbx"],["call","Clip",["x\"y","\\\\srv\\x"]],["call","Buffer_mt",[]]])"
              "\n");
}

TEST_F(WshScriptTest, VbscriptGoldenTextHasOnlyItsForms)
{
    script_model m;
    golden_model(m);
    const std::string script = convert(CLSID_ModelToVbscriptConverter, m, "model.vbs");
    // Compared with JScript, backslashes stay single, a quote is doubled instead of escaped, and
    // calls take their arguments without parentheses.
    EXPECT_EQ(script,
              "' ---------------------------------------------------------------------------\r\n"
              "' model.vbs\r\n"
              "' Created on: Thu Mar 05 2026 02:07:09 PM\r\n"
              "'   (generated by Lumora/Chainforge)\r\n"
              "' Usage: model <Input_R_nge> <v1st_distance> \r\n"
              "' Description: \r\n"
              "' Buffers the input.\r\n"
              "' ---------------------------------------------------------------------------\r\n"
              "\r\n"
              "' Create the Geoprocessor object\r\n"
              "set gp = WScript.CreateObject(\"vornGeoprocessing.GPDispatch.1\")\r\n"
              "\r\n"
              "' Load required toolboxes...\r\n"
              "gp.AddToolbox \"C:/data/Plain.tbx\"\r\n"
              "gp.AddToolbox \"C:/data/My Tools.tbx\"\r\n"
              "\r\n"
              "' Set the Geoprocessing environment...\r\n"
              "gp.workspace = \"C:\\work\"\r\n"
              "\r\n"
              "' Script arguments...\r\n"
              "Input_R_nge = wscript.arguments.item(0)\r\n"
              "if Input_R_nge = \"#\" then\r\n"
              " Input_R_nge = \"C:\\in\\a.shp\" ' provide a default value if unspecified\r\n"
              "end if\r\n"
              "\r\n"
              "v1st_distance = wscript.arguments.item(1)\r\n"
              "\r\n"
              "' Local variables...\r\n"
              "scratch = \"x\"\"y\"\r\n"
              "scratch_ = \"\"\r\n"
              "\r\n"
              "' Process: Buffer...\r\n"
              "tempEnvironment0 = gp.extent\r\n"
              "gp.extent = \"MAXOF\"\r\n"
              "tempEnvironment1 = gp.cellSize\r\n"
              "gp.cellSize = \"5\"\r\n"
              "gp.Buffer_mt Input_R_nge, v1st_distance\r\n"
              "gp.extent = tempEnvironment0\r\n"
              "gp.cellSize = tempEnvironment1\r\n"
              "\r\n"
              "' Process: Clip...\r\n"
              "gp.toolbox = \"C:/data/Plain.tbx\"\r\n"
              "gp.Clip scratch, \"\\\\srv\\x\"\r\n"
              "\r\n"
              "' Process: Again...\r\n"
              "gp.Buffer_mt \r\n"
              "\r\n");
    // The known text has to pass the same forms as the hostile one, which shows that they are not
    // too narrow for ordinary output.
    expect_valid_vbscript(script);
}

// Texts that would end a literal or a comment early keep their value in both languages;
// names keep only what code allows.
void hostile_model(script_model& m)
{
    // The quote in the path must survive inside its literal, while the semicolon in the alias
    // becomes an underscore because the alias is part of a method name.
    const auto box = toolbox(L"C:\\data\\t\"x.tbx", L"a;b");
    // The description lands in a comment, where a line break would turn the rest into code. U+2028
    // also ends a line in JavaScript.
    m.description(L"line\r\nWScript.Quit()\u2028x");
    m.model_environment(L"work\"space", text_value(L"a\r\nb").get());
    const auto named = m.variable(L"a;import os", L"x\"y\r\nz");
    m.parameter(L"a;import os");
    const auto process = m.process(L"P\r\nWScript.Quit()", tool_in(L"Tool\nX", box.get()).get());
    script_model::bound(process.get(), L"named", named.get());
    // In JScript an undoubled final backslash would escape the closing quote and let the literal
    // run on.
    script_model::argument(process.get(), L"trailing", L"C:\\dir\\");
    // A lone CR and a lone LF have to stay different from each other and from the pair, so each
    // needs its own form in VBScript.
    script_model::argument(process.get(), L"lines", L"one\rtwo\nthree");
    script_model::argument(process.get(), L"separator", L"\u2028sep\u2029");
    // Left single, the backslash and the n after it would be read as a line break in JScript.
    script_model::argument(process.get(), L"relative", L".\\new");
}

TEST_F(WshScriptTest, HostileTextsKeepTheirValuesInJscript)
{
    script_model m;
    hostile_model(m);
    convert(CLSID_ModelToJscriptConverter, m, "hostile.js");
    EXPECT_EQ(run_jscript("hostile.js"),
              R"([["create","vornGeoprocessing.GPDispatch.1"],["call","AddToolbox",["C:/data/t\"x.tbx"]],)"
              R"(["set","work_space","a\r\nb"],["call","Tool_X_a_b",["x\"y\r\nz","C:\\dir\\","one\rtwo\nthree",)"
              "\"\u2028sep\u2029\","
              R"(".\\new"]]])"
              "\n");
}

TEST_F(WshScriptTest, HostileTextsGiveOnlyVbscriptForms)
{
    script_model m;
    hostile_model(m);
    const std::string script = convert(CLSID_ModelToVbscriptConverter, m, "hostile.vbs");
    // Text that broke out of a literal or comment would give a line that fits none of the forms.
    expect_valid_vbscript(script);
    // The forms alone do not show that a value is kept, so these two searches look for the exact
    // literals, with each line break named by its own constant.
    EXPECT_NE(script.find(" a_import_os = \"x\"\"y\" & vbCrLf & \"z\" ' provide"), std::string::npos) << script;
    EXPECT_NE(script.find("gp.Tool_X_a_b a_import_os, \"C:\\dir\\\", \"one\" & vbCr & \"two\" & vbLf & \"three\""),
              std::string::npos)
        << script;
}

}  // namespace
