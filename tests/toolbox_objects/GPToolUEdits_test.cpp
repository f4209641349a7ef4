// The zip-based tool object's edits: the setters and the change record, the commit through
// the toolbox and the tool save, and the script and model tables over fake inner tools.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "com/Unknown.h"
#include "core/GPTool.h"
#include "host/framework/framework_classes.h"
#include "host/framework/python_host_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/qorebase/Encrypt.h"
#include "platform/environment.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/script_protection.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/parameters/domain_and_schema_fixtures.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/storage_fixtures.h"
#include "toolbox_format/storage/zip_io.h"
#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_objects/GPToolU.h"
#include "fake_inner_tool.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

// A fragment without outer braces: script_tool puts it between the other keys of a tool's content
// and the closing brace. It must not end in a comma, since text passed as extra follows it
// directly and brings its own.
constexpr const char* two_parameters =
    R"("params": {"first": {"displayname": "First"}, "second": {"displayname": "Second"}})";

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a zip-based archive holds under `entry`, read with Python's zipfile.
std::string archive_entry(const fs::path& archive, const std::string& entry)
{
    const fs::path out = fresh_folder() / "entry";
    // The shell splits the command at blanks and nothing is quoted, so the paths and the entry
    // name must be free of blanks and shell characters. Another zip reader shows what the file on
    // disk holds, whatever the library has cached. The fresh output folder of each call keeps an
    // earlier result from being taken for this one.
    const std::string command = "/usr/bin/python3 -c \"import zipfile,sys; open(sys.argv[3],'wb').write(zipfile.ZipFile("
                                "sys.argv[1]).read(sys.argv[2]))\" " +
                                archive.string() + " " + entry + " " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_bytes(out);
}

// Every file of a folder toolbox by its path inside the folder, or the archive's bytes under
// "": what a test compares to see that nothing was written.
std::map<std::string, std::string> toolbox_bytes(const fs::path& toolbox)
{
    // Comparing two such maps finds added, removed and renamed files as well as changed ones,
    // because the relative paths are the keys. A path that is no directory gives one entry with an
    // empty key. In a folder, links to files count with the bytes of their target, since
    // is_regular_file follows links.
    std::map<std::string, std::string> files;
    if (!fs::is_directory(toolbox)) {
        files[""] = read_bytes(toolbox);
        return files;
    }
    for (const auto& item : fs::recursive_directory_iterator(toolbox)) {
        if (item.is_regular_file())
            files[fs::relative(item.path(), toolbox).string()] = read_bytes(item.path());
    }
    return files;
}

// ---- a fake inner script tool -------------------------------------------------------------------

class FakeScriptTool final : public FakeInnerTool, public IGPScriptToolImpl, public inner_script_fields {
public:
    FakeScriptTool(IUnknown* outer, const inner_tool_settings& settings) : FakeInnerTool(nullptr, outer, 3)
    {
        // Each text is copied only when it is not empty, so an absent script, path or password
        // stays a null BSTR. The test of the script path checks for that null before its first
        // step.
        m_parameters = settings.parameters;
        if (!settings.script_path.empty())
            m_script_path.reset(SysAllocString(settings.script_path.c_str()));
        if (!settings.embedded_script.empty())
            m_embedded.reset(SysAllocString(settings.embedded_script.c_str()));
        if (!settings.password.empty())
            m_password.reset(SysAllocString(settings.password.c_str()));
        // The maker runs deep inside the opening of the tool object, so a test cannot get the fake
        // as a return value; last is the way to it. It names the newest fake and holds no
        // reference, so it is good for as long as the tool object lives.
        last = this;
    }
    ~FakeScriptTool() override
    {
        // An older fake may be destroyed after a newer one has taken its place in last; clearing
        // the pointer without this check would lose the newer one.
        if (last == this)
            last = nullptr;
    }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The fields pointer goes out without AddRef, so whoever asks for it must not release it
        // and may use it no longer than the inner tool lives. The other interfaces go through
        // AnswerInterface or the base class.
        if (object != nullptr && iid == IID_inner_script_fields) {
            *object = static_cast<inner_script_fields*>(this);
            return S_OK;
        }
        if (object != nullptr && iid == uuidof<IGPScriptToolImpl>())
            return AnswerInterface(static_cast<IGPScriptToolImpl*>(this), object);
        return BaseQueryInterface(iid, object);
    }
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override { return m_parameters.copy_to(parameters); }

    // The script tool's own password change, as far as the tests need it: a new password
    // replaces the stored password text by the service's password text.
    STDMETHODIMP SetPassword(BSTR old_password, BSTR new_password) override
    {
        // The old password is checked first, so a wrong one changes nothing. An empty new password
        // leaves text null, and the reset then removes the protection; otherwise the hashed text
        // replaces the stored one. The field is changed last, after the hashing has succeeded, so
        // a failure also keeps the old text.
        if (!CheckScriptPassword(m_password.get(), old_password))
            return E_FAIL;
        BSTR text = nullptr;
        if (SysStringLen(new_password) > 0 && FAILED(Encrypt().HashPassword(String(new_password), &text)))
            return E_FAIL;
        m_password.reset(text);
        return S_OK;
    }
    STDMETHODIMP ExportScript(BSTR, BSTR, VARIANT_BOOL) override
    {
        ++exports;
        return S_OK;
    }
    STDMETHODIMP get_DebugMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DebugMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ImportScript(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HasEmbeddedScript(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CheckPassword(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_EncryptedPassword(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_EncryptedScript(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP RunScriptInHost(BSTR, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray**, BSTR*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RewriteScriptFile(BSTR, VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
    // The script tool's own inspection, as far as the tests need it: the embedded script in
    // the clear, else the script path, handed to the executor.
    STDMETHODIMP InspectScript(VARIANT* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        // Embedded text wins over the path. Without a password text it is taken as it stands; with
        // one it is decrypted with that text as the key, and a result other than plain is reported
        // and ends the call. A tool with neither script nor path leaves script empty and gets
        // E_FAIL before an executor is made.
        unique_bstr script;
        if (SysStringLen(m_embedded.get()) > 0) {
            if (SysStringLen(m_password.get()) == 0)
                script.reset(SysAllocString(m_embedded.get()));
            else if (const auto found = DecryptScriptText(m_embedded.get(), script.put(), m_password.get());
                     found != script_decryption::plain)
                return ReportScriptDecryption(found);
        } else if (SysStringLen(m_script_path.get()) > 0) {
            script.reset(SysAllocString(m_script_path.get()));
        }
        if (SysStringLen(script.get()) == 0)
            return E_FAIL;
        com_ptr<IGPInProcessExecutor> executor;
        if (FAILED(CreateInProcessExecutor(executor.put())))
            return E_FAIL;
        return executor->Inspect(script.get(), value);
    }

    // ---- inner_script_fields ----
    IArray* ParameterArray() noexcept override { return m_parameters.get(); }
    void SetParameterArray(IArray* parameters) noexcept override { m_parameters = com_ptr<IArray>(parameters); }
    void MarkDirty() noexcept override { m_dirty = true; }
    BSTR ScriptPath() noexcept override { return m_script_path.get(); }
    HRESULT SetScriptPath(const wchar_t* path) noexcept override { return set(m_script_path, path); }
    BSTR EmbeddedScript() noexcept override { return m_embedded.get(); }
    HRESULT SetEmbeddedScript(const wchar_t* text) noexcept override { return set(m_embedded, text); }
    BSTR PasswordText() noexcept override { return m_password.get(); }
    HRESULT SetPasswordText(const wchar_t* text) noexcept override { return set(m_password, text); }
    bool DebugMode() noexcept override { return m_debug; }
    void SetDebugMode(bool debug) noexcept override { m_debug = debug; }
    IArray* ObjectArray() noexcept override { return m_objects.get(); }
    void SetObjectArray(IArray* objects) noexcept override { m_objects = com_ptr<IArray>(objects); }

    bool dirty() const { return IsDirtyFlagSet(); }
    int exports = 0;
    static inline FakeScriptTool* last = nullptr;

private:
    static HRESULT set(unique_bstr& field, const wchar_t* text)
    {
        // A null text clears the field to a null BSTR, while an empty one is stored as an
        // allocated empty BSTR; the tool object can therefore take a field away as well as set it
        // to nothing.
        field.reset(text != nullptr ? SysAllocString(text) : nullptr);
        return S_OK;
    }

    com_ptr<IArray> m_parameters;
    com_ptr<IArray> m_objects;
    unique_bstr m_script_path;
    unique_bstr m_embedded;
    unique_bstr m_password;
    bool m_debug = false;
};

HRESULT make_fake_script_tool(IGPToolCache*, IUnknown* outer, const inner_tool_settings& settings, inner_tool_parts* made)
{
    auto* tool = new FakeScriptTool(outer, settings);
    // Under COM aggregation the interfaces of the inner object pass their IUnknown calls to the
    // outer one. The maker has to hand out the inner object's own unknown, because through it the
    // owner reaches the inner object itself, to count its references and to ask it for interfaces.
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    return S_OK;
}

// ---- a fake inner model tool --------------------------------------------------------------------

// Its persisted state is one number; its parameter edits add and remove parameters of the
// framework class in its own array.
class FakeModelTool final : public FakeInnerTool,
                            public IGPModelTool,
                            public IClone,
                            public IGPModelToolPrivateExportHelper,
                            public inner_model_fields {
public:
    FakeModelTool(IUnknown* outer, const inner_tool_settings& settings) : FakeInnerTool(nullptr, outer, 2), m_outer(outer)
    {
        // The registry maps the outer object to its fake so that Assign can find its source. A
        // tool made without parameters gets an empty array below, because the parameter edits rely
        // on having one.
        by_outer()[outer] = this;
        m_parameters = settings.parameters;
        if (!m_parameters)
            CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), m_parameters.put_void());
        // After a clone, last is the clone's fake; a test that needs the fake of the source must
        // have kept its pointer from before.
        last = this;
    }
    ~FakeModelTool() override
    {
        // The entry goes with the fake: a later outer object could be allocated at the same
        // address, and Assign would otherwise be led to a destroyed tool.
        by_outer().erase(m_outer);
        if (last == this)
            last = nullptr;
    }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == IID_inner_model_fields) {
            *object = static_cast<inner_model_fields*>(this);
            return S_OK;
        }
        if (object != nullptr && iid == uuidof<IGPModelTool>())
            return AnswerInterface(static_cast<IGPModelTool*>(this), object);
        if (object != nullptr && iid == uuidof<IClone>())
            return AnswerInterface(static_cast<IClone*>(this), object);
        if (object != nullptr && iid == uuidof<IGPModelToolPrivateExportHelper>())
            return AnswerInterface(static_cast<IGPModelToolPrivateExportHelper*>(this), object);
        return BaseQueryInterface(iid, object);
    }
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override { return m_parameters.copy_to(parameters); }

    // ---- persisted state: one number ----
    STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    // The state is written as the four raw bytes of an int32, and Load accepts it only when all
    // four are there: a short or empty stream gives E_FAIL. Tests get a single number to follow
    // from one object to another.
    STDMETHODIMP Save(IStream* stream, BOOL) override { return stream->Write(&state, sizeof state, nullptr); }
    STDMETHODIMP Load(IStream* stream) override
    {
        ULONG read = 0;
        const HRESULT hr = stream->Read(&state, sizeof state, &read);
        return SUCCEEDED(hr) && read == sizeof state ? S_OK : E_FAIL;
    }

    // ---- IGPModelTool ----
    STDMETHODIMP get_Model(IUnknown** model) override
    {
        *model = nullptr;
        return S_OK;
    }
    STDMETHODIMP putref_Model(IUnknown*) override { return S_OK; }
    STDMETHODIMP get_ModelDiagram(IUnknown** diagram) override
    {
        *diagram = nullptr;
        return S_OK;
    }
    STDMETHODIMP putref_ModelDiagram(IUnknown*) override { return S_OK; }
    STDMETHODIMP AddParameter(BSTR name) override
    {
        com_ptr<IGPParameterEdit> made;
        if (FAILED(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                                    made.put_void())))
            return E_FAIL;
        made->put_Name(name);
        m_dirty = true;
        return m_parameters->Add(made.get());
    }
    STDMETHODIMP RemoveParameter(BSTR name) override
    {
        // The first parameter whose name matches exactly is removed and the loop ends at once, as
        // the removal shifts the later indexes and makes count too large. Without a match the
        // answer is S_FALSE, a success code that the tool object must not take for an edit.
        LONG count = 0;
        m_parameters->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            m_parameters->get_Element(i, element.put());
            unique_bstr held;
            if (const auto parameter = element.as<IGPParameter>(); parameter && SUCCEEDED(parameter->get_Name(held.put())) &&
                                                                   wide(held.get()) == wide(name))
                return m_parameters->Remove(i);
        }
        return S_FALSE;
    }
    STDMETHODIMP GetParameter(BSTR, IGPParameter** parameter) override
    {
        // The fake finds nothing and just counts, so a test can tell whether the tool object
        // answered from its own parameters or passed the question on.
        ++parameter_requests;
        *parameter = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP RebuildParameters() override { return S_OK; }
    STDMETHODIMP RenameParameter(BSTR, BSTR) override { return S_OK; }
    STDMETHODIMP ClearParameters() override { return m_parameters->RemoveAll(); }
    STDMETHODIMP UpdateFlaggedVariables() override { return S_OK; }
    STDMETHODIMP GetFlaggedVariables(IUnknown** variables) override
    {
        *variables = nullptr;
        return S_OK;
    }

    // ---- IClone ----
    STDMETHODIMP Clone(IClone**) override { return E_NOTIMPL; }
    // The source is another aggregated fake: its interfaces lead to its outer object, by
    // whose identity it is found.
    STDMETHODIMP Assign(IClone* source) override
    {
        // Asking an interface of an aggregate for IUnknown gives the one pointer of the outer
        // object, which is the key the constructor stored. A source that is null or not in the
        // registry gives E_FAIL and leaves the state as it was; from a known one the number is
        // copied, not the parameters.
        com_ptr<IUnknown> identity;
        if (source == nullptr || FAILED(source->QueryInterface(IID_IUnknown, identity.put_void())))
            return E_FAIL;
        const auto found = by_outer().find(identity.get());
        if (found == by_outer().end())
            return E_FAIL;
        state = found->second->state;
        return S_OK;
    }
    STDMETHODIMP IsEqual(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- the data paths of a save, recorded in `log` when one is set ----
    STDMETHODIMP BuildExportTextForSave(IUnknown*, LONG version, BSTR* text) override
    {
        // The two data path calls leave a word and the version in the log, which a test can share
        // with the storage to see the order of both. For version 9 the entries are "relative 9"
        // and, with the text returned here, "absolute 9 v1:references".
        if (log != nullptr)
            log->push_back(L"relative " + std::to_wstring(version));
        *text = SysAllocString(L"v1:references");
        return S_OK;
    }
    STDMETHODIMP ApplyExportTextAfterLoad(IUnknown*, LONG version, BSTR text) override
    {
        if (log != nullptr)
            log->push_back(L"absolute " + std::to_wstring(version) + L" " + wide(text));
        return S_OK;
    }

    // ---- inner_model_fields ----
    IArray* ParameterArray() noexcept override { return m_parameters.get(); }
    void SetParameterArray(IArray* parameters) noexcept override { m_parameters = com_ptr<IArray>(parameters); }

    bool dirty() const { return IsDirtyFlagSet(); }
    void make_dirty() { m_dirty = true; }
    std::int32_t state = 0;
    int parameter_requests = 0;
    std::vector<std::wstring>* log = nullptr;
    static inline FakeModelTool* last = nullptr;

private:
    static std::map<IUnknown*, FakeModelTool*>& by_outer()
    {
        // A static inside the function is built on first use. The keys are plain addresses without
        // references: a counted key would keep the outer object, and through it the fake, alive
        // for good.
        static std::map<IUnknown*, FakeModelTool*> tools;
        return tools;
    }

    // The inner object holds its outer one uncounted, as COM aggregation demands; a counted
    // reference would make a cycle that keeps both alive.
    IUnknown* m_outer;
    com_ptr<IArray> m_parameters;
};

HRESULT make_fake_model_tool(IGPToolCache*, IUnknown* outer, const inner_tool_settings& settings, inner_tool_parts* made)
{
    auto* tool = new FakeModelTool(outer, settings);
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    return S_OK;
}

// ---- the storage and toolbox seams of the commit ------------------------------------------------

// Stands in front of a tool's storage in its cache entry: records every call that changes
// the storage and fails the one whose number is `fail_at` (counted from 1; 0 fails none).
class faulty_storage final : public lib_utbx::toolbox_io {
public:
    // Both references are kept without ownership, so the wrapped storage and the log must outlive
    // the wrapper; tests declare the log before the seam for that reason.
    faulty_storage(lib_utbx::toolbox_io& inner, std::vector<std::wstring>& log) : m_inner(inner), m_log(log) {}

    int fail_at = 0;
    int calls = 0;

    bool initialize(std::wstring_view path, bool create) override { return m_inner.initialize(path, create); }
    std::wstring path() const override { return m_inner.path(); }
    bool exists(std::wstring_view entry) override { return m_inner.exists(entry); }
    // A faulted call does not reach the wrapped storage, so the injected failure itself changes
    // nothing there. Each changing call reports it in its own way: false here, an error with code
    // 1 for directories, renames and commits, and a null stream with error filled in for a write.
    bool remove(std::wstring_view entry) override { return !fault(L"remove", entry) && m_inner.remove(entry); }
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override
    {
        return m_inner.enumerate(visitor, prefix);
    }
    std::wstring enumerate_root(const entry_visitor& visitor) override { return m_inner.enumerate_root(visitor); }
    std::unique_ptr<std::istream> open_read(std::wstring_view entry, utbx::error_type& error) override
    {
        return m_inner.open_read(entry, error);
    }
    utbx::error_type make_directory(std::wstring_view path, bool replace) override
    {
        if (fault(L"make_directory", path))
            return {1, L"injected fault"};
        return m_inner.make_directory(path, replace);
    }
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override
    {
        if (fault(L"rename", from))
            return {1, L"injected fault"};
        return m_inner.rename(from, to);
    }
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry, utbx::error_type& error, bool overwrite) override
    {
        if (fault(L"write", entry)) {
            error = {1, L"injected fault"};
            return nullptr;
        }
        return m_inner.open_write(entry, error, overwrite);
    }
    bool holds(std::wstring_view entry, std::string_view bytes) override { return m_inner.holds(entry, bytes); }
    // Beginning and discarding changes pass through without a number, like the reading calls, so
    // fail_at counts removals, new directories, renames, writes and the commit. An undo after a
    // fault thus reaches the real storage.
    void begin_changes() override { m_inner.begin_changes(); }
    utbx::error_type commit_changes() override
    {
        if (fault(L"commit", L""))
            return {1, L"injected fault"};
        return m_inner.commit_changes();
    }
    void discard_changes() override { m_inner.discard_changes(); }

private:
    bool fault(std::wstring_view call, std::wstring_view entry)
    {
        // The last part of the path is logged: in Run.tool/tool.content the last slash is at 8, so
        // substr(9) gives tool.content and the entry is "write tool.content". Without a slash
        // find_last_of gives npos, npos + 1 wraps to 0 and the whole name stays. The commit passes
        // an empty name and is logged as "commit " with the blank at its end.
        m_log.push_back(std::wstring(call) + L" " + std::wstring(entry.substr(entry.find_last_of(L"/\\") + 1)));
        // calls goes up before the comparison, so the first call is number 1 and the default
        // fail_at of 0 matches none. The equality lets exactly one call fail: with fail_at 3,
        // calls 1 and 2 pass, 3 fails and 4 passes again.
        return ++calls == fail_at;
    }

    lib_utbx::toolbox_io& m_inner;
    std::vector<std::wstring>& m_log;
};

// Puts a faulty storage in front of the tool's own for the guard's life.
class storage_seam {
public:
    storage_seam(IUnknown* tool, std::vector<std::wstring>& log)
    {
        // The handle serves as a lookup key for the tool's cache entry and is not released. When
        // there is no entry, or the entry has no storage, nothing is swapped and the seam converts
        // to false; a test has to check that before it uses the arrow operator.
        void* handle = nullptr;
        tool->QueryInterface(IID_tool_content_handle, &handle);
        m_entry = lib_utbx::find_tool_cache_entry(static_cast<const utbx::tool_content_view*>(handle));
        if (m_entry != nullptr && m_entry->storage != nullptr) {
            m_storage = std::make_unique<faulty_storage>(*m_entry->storage, log);
            // The real pointer is kept before the swap; from then on, storage calls made through
            // the entry go through the wrapper. The tool was opened earlier, so the calls of its
            // opening are not in the log.
            m_before = m_entry->storage;
            m_entry->storage = m_storage.get();
        }
    }
    ~storage_seam()
    {
        // This runs before m_storage is destroyed, so the entry points at the real storage again
        // by the time the wrapper goes. The seam must end before the tool does, which tests get by
        // declaring it after the tool.
        if (m_entry != nullptr && m_before != nullptr)
            m_entry->storage = m_before;
    }
    storage_seam(const storage_seam&) = delete;
    storage_seam& operator=(const storage_seam&) = delete;

    faulty_storage* operator->() const { return m_storage.get(); }
    explicit operator bool() const { return m_storage != nullptr; }

private:
    lib_utbx::tool_cache_entry* m_entry = nullptr;
    lib_utbx::toolbox_io* m_before = nullptr;
    std::unique_ptr<faulty_storage> m_storage;
};

// A toolbox that records the StoreTool calls it gets, with the name and category the tool
// reports then, and answers them with `store_result`. It tells its path as the real one.
class recording_toolbox final : public runtime_test::fake_object<IWerkbin, IWerkbinImpl, IGPToolCache> {
public:
    recording_toolbox(std::wstring path, std::vector<std::wstring>& log) : m_path(std::move(path)), m_log(log) {}

    HRESULT store_result = S_OK;

    STDMETHODIMP StoreTool(IGPTool* tool) override
    {
        // Name and category are asked from the tool during the call, so the log shows that the
        // pending values are already visible to the toolbox. Renaming the tool Run of the toolset
        // Old to Renamed is logged as "StoreTool Renamed Old".
        unique_bstr name;
        unique_bstr category;
        tool->get_Name(name.put());
        tool->get_Category(category.put());
        m_log.push_back(L"StoreTool " + wide(name.get()) + L" " + wide(category.get()));
        return store_result;
    }
    STDMETHODIMP get_PathName(BSTR* path) override
    {
        *path = SysAllocString(m_path.c_str());
        return S_OK;
    }
    STDMETHODIMP get_IsSystemToolbox(VARIANT_BOOL* system) override
    {
        *system = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP ReleaseToolInstance(IGPTool*) override { return S_OK; }

    STDMETHODIMP get_Alias(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP putref_Workspace(IWorkspace*) override { return E_NOTIMPL; }
    STDMETHODIMP CanDeleteTool(IGPTool*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteTool(IGPTool*) override { return E_NOTIMPL; }
    STDMETHODIMP CanEditTool(IGPTool*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP NotifyToolChanged(IGPTool*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IPropertySet*) override { return E_NOTIMPL; }
    STDMETHODIMP putref_Metadata(IPropertySet*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultToolName(LONG, BSTR*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolsets(IEnumGPToolset**) override { return E_NOTIMPL; }
    STDMETHODIMP AddToolset(BSTR, IGPToolset**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteToolset(IGPToolset*) override { return E_NOTIMPL; }
    STDMETHODIMP RenameToolset(IGPToolset*, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetTools(VARIANT_BOOL, IEnumGPTool**) override { return E_NOTIMPL; }

private:
    std::wstring m_path;
    std::vector<std::wstring>& m_log;
};

// The script runner of ImportScript: the text of a file is its path's entry in `texts`.
class fake_runner final : public runtime_test::fake_object<IGPScriptRunner> {
public:
    // The map is static since the runner objects are made by the registered class, out of a test's
    // reach. It outlives a test, so each test that imports scripts assigns a whole new map.
    static inline std::map<std::wstring, std::wstring> texts;
    STDMETHODIMP ReadScript(BSTR path, BSTR* text) override
    {
        const auto found = texts.find(wide(path));
        if (found == texts.end())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        *text = SysAllocString(found->second.c_str());
        return S_OK;
    }
    STDMETHODIMP RunScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray**) override { return E_NOTIMPL; }
    STDMETHODIMP RewriteScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
};

// ---- the fixture --------------------------------------------------------------------------------

class GPToolUEditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        // The password service's key of this process, never the user's own.
        if (const char* before = std::getenv("VORN_KEY_FILE"))
            m_key_before = text::from_utf8(before);
        SetEnvironmentVariableW(L"VORN_KEY_FILE", wpath(process_root() / "edits.key").c_str());
        // SetInnerToolMaker returns the maker it replaces. Both are kept and put back in TearDown,
        // because the setting goes beyond this object and later tests would otherwise meet the
        // fakes. 3 is the kind of the script tool here and 2 that of the model tool.
        m_script_maker = SetInnerToolMaker(3, &make_fake_script_tool);
        m_model_maker = SetInnerToolMaker(2, &make_fake_model_tool);
    }
    void TearDown() override
    {
        SetInnerToolMaker(3, m_script_maker);
        SetInnerToolMaker(2, m_model_maker);
        // A null value removes the variable when it was not set before, so an absent setting does
        // not come back as an empty one.
        SetEnvironmentVariableW(L"VORN_KEY_FILE", m_key_before ? m_key_before->c_str() : nullptr);
    }

    // The toolbox "Box" in a fresh folder, a folder toolbox (".tbx") or an archive (".ltbx"),
    // with one tool "Run" of `content` in the toolset "Old", opened through the workspace.
    com_ptr<IGPTool> open_tool(const std::string& content, bool archive = false,
                               const std::vector<std::pair<std::string, std::string>>& more = {})
    {
        folder = fresh_folder();
        box_path = folder / (archive ? "Box.ltbx" : "Box.tbx");
        std::vector<std::pair<std::string, std::string>> entries = {
            {"toolbox.content",
             R"({"version": "1.0", "toolsets": {"Old": {"tools": ["Run:Run.tool"]}}})"},
            {"Run.tool/tool.content", content}};
        entries.insert(entries.end(), more.begin(), more.end());
        if (archive) {
            write_archive(box_path, entries);
        } else {
            for (const auto& [name, text] : entries)
                write_file(box_path / name, text);
        }
        // reopen also fills box, which keeps the toolbox open; a test that wants the toolbox
        // closed has to clear box as well as its tool.
        return reopen(L"Run");
    }

    // The tool opened again through a workspace of the folder.
    com_ptr<IGPTool> reopen(const std::wstring& name) { return open_tool_in(box_path, name, box); }

    // A second object bound to the tool's name object, whose toolbox is a recording one.
    com_ptr<IGPTool> bound_to_recorder(IGPTool* tool, recording_toolbox* recorder)
    {
        // The name object ties the new tool object to the same stored tool, while the toolbox
        // argument sends its StoreTool calls to the recorder. A test thus sees what the tool
        // object asks of its toolbox, without a real toolbox acting on it.
        com_ptr<IName> full;
        EXPECT_EQ(com_ptr<IGPTool>(tool).as<IDataset>()->get_FullName(full.put()), S_OK);
        const auto name = full.as<IGPToolName>();
        CComObject<GPToolU>* made = GPToolU::Create(recorder->unknown(), name.get());
        EXPECT_NE(made, nullptr);
        if (made == nullptr)
            return {};
        IGPTool* as_tool = made;
        return com_ptr<IGPTool>(as_tool);
    }

    // The cast is unchecked, so the pointer must come from a zip-based toolbox or from
    // GPToolU::Create, whose objects are of this class.
    static GPToolU& object_of(IGPTool* tool) { return *static_cast<GPToolU*>(tool); }
    // Null means that nothing is pending. The record belongs to the tool object and the pointer
    // ends with it, so it must be fetched again after a commit, a discard or another open.
    static const ToolChangeRecord* record_of(IGPTool* tool) { return object_of(tool).PendingChanges(); }

    static std::wstring text_of(IGPTool* tool, HRESULT (IGPTool::*getter)(BSTR*))
    {
        unique_bstr text;
        EXPECT_EQ((tool->*getter)(text.put()), S_OK);
        return wide(text.get());
    }

    // Copies of the tool's parameters with the first one's display name changed.
    static com_ptr<IArray> changed_parameters(IGPTool* tool, const wchar_t* display_name)
    {
        // The copies are changed, not the tool's own parameters, so nothing is pending until
        // set_parameters hands the array over. Just the first element is touched, which leaves the
        // others to be written as they were.
        com_ptr<IArray> copies;
        EXPECT_EQ(tool->get_ParameterInfo(copies.put()), S_OK);
        if (!copies)
            return {};
        com_ptr<IUnknown> first;
        copies->get_Element(0, first.put());
        if (const auto edit = first.as<IGPParameterEdit>())
            edit->put_DisplayName(bstr(display_name).get());
        return copies;
    }

    static HRESULT set_parameters(IGPTool* tool, IArray* parameters)
    {
        // The VARIANT borrows the array: it is not cleared afterwards, so the caller keeps its own
        // reference. Going through the property ParameterInfo makes the whole array the pending
        // list, not single parameters of it.
        VARIANT value{};
        value.vt = VT_UNKNOWN;
        value.punkVal = parameters;
        return com_ptr<IGPTool>(tool).as<IPropertySet>()->SetProperty(bstr(L"ParameterInfo").get(), value);
    }

    fs::path folder;
    fs::path box_path;
    com_ptr<IWerkbin> box;

private:
    inner_tool_maker m_script_maker = nullptr;
    inner_tool_maker m_model_maker = nullptr;
    std::optional<std::wstring> m_key_before;
};

std::string script_tool(const std::string& extra = {})
{
    // helpcontent is a text holding 4, which the help context getter answers as the number 4.
    // extra goes behind the params object and has to start with a comma to keep the JSON valid.
    return R"({"type": "ScriptTool", "displayname": "Run it", "description": "Old text", "helpcontent": "4", )" +
           std::string(two_parameters) + extra + "}";
}

// ---- the setters --------------------------------------------------------------------------------

TEST_F(GPToolUEditsTest, SettersFillTheRecordAndTheGettersAnswerIt)
{
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    using getter = HRESULT (IGPTool::*)(BSTR*);
    // Each row makes one edit and names the result, whether it must leave a record, and what the
    // matching getter shows then. Refused edits have to show the stored text and leave no record.
    // Null is refused for name, display name and category but empties a description, and an empty
    // category is accepted too.
    struct row {
        const char* name;
        std::function<HRESULT(IGPTool*)> edit;
        HRESULT expected;
        bool makes_record;
        getter read;
        std::wstring seen;
    } rows[] = {
        {"null name", [](IGPTool* t) { return t->put_Name(nullptr); }, E_INVALIDARG, false, &IGPTool::get_Name, L"Run"},
        {"empty name is refused", [](IGPTool* t) { return t->put_Name(bstr(L"").get()); }, E_INVALIDARG, false,
         &IGPTool::get_Name, L"Run"},
        {"new name", [](IGPTool* t) { return t->put_Name(bstr(L"Other").get()); }, S_OK, true, &IGPTool::get_Name, L"Other"},
        {"null display name", [](IGPTool* t) { return t->put_DisplayName(nullptr); }, E_INVALIDARG, false,
         &IGPTool::get_DisplayName, L"Run it"},
        {"empty display name", [](IGPTool* t) { return t->put_DisplayName(bstr(L"").get()); }, E_INVALIDARG, false,
         &IGPTool::get_DisplayName, L"Run it"},
        {"display name", [](IGPTool* t) { return t->put_DisplayName(bstr(L"Shown").get()); }, S_OK, true,
         &IGPTool::get_DisplayName, L"Shown"},
        {"null description", [](IGPTool* t) { return t->put_Description(nullptr); }, S_OK, true, &IGPTool::get_Description,
         L""},
        {"empty description", [](IGPTool* t) { return t->put_Description(bstr(L"").get()); }, S_OK, true,
         &IGPTool::get_Description, L""},
        {"description", [](IGPTool* t) { return t->put_Description(bstr(L"New text").get()); }, S_OK, true,
         &IGPTool::get_Description, L"New text"},
        {"null category", [](IGPTool* t) { return t->put_Category(nullptr); }, E_INVALIDARG, false, &IGPTool::get_Category,
         L"Old"},
        {"empty category", [](IGPTool* t) { return t->put_Category(bstr(L"").get()); }, S_OK, true, &IGPTool::get_Category,
         L""},
        {"category", [](IGPTool* t) { return t->put_Category(bstr(L"A\\B").get()); }, S_OK, true, &IGPTool::get_Category,
         L"A\\B"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // All rows share one tool, so the edit of the row before must go first; a record left by
        // it would make a refused edit look as if it had made one.
        ASSERT_EQ(object_of(tool.get()).DiscardPendingChanges(), S_OK);
        EXPECT_EQ(r.edit(tool.get()), r.expected);
        EXPECT_EQ(record_of(tool.get()) != nullptr, r.makes_record);
        EXPECT_EQ(text_of(tool.get(), r.read), r.seen);
    }
    // The record keeps "<>" for a text set to empty; the getters never hand it out.
    ASSERT_EQ(tool->put_Description(bstr(L"").get()), S_OK);
    EXPECT_EQ(record_of(tool.get())->description, L"<>");

    LONG context = 0;
    ASSERT_EQ(tool->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 4);
    ASSERT_EQ(tool->put_HelpContext(9), S_OK);
    ASSERT_EQ(tool->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 9);
    // Setting -1 takes the pending number back: the getter goes from 9 to the stored 4 again.
    ASSERT_EQ(tool->put_HelpContext(-1), S_OK);
    ASSERT_EQ(tool->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 4);
}

TEST_F(GPToolUEditsTest, AnEmptiedDescriptionIsSavedEmpty)
{
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
        ASSERT_TRUE(tool);
        ASSERT_EQ(tool->put_Description(bstr(L"").get()), S_OK);
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
        EXPECT_EQ(record_of(tool.get()), nullptr);
        const std::string content =
            archive ? archive_entry(box_path, "Run.tool/tool.content") : read_bytes(box_path / "Run.tool" / "tool.content");
        // Neither the marker nor the description key may be in the stored text: an emptied
        // description is dropped from the content, not written as an empty string. Looking for the
        // marker alone would miss a key left there with the old text.
        EXPECT_EQ(content.find("<>"), std::string::npos) << content;
        EXPECT_EQ(content.find("description"), std::string::npos) << content;
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Description), L"");
    }
}

// ---- the commit ---------------------------------------------------------------------------------

TEST_F(GPToolUEditsTest, TheToolboxStoresANewNameOrCategoryBeforeTheContentIsSaved)
{
    struct row {
        const char* name;
        const wchar_t* new_name;
        const wchar_t* new_category;
        const wchar_t* stored;
    } rows[] = {
        {"name", L"Renamed", nullptr, L"StoreTool Renamed Old"},
        {"category", nullptr, L"New\\Set", L"StoreTool Run New\\Set"},
        {"neither", nullptr, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IGPTool> opened = open_tool(script_tool());
        ASSERT_TRUE(opened);
        // The recorder and the faulty storage write into one log, which is what makes their order
        // visible: a StoreTool entry at the front means that the toolbox was asked before the
        // first change to the storage.
        std::vector<std::wstring> log;
        auto* recorder = new recording_toolbox(wpath(box_path), log);
        com_ptr<IGPTool> tool = bound_to_recorder(opened.get(), recorder);
        // The test gives up the reference it got from new; the one held by the tool object keeps
        // the recorder alive from here.
        recorder->Release();
        ASSERT_TRUE(tool);
        storage_seam storage(tool.get(), log);
        ASSERT_TRUE(storage);
        if (r.new_name != nullptr) {
            ASSERT_EQ(tool->put_Name(bstr(r.new_name).get()), S_OK);
        }
        if (r.new_category != nullptr) {
            ASSERT_EQ(tool->put_Category(bstr(r.new_category).get()), S_OK);
        }
        // Every row also changes the display name, so there is content to save in each. The third
        // row, with neither name nor category, then shows a save without a StoreTool call.
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
        ASSERT_FALSE(log.empty());
        if (r.stored != nullptr) {
            // For the name row the log has to start with "StoreTool Renamed Old" and hold one such
            // entry. The last entry must be the storage's commit, whose empty name leaves the
            // blank at its end.
            EXPECT_EQ(log.front(), r.stored);
            EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::wstring& l) { return l.starts_with(L"StoreTool"); }),
                      1);
        } else {
            EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::wstring& l) { return l.starts_with(L"StoreTool"); }));
        }
        EXPECT_EQ(log.back(), L"commit ");
        EXPECT_EQ(record_of(tool.get()), nullptr);
    }
}

TEST_F(GPToolUEditsTest, ARefusedNameOrStoreReachesNoStorageAndKeepsTheEdits)
{
    // In the first three rows the commit refuses the name, so S_OK from the setter does not mean
    // that a name can be stored. For "2nd tool" the text names the character 2, since the quoted
    // pattern allows digits after the first character but not as the first. The last row has a
    // good name and a toolbox that refuses it.
    struct row {
        const char* name;
        const wchar_t* new_name;
        HRESULT store_result;
        HRESULT expected;
        const wchar_t* text;
        bool stored;
    } rows[] = {
        {"name starting with a digit", L"2nd tool", S_OK, E_INVALIDARG,
         L"invalid tool name '2nd tool', character '2'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*", false},
        {"path in the name", L"../x", S_OK, E_INVALIDARG, nullptr, false},
        {"separator in the name", L"a/b", S_OK, E_INVALIDARG, nullptr, false},
        {"toolbox refuses", L"Good", E_ACCESSDENIED, E_ACCESSDENIED, nullptr, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IGPTool> opened = open_tool(script_tool());
        ASSERT_TRUE(opened);
        std::vector<std::wstring> log;
        auto* recorder = new recording_toolbox(wpath(box_path), log);
        recorder->store_result = r.store_result;
        com_ptr<IGPTool> tool = bound_to_recorder(opened.get(), recorder);
        recorder->Release();
        ASSERT_TRUE(tool);
        storage_seam storage(tool.get(), log);
        ASSERT_EQ(tool->put_Name(bstr(r.new_name).get()), S_OK);
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
        EXPECT_EQ(tool->CommitToToolbox(), r.expected);
        if (r.text != nullptr) {
            EXPECT_EQ(take_error_text(), r.text);
        }
        // The one entry is the StoreTool call itself; a save that went on after the refusal would
        // add storage entries, as both write to this log. For a refused name even the toolbox is
        // not asked, so the log stays empty.
        EXPECT_EQ(log.size(), r.stored ? 1u : 0u);
        // A failed commit keeps the record, with the refused name in it, so that the name can be
        // corrected and committed again without losing the other edits.
        ASSERT_NE(record_of(tool.get()), nullptr);
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), r.new_name);
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Shown");
    }
}

TEST_F(GPToolUEditsTest, AFaultAtEachStorageCallKeepsEveryEditAndARetrySucceeds)
{
    for (const bool archive : {false, true}) {
        // The rounds fail call 1, then call 2 and so on, until a save ends before it reaches the
        // number. If a save makes 5 calls, rounds 1 to 5 fail and round 6 sets this to 5, which
        // ends the loop. Should the bound of 40 end it first, the value stays -1 and the last
        // check fails.
        int calls_of_a_clean_save = -1;
        for (int fail_at = 1; fail_at < 40 && calls_of_a_clean_save < 0; ++fail_at) {
            SCOPED_TRACE(std::string(archive ? "archive" : "folder") + ", fault at call " + std::to_string(fail_at));
            com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
            ASSERT_TRUE(tool);
            std::vector<std::wstring> log;
            storage_seam storage(tool.get(), log);
            ASSERT_TRUE(storage);
            ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
            ASSERT_EQ(tool->put_Description(bstr(L"New text").get()), S_OK);
            ASSERT_EQ(tool->put_HelpContext(12), S_OK);
            const com_ptr<IArray> parameters = changed_parameters(tool.get(), L"Changed");
            ASSERT_EQ(set_parameters(tool.get(), parameters.get()), S_OK);
            storage->fail_at = fail_at;
            const HRESULT hr = tool->CommitToToolbox();
            if (storage->calls < fail_at) {
                // No call left to fail: the save went through.
                ASSERT_EQ(hr, S_OK);
                calls_of_a_clean_save = storage->calls;
                continue;
            }
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_FALSE(take_error_text().empty());
            const ToolChangeRecord* record = record_of(tool.get());
            ASSERT_NE(record, nullptr);
            // The record must still hold the very array that was set, not a copy or a rebuilt one:
            // a save that did not finish must not have replaced the pending parameters.
            EXPECT_EQ(record->parameters.get(), parameters.get());
            EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Shown");
            EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Description), L"New text");
            // With the fault switched off, the same object commits the same edits. This shows that
            // the failed attempt left neither the record nor the storage in a state that blocks a
            // second one. The help context is then found in the content as the quoted text 12.
            storage->fail_at = 0;
            ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
            EXPECT_EQ(record_of(tool.get()), nullptr);
            const std::string content =
                archive ? archive_entry(box_path, "Run.tool/tool.content") : read_bytes(box_path / "Run.tool" / "tool.content");
            EXPECT_NE(content.find("\"12\""), std::string::npos) << content;
        }
        EXPECT_GT(calls_of_a_clean_save, 1);
    }
}

// The tool's real storage fails under a commit: the flush of a new file to the device, or
// the archive's rename into place. The commit fails with a text, the toolbox's files stay
// byte for byte, and once the storage works again the commit stores the edit.
TEST_F(GPToolUEditsTest, ACommitWhoseStorageFailsUnderItIsReportedAndLeavesTheToolbox)
{
    struct row {
        const char* label;
        bool archive;
        bool flush_refused;
        bool rename_fails;  // the archive's rename of its new file into place
    };
    const row rows[] = {
        {"folder, the device refuses the flush", false, true, false},
        {"archive, the device refuses the flush", true, true, false},
        {"archive, the rename into place fails", true, false, true},
    };
    // An archive is one file and gets the empty key. A folder gives every file by its path, so a
    // temporary file left behind by a failed commit shows as an extra key and breaks the
    // comparison.
    const auto files_of = [](const fs::path& box) {
        std::map<std::string, std::string> files;
        if (fs::is_regular_file(box)) {
            files[""] = read_bytes(box);
            return files;
        }
        for (const auto& item : fs::recursive_directory_iterator(box)) {
            if (item.is_regular_file())
                files[item.path().lexically_relative(box).string()] = read_bytes(item.path());
        }
        return files;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        com_ptr<IGPTool> tool = open_tool(script_tool(), r.archive);
        ASSERT_TRUE(tool);
        void* handle = nullptr;
        tool->QueryInterface(IID_tool_content_handle, &handle);
        lib_utbx::tool_cache_entry* entry =
            lib_utbx::find_tool_cache_entry(static_cast<const utbx::tool_content_view*>(handle));
        ASSERT_TRUE(entry != nullptr && entry->storage != nullptr);
        // The hook sees faults itself and not a copy: assigning to it later changes what the
        // installed hook does, without installing it again. rename_fails works the same way,
        // through the capture by reference.
        storage_test::stream_faults faults{.fail_commit = r.flush_refused};
        bool rename_fails = r.rename_fails;
        const auto stream_hook = storage_test::faulty_stream::hook(faults);
        // The hooks see this row's locals: they go before the row ends, however it ends.
        struct unhook {
            lib_utbx::toolbox_io* storage;
            ~unhook()
            {
                // Empty hooks go back to whichever kind of storage this is. unhooked is declared
                // after the values the hooks refer to, so it is destroyed before them, also when
                // an ASSERT leaves the test early.
                if (auto* archive = dynamic_cast<lib_utbx::zip_io*>(storage))
                    archive->set_commit_hooks({}, {});
                else if (auto* folder = dynamic_cast<lib_utbx::fs_io*>(storage))
                    folder->set_stream_hook({});
            }
        } const unhooked{entry->storage};
        if (auto* archive = dynamic_cast<lib_utbx::zip_io*>(entry->storage)) {
            archive->set_commit_hooks(
                [&](lib_utbx::zip::archive::commit_step step) {
                    // False makes the step fail. The rename alone is refused, so the new archive
                    // file already exists beside the old one when the commit has to give up.
                    return !(rename_fails && step == lib_utbx::zip::archive::commit_step::rename);
                },
                stream_hook);
        } else {
            auto* folder = dynamic_cast<lib_utbx::fs_io*>(entry->storage);
            ASSERT_NE(folder, nullptr);
            folder->set_stream_hook(stream_hook);
        }
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
        const auto before = files_of(box_path);

        EXPECT_EQ(tool->CommitToToolbox(), E_FAIL);
        EXPECT_FALSE(take_error_text().empty());
        // The failed commit may have made a new file on its way; equal maps show that it is gone
        // again and that the stored files were not touched.
        EXPECT_EQ(files_of(box_path), before);
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Shown");

        // The reset also sets the commits counter back to its start, so the last check counts the
        // second commit alone and proves that the stream hook was in its path, in the rename row
        // as well.
        faults = {};
        rename_fails = false;
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
        EXPECT_NE(files_of(box_path), before);
        EXPECT_GE(faults.commits, 1);
    }
}

TEST_F(GPToolUEditsTest, AParameterRewriteRebuildsTheListFromTheSavedContent)
{
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    const com_ptr<IArray> parameters = changed_parameters(tool.get(), L"Changed");
    ASSERT_EQ(set_parameters(tool.get(), parameters.get()), S_OK);
    com_ptr<IArray> pending;
    // S_FALSE marks the answer as the pending array itself, the same pointer that was set; after
    // the commit S_OK goes with a list built anew. Both are success codes, so SUCCEEDED does not
    // tell them apart.
    ASSERT_EQ(tool->get_ParameterInfo(pending.put()), S_FALSE);
    EXPECT_EQ(pending.get(), parameters.get());
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());

    com_ptr<IArray> rebuilt;
    ASSERT_EQ(tool->get_ParameterInfo(rebuilt.put()), S_OK);
    EXPECT_NE(rebuilt.get(), parameters.get());
    com_ptr<IUnknown> first;
    ASSERT_EQ(rebuilt->get_Element(0, first.put()), S_OK);
    unique_bstr shown;
    ASSERT_EQ(first.as<IGPParameter>()->get_DisplayName(shown.put()), S_OK);
    EXPECT_EQ(wide(shown.get()), L"Changed");
}

TEST_F(GPToolUEditsTest, OpeningTheToolAgainDropsItsEdits)
{
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
    ASSERT_EQ(tool->put_Name(bstr(L"Other").get()), S_OK);
    com_ptr<IGPTool> again;
    // The toolbox hands back the object it already has, so the pointers are equal, and opening
    // resets that object: every holder of the tool loses the pending edits, not just the one who
    // opened it.
    ASSERT_EQ(box->OpenTool(bstr(L"Run").get(), again.put()), S_OK);
    EXPECT_EQ(again.get(), tool.get());
    EXPECT_EQ(record_of(tool.get()), nullptr);
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Run it");
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), L"Run");
}

TEST_F(GPToolUEditsTest, ACloneOrADeletedToolCannotCommit)
{
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    com_ptr<IClone> copy;
    // A clone takes edits like another tool object but refuses to commit them, and it keeps its
    // record. The tool it was made from has nothing pending and answers S_OK, since a commit
    // without a record has no work to do.
    ASSERT_EQ(tool.as<IClone>()->Clone(copy.put()), S_OK);
    const auto clone = copy.as<IGPTool>();
    ASSERT_EQ(clone->put_DisplayName(bstr(L"Shown").get()), S_OK);
    EXPECT_EQ(clone->CommitToToolbox(), E_UNEXPECTED);
    EXPECT_NE(record_of(clone.get()), nullptr);
    // Nothing pending: nothing to do.
    EXPECT_EQ(tool->CommitToToolbox(), S_OK);

    // Delete keeps the record, and the commit refuses it.
    ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
    // The edit above is needed: without a record the commit could answer S_OK for want of work, as
    // just before, and the refusal of a deleted tool would not be seen.
    ASSERT_EQ(tool.as<IDataset>()->Delete(), S_OK);
    EXPECT_EQ(tool->CommitToToolbox(), E_UNEXPECTED);
    EXPECT_NE(record_of(tool.get()), nullptr);
}

// ---- the script table ---------------------------------------------------------------------------

TEST_F(GPToolUEditsTest, ImportingTheSameScriptMakesNoRecordAndAnotherMarksIt)
{
    runtime_test::registered_class runner(CLSID_GPScriptRunner, [] { return (new fake_runner())->unknown(); });
    fake_runner::texts = {{L"/same.py", L"print('archive')"}, {L"/other.py", L"print('other')"}};
    // The script lies in the archive as an entry of its own and reaches the fake as embedded text,
    // which the check on EmbeddedScript confirms. Importing the same text is then no change.
    com_ptr<IGPTool> tool = open_tool(script_tool(), true, {{"Run.tool/tool.script.execute.py", "print('archive')"}});
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPScriptToolImpl>();
    ASSERT_TRUE(impl);
    ASSERT_NE(FakeScriptTool::last, nullptr);
    EXPECT_EQ(wide(FakeScriptTool::last->EmbeddedScript()), L"print('archive')");

    // The four imports go from no effect to a real change: the same text gives S_OK without a
    // record, a missing file passes the runner's error on, a wrong password fails though the tool
    // has none set, and the other text at last makes the record and marks it.
    EXPECT_EQ(impl->ImportScript(bstr(L"/same.py").get(), nullptr), S_OK);
    EXPECT_EQ(record_of(tool.get()), nullptr);
    EXPECT_EQ(impl->ImportScript(bstr(L"/missing.py").get(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(record_of(tool.get()), nullptr);
    EXPECT_EQ(impl->ImportScript(bstr(L"/other.py").get(), bstr(L"wrong").get()), E_FAIL);
    EXPECT_EQ(impl->ImportScript(bstr(L"/other.py").get(), nullptr), S_OK);
    ASSERT_NE(record_of(tool.get()), nullptr);
    EXPECT_TRUE(record_of(tool.get())->script_changed);
    EXPECT_EQ(wide(FakeScriptTool::last->EmbeddedScript()), L"print('other')");
    EXPECT_TRUE(FakeScriptTool::last->dirty());

    // The tool save takes the new script from the tool object.
    ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(archive_entry(box_path, "Run.tool/tool.script.execute.py"), "print('other')");
    // ExportScript keeping the embedded text clears the mark on the record it makes.
    EXPECT_EQ(impl->ExportScript(bstr(L"/out.py").get(), nullptr, VARIANT_TRUE), S_OK);
    ASSERT_NE(record_of(tool.get()), nullptr);
    EXPECT_FALSE(record_of(tool.get())->script_changed);
    EXPECT_EQ(FakeScriptTool::last->exports, 1);
}

TEST_F(GPToolUEditsTest, PasswordsProtectTheImportedScript)
{
    runtime_test::registered_class runner(CLSID_GPScriptRunner, [] { return (new fake_runner())->unknown(); });
    fake_runner::texts = {{L"/script.py", L"print('secret')"}};
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPScriptToolImpl>();
    ASSERT_TRUE(impl);

    EXPECT_EQ(impl->SetPassword(nullptr, bstr(L"").get()), S_FALSE);
    EXPECT_EQ(record_of(tool.get()), nullptr);
    ASSERT_EQ(impl->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    ASSERT_NE(record_of(tool.get()), nullptr);
    EXPECT_TRUE(record_of(tool.get())->password_changed);

    // match starts out true, so the false answer must have been written by the call. Secret and
    // secret differ in the case of one letter, and that is enough for CheckPassword and
    // ImportScript to refuse.
    VARIANT_BOOL match = VARIANT_TRUE;
    ASSERT_EQ(impl->CheckPassword(bstr(L"secret").get(), &match), S_OK);
    EXPECT_EQ(match, VARIANT_FALSE);
    ASSERT_EQ(impl->CheckPassword(bstr(L"Secret").get(), &match), S_OK);
    EXPECT_EQ(match, VARIANT_TRUE);

    EXPECT_EQ(impl->ImportScript(bstr(L"/script.py").get(), bstr(L"secret").get()), E_FAIL);
    ASSERT_EQ(impl->ImportScript(bstr(L"/script.py").get(), bstr(L"Secret").get()), S_OK);
    unique_bstr stored;
    ASSERT_EQ(impl->get_EncryptedScript(stored.put()), S_OK);
    EXPECT_EQ(wide(stored.get()).find(L"secret"), std::wstring::npos);
    // The stored password text is also the key of the script: DecryptScriptText gets it, and not
    // the password as typed. Whoever stores the script must therefore store this text with it, or
    // the script cannot be read again.
    unique_bstr key;
    ASSERT_EQ(impl->get_EncryptedPassword(key.put()), S_OK);
    EXPECT_EQ(SysStringLen(key.get()), 60u);
    unique_bstr plain;
    DecryptScriptText(stored.get(), plain.put(), key.get());
    EXPECT_EQ(wide(plain.get()), L"print('secret')");
    // Another key gets the decoy text, not the script.
    unique_bstr other_key;
    // Hashing the same password a second time gives another text, which does not open the script.
    // A password text must therefore not be hashed anew while the script stays encrypted under the
    // old one. The failure shows as the decoy text and not as an empty string, so a caller cannot
    // test for emptiness.
    ASSERT_EQ(Encrypt().HashPassword(String(L"Secret"), other_key.put()), S_OK);
    unique_bstr decoy;
    DecryptScriptText(stored.get(), decoy.put(), other_key.get());
    EXPECT_EQ(wide(decoy.get()), script_decoy_text);
}

TEST_F(GPToolUEditsTest, TheScriptPathDebugModeAndParameterArray)
{
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    const auto script = tool.as<IGPScriptTool>();
    ASSERT_TRUE(script);
    // The content names no script, so the path of the fake starts as null; the next step needs
    // that, as it sets null again and expects no change, no record and no dirty mark.
    FakeScriptTool* inner = FakeScriptTool::last;
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->ScriptPath(), nullptr);

    // A null path equals only a missing one.
    EXPECT_EQ(script->put_ScriptPath(nullptr), S_OK);
    EXPECT_EQ(record_of(tool.get()), nullptr);
    EXPECT_FALSE(inner->dirty());
    EXPECT_EQ(script->put_ScriptPath(bstr(L"/elsewhere.py").get()), S_OK);
    EXPECT_NE(record_of(tool.get()), nullptr);
    EXPECT_TRUE(inner->dirty());
    unique_bstr now;
    ASSERT_EQ(script->get_ScriptPath(now.put()), S_OK);
    EXPECT_EQ(wide(now.get()), L"/elsewhere.py");

    // The record is dropped so that the check after put_DebugMode shows that the debug mode alone
    // makes none: the tool answers the new mode at once, but it does not count as an edit to
    // commit.
    ASSERT_EQ(object_of(tool.get()).DiscardPendingChanges(), S_OK);
    const auto impl = tool.as<IGPScriptToolImpl>();
    ASSERT_EQ(impl->put_DebugMode(VARIANT_TRUE), S_OK);
    VARIANT_BOOL debug = VARIANT_FALSE;
    ASSERT_EQ(impl->get_DebugMode(&debug), S_OK);
    EXPECT_EQ(debug, VARIANT_TRUE);
    EXPECT_EQ(record_of(tool.get()), nullptr);
    // The inner tool keeps what it was given after the record goes.
    ASSERT_EQ(script->get_ScriptPath(now.put()), S_OK);
    EXPECT_EQ(wide(now.get()), L"/elsewhere.py");

    // A null array counts as an edit: a record appears, yet with no parameter list in it. A check
    // for pending parameters has to look at the list, not at the presence of a record.
    ASSERT_EQ(script->putref_ParameterInfo(nullptr), S_OK);
    ASSERT_NE(record_of(tool.get()), nullptr);
    EXPECT_FALSE(record_of(tool.get())->parameters);
}

// The in-process executor's inspection: it records the script it was given.
class inspecting_executor final : public runtime_test::fake_object<IGPInProcessExecutor> {
public:
    static inline std::vector<std::wstring> scripts;
    STDMETHODIMP Inspect(BSTR script, VARIANT* value) override
    {
        scripts.push_back(wide(script));
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP Run(BSTR, IStringArray*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRandomNumberGenerator(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP UpdateParameters(BSTR, IArray*, IGPTool*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AfterRun() override { return S_OK; }
    STDMETHODIMP BeforeRun() override { return S_OK; }
    STDMETHODIMP Validate(BSTR, IArray*, IGPTool*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP UpdateMessages(BSTR, IArray*, IGPTool*, IGPMessages*) override { return E_NOTIMPL; }
};

TEST_F(GPToolUEditsTest, TheScriptIsInspectedInTheClearAndHandedToTheSaveAsStored)
{
    runtime_test::registered_class executor(CLSID_GPInProcessExecutor, [] { return (new inspecting_executor())->unknown(); });
    runtime_test::registered_class runner(CLSID_GPScriptRunner, [] { return (new fake_runner())->unknown(); });
    fake_runner::texts = {{L"/script.py", L"print('clear')"}};
    inspecting_executor::scripts.clear();
    com_ptr<IGPTool> tool = open_tool(script_tool());
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPScriptToolImpl>();
    ASSERT_TRUE(impl);
    VARIANT value{};
    // No script at all.
    EXPECT_EQ(impl->InspectScript(&value), E_FAIL);
    EXPECT_EQ(impl->InspectScript(nullptr), E_POINTER);

    ASSERT_EQ(impl->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    ASSERT_EQ(impl->ImportScript(bstr(L"/script.py").get(), bstr(L"Secret").get()), S_OK);
    // The script is held encrypted, yet the executor must get the clear text; handing on the
    // stored form would fail the comparison with print('clear').
    ASSERT_EQ(impl->InspectScript(&value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    ASSERT_EQ(inspecting_executor::scripts.size(), 1u);
    EXPECT_EQ(inspecting_executor::scripts[0], L"print('clear')");

    // "embedded_script" gives the stored, encrypted form; a function tool leaves the value.
    unique_variant embedded;
    // The property gives the same text as get_EncryptedScript, so a save that reads it does not
    // get the script in the clear. The search for the word clear in the stored text confirms that.
    ASSERT_EQ(tool.as<IPropertySet>()->GetProperty(bstr(L"embedded_script").get(), embedded.get()), S_OK);
    ASSERT_EQ(embedded.get()->vt, VT_BSTR);
    unique_bstr stored;
    ASSERT_EQ(impl->get_EncryptedScript(stored.put()), S_OK);
    EXPECT_EQ(wide(embedded.get()->bstrVal), wide(stored.get()));
    EXPECT_EQ(wide(stored.get()).find(L"clear"), std::wstring::npos);

    com_ptr<IGPTool> function = open_tool(R"({"type": "FunctionTool", "guid": "{00000000-0000-0000-0000-000000000001}"})");
    ASSERT_TRUE(function);
    // The preset of type VT_I4 with 7 shows whether the call touches the value: for a tool without
    // a script the property answers S_OK and leaves the VARIANT as it was. A caller must therefore
    // initialise it and look at its type.
    VARIANT kept{};
    kept.vt = VT_I4;
    kept.lVal = 7;
    ASSERT_EQ(function.as<IPropertySet>()->GetProperty(bstr(L"embedded_script").get(), &kept), S_OK);
    EXPECT_EQ(kept.vt, VT_I4);
    EXPECT_EQ(kept.lVal, 7);
}

// ---- the model table ----------------------------------------------------------------------------

constexpr const char* model_tool = R"({"type": "ModelTool", "displayname": "Model", "params": {"first": )"
                                   R"({"displayname": "First", "datatype": {"type": "GPString"}, "value": "abc"}}})";
constexpr const char* one_variable =
    R"({"version": "1.0", "variables": [{"id": "1", "datatype": {"type": "GPString"}, "value": "a"}]})";

TEST_F(GPToolUEditsTest, ModelParameterEditsPendTheInnerToolsOwnArray)
{
    com_ptr<IGPTool> tool = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
    ASSERT_TRUE(tool);
    const auto model = tool.as<IGPModelTool>();
    ASSERT_TRUE(model) << text::to_utf8(take_error_text());
    FakeModelTool* inner = FakeModelTool::last;
    ASSERT_NE(inner, nullptr);

    // The fake answers S_FALSE for a name it does not hold; the tool object passes that on and
    // makes no record, though it is a success code.
    EXPECT_EQ(model->RemoveParameter(bstr(L"unknown").get()), S_FALSE);
    EXPECT_EQ(record_of(tool.get()), nullptr);
    // With a record but no pending array the object's own parameters answer.
    ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
    com_ptr<IGPParameter> own;
    // The display name gives a record without a parameter array. In that state the tool object
    // finds "first" in its own list and the fake's counter stays at 0. Once AddParameter has
    // pended the inner array, the same question is passed on and the counter goes to 1.
    ASSERT_EQ(model->GetParameter(bstr(L"first").get(), own.put()), S_OK);
    EXPECT_TRUE(own);
    EXPECT_EQ(inner->parameter_requests, 0);

    ASSERT_EQ(model->AddParameter(bstr(L"added").get()), S_OK);
    ASSERT_NE(record_of(tool.get()), nullptr);
    // The record holds the inner tool's array itself, not a copy, so later edits of the inner tool
    // show in it at once. get_ParameterInfo answers S_FALSE with that same array, as for
    // parameters set from outside.
    EXPECT_EQ(record_of(tool.get())->parameters.get(), inner->ParameterArray());
    com_ptr<IArray> pending;
    EXPECT_EQ(tool->get_ParameterInfo(pending.put()), S_FALSE);
    EXPECT_EQ(pending.get(), inner->ParameterArray());
    com_ptr<IGPParameter> asked;
    model->GetParameter(bstr(L"first").get(), asked.put());
    EXPECT_EQ(inner->parameter_requests, 1);
    EXPECT_EQ(model->GetParameter(bstr(L"").get(), asked.put()), E_INVALIDARG);

    ASSERT_EQ(model->RemoveParameter(bstr(L"added").get()), S_OK);
    EXPECT_EQ(record_of(tool.get())->parameters.get(), inner->ParameterArray());

    // "model_parameter_changed" does the same for an edit made on the inner tool directly.
    ASSERT_EQ(object_of(tool.get()).DiscardPendingChanges(), S_OK);
    VARIANT nothing{};
    // An empty VARIANT is enough, as the name of the property is the message. The discard before
    // it took the record away, so the one found afterwards was made by this call.
    ASSERT_EQ(tool.as<IPropertySet>()->SetProperty(bstr(L"model_parameter_changed").get(), nothing), S_OK);
    ASSERT_NE(record_of(tool.get()), nullptr);
    EXPECT_EQ(record_of(tool.get())->parameters.get(), inner->ParameterArray());
}

TEST_F(GPToolUEditsTest, EveryModelParameterEditPendsTheInnerArray)
{
    // With nothing pending, all four edits end with the inner tool's array in the record. When
    // another array is pending already, rebuild and clear put the inner one in its place, while
    // rename and add leave the other one there.
    struct row {
        const char* name;
        std::function<HRESULT(IGPModelTool*)> edit;
        HRESULT expected;
        bool replaces_a_pending_array;
    } rows[] = {
        {"rebuild", [](IGPModelTool* m) { return m->RebuildParameters(); }, S_OK, true},
        {"rename", [](IGPModelTool* m) { return m->RenameParameter(bstr(L"first").get(), bstr(L"second").get()); }, S_OK,
         false},
        {"clear", [](IGPModelTool* m) { return m->ClearParameters(); }, S_OK, true},
        {"add", [](IGPModelTool* m) { return m->AddParameter(bstr(L"v").get()); }, S_OK, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool pending_before : {false, true}) {
            SCOPED_TRACE(pending_before ? "an array pending" : "nothing pending");
            com_ptr<IGPTool> tool = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
            ASSERT_TRUE(tool);
            const auto model = tool.as<IGPModelTool>();
            ASSERT_TRUE(model);
            FakeModelTool* inner = FakeModelTool::last;
            ASSERT_NE(inner, nullptr);
            com_ptr<IArray> other;
            if (pending_before) {
                // The list the tool hands out is set back as the pending one. It is an array other
                // than the inner tool's, so the pointer in the record tells which of the two was
                // kept.
                ASSERT_EQ(tool->get_ParameterInfo(other.put()), S_OK);
                ASSERT_EQ(set_parameters(tool.get(), other.get()), S_OK);
            }
            EXPECT_EQ(r.edit(model.get()), r.expected);
            ASSERT_NE(record_of(tool.get()), nullptr);
            IArray* expected = pending_before && !r.replaces_a_pending_array ? other.get() : inner->ParameterArray();
            EXPECT_EQ(record_of(tool.get())->parameters.get(), expected);
        }
    }
}

TEST_F(GPToolUEditsTest, AnAssignedModelToolPendsItsInnerArrayWhenAValueDiffers)
{
    com_ptr<IGPTool> source = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
    ASSERT_TRUE(source);
    ASSERT_TRUE(source.as<IGPModelTool>());
    ASSERT_EQ(source->put_DisplayName(bstr(L"Shown").get()), S_OK);
    com_ptr<IClone> copy;
    ASSERT_EQ(source.as<IClone>()->Clone(copy.put()), S_OK);
    const auto destination = copy.as<IGPTool>();
    ASSERT_NE(record_of(destination.get()), nullptr);
    // The inner array holds copies of equal values: nothing to pend.
    EXPECT_FALSE(record_of(destination.get())->parameters);

    // A value of the inner array changed behind the tool object's back.
    FakeModelTool* inner = FakeModelTool::last;
    // last is the clone's fake here, since cloning made the newest inner tool. A new value, made
    // by the parameter's own data type, is put into its array directly, so the tool object has no
    // record of the change until the second Assign finds the difference.
    ASSERT_NE(inner, nullptr);
    com_ptr<IUnknown> element;
    ASSERT_EQ(inner->ParameterArray()->get_Element(0, element.put()), S_OK);
    const auto parameter = element.as<IGPParameter>();
    ASSERT_TRUE(parameter);
    com_ptr<IGPDataType> type;
    ASSERT_EQ(parameter->get_DataType(type.put()), S_OK);
    ASSERT_TRUE(type);
    com_ptr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(bstr(L"changed").get(), value.put()), S_OK);
    ASSERT_EQ(element.as<IGPParameterEdit>()->putref_Value(value.get()), S_OK);
    // The same source is assigned again, but the inner array now holds "changed" where the tool's
    // parameter has "abc", so this time the array is pended. last is read anew for the comparison,
    // in case the assignment made another inner tool.
    ASSERT_EQ(copy->Assign(source.as<IClone>().get()), S_OK);
    ASSERT_NE(record_of(destination.get()), nullptr);
    EXPECT_EQ(record_of(destination.get())->parameters.get(), FakeModelTool::last->ParameterArray());
}

TEST_F(GPToolUEditsTest, ModelSnapshotsRoundTrip)
{
    // Mode 0 is the row of a tool without a record. The test tells it from the other rows in two
    // places: by the discard before the snapshot is set and by the inner state expected after it.
    // The two flags say what record and array must be there then.
    struct row {
        const char* name;
        std::function<void(IGPTool*)> edit;
        std::int32_t mode;
        bool record_after;
        bool array_pending_after;
    } rows[] = {
        {"no record", [](IGPTool*) {}, 0, false, false},
        {"edits without parameters", [](IGPTool* t) { t->put_DisplayName(bstr(L"Shown").get()); }, 1, true, false},
        {"pending parameters", [](IGPTool* t) { com_ptr<IGPTool>(t).as<IGPModelTool>()->AddParameter(bstr(L"v").get()); },
         3, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IGPTool> tool = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
        ASSERT_TRUE(tool);
        ASSERT_TRUE(tool.as<IGPModelTool>());
        FakeModelTool* inner = FakeModelTool::last;
        ASSERT_NE(inner, nullptr);
        r.edit(tool.get());
        // The snapshot is taken at state 41 and set back at state 7, so the number says whether
        // the inner state was restored: 41 for the rows with a record, 7 for the row without one,
        // whose snapshot leaves the inner tool alone.
        inner->state = 41;
        const auto properties = tool.as<IPropertySet>();
        unique_variant snapshot;
        ASSERT_EQ(properties->GetProperty(bstr(L"model_snapshot").get(), snapshot.get()), S_OK);
        ASSERT_EQ(snapshot.get()->vt, VT_UNKNOWN);

        // Later edits, then the snapshot back.
        inner->state = 7;
        ASSERT_EQ(tool->put_Description(bstr(L"later").get()), S_OK);
        // The description edit leaves a record. The rows with mode 1 and 3 drop it, so the record
        // they find later comes from the snapshot; the first row keeps it, so that setting the
        // snapshot has a record to remove.
        if (r.mode != 0) {
            ASSERT_EQ(object_of(tool.get()).DiscardPendingChanges(), S_OK);
        }
        ASSERT_EQ(properties->SetProperty(bstr(L"model_snapshot").get(), *snapshot.get()), S_OK);
        EXPECT_EQ(record_of(tool.get()) != nullptr, r.record_after);
        EXPECT_EQ(inner->state, r.mode == 0 ? 7 : 41);
        if (record_of(tool.get()) != nullptr) {
            // The pending array has to be the inner tool's own again and not a copy out of the
            // snapshot: edits made later in the inner tool would otherwise miss the record.
            EXPECT_EQ(record_of(tool.get())->parameters.get() == inner->ParameterArray(), r.array_pending_after);
            EXPECT_EQ(bool(record_of(tool.get())->parameters), r.array_pending_after);
        }
    }
    com_ptr<IGPTool> tool = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
    ASSERT_TRUE(tool);
    VARIANT text{};
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;
    EXPECT_EQ(tool.as<IPropertySet>()->SetProperty(bstr(L"model_snapshot").get(), text), E_INVALIDARG);
}

TEST_F(GPToolUEditsTest, ACloneOfAModelToolCopiesTheInnerStateAndThePendingEdits)
{
    com_ptr<IGPTool> tool = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
    ASSERT_TRUE(tool);
    ASSERT_TRUE(tool.as<IGPModelTool>());
    FakeModelTool* inner = FakeModelTool::last;
    ASSERT_NE(inner, nullptr);
    inner->state = 5;
    ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
    com_ptr<IClone> copy;
    ASSERT_EQ(tool.as<IClone>()->Clone(copy.put()), S_OK) << text::to_utf8(take_error_text());
    const auto clone = copy.as<IGPTool>();
    // A last other than inner proves that the clone has an inner tool of its own. Its state of 5
    // was copied over, as a new fake starts at 0.
    ASSERT_NE(FakeModelTool::last, inner);
    EXPECT_EQ(FakeModelTool::last->state, 5);
    ASSERT_NE(record_of(clone.get()), nullptr);
    EXPECT_EQ(text_of(clone.get(), &IGPTool::get_DisplayName), L"Shown");
}


TEST_F(GPToolUEditsTest, AModelToolIsSavedWithRelativeDataPathsThatAreMadeAbsoluteAgain)
{
    for (const int fail_at : {0, 1}) {
        SCOPED_TRACE(fail_at == 0 ? "saved" : "failed save");
        com_ptr<IGPTool> tool = open_tool(model_tool, false, {{"Run.tool/tool.model", one_variable}});
        ASSERT_TRUE(tool);
        ASSERT_TRUE(tool.as<IGPModelTool>());
        FakeModelTool* inner = FakeModelTool::last;
        ASSERT_NE(inner, nullptr);
        std::vector<std::wstring> log;
        inner->log = &log;
        inner->make_dirty();
        // The old array is held for the whole round. Without this reference the commit could free
        // it and a new array could get the same address, which would spoil the comparison of
        // pointers below.
        const com_ptr<IArray> before(inner->ParameterArray());
        storage_seam storage(tool.get(), log);
        ASSERT_TRUE(storage);
        storage->fail_at = fail_at;
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
        // The fake's model is not one the model writer can save; only the head changes.
        inner->ClearDirtyFlag();
        const HRESULT hr = tool->CommitToToolbox();
        // The least a save leaves here is the relative entry, one storage call and the absolute
        // entry. The absolute one must come last in the failed round too, or the model in use
        // would stay with relative paths after an error. The faulted call is in the log as well,
        // since it is recorded before it fails.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.front(), L"relative 9");
        EXPECT_EQ(log.back(), L"absolute 9 v1:references");
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& l) { return l.starts_with(L"write"); }));
        if (fail_at == 0) {
            ASSERT_EQ(hr, S_OK) << text::to_utf8(take_error_text());
            EXPECT_EQ(record_of(tool.get()), nullptr);
            // Fresh parameters for the inner tool, which is clean again.
            EXPECT_NE(inner->ParameterArray(), before.get());
            EXPECT_FALSE(inner->dirty());
            EXPECT_NE(read_bytes(box_path / "Run.tool" / "tool.content.rc").find("Shown"), std::string::npos);
        } else {
            // After a failure the inner tool keeps its old array and the record stays, so a second
            // commit starts from the same state; the new array is put in after a successful save
            // alone.
            EXPECT_EQ(hr, E_FAIL);
            ASSERT_NE(record_of(tool.get()), nullptr);
            EXPECT_EQ(inner->ParameterArray(), before.get());
        }
        // The log ends with this round, before the tool declared above it is released; the fake
        // must not keep a pointer to it.
        inner->log = nullptr;
    }
}


// End to end: edits committed, everything released and the caches emptied, the toolbox
// opened afresh from its files.
TEST_F(GPToolUEditsTest, CommittedEditsAreFoundInAFreshOpen)
{
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        {
            com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
            ASSERT_TRUE(tool);
            ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
            ASSERT_EQ(tool->put_Description(bstr(L"New text").get()), S_OK);
            ASSERT_EQ(tool->put_HelpContext(12), S_OK);
            const com_ptr<IArray> parameters = changed_parameters(tool.get(), L"Changed");
            ASSERT_EQ(set_parameters(tool.get(), parameters.get()), S_OK);
            ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
            // The end of the block releases the tool, but box is a member and must be cleared by
            // hand. With both gone nothing is in use and the eviction can answer 0, so the second
            // open really reads the files.
            box = nullptr;
        }
        // Nothing of the toolbox stays cached.
        EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 0u);
        if (archive) {
            // What another reader finds in the archive.
            const std::string resources = archive_entry(box_path, "Run.tool/tool.content.rc");
            EXPECT_NE(resources.find("Shown"), std::string::npos) << resources;
            EXPECT_NE(resources.find("New text"), std::string::npos) << resources;
        }

        com_ptr<IGPTool> again = reopen(L"Run");
        ASSERT_TRUE(again);
        // The edits are stored in different places, so each is checked: the display texts are
        // looked up in the resource file, while the help context stands in the content itself.
        EXPECT_EQ(text_of(again.get(), &IGPTool::get_DisplayName), L"Shown");
        EXPECT_EQ(text_of(again.get(), &IGPTool::get_Description), L"New text");
        LONG context = 0;
        ASSERT_EQ(again->get_HelpContext(&context), S_OK);
        EXPECT_EQ(context, 12);
        com_ptr<IArray> copies;
        ASSERT_EQ(again->get_ParameterInfo(copies.put()), S_OK);
        com_ptr<IUnknown> first;
        ASSERT_EQ(copies->get_Element(0, first.put()), S_OK);
        unique_bstr shown;
        ASSERT_EQ(first.as<IGPParameter>()->get_DisplayName(shown.put()), S_OK);
        EXPECT_EQ(wide(shown.get()), L"Changed");
        again = nullptr;
        box = nullptr;
        lib_utbx::evict_idle_toolboxes();
    }
}

// ---- domains and schemas of parameters -----------------------------------------------------------

// A parameter of the framework class with a text data type and, when given, a domain and a
// derived-output schema.
com_ptr<IGPParameter> parameter_with(const std::wstring& name, IGPDomain* domain, IGPSchema* schema)
{
    com_ptr<IGPParameterEdit> edit;
    EXPECT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                               edit.put_void()),
              S_OK);
    if (!edit)
        return {};
    edit->put_Name(bstr(name).get());
    edit->put_DisplayName(bstr(name).get());
    com_ptr<IGPDataType> type;
    CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(), type.put_void());
    edit->putref_DataType(type.get());
    if (domain != nullptr)
        edit->putref_Domain(domain);
    // A schema is given to a derived output, so the direction is set to output with it; a
    // parameter without one keeps the direction it was created with. The schema goes in through
    // the second edit interface.
    if (schema != nullptr) {
        edit->put_Direction(vorn_gp_direction_output);
        edit.as<IGPParameterEdit2>()->putref_Schema(schema);
    }
    return edit.as<IGPParameter>();
}

// The parameter at `index` of a list, asked for `I`; null when there is none.
template <class I>
com_ptr<I> parameter_at(IArray* parameters, LONG index)
{
    com_ptr<IUnknown> element;
    parameters->get_Element(index, element.put());
    // The result of get_Element is not looked at; an index without a parameter shows as a null
    // element, and the check turns that into an empty pointer in place of a call on nothing.
    return element ? element.as<I>() : com_ptr<I>();
}

com_ptr<IGPDomain> domain_at(IArray* parameters, LONG index)
{
    com_ptr<IGPDomain> domain;
    if (const auto parameter = parameter_at<IGPParameter>(parameters, index))
        parameter->get_Domain(domain.put());
    return domain;
}

com_ptr<IUnknown> schema_at(IArray* parameters, LONG index)
{
    com_ptr<IUnknown> schema;
    if (const auto parameter = parameter_at<IGPParameter2>(parameters, index))
        parameter->get_Schema(schema.put());
    return schema;
}

// A domain of every kind the records know (each framework class with every key its record
// holds, and one the framework writes only as XML) and a schema of every kind, given to the
// tool as its new parameters, committed, and read back from a fresh open of the toolbox.
TEST_F(GPToolUEditsTest, EveryKindOfDomainAndSchemaSurvivesACommitAndAFreshOpen)
{
    // The function returns a reference that belongs to the caller, and attach further down takes
    // it over without adding another. The class is registered for the whole test, so that the
    // domain can be made from its class when the toolbox is read back.
    auto make_xml_only = [] {
        IGPDomain* made = new parameters_test::xml_only_domain;
        made->AddRef();
        return made;
    };
    runtime_test::registered_class xml_only(parameters_test::xml_only_class, make_xml_only);
    struct row {
        std::wstring name;
        com_ptr<IUnknown> domain;
        com_ptr<IGPSchema> schema;
        com_ptr<IGPSchema> schema_read;  // what reading gives back
    };
    // The order of the rows, domains first and schemas last, is the order of the parameters in the
    // tool. The expected list of kinds near the end depends on it, so a new row needs its kind
    // added at the same place there.
    std::vector<row> rows;
    for (const auto& c : parameters_test::golden_cases())
        rows.push_back({text::from_utf8(c.file), c.make().as<IUnknown>(), {}, {}});
    com_ptr<IGPDomain> xml_domain;
    xml_domain.attach(make_xml_only());
    rows.push_back({L"xml only", xml_domain.as<IUnknown>(), {}, {}});
    com_ptr<IGPSchema> empty_container;
    CoCreateInstance(CLSID_GPContainerSchema, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPSchema>(), empty_container.put_void());
    rows.push_back({L"feature schema", {}, parameters_test::feature(), parameters_test::feature()});
    rows.push_back({L"table schema", {}, parameters_test::table(), parameters_test::table()});
    rows.push_back({L"raster schema", {}, parameters_test::raster(), parameters_test::raster()});
    // A container's values are not stored: it reads as an empty one.
    rows.push_back({L"container schema", {}, parameters_test::container({L"a"}), empty_container});

    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        {
            com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
            ASSERT_TRUE(tool);
            com_ptr<IArray> parameters;
            ASSERT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), parameters.put_void()),
                      S_OK);
            // Names are p0, p1 and so on, one for each row, so the index of a parameter leads back
            // to its row. The temporary made by as lives until parameter_with returns, which keeps
            // the raw domain pointer valid.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const com_ptr<IGPParameter> parameter = parameter_with(
                    L"p" + std::to_wstring(i), rows[i].domain ? rows[i].domain.as<IGPDomain>().get() : nullptr,
                    rows[i].schema.get());
                ASSERT_TRUE(parameter);
                parameters->Add(parameter.get());
            }
            ASSERT_EQ(set_parameters(tool.get(), parameters.get()), S_OK);
            ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
            box = nullptr;
        }
        EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 0u);

        com_ptr<IGPTool> again = reopen(L"Run");
        ASSERT_TRUE(again);
        com_ptr<IArray> read_back;
        ASSERT_EQ(again->get_ParameterInfo(read_back.put()), S_OK);
        LONG count = 0;
        read_back->get_Count(&count);
        // Everything after this goes by index; an unequal count would compare rows with the wrong
        // parameters, so the test stops here.
        ASSERT_EQ(count, static_cast<LONG>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const row& r = rows[i];
            SCOPED_TRACE(text::to_utf8(r.name));
            const auto index = static_cast<LONG>(i);
            const com_ptr<IGPDomain> domain = domain_at(read_back.get(), index);
            const com_ptr<IUnknown> schema = schema_at(read_back.get(), index);
            if (r.domain) {
                ASSERT_TRUE(domain);
                EXPECT_TRUE(parameters_test::equal(domain.get(), r.domain.get()));
            } else {
                EXPECT_FALSE(domain);
            }
            if (r.schema_read) {
                ASSERT_TRUE(schema);
                EXPECT_TRUE(parameters_test::equal(schema.get(), r.schema_read.get()));
            } else {
                EXPECT_FALSE(schema);
            }
        }

        // What Python's json finds in the stored file: a domain or a schema record of the
        // kind each parameter has.
        const auto stored = [&] {
            return archive ? archive_entry(box_path, "Run.tool/tool.content")
                           : read_bytes(box_path / "Run.tool" / "tool.content");
        };
        const std::string first = stored();
        const fs::path listing = fresh_folder();
        write_file(listing / "content", first);
        // The script writes one word for each parameter: the type of its domain, else of its
        // schema, else a dash. Python's json keeps the order of the keys, so the words come in the
        // order of the rows: the golden cases, then xmlserialize for the XML domain, then the four
        // schemas.
        const std::string script = "import json,sys\n"
                                   "params = json.load(open(sys.argv[1], encoding='utf-8'))['params']\n"
                                   "kinds = [p.get('domain', p.get('schema', {})).get('type', '-') for p in params.values()]\n"
                                   "open(sys.argv[2], 'w').write(' '.join(kinds))\n";
        write_file(listing / "list.py", script);
        ASSERT_EQ(std::system(("/usr/bin/python3 " + (listing / "list.py").string() + " " + (listing / "content").string() +
                               " " + (listing / "kinds").string())
                                  .c_str()),
                  0);
        EXPECT_EQ(read_bytes(listing / "kinds"),
                  "GPCodedValueDomain GPRangeDomain GPFeatureClassDomain GPFieldDomain GPCompositeDomain GPStringDomain "
                  "GPFileDomain GPBrowseFiltersDomain GPNumericDomain GPWorkspaceDomain GPLayerDomain "
                  "GPLayersAndTablesDomain GPTablesDomain GPKVGeoDataDomain GPKVNeighborhoodDomain GPKVRemapDomain "
                  "GPDatasetDomain GPLocatorsDomain GPMapDomain GPJWSearchNeighborhoodDomain "
                  "GPSceneServiceSubLayerDomain GPSceneServiceLayerDomain xmlserialize GPFeatureSchema GPTableSchema "
                  "GPRasterSchema GPContainerSchema");

        // The parameters read back, committed again, write the same file, but for the values
        // of the container schema, which are not read.
        ASSERT_EQ(set_parameters(again.get(), read_back.get()), S_OK);
        ASSERT_EQ(again->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
        std::string expected = first;
        const std::string container_items = ",\n                \"items\": [\n                    \"a\"\n                ]";
        // The text to erase is exactly what the writer lays out for the one item "a", with its
        // line breaks and indentation. The check is needed first, as erase throws when find has
        // given npos. What is left must equal the second file byte for byte.
        ASSERT_NE(expected.find(container_items), std::string::npos) << first;
        expected.erase(expected.find(container_items), container_items.size());
        EXPECT_EQ(stored(), expected);
        again = nullptr;
        box = nullptr;
        lib_utbx::evict_idle_toolboxes();
    }
}

// A domain of no kind the records know, without an XML form.
class opaque_domain final : public runtime_test::fake_object<IGPDomain> {
public:
    STDMETHODIMP MemberOf(IGPValue*, IGPMessage**) override { return S_OK; }
};

// A parameter whose domain cannot be written fails the commit, which says why and leaves
// the stored tool as it was.
TEST_F(GPToolUEditsTest, ADomainThatCannotBeWrittenFailsTheCommitAndKeepsTheStoredTool)
{
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
        ASSERT_TRUE(tool);
        const auto stored = [&] {
            return archive ? read_bytes(box_path) : read_bytes(box_path / "Run.tool" / "tool.content");
        };
        const std::string before = stored();
        com_ptr<IGPDomain> domain;
        domain.attach(new opaque_domain);
        com_ptr<IArray> parameters;
        ASSERT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), parameters.put_void()),
                  S_OK);
        parameters->Add(parameter_with(L"odd", domain.get(), nullptr).get());
        ASSERT_EQ(set_parameters(tool.get(), parameters.get()), S_OK);
        EXPECT_NE(tool->CommitToToolbox(), S_OK);
        const std::wstring why = take_error_text();
        // The text has to name the parameter, "odd", so that in a tool with many parameters the
        // one whose domain cannot be stored is found.
        EXPECT_NE(why.find(L"domain::add_domain(). parameter:odd"), std::wstring::npos) << text::to_utf8(why);
        EXPECT_EQ(stored(), before);
        tool = nullptr;
        box = nullptr;
        lib_utbx::evict_idle_toolboxes();
    }
}

// A "tool.content" written by another program (Python's json) whose parameters have domains:
// the tool's parameters hand them out, and a commit that changes another part of a
// parameter writes each domain record again as it was.
TEST_F(GPToolUEditsTest, StoredDomainsAreReadAndKeptByACommit)
{
    const fs::path made = fresh_folder() / "tool.content";
    // json.dumps with an indent of 4 gives the same layout as the library's writer, which is what
    // makes the byte comparison further down possible. The two parameters have domains of
    // different kinds, one with a text and one with a list.
    const std::string script =
        "import json,sys\n"
        "content = {'type': 'ScriptTool', 'displayname': 'Run it', 'params': {\n"
        "  'first': {'displayname': 'First', 'datatype': {'type': 'GPString'},\n"
        "            'domain': {'type': 'GPStringDomain', 'text': 'Hello'}},\n"
        "  'second': {'displayname': 'Second', 'datatype': {'type': 'GPString'},\n"
        "             'domain': {'type': 'GPFileDomain', 'filetypes': ['txt', 'csv']}}}}\n"
        "open(sys.argv[1], 'w').write(json.dumps(content, indent=4))\n";
    write_file(made.parent_path() / "make.py", script);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (made.parent_path() / "make.py").string() + " " + made.string()).c_str()),
              0);
    const std::string original = read_bytes(made);

    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        com_ptr<IGPTool> tool = open_tool(original, archive);
        ASSERT_TRUE(tool);
        com_ptr<IArray> parameters;
        ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
        const com_ptr<IGPDomain> domain = domain_at(parameters.get(), 0);
        ASSERT_TRUE(domain);
        EXPECT_TRUE(parameters_test::equal(domain.get(), parameters_test::string_domain(L"Hello").get()));
        ASSERT_TRUE(domain_at(parameters.get(), 1));

        // The first parameter's display name becomes "Changed" and both domains are left alone.
        // The whole list is pending nevertheless, so the records of both parameters are written
        // again and have to come out as they were read.
        ASSERT_EQ(set_parameters(tool.get(), changed_parameters(tool.get(), L"Changed").get()), S_OK);
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
        const std::string saved = archive ? archive_entry(box_path, "Run.tool/tool.content")
                                          : read_bytes(box_path / "Run.tool" / "tool.content");
        // The display names move to the resource table; every other byte stays, but for the
        // line feed the writer ends the file with.
        std::string expected = original;
        // The quoted text First becomes $rc:first.title, the reference to its entry in the
        // resource file, where "Changed" is then found. The search includes the quotes and the
        // capital letter, so the parameter's key "first" is not hit.
        for (const auto& [text, reference] : {std::pair<std::string, std::string>{"\"First\"", "\"$rc:first.title\""},
                                              {"\"Second\"", "\"$rc:second.title\""}})
            expected.replace(expected.find(text), text.size(), reference);
        EXPECT_EQ(saved, expected + "\n");
        const std::string resources = archive ? archive_entry(box_path, "Run.tool/tool.content.rc")
                                              : read_bytes(box_path / "Run.tool" / "tool.content.rc");
        EXPECT_NE(resources.find("\"Changed\""), std::string::npos) << resources;
        tool = nullptr;
        box = nullptr;
        lib_utbx::evict_idle_toolboxes();
    }
}

// An empty name is no rename: the setter refuses it with the name check's error and keeps
// what the record held, so the commit neither answers for a rename it did not make nor
// writes one; a fresh open after the toolbox closed lists what the commit left.
TEST_F(GPToolUEditsTest, AnEmptyNameIsRefusedAndTheCommitLeavesTheToolAsItWas)
{
    // The second row shows that a refused name does not harm another edit, and the third that an
    // earlier pending name outlives the refusal and is the one committed.
    struct row {
        const char* name;
        const wchar_t* earlier_name;  // a pending name set before the empty one, or null
        const wchar_t* display_name;  // another edit made with it, or null
        bool unchanged_bytes;         // the commit writes nothing at all
        const wchar_t* listed;        // the one tool a fresh open lists
        const wchar_t* shown;         // its display name then
    } rows[] = {
        {"empty name alone", nullptr, nullptr, true, L"Run", L"Run it"},
        {"empty name with a display name", nullptr, L"Shown", false, L"Run", L"Shown"},
        {"empty name after a new name", L"Other", nullptr, false, L"Other", L"Run it"},
    };
    for (const bool archive : {false, true}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(archive ? "archive, " : "folder, ") + r.name);
            {
                com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
                ASSERT_TRUE(tool);
                const auto before = toolbox_bytes(box_path);
                if (r.earlier_name != nullptr) {
                    ASSERT_EQ(tool->put_Name(bstr(r.earlier_name).get()), S_OK);
                }
                if (r.display_name != nullptr) {
                    ASSERT_EQ(tool->put_DisplayName(bstr(r.display_name).get()), S_OK);
                }
                EXPECT_EQ(tool->put_Name(bstr(L"").get()), E_INVALIDARG);
                EXPECT_EQ(take_error_text(), L"tool name is empty");
                EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), r.earlier_name ? r.earlier_name : L"Run");
                ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
                EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), r.listed);
                if (r.unchanged_bytes) {
                    EXPECT_EQ(toolbox_bytes(box_path), before);
                }
                box = nullptr;
            }
            EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 0u);

            com_ptr<IGPTool> again = reopen(r.listed);
            ASSERT_TRUE(again);
            EXPECT_EQ(text_of(again.get(), &IGPTool::get_DisplayName), r.shown);
            com_ptr<IEnumGPToolName> names;
            ASSERT_EQ(box->get_ToolNames(names.put()), S_OK);
            std::vector<std::wstring> listed;
            com_ptr<IGPToolName> name;
            // All names are collected and compared as a list, so the old name left beside the new
            // one, or a second tool, fails the test too.
            while (names->Next(name.put()) == S_OK) {
                unique_bstr text;
                ASSERT_EQ(name.as<IDatasetName>()->get_Name(text.put()), S_OK);
                listed.push_back(wide(text.get()));
            }
            EXPECT_EQ(listed, std::vector<std::wstring>{r.listed});
            again = nullptr;
            box = nullptr;
            lib_utbx::evict_idle_toolboxes();
        }
    }
}

// A received folder toolbox whose files are links to files elsewhere: the library neither
// reads them nor writes through them, says so, and the files elsewhere keep their bytes.
TEST_F(GPToolUEditsTest, LinksOutOfAFolderToolboxAreNeitherReadNorWritten)
{
    const std::string outside_rc = R"({"map": {"title": "Elsewhere"}})";
    const std::string listing = R"({"version": "1.0", "toolsets": {"Old": {"tools": ["Run:Run.tool"]}}})";
    folder = fresh_folder();
    // The files lie inside the test's folder but outside Box.tbx, so the links do lead out of the
    // toolbox. Both are well formed, so a link that was followed would be read without complaint
    // and could not pass for a damaged file.
    const fs::path elsewhere = folder / "elsewhere";
    write_file(elsewhere / "tool.content.rc", outside_rc);
    write_file(elsewhere / "toolbox.content", listing);
    const auto outside_bytes = [&] { return toolbox_bytes(elsewhere); };
    const auto before = outside_bytes();

    // A tool whose resource file is a link: its edits are not committed through it.
    box_path = folder / "Box.tbx";
    write_file(box_path / "toolbox.content", listing);
    write_file(box_path / "Run.tool" / "tool.content", script_tool());
    fs::create_symlink(elsewhere / "tool.content.rc", box_path / "Run.tool" / "tool.content.rc");
    {
        com_ptr<IGPTool> tool = reopen(L"Run");
        ASSERT_TRUE(tool);
        EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Run it") << "the linked resources are not read";
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
        // The display name is stored in the resource file, so this commit has to write the very
        // entry that is a link. It fails and the text gives the reason.
        EXPECT_EQ(tool->CommitToToolbox(), E_FAIL);
        EXPECT_NE(take_error_text().find(L"entry path leads outside the toolbox folder: "), std::wstring::npos);
        EXPECT_EQ(outside_bytes(), before);
        // The link itself must survive: replacing it by a plain file would also leave the outside
        // bytes alone, so the comparison above would not notice.
        EXPECT_TRUE(fs::is_symlink(box_path / "Run.tool" / "tool.content.rc"));
        box = nullptr;
    }
    lib_utbx::evict_idle_toolboxes();

    // A toolbox whose content file is a link does not open.
    const fs::path linked = folder / "Linked.tbx";
    fs::create_directories(linked);
    fs::create_symlink(elsewhere / "toolbox.content", linked / "toolbox.content");
    // The workspace is asked directly here, because a refused open is the expected result and no
    // tool is wanted from it.
    const com_ptr<IToolboxWorkspace> workspace = open_toolbox_workspace(folder);
    ASSERT_TRUE(workspace);
    com_ptr<IWerkbin> refused;
    EXPECT_TRUE(FAILED(workspace->OpenToolbox(bstr(L"Linked.tbx").get(), refused.put())));
    EXPECT_NE(take_error_text().find(L"entry path leads outside the toolbox folder: "), std::wstring::npos);
    EXPECT_EQ(outside_bytes(), before);
}

// End to end through the toolbox: a new name and toolset go to the toolbox first, the edits
// to the tool's content after, and a fresh open finds the tool under its new name.
TEST_F(GPToolUEditsTest, ARenamedAndMovedToolIsFoundUnderItsNewNameInAFreshOpen)
{
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        {
            com_ptr<IGPTool> tool = open_tool(script_tool(), archive);
            ASSERT_TRUE(tool);
            ASSERT_EQ(tool->put_Name(bstr(L"Renamed").get()), S_OK);
            ASSERT_EQ(tool->put_Category(bstr(L"New\\Set").get()), S_OK);
            ASSERT_EQ(tool->put_DisplayName(bstr(L"Shown").get()), S_OK);
            ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
            EXPECT_EQ(record_of(tool.get()), nullptr);
            EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Name), L"Renamed");
            EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Category), L"New\\Set");
            com_ptr<IGPTool> same;
            // Opening under the new name gives the object already in use, so the toolbox has
            // followed the rename without a fresh open. The record is checked before this, as
            // opening a tool again would itself discard its edits.
            ASSERT_EQ(box->OpenTool(bstr(L"Renamed").get(), same.put()), S_OK);
            EXPECT_EQ(same.get(), tool.get());
            box = nullptr;
        }
        EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 0u);

        com_ptr<IGPTool> again = reopen(L"Renamed");
        ASSERT_TRUE(again);
        EXPECT_EQ(text_of(again.get(), &IGPTool::get_Category), L"New\\Set");
        EXPECT_EQ(text_of(again.get(), &IGPTool::get_DisplayName), L"Shown");
        com_ptr<IGPTool> old;
        // The old name must be gone from the files as well; the rename may not leave a second
        // entry for the same tool.
        EXPECT_EQ(box->OpenTool(bstr(L"Run").get(), old.put()), E_FAIL);
        again = nullptr;
        box = nullptr;
        lib_utbx::evict_idle_toolboxes();
    }
}

}  // namespace
}  // namespace objects_test
