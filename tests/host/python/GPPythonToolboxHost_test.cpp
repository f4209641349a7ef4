// The toolbox host of the embedded interpreter: modules by path, cached until dropped, the
// attribute reading rules, the failure object, sys.path and the interpreter's own modules.
#include "python_fixture.h"

namespace {

using namespace python_test;

// The attributes cover both sides of the reading rules: the string, the small integer, the bool,
// the list and the tuple can be read, while None, the float and 2 ** 40 cannot. "Clip" stands in
// tools as a plain string with no class behind it, which the tool class test relies on.
constexpr const char* sample_toolbox = R"PY(
class Buffer:
    label = "Buffer Features"
    description = "Buffers"
    canRunInBackground = True


class Toolbox:
    def __init__(self):
        self.label = "Sample Tools"
        self.alias = "sample"
        self.helpcontext = 42
        self.enabled = False
        self.nothing = None
        self.ratio = 1.5
        self.huge = 2 ** 40
        self.tools = [Buffer, "Clip"]
        self.pair = ("a", "b")
)PY";

class ToolboxHostTest : public PythonHostTest {
protected:
    // The HRESULT is checked without stopping the test, and the object is handed back even when a
    // failure is expected, because a failed load still gives an object that carries errmsg.
    // Callers assert the result before they use it.
    com_ptr<IGPPythonObject> load(const std::wstring& path, HRESULT expected = S_OK)
    {
        com_ptr<IUnknown> object;
        EXPECT_EQ(m_host->LoadToolbox(bstr(path).get(), object.put()), expected);
        return com_query<IGPPythonObject>(object.get());
    }
    // Hands back the raw HRESULT so that a test can tell S_OK from S_FALSE, the answer for an
    // attribute that has no value to give.
    static HRESULT read(IGPPythonObject* object, const wchar_t* name, unique_variant& value)
    {
        return object->ReadAttribute(bstr(name).get(), value.put());
    }
    // Folds every outcome other than S_OK with a string into one marker. An absent attribute
    // therefore cannot pass for an empty string, which the sys.path test expects as a real value.
    static std::wstring read_text(IGPPythonObject* object, const wchar_t* name)
    {
        unique_variant value;
        if (read(object, name, value) != S_OK || value.get()->vt != VT_BSTR)
            return L"<none>";
        return text_of(value.get()->bstrVal);
    }

    // This initialiser runs after the base constructor, which sets PYTHONPATH and names the built
    // module. The order matters because the request made here may be the one that loads the
    // module.
    com_ptr<IGPPythonToolboxHost> m_host = make<IGPPythonToolboxHost>(CLSID_GPPythonToolboxHost);
};

TEST_F(ToolboxHostTest, AttributesAreReadByTheirPythonType)
{
    ASSERT_TRUE(m_host);
    const auto toolbox = load(write("Sample.pyt", sample_toolbox));
    ASSERT_TRUE(toolbox);
    struct row {
        const wchar_t* name;
        HRESULT hr;
        VARTYPE vt;
    };
    // S_FALSE with VT_EMPTY stands for three cases: no such attribute, None, and a value with no
    // matching variant type. 2 ** 40 is 1099511627776, beyond the 2147483647 that VT_I4 can hold,
    // so it is left out rather than cut short. The Python class never defines pathname; the host
    // answers it.
    const row rows[] = {
        {L"label", S_OK, VT_BSTR},         {L"helpcontext", S_OK, VT_I4},  {L"enabled", S_OK, VT_BOOL},
        {L"tools", S_OK, VT_UNKNOWN},      {L"pair", S_OK, VT_UNKNOWN},    {L"missing", S_FALSE, VT_EMPTY},
        {L"nothing", S_FALSE, VT_EMPTY},   {L"ratio", S_FALSE, VT_EMPTY},  {L"huge", S_FALSE, VT_EMPTY},
        {L"pathname", S_OK, VT_BSTR},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(r.name));
        unique_variant value;
        EXPECT_EQ(read(toolbox.get(), r.name, value), r.hr);
        EXPECT_EQ(value.get()->vt, r.vt);
    }
    EXPECT_EQ(read_text(toolbox.get(), L"label"), L"Sample Tools");
    EXPECT_EQ(read_text(toolbox.get(), L"pathname"), wide((folder() / "Sample.pyt").string()));
    unique_variant number, flag, tools;
    // The results of this read and the next two go unchecked because the table above has already
    // tested the same names.
    read(toolbox.get(), L"helpcontext", number);
    EXPECT_EQ(number.get()->lVal, 42);
    read(toolbox.get(), L"enabled", flag);
    EXPECT_EQ(flag.get()->boolVal, VARIANT_FALSE);
    read(toolbox.get(), L"tools", tools);
    // VT_UNKNOWN says only that there is an object, so the list has to be queried for its string
    // interface. The assertion stops the test before a null pointer is used.
    const auto list = com_query<IStringArray>(tools.get()->punkVal);
    ASSERT_TRUE(list);
    LONG count = 0;
    list->get_Count(&count);
    ASSERT_EQ(count, 2);
    unique_bstr first, second;
    list->get_Element(0, first.put());
    list->get_Element(1, second.put());
    EXPECT_EQ(text_of(first.get()), L"Buffer") << "a class is listed by its name";
    EXPECT_EQ(text_of(second.get()), L"Clip");
}

TEST_F(ToolboxHostTest, ToolClassesAreInstancesOfTheNamedClass)
{
    const std::wstring path = write("Sample.pyt", sample_toolbox);
    com_ptr<IUnknown> tool;
    unique_bstr message;
    // Buffer sets label and canRunInBackground on the class, not in a constructor, so the reads
    // below also show that class attributes are found through the object returned.
    ASSERT_EQ(m_host->LoadToolClass(bstr(path).get(), bstr(L"Buffer").get(), tool.put(), message.put()), S_OK);
    const auto object = com_query<IGPPythonObject>(tool.get());
    ASSERT_TRUE(object);
    EXPECT_EQ(read_text(object.get(), L"label"), L"Buffer Features");
    unique_variant background;
    EXPECT_EQ(read(object.get(), L"canRunInBackground", background), S_OK);
    EXPECT_EQ(background.get()->vt, VT_BOOL);
    EXPECT_EQ(read_text(object.get(), L"pathname"), L"<none>") << "only a toolbox answers its path";

    com_ptr<IUnknown> none;
    // Being listed in tools is not enough. The name is looked up in the module, where nothing is
    // called Clip, so the load fails with no object and the Python error comes back in the
    // message.
    EXPECT_EQ(m_host->LoadToolClass(bstr(path).get(), bstr(L"Clip").get(), none.put(), message.put()), E_FAIL);
    EXPECT_FALSE(none);
    EXPECT_NE(text_of(message.get()).find(L"AttributeError"), std::wstring::npos) << text::to_utf8(text_of(message.get()));
}

TEST_F(ToolboxHostTest, SourcesLoadFromAnyNameAndWriteNothingBesideThem)
{
    // The label is the module's own __file__, so comparing it with the path shows that the host
    // loads the file under exactly the name it was given.
    const std::string body = "class Toolbox:\n    label = __file__\n";
    // An ordinary import statement could not name these files: they vary the case of the
    // extension, sit in a subfolder, have dots inside the stem, or hold at signs and an
    // apostrophe. The apostrophe would also end a quoted string if the path were pasted into
    // Python source.
    const char* names[] = {"Lower.pyt", "Upper.PYT", "tool/toolbox.module.py", "Demo.ltbx@0f3a@it's toolbox.module.py"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::wstring path = write(name, body);
        const auto toolbox = load(path);
        ASSERT_TRUE(toolbox);
        EXPECT_EQ(read_text(toolbox.get(), L"label"), path);
    }
    // The walk comes after all the loads and is recursive, because Python puts __pycache__ beside
    // the source and one source lies in the tool subfolder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder()))
        EXPECT_NE(entry.path().filename(), "__pycache__") << entry.path();
}

TEST_F(ToolboxHostTest, ModulesAreCachedUntilDroppedAndReloadedAfter)
{
    const std::wstring path = write("Counter.pyt", "class Toolbox:\n    label = 'first'\n");
    // The object returned by load lives only to the end of this statement. What the next load
    // finds is therefore the host's own cache, not something the test kept alive.
    EXPECT_EQ(read_text(load(path).get(), L"label"), L"first");
    write("Counter.pyt", "class Toolbox:\n    label = 'second'\n");
    EXPECT_EQ(read_text(load(path).get(), L"label"), L"first") << "cached";
    EXPECT_EQ(m_host->Drop(bstr(path).get()), S_OK);
    EXPECT_EQ(read_text(load(path).get(), L"label"), L"second");
    // Dropping a path that was never loaded succeeds, so a caller need not know whether a module
    // is cached.
    EXPECT_EQ(m_host->Drop(bstr(L"/no/such/file.pyt").get()), S_OK);
}

TEST_F(ToolboxHostTest, ARaisingModuleGivesItsTracebackAsErrmsgOnly)
{
    // The four rows fail at different points: while the module runs, while it is parsed, after it
    // has run but defined no Toolbox, and by asking to exit. The last must fail the load without
    // ending the test process, even though the exit code is 0.
    const struct {
        const char* name;
        const char* body;
        const wchar_t* expected;
    } rows[] = {
        {"raises", "raise ValueError('broken toolbox')\n", L"ValueError: broken toolbox"},
        {"syntax", "class Toolbox(:\n", L"SyntaxError"},
        {"no toolbox", "x = 1\n", L"Toolbox"},
        {"exits", "import sys\nsys.exit(0)\n", L"exited"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto failed = load(write(std::string(r.name) + ".pyt", r.body), E_FAIL);
        ASSERT_TRUE(failed);
        // The expected text is searched for, not compared, because errmsg holds the surrounding
        // traceback as well.
        EXPECT_NE(read_text(failed.get(), L"errmsg").find(r.expected), std::wstring::npos)
            << text::to_utf8(read_text(failed.get(), L"errmsg"));
        unique_variant label;
        EXPECT_EQ(read(failed.get(), L"label", label), S_FALSE);
        EXPECT_EQ(read_text(failed.get(), L"pathname"), L"<none>");
    }
}

TEST_F(ToolboxHostTest, SysPathFollowsPythonPathOnEveryCall)
{
    // Both attributes are properties, so sys.path is examined at each read and not once at load; a
    // plain class attribute would keep the value from import time. The /x filter keeps the
    // interpreter's own entries and the stub folder out of label.
    const std::wstring path = write("Paths.pyt",
                                    "import sys\n"
                                    "class Toolbox:\n"
                                    "    @property\n"
                                    "    def label(self):\n"
                                    "        return '|'.join(p for p in sys.path if p.startswith('/x'))\n"
                                    "    @property\n"
                                    "    def first(self):\n"
                                    "        return sys.path[0]\n");
    const auto toolbox = load(path);
    ASSERT_TRUE(toolbox);
    // The order of the rows matters. After /x/c come an empty and an unset variable, both
    // expecting nothing, so entries added for an earlier call have to be taken out again and not
    // just added to.
    const struct {
        const wchar_t* pythonpath;
        const wchar_t* listed;
    } rows[] = {
        {L"/x/a:/x/b", L"/x/a|/x/b"},
        {L"::/x/c::", L"/x/c"},
        {L"", L""},
        {nullptr, L""},
        {L"/x/d", L"/x/d"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pythonpath ? text::to_utf8(r.pythonpath) : "unset");
        // A null value removes the variable, which differs from setting it to an empty string;
        // both are tried.
        SetEnvironmentVariableW(L"PYTHONPATH", r.pythonpath);
        // The toolbox is not reloaded between rows, so the attribute read itself has to bring
        // sys.path up to date.
        EXPECT_EQ(read_text(toolbox.get(), L"label"), r.listed);
    }
    SetEnvironmentVariableW(L"PYTHONPATH", L"/x/first");
    EXPECT_EQ(read_text(toolbox.get(), L"first"), L"/x/first") << "PYTHONPATH comes before the interpreter's own";
}

TEST_F(ToolboxHostTest, TheInterpretersOwnExtensionModulesImport)
{
    // A failed import would fail the whole load, so reading _ctypes back as the label shows that
    // the extension module was found and initialised.
    const auto toolbox = load(write("Native.pyt",
                                    "import _ctypes, sys\n"
                                    "class Toolbox:\n"
                                    "    label = _ctypes.__name__\n"
                                    "    prefix = sys.prefix\n"
                                    "    flags = '%d%d%d' % (sys.flags.isolated, sys.flags.ignore_environment, "
                                    "sys.dont_write_bytecode)\n"));
    ASSERT_TRUE(toolbox);
    EXPECT_EQ(read_text(toolbox.get(), L"label"), L"_ctypes");
    EXPECT_EQ(read_text(toolbox.get(), L"prefix"), L"/usr") << "the standard library of the pinned interpreter";
    // The digits stand for isolated, ignore_environment and dont_write_bytecode, in that order; %d
    // prints True as 1. An isolated interpreter does not read PYTHONPATH itself, so its entries
    // must come from the host. The last flag goes with the absence of __pycache__ tested above.
    EXPECT_EQ(read_text(toolbox.get(), L"flags"), L"111");
}

}  // namespace
