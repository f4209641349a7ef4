// The in-process executor: scripts as files or text with their value texts, validation
// code with its ToolValidator as text or "file:///" reference, and the compile check.
#include "python_fixture.h"

namespace {

using namespace python_test;

// Each method leaves a different trace, so a test can tell which one ran: initializeParameters
// writes a fixed text to the second parameter, updateParameters writes the first one's text plus "
// checked", and updateMessages sets a warning on the first. The text "raise" makes
// updateParameters fail on demand.
constexpr const char* validator_code = R"PY(
class ToolValidator:
    def __init__(self):
        self.params = None

    def initializeParameters(self):
        self.params[1].value = "from initialize"

    def updateParameters(self):
        if self.params[0].valueAsText == "raise":
            raise ValueError("validation broke")
        self.params[1].value = self.params[0].valueAsText + " checked"

    def updateMessages(self):
        self.params[0].setWarningMessage("look again")
)PY";

class ExecutorTest : public PythonHostTest {
protected:
    // The member initializer has already tried to create the executor; a failed ASSERT here keeps
    // the test body from running with a null pointer.
    void SetUp() override { ASSERT_TRUE(m_executor); }

    static com_ptr<IStringArray> values(std::initializer_list<const wchar_t*> texts)
    {
        auto list = make<IStringArray>(CLSID_StrArray);
        for (const wchar_t* text : texts)
            list->Add(bstr(text).get());
        return list;
    }
    // Two text parameters: "first" with `value`, "second" empty.
    static com_ptr<IArray> parameters(const wchar_t* text)
    {
        auto array = make<IArray>(CLSID_Array);
        auto factory = make<IGPDataTypeFactory>(CLSID_GPSimpleDataTypeFactory);
        com_ptr<IGPDataType> type;
        // Both parameters share this one data type object, but each gets a value of its own from
        // it.
        factory->GetDataType(bstr(L"GPString").get(), type.put());
        for (const wchar_t* name : {L"first", L"second"}) {
            auto edit = make<IGPParameterEdit>(CLSID_GPParameter);
            edit->put_Name(bstr(name).get());
            edit->putref_DataType(type.get());
            com_ptr<IGPValue> value;
            // Turning one side into a wstring makes this compare the characters and not the two
            // pointers.
            type->CreateValue(bstr(name == std::wstring(L"first") ? text : L"").get(), value.put());
            edit->putref_Value(value.get());
            array->Add(edit.as<IUnknown>().get());
        }
        return array;
    }
    static std::wstring value_text(IArray* array, LONG index)
    {
        com_ptr<IUnknown> element;
        array->get_Element(index, element.put());
        com_ptr<IGPValue> value;
        com_query<IGPParameter>(element.get())->get_Value(value.put());
        unique_bstr text;
        value->GetAsText(text.put());
        return text_of(text.get());
    }
    // A script that writes its argv, one per line, to `out`.
    std::string argv_writer(const std::filesystem::path& out) const
    {
        // The path goes into a raw Python string, so backslashes in it stay literal. The arguments
        // are joined by newlines with none at the end, so a lone empty argument gives an empty
        // file.
        return "import sys\nopen(r'" + out.string() + "', 'w').write('\\n'.join(sys.argv))\n";
    }
    std::string read(const std::filesystem::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    com_ptr<IGPInProcessExecutor> m_executor = make<IGPInProcessExecutor>(CLSID_GPInProcessExecutor);
};

TEST_F(ExecutorTest, AFileRunsWithItsValueTextsAsArguments)
{
    const auto out = folder() / "argv.txt";
    const std::wstring script = write("script.py", argv_writer(out));
    unique_bstr error;
    ASSERT_EQ(m_executor->Run(bstr(script).get(), values({L"a b", L"#"}).get(), error.put()), S_OK)
        << text::to_utf8(text_of(error.get()));
    // A script file gets its own path as argv[0], followed by the values. "a b" arrives as one
    // argument, not split at the space.
    EXPECT_EQ(read(out), text::to_utf8(script) + "\na b\n#");
}

TEST_F(ExecutorTest, TextRunsAsCodeAndArgvComesBack)
{
    const auto out = folder() / "argv.txt";
    // The code first writes argv and then appends a bar and the parameter text with index 1. For
    // code passed as text argv[0] is empty, hence the leading newline in the expected "\nx\ny|y".
    // Index 1 gives "y", so parameters count from zero and leave out argv[0].
    const std::wstring code = wide("import lumrapy\n" + argv_writer(out) +
                                   "open(r'" + out.string() + "', 'a').write('|' + lumrapy.GetParameterAsText(1))\n");
    unique_bstr error;
    ASSERT_EQ(m_executor->Run(bstr(code).get(), values({L"x", L"y"}).get(), error.put()), S_OK)
        << text::to_utf8(text_of(error.get()));
    EXPECT_EQ(read(out), "\nx\ny|y");
    // A null list means no values. argv then holds just the empty first entry, and nothing of x
    // and y may remain from the run before.
    ASSERT_EQ(m_executor->Run(bstr(wide(argv_writer(out))).get(), nullptr, error.put()), S_OK);
    EXPECT_EQ(read(out), "") << "the arguments of the earlier run are gone";
}

TEST_F(ExecutorTest, FailuresGiveTheTracebackOrTheExitCode)
{
    // sys.exit raises an exception too, but an exit with 0 or without a code counts as success.
    // Another code fails and is named in the error, while raised exceptions and code that does not
    // compile give the exception's name.
    const struct {
        const char* code;
        HRESULT hr;
        const wchar_t* error;
    } rows[] = {
        {"raise KeyError('missing thing')\n", E_FAIL, L"KeyError: 'missing thing'"},
        {"import sys\nsys.exit(3)\n", E_FAIL, L"exit code 3"},
        {"import sys\nsys.exit(0)\n", S_OK, L""},
        {"import sys\nsys.exit()\n", S_OK, L""},
        {"def broken(:\n", E_FAIL, L"SyntaxError"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        unique_bstr error;
        EXPECT_EQ(m_executor->Run(bstr(wide(r.code)).get(), nullptr, error.put()), r.hr);
        EXPECT_NE(text_of(error.get()).find(r.error), std::wstring::npos) << text::to_utf8(text_of(error.get()));
    }
}

TEST_F(ExecutorTest, ValidationCodeRunsItsToolValidator)
{
    const std::wstring file = write("validate me.py", validator_code);
    const std::wstring sources[] = {wide(validator_code), L"file:///" + file.substr(1)};
    for (const auto& code : sources) {
        SCOPED_TRACE(text::to_utf8(code.substr(0, 20)));
        auto array = parameters(L"input");
        unique_bstr message;
        // UpdateParameters leads to initializeParameters of the script, and Validate further down
        // leads to its updateParameters. The second parameter shows this: first "from initialize",
        // then "input checked".
        ASSERT_EQ(m_executor->UpdateParameters(bstr(code).get(), array.get(), nullptr, message.put()), S_OK)
            << text::to_utf8(text_of(message.get()));
        EXPECT_EQ(value_text(array.get(), 1), L"from initialize");
        ASSERT_EQ(m_executor->Validate(bstr(code).get(), array.get(), nullptr, message.put()), S_OK);
        EXPECT_EQ(value_text(array.get(), 1), L"input checked");

        auto messages = make<IGPMessages>(CLSID_GPMessages);
        // One message slot per parameter, so the warning set on the first parameter is expected at
        // index 0.
        messages->Initialize(2);
        ASSERT_EQ(m_executor->UpdateMessages(bstr(code).get(), array.get(), nullptr, messages.get()), S_OK);
        com_ptr<IGPMessage> first;
        messages->GetMessage(0, first.put());
        unique_bstr text;
        first->get_Description(text.put());
        EXPECT_EQ(text_of(text.get()), L"look again");

        // A fresh array is used, as the text "raise" in the first parameter is what triggers the
        // exception.
        auto failing = parameters(L"raise");
        EXPECT_EQ(m_executor->Validate(bstr(code).get(), failing.get(), nullptr, message.put()), E_FAIL);
        EXPECT_NE(text_of(message.get()).find(L"ValueError: validation broke"), std::wstring::npos);
    }
    unique_bstr message;
    auto array = parameters(L"input");
    EXPECT_EQ(m_executor->Validate(bstr(L"x = 1\n").get(), array.get(), nullptr, message.put()), S_OK)
        << "code without a ToolValidator has nothing to call";
    // A reference to a file that does not exist is a failure, unlike code without a validator, and
    // the message has to name the path with its leading slash.
    EXPECT_EQ(m_executor->Validate(bstr(L"file:///no/such/validator.py").get(), array.get(), nullptr, message.put()),
              E_FAIL);
    EXPECT_NE(text_of(message.get()).find(L"/no/such/validator.py"), std::wstring::npos);
}

TEST_F(ExecutorTest, InspectTellsWhetherTheScriptCompiles)
{
    const std::wstring broken_file = write("broken.py", "x = 1\nif x\n    pass\n");
    const struct {
        std::wstring script;
        HRESULT hr;
        const wchar_t* text;
    } rows[] = {
        {L"x = 1\n", S_OK, nullptr},
        {write("fine.py", "print('fine')\n"), S_OK, nullptr},
        {L"x = 1\ny = (\n", S_FALSE, L"line 2: "},
        {broken_file, S_FALSE, L"line 2: expected ':'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.script));
        unique_variant value;
        EXPECT_EQ(m_executor->Inspect(bstr(r.script).get(), value.put()), r.hr);
        // The variant's type carries the answer: a true boolean if the script compiles, else a
        // string. The string must begin with the line number, hence the comparison with position
        // 0.
        if (r.text == nullptr) {
            EXPECT_EQ(value.get()->vt, VT_BOOL);
            EXPECT_EQ(value.get()->boolVal, VARIANT_TRUE);
        } else {
            ASSERT_EQ(value.get()->vt, VT_BSTR);
            EXPECT_EQ(text_of(value.get()->bstrVal).find(r.text), 0u) << text::to_utf8(text_of(value.get()->bstrVal));
        }
    }
}

}  // namespace
