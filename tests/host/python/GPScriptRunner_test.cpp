// The script runner: reading scripts by their byte-order mark, running a script in a
// folder, and the refused rewrite.
#include "python_fixture.h"

namespace {

using namespace python_test;

class ScriptRunnerTest : public PythonHostTest {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so the tests use m_runner
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(m_runner); }
    com_ptr<IGPScriptRunner> m_runner = make<IGPScriptRunner>(CLSID_GPScriptRunner);
};

TEST_F(ScriptRunnerTest, ScriptsAreReadByTheirByteOrderMark)
{
    // The two accented letters are not ASCII, and the last character lies beyond U+FFFF, so it
    // takes four bytes in UTF-8 and a surrogate pair in UTF-16.
    const std::wstring text = L"print('gr\u00fc\u00dfe \U0001F600')\n";
    const std::string utf8 = text::to_utf8(text);
    const std::string le = text::to_utf16le(text);
    std::string be;
    // Swaps the bytes within each 16-bit unit and keeps the order of the units: the letter p, 70
    // 00 in little-endian, becomes 00 70.
    for (std::size_t i = 0; i + 1 < le.size(); i += 2)
        be += std::string{le[i + 1], le[i]};
    // Text without a mark is read as UTF-8. The accented letters make the unmarked UTF-16 and the
    // Latin-1 rows fail, because the byte FC can never occur in UTF-8; pure ASCII in UTF-16 would
    // decode, with null characters in between. The odd row ends in half a unit.
    const struct {
        const char* name;
        std::string bytes;
        HRESULT hr;
    } rows[] = {
        {"utf8", utf8, S_OK},
        {"utf8 with mark", "\xEF\xBB\xBF" + utf8, S_OK},
        {"utf16le with mark", "\xFF\xFE" + le, S_OK},
        {"utf16be with mark", "\xFE\xFF" + be, S_OK},
        {"utf16le without mark", le, E_FAIL},
        {"latin1", "print('gr\xFC\xDF')\n", E_FAIL},
        {"odd utf16", "\xFF\xFE" + le + "x", E_FAIL},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::wstring path = write(std::string(r.name) + ".py", r.bytes);
        unique_bstr read;
        EXPECT_EQ(m_runner->ReadScript(bstr(path).get(), read.put()), r.hr);
        if (r.hr == S_OK) {
            // Every accepted row is compared with the same text, so a mark left at the front of
            // the result would fail here.
            EXPECT_EQ(text_of(read.get()), text);
        } else {
            EXPECT_EQ(read.get(), nullptr);
            EXPECT_NE(take_error_description().find(path), std::wstring::npos);
        }
    }
    unique_bstr missing;
    EXPECT_EQ(m_runner->ReadScript(bstr(L"/no/such/script.py").get(), missing.put()), E_FAIL);
    EXPECT_NE(take_error_description().find(L"/no/such/script.py"), std::wstring::npos);
}

TEST_F(ScriptRunnerTest, AScriptRunsInTheFolderGiven)
{
    const auto work = folder() / "work";
    std::filesystem::create_directories(work);
    // The current folder belongs to the whole process, so it is compared after a script that
    // succeeds and again after one that raises.
    const std::wstring before = wide(std::filesystem::current_path().string());
    com_ptr<IArray> results;
    // The script opens a relative name, so the file lands in work only if that was the current
    // folder while the script ran.
    ASSERT_EQ(m_runner->RunScript(bstr(wide(work.string())).get(), bstr(L"open('here.txt', 'w').write('x')\n").get(),
                                  VARIANT_FALSE, VARIANT_FALSE, nullptr, results.put()),
              S_OK);
    EXPECT_TRUE(std::filesystem::exists(work / "here.txt"));
    EXPECT_TRUE(results);
    EXPECT_EQ(wide(std::filesystem::current_path().string()), before);

    EXPECT_EQ(m_runner->RunScript(bstr(wide(work.string())).get(), bstr(L"raise OSError('no disk')\n").get(),
                                  VARIANT_FALSE, VARIANT_FALSE, nullptr, results.put()),
              E_FAIL);
    EXPECT_NE(take_error_description().find(L"OSError: no disk"), std::wstring::npos);
    EXPECT_EQ(wide(std::filesystem::current_path().string()), before);
    EXPECT_EQ(m_runner->RunScript(bstr(L"/no/such/folder").get(), bstr(L"x = 1\n").get(), VARIANT_FALSE, VARIANT_FALSE,
                                  nullptr, results.put()),
              E_FAIL);
}

TEST_F(ScriptRunnerTest, RewritingIsRefusedWithAReason)
{
    // A non-null start value shows that the call itself clears the output when it refuses. A raw
    // BSTR is used because an owning wrapper would try to free this made-up pointer.
    BSTR out = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(m_runner->RewriteScript(bstr(L"x = 1").get(), bstr(L"/tmp/t.py").get(), VARIANT_FALSE, VARIANT_FALSE, &out),
              E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(take_error_description().empty());
}

}  // namespace
