/*
 * Drives password protection of embedded scripts through the script tool's COM interfaces, from
 * setting and clearing a password to refusing a text that cannot be decrypted. The fixture gives a
 * test its own key file through VORN_KEY_FILE, and `tool_with` plants a plain text through
 * `inner_script_fields`, after which the tests call SetPassword to protect it. Tests that need a
 * mismatch protect two tools separately and carry the stored script of one into the other, or
 * switch VORN_KEY_FILE after protecting. The last test puts counting stubs behind the executor and
 * runner classes; they share the global `reached`, which has to be zeroed before a row is judged.
 */
#include "script_tools/GPScriptTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "platform/errorinfo.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "host/framework/framework_classes.h"
#include "host/framework/python_host_interfaces.h"
#include "runtime_support/fakes.h"
#include "runtime_support/script_protection.h"

namespace {

namespace fs = std::filesystem;

// The framework finds the Python host through its setting, read once on first need: set before
// any test makes a tool.
const bool python_host_set = [] {
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
    return true;
}();

// The length is passed explicitly, so the text needs no terminator. The result owns the string; in
// a call such as `f(bstr(x).get())` the temporary lives until the full expression ends, which is
// long enough for the callee to read it.
unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
// A null BSTR and a zero-length one both come back as an empty string, so a comparison through
// this helper cannot tell them apart.
std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

// Binary mode keeps line ends as they are, which the byte comparisons need. A file that cannot be
// opened reads as an empty string, so tests about a missing file ask fs::exists instead.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An outer object that aggregates a script tool, as the zip-based tool object does.
class Outer final : public IUnknown {
public:
    // The tool gets `this` as its outer object while the constructor still runs. `m_count` is
    // already 1 by its member initializer, so balanced AddRef and Release calls made during
    // creation cannot bring it to zero and delete a half-built object.
    Outer()
    {
        GPScriptTool* tool = nullptr;
        CreateScriptTool(nullptr, this, &tool);
        m_inner = tool->GetOwnUnknown();
    }
    // Gives back the one inner reference this object owns; the tool therefore lives exactly as
    // long as its outer object lets it.
    ~Outer() { m_inner->Release(); }
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // COM identity: a query for IUnknown on the aggregate has to give the outer object's
        // pointer, whichever interface it was asked through. Passing this one on would expose the
        // inner unknown instead.
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // The tool's own unknown must be the one asked. The tool's other interfaces delegate
        // QueryInterface to the outer object, so asking one of those would come straight back here
        // without end.
        return m_inner->QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_count; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because `m_count` must not be read once the object has
        // deleted itself.
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at 1 for the creator; `tool_with` drops that reference after it has queried the
    // interface it wants.
    std::atomic<ULONG> m_count{1};
    IUnknown* m_inner = nullptr;
};

class ScriptProtectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)vorn::LibraryModule();
        // The process id keeps test programs running side by side out of each other's folder.
        // Tests within one process share the name, which works because TearDown removes the folder
        // before the next SetUp makes it again.
        folder = fs::temp_directory_path() / ("vorn-protect-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        // Only the path is set here; no key file is written by the fixture. The variable has to be
        // in place before a test sets a password.
        key = std::make_unique<system_test::scoped_variable>(L"VORN_KEY_FILE", text::from_utf8((folder / "a.key").string()).c_str());
    }
    void TearDown() override
    {
        // The variable goes first, so that it does not name a file in a folder that is already
        // deleted.
        key.reset();
        std::error_code ignored;
        // The overload with an error code does not throw when removal fails, so leftovers do not
        // turn a passing test into a failing one.
        fs::remove_all(folder, ignored);
    }

    // A tool holding the plain script `text`, aggregated or not. The caller owns the
    // reference; `keeper` keeps the outer object alive.
    com_ptr<IGPScriptToolImpl> tool_with(const wchar_t* text, bool aggregated)
    {
        com_ptr<IGPScriptToolImpl> impl;
        if (aggregated) {
            auto* outer = new Outer();
            outer->QueryInterface(uuidof<IGPScriptToolImpl>(), impl.put_void());
            // Drops the reference that `new` left. Under the aggregation rules the reference held
            // by `impl` counts on the outer object, so it alone keeps the pair alive from here on.
            outer->Release();
        } else {
            GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_script);
            com_ptr<IGPTool> tool;
            tool.attach(static_cast<IGPTool*>(made));
            impl = tool.as<IGPScriptToolImpl>();
        }
        // Reached through the outer object too: the tool's own unknown answers it.
        void* raw = nullptr;
        EXPECT_EQ(impl->QueryInterface(IID_inner_script_fields, &raw), S_OK);
        // Writes the text straight into the tool's field with no password involved. A test that
        // wants a protected tool calls SetPassword afterwards, which converts the text planted
        // here.
        static_cast<inner_script_fields*>(raw)->SetEmbeddedScript(text);
        return impl;
    }

    // VARIANT_TRUE keeps the script in the tool, so the same tool can be exported again;
    // VARIANT_FALSE would drop it. The HRESULT is checked here because a failed export may leave
    // an earlier file at the path, whose text would otherwise pass for the new one.
    static std::wstring exported(IGPScriptToolImpl* tool, const fs::path& path, const wchar_t* password)
    {
        EXPECT_EQ(tool->ExportScript(bstr(text::from_utf8(path.string())).get(), bstr(password).get(), VARIANT_TRUE), S_OK);
        return text::from_utf8(read_file(path));
    }

    fs::path folder;
    // Held by pointer so that TearDown can end the override at a chosen moment instead of waiting
    // for the fixture's destructor.
    std::unique_ptr<system_test::scoped_variable> key;
};

constexpr wchar_t script[] = L"import os\nprint('hello')\n";

TEST_F(ScriptProtectionTest, PasswordsProtectExportAndClearInBothForms)
{
    // One tool passes through the states unprotected, set, changed, cleared and dropped. A section
    // starts from what the section before it left, so reordering them changes the expected
    // results.
    for (const bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "own");
        com_ptr<IGPScriptToolImpl> tool = tool_with(script, aggregated);
        const fs::path out = folder / "out.py";
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the first comparison also shows
        // that CheckPassword wrote its answer.
        VARIANT_BOOL match = 7;

        // Unprotected: only an empty password fits.
        EXPECT_EQ(tool->CheckPassword(nullptr, &match), S_OK);
        EXPECT_EQ(match, VARIANT_TRUE);
        // A wrong password is an answer, not an error: CheckPassword gives S_OK with
        // VARIANT_FALSE, while SetPassword and ExportScript give E_FAIL for the same mistake.
        EXPECT_EQ(tool->CheckPassword(bstr(L"x").get(), &match), S_OK);
        EXPECT_EQ(match, VARIANT_FALSE);
        EXPECT_EQ(tool->CheckPassword(bstr(L"x").get(), nullptr), E_POINTER);
        EXPECT_EQ(tool->SetPassword(nullptr, nullptr), S_OK);
        EXPECT_EQ(tool->SetPassword(bstr(L"x").get(), bstr(L"y").get()), E_FAIL);
        // Also shows that the refused SetPassword just above left the text unprotected.
        EXPECT_EQ(exported(tool.get(), out, L""), script);

        // Set.
        EXPECT_EQ(tool->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
        unique_bstr stored;
        EXPECT_EQ(tool->get_EncryptedScript(stored.put()), S_OK);
        EXPECT_NE(wide(stored.get()), script);
        EXPECT_EQ(tool->CheckPassword(bstr(L"Secret").get(), &match), S_OK);
        EXPECT_EQ(match, VARIANT_TRUE);
        // Passwords are compared exactly: case counts, and so does a trailing blank. Each wrong
        // one is tried on the check, the export and the removal, and none of these may alter the
        // state the next round relies on.
        for (const wchar_t* wrong : {L"", L"secret", L"SECRET", L"Secret "}) {
            EXPECT_EQ(tool->CheckPassword(bstr(wrong).get(), &match), S_OK);
            EXPECT_EQ(match, VARIANT_FALSE);
            EXPECT_EQ(tool->ExportScript(bstr(text::from_utf8(out.string())).get(), bstr(wrong).get(), VARIANT_TRUE), E_FAIL);
            EXPECT_EQ(tool->SetPassword(bstr(wrong).get(), nullptr), E_FAIL);
        }
        EXPECT_EQ(exported(tool.get(), out, L"Secret"), script);
        // The password is right here, so the refusal comes from the path.
        EXPECT_EQ(tool->ExportScript(bstr(L"").get(), bstr(L"Secret").get(), VARIANT_TRUE), E_INVALIDARG);

        // Change: the script stays readable under the new password only.
        EXPECT_EQ(tool->SetPassword(bstr(L"Secret").get(), bstr(L"Other").get()), S_OK);
        EXPECT_EQ(exported(tool.get(), out, L"Other"), script);
        unique_bstr password_text;
        EXPECT_EQ(tool->get_EncryptedPassword(password_text.put()), S_OK);
        // The password is itself stored as a text with a key prefix. The script is tied to that
        // prefix, which is what the mismatch test further down breaks.
        EXPECT_TRUE(has_key_prefix(wide(password_text.get())));

        // Clear: the plain script, without prefix.
        EXPECT_EQ(tool->SetPassword(bstr(L"Other").get(), nullptr), S_OK);
        EXPECT_EQ(tool->get_EncryptedScript(stored.put()), S_OK);
        EXPECT_EQ(wide(stored.get()), script);
        EXPECT_EQ(tool->get_EncryptedPassword(password_text.put()), S_OK);
        EXPECT_EQ(wide(password_text.get()), L"");

        // Export and drop: the tool names the file and holds neither text.
        EXPECT_EQ(tool->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
        // VARIANT_FALSE turns the export into a move: once the file is written, the tool gives up
        // its embedded text and password and points at the file.
        EXPECT_EQ(tool->ExportScript(bstr(text::from_utf8(out.string())).get(), bstr(L"Secret").get(), VARIANT_FALSE), S_OK);
        EXPECT_EQ(text::from_utf8(read_file(out)), script);
        VARIANT_BOOL has = 7;
        EXPECT_EQ(tool->get_HasEmbeddedScript(&has), S_OK);
        EXPECT_EQ(has, VARIANT_FALSE);
        com_ptr<IGPScriptTool> first;
        tool->QueryInterface(first.put());
        unique_bstr path;
        first->get_ScriptPath(path.put());
        EXPECT_EQ(wide(path.get()), text::from_utf8(out.string()));
        EXPECT_EQ(tool->get_EncryptedPassword(password_text.put()), S_OK);
        EXPECT_EQ(wide(password_text.get()), L"");
        // Nothing embedded: S_FALSE and no file.
        EXPECT_EQ(tool->ExportScript(bstr(text::from_utf8((folder / "none.py").string())).get(), nullptr, VARIANT_TRUE), S_FALSE);
        EXPECT_FALSE(fs::exists(folder / "none.py"));
    }
}

// ImportScript reads the file through the script runner and stores it in the tool's form: plain
// without password, protected under one; a wrong password or an unreadable file changes nothing.
TEST_F(ScriptProtectionTest, ImportScriptStoresTheFileInTheToolsForm)
{
    ASSERT_TRUE(python_host_set);
    const fs::path source = folder / "in.py";
    { std::ofstream(source, std::ios::binary) << text::to_utf8(script); }
    const unique_bstr path = bstr(text::from_utf8(source.string()));
    for (const bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "own");
        com_ptr<IGPScriptToolImpl> tool = tool_with(L"", aggregated);
        // The tool has no password yet, so giving one is a mismatch and is refused, as with
        // SetPassword.
        EXPECT_EQ(tool->ImportScript(path.get(), bstr(L"x").get()), E_FAIL);
        ASSERT_EQ(tool->ImportScript(path.get(), nullptr), S_OK);
        unique_bstr stored;
        EXPECT_EQ(tool->get_EncryptedScript(stored.put()), S_OK);
        EXPECT_EQ(wide(stored.get()), script);
        // IsDirty answers S_OK for a changed object and S_FALSE for an unchanged one, so S_OK
        // means that the tool wants saving.
        EXPECT_EQ(com_ptr<IPersistStream>(tool.as<IPersistStream>())->IsDirty(), S_OK);

        ASSERT_EQ(tool->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
        EXPECT_EQ(tool->ImportScript(path.get(), bstr(L"secret").get()), E_FAIL);
        // The right password with a missing file: this failure comes from reading, where the one
        // above comes from the password.
        EXPECT_EQ(tool->ImportScript(bstr(text::from_utf8((folder / "missing.py").string())).get(), bstr(L"Secret").get()), E_FAIL);
        ASSERT_EQ(tool->ImportScript(path.get(), bstr(L"Secret").get()), S_OK);
        EXPECT_EQ(tool->get_EncryptedScript(stored.put()), S_OK);
        EXPECT_NE(wide(stored.get()), script);
        // A stored text that differs from the plain one does not yet show that it can be
        // recovered; the export under the tool's password does.
        EXPECT_EQ(exported(tool.get(), folder / "back.py", L"Secret"), script);
    }
}

// A script stored under a password text that is not the tool's: the decoy would come out, so
// export and password changes fail and leave both stored texts as they were.
TEST_F(ScriptProtectionTest, AMismatchedKeyPrefixIsReportedAndNothingIsDropped)
{
    com_ptr<IGPScriptToolImpl> donor = tool_with(script, true);
    // Donor and tool get the same password and the same script. What later fails to match is
    // therefore the key prefix of the stored password text, not the password typed in.
    ASSERT_EQ(donor->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    unique_bstr carried;
    ASSERT_EQ(donor->get_EncryptedScript(carried.put()), S_OK);

    com_ptr<IGPScriptToolImpl> tool = tool_with(script, true);
    ASSERT_EQ(tool->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    GPTool* base = GPTool::FromUnknown(tool.get());
    void* raw = nullptr;
    static_cast<GPScriptTool*>(base)->GetOwnUnknown()->QueryInterface(IID_inner_script_fields, &raw);
    // Replaces the script but leaves the tool's password text alone, so "Secret" still passes the
    // password check while the script belongs to the donor's prefix.
    static_cast<inner_script_fields*>(raw)->SetEmbeddedScript(carried.get());
    unique_bstr before_script;
    unique_bstr before_password;
    tool->get_EncryptedScript(before_script.put());
    tool->get_EncryptedPassword(before_password.put());

    const fs::path out = folder / "keep.py";
    { std::ofstream(out, std::ios::binary) << "old"; }
    // Empties the thread's error slot, so that an error object found afterwards was put there by
    // the export.
    SetErrorInfo(0, nullptr);
    // Asks for the dropping form on purpose: an export that took the decoy for the script would
    // overwrite the file and lose the stored text as well.
    EXPECT_EQ(tool->ExportScript(bstr(text::from_utf8(out.string())).get(), bstr(L"Secret").get(), VARIANT_FALSE), E_FAIL);
    com_ptr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_OK);
    ASSERT_TRUE(info);
    // The file held "old" before the call, so this shows that the text is verified before the
    // target is opened for writing.
    EXPECT_EQ(read_file(out), "old");
    EXPECT_EQ(tool->SetPassword(bstr(L"Secret").get(), bstr(L"New").get()), E_FAIL);
    EXPECT_EQ(tool->SetPassword(bstr(L"Secret").get(), nullptr), E_FAIL);
    unique_bstr after;
    tool->get_EncryptedScript(after.put());
    EXPECT_EQ(wide(after.get()), wide(before_script.get()));
    tool->get_EncryptedPassword(after.put());
    EXPECT_EQ(wide(after.get()), wide(before_password.get()));

    // A key-prefixed script carried into a tool of its own is still re-keyed with it.
    com_ptr<IGPScriptToolImpl> own = tool_with(L"", false);
    GPTool* own_base = GPTool::FromUnknown(own.get());
    void* own_raw = nullptr;
    static_cast<GPScriptTool*>(own_base)->GetOwnUnknown()->QueryInterface(IID_inner_script_fields, &own_raw);
    unique_bstr donor_password;
    donor->get_EncryptedPassword(donor_password.put());
    static_cast<inner_script_fields*>(own_raw)->SetEmbeddedScript(carried.get());
    // Script and password text now both come from the donor and share one prefix, unlike in `tool`
    // above. The password change can therefore decrypt the script and encrypt it anew.
    static_cast<inner_script_fields*>(own_raw)->SetPasswordText(donor_password.get());
    ASSERT_EQ(own->SetPassword(bstr(L"Secret").get(), bstr(L"New").get()), S_OK);
    unique_bstr rekeyed;
    own->get_EncryptedScript(rekeyed.put());
    unique_bstr new_password;
    own->get_EncryptedPassword(new_password.put());
    unique_bstr plain;
    // The result code separates a real decryption from a decoy, so it is checked along with the
    // text.
    EXPECT_EQ(DecryptScriptText(rekeyed.get(), plain.put(), new_password.get()), script_decryption::plain);
    EXPECT_EQ(wide(plain.get()), script);
}

// Under another key file the stored script cannot be read: the operation fails naming the
// setting and the stored bytes stay.
TEST_F(ScriptProtectionTest, AnotherKeyFileFailsNamingTheSettingAndKeepsTheTexts)
{
    com_ptr<IGPScriptToolImpl> tool = tool_with(script, false);
    ASSERT_EQ(tool->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    unique_bstr before;
    tool->get_EncryptedScript(before.put());
    const fs::path out = folder / "other.py";
    {
        // The override lives for this block only. The export at the end of the test relies on the
        // first key file being in force again.
        const system_test::scoped_variable other(L"VORN_KEY_FILE", text::from_utf8((folder / "b.key").string()).c_str());
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(tool->ExportScript(bstr(text::from_utf8(out.string())).get(), bstr(L"Secret").get(), VARIANT_FALSE), E_FAIL);
        com_ptr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        unique_bstr text;
        info->GetDescription(text.put());
        EXPECT_NE(wide(text.get()).find(L"VORN_KEY_FILE"), std::wstring::npos);
        EXPECT_FALSE(fs::exists(out));
        // Clearing a password needs the plain script, so it has to fail as well instead of storing
        // something unreadable without protection.
        EXPECT_EQ(tool->SetPassword(bstr(L"Secret").get(), nullptr), E_FAIL);
    }
    unique_bstr after;
    tool->get_EncryptedScript(after.put());
    EXPECT_EQ(wide(after.get()), wide(before.get()));
    // The strongest check that nothing was damaged: with the first key file back, the untouched
    // texts still give the script.
    EXPECT_EQ(exported(tool.get(), out, L"Secret"), script);
}

}  // namespace

namespace {

// An executor and a runner that only count what reaches them.
int reached = 0;
// Run and Inspect are counted, since these receive a script. The preparing calls, such as Validate
// and BeforeRun, succeed uncounted, so a tool that stops after them still leaves `reached` at 0.
class counting_executor final : public runtime_test::fake_object<IGPInProcessExecutor> {
public:
    STDMETHODIMP Run(BSTR, IStringArray*, BSTR* error) override { return *error = nullptr, ++reached, S_OK; }
    STDMETHODIMP SetRandomNumberGenerator(VARIANT) override { return S_OK; }
    STDMETHODIMP UpdateParameters(BSTR, IArray*, IGPTool*, BSTR* message) override { return *message = nullptr, S_OK; }
    STDMETHODIMP AfterRun() override { return S_OK; }
    STDMETHODIMP BeforeRun() override { return S_OK; }
    STDMETHODIMP Inspect(BSTR, VARIANT*) override { return ++reached, S_OK; }
    STDMETHODIMP Validate(BSTR, IArray*, IGPTool*, BSTR* message) override { return *message = nullptr, S_OK; }
    STDMETHODIMP UpdateMessages(BSTR, IArray*, IGPTool*, IGPMessages*) override { return S_OK; }
};
class counting_runner final : public runtime_test::fake_object<IGPScriptRunner> {
public:
    STDMETHODIMP ReadScript(BSTR, BSTR* text) override { return *text = nullptr, E_NOTIMPL; }
    STDMETHODIMP RunScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray** results) override
    {
        return *results = nullptr, ++reached, S_OK;
    }
    // Hands out a replacement text with S_OK, so a tool that got this far would store it and fail
    // the comparison of stored texts too.
    STDMETHODIMP RewriteScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR* text) override
    {
        *text = SysAllocString(L"print('replaced')");
        return ++reached, S_OK;
    }
};

}  // namespace

// A script that cannot be given back (a decoy behind a foreign key prefix, or a text of
// another key file) is neither run, rewritten nor inspected: each entry point fails with a
// message and the stored texts stay as they were.
TEST_F(ScriptProtectionTest, AScriptThatCannotBeGivenBackRunsNothing)
{
    // Both stubs are registered before an entry point is called, so a run, rewrite or inspection
    // that went ahead would land in them and show in `reached`.
    runtime_test::registered_class executor(CLSID_GPInProcessExecutor, [] { return (new counting_executor())->unknown(); });
    runtime_test::registered_class runner(CLSID_GPScriptRunner, [] { return (new counting_runner())->unknown(); });

    com_ptr<IGPScriptToolImpl> donor = tool_with(script, true);
    ASSERT_EQ(donor->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    unique_bstr carried;
    ASSERT_EQ(donor->get_EncryptedScript(carried.put()), S_OK);
    com_ptr<IGPScriptToolImpl> decoy = tool_with(script, true);
    ASSERT_EQ(decoy->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    void* raw = nullptr;
    ASSERT_EQ(decoy->QueryInterface(IID_inner_script_fields, &raw), S_OK);
    static_cast<inner_script_fields*>(raw)->SetEmbeddedScript(carried.get());

    com_ptr<IGPScriptToolImpl> foreign = tool_with(script, false);
    // This tool's texts match each other. They become unreadable when its row below switches the
    // key file.
    ASSERT_EQ(foreign->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);

    const struct {
        const char* name;
        IGPScriptToolImpl* tool;
        bool other_key;
        const wchar_t* named;
    } rows[] = {
        {"decoy", decoy.get(), false, L""},
        {"another key file", foreign.get(), true, L"VORN_KEY_FILE"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Engaged only for the row that needs another key file, and destroyed at the end of the
        // iteration, so the override does not reach past its row.
        std::optional<system_test::scoped_variable> other;
        if (row.other_key)
            other.emplace(L"VORN_KEY_FILE", text::from_utf8((folder / "b.key").string()).c_str());
        unique_bstr before;
        row.tool->get_EncryptedScript(before.put());
        reached = 0;

        com_ptr<IGPMessages> messages;
        ASSERT_EQ(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(),
                                   messages.put_void()),
                  S_OK);
        com_ptr<IArray> parameters;
        ASSERT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), parameters.put_void()), S_OK);
        com_ptr<IGPTool> tool;
        ASSERT_EQ(row.tool->QueryInterface(tool.put()), S_OK);
        EXPECT_EQ(tool->Execute(parameters.get(), nullptr, nullptr, messages.get()), E_FAIL);
        LONG count = 0;
        messages->get_Count(&count);
        // Exactly one message: the refusal is reported once, with no second text from a run that
        // began and failed.
        ASSERT_EQ(count, 1);
        com_ptr<IGPMessage> message;
        messages->GetMessage(0, message.put());
        unique_bstr text;
        message->get_Description(text.put());
        EXPECT_NE(wide(text.get()).find(row.named), std::wstring::npos);

        com_ptr<IArray> results;
        unique_bstr location;
        EXPECT_EQ(row.tool->RunScriptInHost(bstr(text::from_utf8(folder.string())).get(), VARIANT_FALSE, VARIANT_FALSE,
                                            nullptr, results.put(), location.put()),
                  E_FAIL);
        EXPECT_EQ(row.tool->RewriteScriptFile(bstr(L"target").get(), VARIANT_FALSE, VARIANT_FALSE), E_FAIL);
        VARIANT value{};
        EXPECT_EQ(row.tool->InspectScript(&value), E_FAIL);
        // Covers Execute, RunScriptInHost, RewriteScriptFile and InspectScript together, since
        // `reached` was last zeroed before the first of them.
        EXPECT_EQ(reached, 0);
        unique_bstr after;
        row.tool->get_EncryptedScript(after.put());
        EXPECT_EQ(wide(after.get()), wide(before.get()));
    }
}
