// The server tool object: fields, interfaces, copying and the stream.
#include "server_tools/GPServerTool.h"

#include <cwctype>

#include "host/elmcore/elmcore_interfaces.h"
#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "host/qorebase/Encrypt.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "server_tools/server_tool_internal.h"
#include "vorn_toolbox/class_ids.h"

namespace {

// Save versions by document version, oldest first: the two oldest documents get -1, the
// three after them 1, the current one 2.
constexpr SHORT save_versions[] = {-1, -1, 1, 1, 1, 2};
// Load refuses any higher number, so this has to rise together with the last entry of
// save_versions; otherwise the tool could not read back what it saves.
constexpr SHORT newest_version = 2;
// The most result values a stream may claim.
constexpr LONG max_result_values = 1 << 16;

// Overwrites a clear-text copy before it goes.
void wipe(std::wstring& text) noexcept
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead
    // stores, which it may do for memory that is about to be cleared or freed.
    volatile wchar_t* units = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        units[i] = L'\0';
    text.clear();
}

HRESULT set_text(std::wstring& field, BSTR text)
{
    return com_guard([&] {
        field = server_tool_detail::wide(text);
        return S_OK;
    });
}

// The text form of the password for a version-2 stream; empty stays empty.
HRESULT protect_password(const std::wstring& password, unique_bstr& text)
{
    // Without a password the service is not used at all, so such a tool can be saved even where no
    // key is configured. reveal_password mirrors this by taking a stored text of length 0 as no
    // password.
    if (password.empty()) {
        text.reset(SysAllocString(L""));
        return text ? S_OK : E_OUTOFMEMORY;
    }
    Encrypt service;
    unique_variant value;
    // Two steps: the password is encrypted into a variant, then the variant is turned into text
    // that fits the stream's string slot. reveal_password undoes them in reverse order.
    HRESULT hr = service.EncryptString(String(password), value.get());
    if (SUCCEEDED(hr))
        hr = service.ToString(value.get(), text.put());
    if (FAILED(hr))
        return lib_utbx::set_error_info(L"The server tool's password could not be encrypted: the password service is unavailable "
                              L"(check the key file named by VORN_KEY_FILE).",
                              hr);
    return S_OK;
}

HRESULT reveal_password(BSTR stored, std::wstring& password)
{
    // Emptied first, so a failure below leaves the caller with no password rather than an earlier
    // one.
    password.clear();
    if (SysStringLen(stored) == 0)
        return S_OK;
    Encrypt service;
    unique_variant value;
    unique_bstr plain;
    HRESULT hr = service.FromString(String(server_tool_detail::wide(stored)), value.get());
    if (SUCCEEDED(hr))
        hr = service.DecryptString(value.get(), plain.put());
    // Whatever step failed, the caller gets E_FAIL, while protect_password passes on the service's
    // own code.
    if (FAILED(hr))
        return lib_utbx::set_error_info(L"The server tool's stored password does not decrypt under the configured key "
                              L"(the key file named by VORN_KEY_FILE).",
                              E_FAIL);
    password = server_tool_detail::wide(plain.get());
    return S_OK;
}

}  // namespace

GPServerTool::GPServerTool(IGPToolCache* owner, IUnknown* outer) : Unknown(outer), GPTool(owner) {}

GPServerTool::~GPServerTool()
{
    // Released explicitly in this order, tool info and server before the connection, instead of
    // leaving it to the order in which the members are declared. The password is wiped because the
    // string's own destructor frees its buffer without clearing it.
    m_tool_info = nullptr;
    m_server = nullptr;
    m_connection = nullptr;
    m_parameters = nullptr;
    m_result_extras = nullptr;
    m_result_values = nullptr;
    wipe(m_password);
}

GPTool* CreateGPServerTool(IGPToolCache* owner, IUnknown* outer, GPServerTool** object) noexcept
{
    // Nothing may leave this noexcept function, so an exception from the allocation or the
    // constructor becomes a null result, with `*object` null as well. A new tool carries one
    // reference for the caller, which Clone takes over with attach.
    try {
        auto* tool = new GPServerTool(owner, outer);
        if (object != nullptr)
            *object = tool;
        return tool;
    } catch (...) {
        if (object != nullptr)
            *object = nullptr;
        return nullptr;
    }
}

HRESULT GPServerTool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        // The interfaces this class adds are answered first, then those of InternalQueryInterface.
        // Only E_NOINTERFACE goes on to Unknown; any other result, failures included, is final.
        if (iid == uuidof<IGPServerTool>())
            return AnswerInterface(static_cast<IGPServerTool*>(this), object);
        if (iid == IID_IClone)
            return AnswerInterface(static_cast<IClone*>(this), object);
    }
    const HRESULT hr = InternalQueryInterface(iid, object);
    return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPServerTool::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPServerTool;
    return S_OK;
}

void GPServerTool::SetServerFields(const std::wstring& tool_name, const std::wstring& machine, const std::wstring& url,
                                   const std::wstring& user, const std::wstring& password, const std::wstring& server_name)
{
    m_tool_name = tool_name;
    // An empty tool name leaves the name from the tool base in place, whereas put_ToolName copies
    // an empty name too. Nothing is opened here; the fields are only stored.
    if (!tool_name.empty())
        m_name = tool_name;
    m_machine = machine;
    m_url = url;
    m_user = user;
    m_password = password;
    m_server_name = server_name;
}

// ---- the tool base -------------------------------------------------------------------------

STDMETHODIMP GPServerTool::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = 5;
    return S_OK;
}

STDMETHODIMP GPServerTool::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_FALSE;
    // Validity is decided by connecting, so the call can take as long as the server does. When the
    // connection cannot be opened the caller gets that failure code, with `*valid` false, and not
    // S_OK.
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        *valid = m_server ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::get_CanEdit(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPServerTool::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = 0;
    return S_OK;
}

STDMETHODIMP GPServerTool::CanDelete(VARIANT_BOOL* can_delete)
{
    // The three "can" answers are false to match Delete, Rename and Copy, which refuse with
    // E_FAIL. Change an answer only together with its operation.
    RETURN_HR_IF(E_POINTER, can_delete == nullptr);
    *can_delete = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPServerTool::Delete() { return E_FAIL; }

STDMETHODIMP GPServerTool::CanRename(VARIANT_BOOL* can_rename)
{
    RETURN_HR_IF(E_POINTER, can_rename == nullptr);
    *can_rename = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPServerTool::Rename(BSTR) { return E_FAIL; }

STDMETHODIMP GPServerTool::Copy(BSTR, IWorkspace*, IDataset** copy)
{
    // The out-pointer may be null here; when given, it is cleared so that the caller holds no
    // stale pointer after the failure.
    if (copy != nullptr)
        *copy = nullptr;
    return E_FAIL;
}

STDMETHODIMP GPServerTool::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    return com_guard([&]() -> HRESULT {
        // From server version 5 on the answer is S_OK with a null file. For older servers, and
        // when the connection cannot be opened, the stored help file is given, so a connection
        // failure is not reported here. The version is asked for only after opening has succeeded.
        if (SUCCEEDED(OpenServerConnection()) && ServerVersion() >= 5)
            return S_OK;
        return server_tool_detail::out_text(m_help_file, file);
    });
}

STDMETHODIMP GPServerTool::get_FullName(IName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    // The name object is created through COM and filled through its interfaces one after the
    // other. `*name` is set only at the end, so any failure on the way leaves it null and the
    // local reference releases the half-filled object.
    return com_guard([&]() -> HRESULT {
        com_ptr<IUnknown> made;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPServerToolName, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                          made.put_void()));
        auto server_name = com_query<IGPServerToolName>(made.get());
        // A class that does not offer the server tool interface is no error: the tool base makes
        // the name instead.
        if (!server_name)
            return GPTool::get_FullName(name);
        // Each temporary string lives until the end of the full statement that uses it, so it
        // outlasts the put call and is freed right after it.
        const auto text = [](const std::wstring& value) { return unique_bstr(SysAllocString(value.c_str())); };
        RETURN_IF_FAILED(server_name->put_Machine(text(m_machine).get()));
        RETURN_IF_FAILED(server_name->put_URL(text(m_url).get()));
        RETURN_IF_FAILED(server_name->put_UserName(text(m_user).get()));
        RETURN_IF_FAILED(server_name->put_Password(text(m_password).get()));
        RETURN_IF_FAILED(server_name->put_ServerName(text(m_server_name).get()));
        RETURN_IF_FAILED(server_name->put_ToolName(text(m_tool_name).get()));
        RETURN_IF_FAILED(server_name->put_WaitForResult(m_wait));
        RETURN_IF_FAILED(server_name->put_JobID(text(m_job_id).get()));
        auto tool_name = com_query<IGPToolName>(made.get());
        RETURN_HR_IF(E_NOINTERFACE, !tool_name);
        RETURN_IF_FAILED(tool_name->put_Description(text(m_description).get()));
        RETURN_IF_FAILED(tool_name->put_DisplayName(text(m_display_name).get()));
        // The same kind number that get_ToolType answers; the two have to agree, or a name would
        // announce another kind than its tool.
        RETURN_IF_FAILED(tool_name->put_ToolType(5));
        com_ptr<IWerkbin> toolbox;
        // The toolbox is optional: a tool without one, or whose toolbox gives no name, still gets
        // a full name. Once there is a toolbox name, though, failing to store it fails the call.
        if (SUCCEEDED(get_Toolbox(toolbox.put())) && toolbox) {
            com_ptr<IName> toolbox_name;
            if (auto dataset = com_query<IDataset>(toolbox.get()))
                dataset->get_FullName(toolbox_name.put());
            if (toolbox_name)
                RETURN_IF_FAILED(tool_name->putref_ToolboxName(toolbox_name.get()));
        }
        if (auto gp_name = com_query<IGPName>(made.get()))
            RETURN_IF_FAILED(gp_name->put_Name(text(m_tool_name).get()));
        auto answer = com_query<IName>(made.get());
        RETURN_HR_IF(E_NOINTERFACE, !answer);
        *name = answer.get();
        (*name)->AddRef();
        return S_OK;
    });
}

// ---- IGPServerTool accessors ---------------------------------------------------------------

STDMETHODIMP GPServerTool::get_ToolName(BSTR* name) { return server_tool_detail::out_text(m_tool_name, name); }
STDMETHODIMP GPServerTool::put_ToolName(BSTR name)
{
    return com_guard([&] {
        m_tool_name = server_tool_detail::wide(name);
        // The base name follows the tool name, because IsEqual compares m_name. An empty name
        // clears both.
        m_name = m_tool_name;
        return S_OK;
    });
}
STDMETHODIMP GPServerTool::get_Machine(BSTR* machine) { return server_tool_detail::out_text(m_machine, machine); }
STDMETHODIMP GPServerTool::put_Machine(BSTR machine) { return set_text(m_machine, machine); }
STDMETHODIMP GPServerTool::get_URL(BSTR* url) { return server_tool_detail::out_text(m_url, url); }
STDMETHODIMP GPServerTool::put_URL(BSTR url) { return set_text(m_url, url); }
STDMETHODIMP GPServerTool::get_UserName(BSTR* user) { return server_tool_detail::out_text(m_user, user); }
STDMETHODIMP GPServerTool::put_UserName(BSTR user) { return set_text(m_user, user); }
STDMETHODIMP GPServerTool::get_Password(BSTR* password) { return server_tool_detail::out_text(m_password, password); }
STDMETHODIMP GPServerTool::put_Password(BSTR password)
{
    return com_guard([&] {
        // Wiped before the assignment, since a longer text may move the string to a new buffer and
        // free the old one with the former password still in it.
        wipe(m_password);
        m_password = server_tool_detail::wide(password);
        return S_OK;
    });
}
STDMETHODIMP GPServerTool::get_ServerName(BSTR* server) { return server_tool_detail::out_text(m_server_name, server); }
STDMETHODIMP GPServerTool::put_ServerName(BSTR server) { return set_text(m_server_name, server); }
STDMETHODIMP GPServerTool::get_JobID(BSTR* job) { return server_tool_detail::out_text(m_job_id, job); }
STDMETHODIMP GPServerTool::put_JobID(BSTR job)
{
    return com_guard([&] {
        m_job_id = server_tool_detail::wide(job);
        // The flag follows the id: a job id such as "j12" sets it, an empty one clears it. Assign
        // and Load do not derive it but take it from the source tool or the stream.
        m_has_job = !m_job_id.empty();
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::get_HasJob(VARIANT_BOOL* has_job)
{
    RETURN_HR_IF(E_POINTER, has_job == nullptr);
    *has_job = m_has_job ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPServerTool::get_RunCompleted(VARIANT_BOOL* completed)
{
    RETURN_HR_IF(E_POINTER, completed == nullptr);
    *completed = m_run_completed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPServerTool::get_WaitForResult(VARIANT_BOOL* wait)
{
    RETURN_HR_IF(E_POINTER, wait == nullptr);
    // In execution mode 2 a stored false does not last: this getter turns it into true for good.
    // After put_WaitForResult(VARIANT_FALSE) in that mode the next read gives VARIANT_TRUE, and a
    // later Save writes true. Save and get_FullName use m_wait directly, so without such a read
    // they still pass on false.
    if (m_wait == VARIANT_FALSE && m_execution_mode == 2)
        m_wait = VARIANT_TRUE;
    *wait = m_wait;
    return S_OK;
}

STDMETHODIMP GPServerTool::put_WaitForResult(VARIANT_BOOL wait)
{
    m_wait = wait;
    return S_OK;
}

// This and the two methods after it answer E_NOTIMPL but still null their out-pointer, so a caller
// that ignores the result does not use an uninitialised one.
STDMETHODIMP GPServerTool::GetMapImageURL(IUnknown*, LONG, LONG, LONG, BSTR* url)
{
    RETURN_HR_IF(E_POINTER, url == nullptr);
    *url = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP GPServerTool::GetMapServerLayer(IUnknown** layer)
{
    RETURN_HR_IF(E_POINTER, layer == nullptr);
    *layer = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP GPServerTool::get_ResultMapServerName(BSTR* name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP GPServerTool::GetConnectionObjects(IUnknown** connection, IUnknown** server, IUnknown** description)
{
    // All three pointers are checked before one is written. The call opens no connection: it hands
    // out what is held at the moment and S_OK even when all three are null, so callers have to
    // test each pointer.
    RETURN_HR_IF(E_POINTER, connection == nullptr || server == nullptr || description == nullptr);
    *connection = *server = *description = nullptr;
    if (m_connection)
        m_connection.query(connection);
    if (m_server)
        m_server.query(server);
    if (m_tool_info)
        m_tool_info.query(description);
    return S_OK;
}

STDMETHODIMP GPServerTool::GetToolInfoProperty(IUnknown** property)
{
    RETURN_HR_IF(E_POINTER, property == nullptr);
    *property = nullptr;
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(OpenServerConnection());
        // Opening can succeed without yielding a tool info, so this is tested separately before it
        // is used.
        RETURN_HR_IF(E_FAIL, !m_tool_info);
        return m_tool_info->GetProperty(property);
    });
}

// ---- IClone --------------------------------------------------------------------------------

STDMETHODIMP GPServerTool::Clone(IClone** clone)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, clone == nullptr);
    *clone = nullptr;
    return com_guard([&]() -> HRESULT {
        GPServerTool* made = nullptr;
        RETURN_HR_IF(E_OUTOFMEMORY, CreateGPServerTool(m_owner.get(), nullptr, &made) == nullptr || made == nullptr);
        com_ptr<IClone> copy;
        // attach takes over the reference the new tool was created with, without adding one. If
        // Assign fails, the half-filled copy is therefore released here, and on success the AddRef
        // below makes up for the release at the end of this scope.
        copy.attach(static_cast<IClone*>(made));
        RETURN_IF_FAILED(copy->Assign(static_cast<IClone*>(this)));
        *clone = copy.get();
        (*clone)->AddRef();
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::Assign(IClone* source)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, source == nullptr);
    return com_guard([&]() -> HRESULT {
        // The source is read through its interfaces only, so it need not be of this class, but it
        // must offer both of them.
        auto server_tool = com_query<IGPServerTool>(source);
        auto tool = com_query<IGPTool>(source);
        RETURN_HR_IF(E_FAIL, !server_tool || !tool);
        std::wstring texts[7];
        unique_bstr read[7];
        // All seven texts are read before a field changes, so a getter that fails leaves this tool
        // as it was. The index order here is the one used for the assignments below.
        RETURN_IF_FAILED(server_tool->get_ToolName(read[0].put()));
        RETURN_IF_FAILED(server_tool->get_Machine(read[1].put()));
        RETURN_IF_FAILED(server_tool->get_URL(read[2].put()));
        RETURN_IF_FAILED(server_tool->get_UserName(read[3].put()));
        RETURN_IF_FAILED(server_tool->get_Password(read[4].put()));
        RETURN_IF_FAILED(server_tool->get_ServerName(read[5].put()));
        RETURN_IF_FAILED(server_tool->get_JobID(read[6].put()));
        for (int i = 0; i < 7; ++i)
            texts[i] = server_tool_detail::wide(read[i].get());
        // From here on this tool is being changed, so the later reads no longer return failures;
        // they fall back to defaults instead.
        RETURN_IF_FAILED(CopyFrom(tool.get()));
        // Parameters and result values are dropped, not copied: they belong to the tool this
        // object was before.
        m_parameters = nullptr;
        m_result_values = nullptr;
        m_tool_name = texts[0];
        m_machine = texts[1];
        m_url = texts[2];
        m_user = texts[3];
        wipe(m_password);
        m_password = texts[4];
        // The local copy is cleared by hand, since the array's destructor would free the text
        // without overwriting it.
        wipe(texts[4]);
        m_server_name = texts[5];
        m_job_id = texts[6];
        VARIANT_BOOL flag = VARIANT_FALSE;
        // A getter that fails counts as false, and so does any value other than exactly
        // VARIANT_TRUE.
        m_has_job = SUCCEEDED(server_tool->get_HasJob(&flag)) && flag == VARIANT_TRUE;
        flag = VARIANT_FALSE;
        m_run_completed = SUCCEEDED(server_tool->get_RunCompleted(&flag)) && flag == VARIANT_TRUE;
        flag = VARIANT_FALSE;
        // The result is ignored on purpose of the fallback: a failure leaves the flag false. From
        // a source of this class in execution mode 2 the answer is true, even if false was stored
        // there.
        server_tool->get_WaitForResult(&flag);
        m_wait = flag;
        com_ptr<IUnknown> connection, server, description;
        // The copy shares the source's connection objects instead of opening its own. A source
        // that was never connected hands over nulls, and this tool then connects when a method
        // such as get_IsValid needs it.
        server_tool->GetConnectionObjects(connection.put(), server.put(), description.put());
        m_connection = com_query<IServerConnection>(connection.get());
        m_server = com_query<IGPServer>(server.get());
        m_tool_info = com_query<IGPToolInfo>(description.get());
        // The execution mode is asked from the shared server because get_WaitForResult depends on
        // it. Without a server, or when the question fails, the mode stays as it was.
        if (m_server) {
            LONG mode = 1;
            if (SUCCEEDED(m_server->get_ExecutionType(&mode)))
                m_execution_mode = mode;
        }
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    return com_guard([&]() -> HRESULT {
        auto server_tool = com_query<IGPServerTool>(other);
        auto tool = com_query<IGPTool>(other);
        auto dataset = com_query<IDataset>(other);
        // An object that lacks one of the interfaces is simply not equal: S_OK with false, no
        // failure. The same holds when one of its names cannot be read.
        if (!server_tool || !tool || !dataset)
            return S_OK;
        // Only the name and the display name count, compared without case. Machine, URL, user and
        // job are left out, so a tool "Buffer" equals a "BUFFER" on another machine if their
        // display names match too.
        unique_bstr name, display;
        if (FAILED(dataset->get_Name(name.put())) || FAILED(tool->get_DisplayName(display.put())))
            return S_OK;
        *equal = server_tool_detail::equal_no_case(server_tool_detail::wide(name.get()), m_name) &&
                         server_tool_detail::equal_no_case(server_tool_detail::wide(display.get()), m_display_name)
                     ? VARIANT_TRUE
                     : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    // COM guarantees one fixed pointer per object only for IUnknown; two other interface pointers
    // of the same object may differ. So both sides are brought to IUnknown before they are
    // compared.
    auto mine = com_query<IUnknown>(static_cast<IClone*>(this));
    auto theirs = com_query<IUnknown>(other);
    *identical = (other == nullptr) ? VARIANT_FALSE : (mine.get() == theirs.get() ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
}

// ---- the stream ----------------------------------------------------------------------------

STDMETHODIMP GPServerTool::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        // The version depends on the document being written to: the newest kind gets 2, the three
        // before it 1. It decides below how the password is stored.
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        // Encrypted before anything is written, so a failure leaves the stream untouched.
        unique_bstr password;
        // Below version 2 the format has no encrypted form, so an empty text takes the password's
        // place. The slot must still be written, because Load reads six texts whatever the
        // version.
        if (version >= 2)
            RETURN_IF_FAILED(protect_password(m_password, password));
        else
            password.reset(SysAllocString(L""));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, password.get());
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        // The base is saved with FALSE so that it does not reset the dirty flag early; the flag is
        // cleared at the end, once everything has been written. The order of the writes from here
        // on is the stream format, and Load has to read in the same order.
        RETURN_IF_FAILED(GPTool::Save(stream, FALSE));
        for (const std::wstring* text : {&m_tool_name, &m_machine, &m_url, &m_user})
            RETURN_IF_FAILED(WriteString(stream, String(*text)));
        RETURN_IF_FAILED(WriteString(stream, password.get()));
        RETURN_IF_FAILED(WriteString(stream, String(m_server_name)));
        RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<SHORT>(m_wait)));
        RETURN_IF_FAILED(WriteString(stream, String(m_job_id)));
        RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<BYTE>(m_has_job ? 1 : 0)));
        // Without a result array the count stays 0 and is still written, since Load expects it.
        LONG count = 0;
        if (m_result_values)
            RETURN_IF_FAILED(m_result_values->get_Count(&count));
        RETURN_IF_FAILED(AfStreamWrite(stream, count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(m_result_values->get_Element(i, element.put()));
            auto value = com_query<IGPValue>(element.get());
            RETURN_IF_FAILED(SaveObject(value.get(), stream, clear_dirty));
        }
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPServerTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        // Checked before anything else is read, because the layout of a newer version is unknown
        // to this code.
        RETURN_HR_IF(E_FAIL, version > newest_version);
        RETURN_IF_FAILED(GPTool::Load(stream));
        unique_bstr texts[6];
        // In Save's order: tool name, machine, URL, user, password, server name. Index 4 is
        // therefore the password.
        for (auto& text : texts)
            RETURN_IF_FAILED(ReadString(stream, text.put()));
        std::wstring password;
        // Version 2 holds the encrypted text; in older streams the slot is taken as it stands.
        if (version >= 2)
            RETURN_IF_FAILED(reveal_password(texts[4].get(), password));
        else
            password = server_tool_detail::wide(texts[4].get());
        SHORT wait = 0;
        RETURN_HR_IF(E_FAIL, FAILED(AfStreamRead(stream, &wait)));
        unique_bstr job;
        RETURN_IF_FAILED(ReadString(stream, job.put()));
        BYTE has_job = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &has_job));
        // This class's own fields change only now, after the fixed part has been read, so a stream
        // that breaks off earlier leaves them alone. The base part has been loaded by then.
        m_tool_name = server_tool_detail::wide(texts[0].get());
        m_machine = server_tool_detail::wide(texts[1].get());
        m_url = server_tool_detail::wide(texts[2].get());
        m_user = server_tool_detail::wide(texts[3].get());
        wipe(m_password);
        m_password = std::move(password);
        m_server_name = server_tool_detail::wide(texts[5].get());
        m_wait = wait;
        m_job_id = server_tool_detail::wide(job.get());
        m_has_job = has_job != 0;
        m_result_values = nullptr;
        m_result_extras = nullptr;
        LONG count = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &count));
        // Checked before the loop, so a damaged count cannot start a huge run of loads: 65536 is
        // still accepted, 65537 and -1 are refused.
        RETURN_HR_IF(E_FAIL, count < 0 || count > max_result_values);
        if (count > 0) {
            com_ptr<IArray> values;
            RETURN_IF_FAILED(server_tool_detail::new_array(values.put()));
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IGPValue> value;
                RETURN_IF_FAILED(LoadObject(value.put_void(), uuidof<IGPValue>(), stream, nullptr));
                RETURN_IF_FAILED(values->Add(value.get()));
            }
            // Handed to the member only when complete. If a value fails to load, m_result_values
            // stays null, although the other fields already hold the new contents.
            m_result_values = values;
        }
        // The object now matches the stream it came from, so it starts out clean.
        m_dirty = false;
        return S_OK;
    });
}
