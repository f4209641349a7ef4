// The toolbox name object: its interfaces, path resolution, opening, and its stream and
// XML forms.
#include "core/WerkbinName.h"

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "core/WerkbinBase.h"
#include "core/library_text.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

using gptool_detail::copy_text;
using gptool_detail::text_of;

namespace {

constexpr DWORD create_context = 23;
constexpr UINT text_toolbox = 5022;
// Written first by Save. Load accepts this number and lower ones: version 1 has no location field,
// versions 1 and 2 carry the folder as a string, and version 3 relies on the workspace name object
// alone.
constexpr SHORT stream_version = 3;
constexpr LONG location_plain = 0;
constexpr LONG location_system = 2;
// Load treats this value just like location_system. Save does not write it, but it has to stay
// readable.
constexpr LONG location_system_too = 3;

// Both separators are accepted whatever the platform, because stored paths may come from another
// one.
bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// A path of this platform, a stored drive form or a stored share form.
bool is_rooted(std::wstring_view path) noexcept
{
    if (path.empty())
        return false;
    // "/tools" and "\\server\share" are rooted. A single leading backslash, as in "\tools", is
    // not.
    if (path[0] == L'/' || (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\'))
        return true;
    const wchar_t first = path[0];
    // Letter and colon are enough, so "C:tools" counts as rooted even without a separator.
    return path.size() >= 2 && path[1] == L':' && ((first >= L'A' && first <= L'Z') || (first >= L'a' && first <= L'z'));
}

// The file-system join: the path's own last separator goes between them ('/' when it has
// none) unless it already ends in one; a rooted name replaces the path.
std::wstring join_path(std::wstring_view path, std::wstring_view name)
{
    // An empty path returns the bare name without a leading separator, which would otherwise turn
    // it into an absolute path.
    if (is_rooted(name) || path.empty())
        return std::wstring(name);
    std::wstring result(path);
    if (!is_separator(result.back())) {
        // The separator is copied from the path so that its style is kept: "C:\Data" and "My" give
        // "C:\Data\My", while "Data" and "My" give "Data/My".
        const std::size_t last = result.find_last_of(L"\\/");
        result += last == std::wstring::npos ? L'/' : result[last];
    }
    result.append(name);
    return result;
}

// One path component: not empty, no separator, not "." or "..", no NUL.
bool is_single_component(std::wstring_view name) noexcept
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c == L'\0' || is_separator(c))
            return false;
    return true;
}

bool exists(const std::wstring& path) { return FileSystemPath(String(path)).Exists(); }

// Throws when memory runs out and does not return null, so callers need no test. The methods using
// it run inside com_guard, which keeps the exception from crossing the COM boundary.
unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// No name object, a failed call and an empty path look the same to callers: each gives an empty
// string.
std::wstring path_of(IWorkspaceName* name)
{
    unique_bstr path;
    if (name == nullptr || FAILED(name->get_PathName(path.put())))
        return {};
    return text_of(path.get());
}

// Initialises `name` with `path`, a property set holding "DATABASE" = path, and a new
// workspace factory of this library (none when it cannot be made).
HRESULT initialise_folder(IWorkspaceName* name, const std::wstring& path)
{
    com_ptr<IPropertySet> properties;
    if (FAILED(AfCreateInstance(CLSID_PropertySet, nullptr, create_context, IID_IPropertySet, properties.put_void())) ||
        !properties)
        return E_FAIL;
    unique_bstr key = make_bstr(L"DATABASE");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = make_bstr(path).release();
    // The result is held until the variant has been cleared, so the string is freed on failure as
    // well.
    const HRESULT set = properties->SetProperty(key.get(), value);
    VariantClear(&value);
    RETURN_IF_FAILED(set);
    com_ptr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, create_context, uuidof<IWorkspaceFactory>(), factory.put_void());
    unique_bstr text = make_bstr(path);
    return name->Initialize(text.get(), properties.get(), factory.get());
}

// The first system toolboxes folder that holds `file`, or empty.
std::wstring system_folder_holding(const std::wstring& file)
{
    com_ptr<IStringArray> folders;
    if (FAILED(AfCreateInstance(CLSID_StrArray, nullptr, create_context, uuidof<IStringArray>(), folders.put_void())) ||
        !folders || FAILED(GeoprocessingUtil::GetSystemToolboxesPaths(folders.get())))
        return {};
    LONG count = 0;
    // Without a count there is nothing to walk, and the answer is the same as for a toolbox found
    // nowhere.
    if (FAILED(folders->get_Count(&count)))
        return {};
    for (LONG i = 0; i < count; ++i) {
        unique_bstr folder;
        // A folder that cannot be read is skipped, so one bad entry does not hide the later ones.
        if (FAILED(folders->get_Element(i, folder.put())))
            continue;
        const std::wstring candidate = text_of(folder.get());
        // The order of the folders decides when several hold the file. An empty entry must be
        // skipped, since join_path would return the bare file name and the test would run against
        // the current directory.
        if (!candidate.empty() && exists(join_path(candidate, file)))
            return candidate;
    }
    return {};
}

}  // namespace

// Returns an empty pointer when the object cannot be created, so the result has to be tested
// before use, as Load does.
com_ptr<IWorkspaceName> CreateWorkspaceName()
{
    com_ptr<IWorkspaceName> name;
    if (FAILED(AfCreateInstance(CLSID_WorkspaceName, nullptr, create_context, IID_IWorkspaceName, name.put_void())))
        return {};
    return name;
}

// ---- identity ---------------------------------------------------------------------------------

HRESULT WerkbinName::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IName)
        return AnswerInterface(static_cast<IName*>(this), object);
    if (iid == IID_IDatasetName)
        return AnswerInterface(static_cast<IDatasetName*>(this), object);
    if (iid == uuidof<IWerkbinName>())
        return AnswerInterface(static_cast<IWerkbinName*>(this), object);
    if (iid == uuidof<IWerkbinNameImpl>())
        return AnswerInterface(static_cast<IWerkbinNameImpl*>(this), object);
    // This interface depends on the object's data, unlike the others here, which are offered
    // unconditionally.
    if (iid == uuidof<ISQLPrivilege>()) {
        // Decided once: only names of toolboxes in a database workspace offer privileges.
        if (m_privilege_state == 0)
            m_privilege_state = WorkspaceType() == vorn_workspace_remote_database ? 2 : 1;
        // The state is 0 while undecided, 1 for no and 2 for yes. Keeping the answer spares asking
        // the workspace name again and makes repeated queries agree, as COM expects. Without a
        // workspace name the type is -1.
        if (m_privilege_state == 2)
            return AnswerInterface(static_cast<ISQLPrivilege*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    if (iid == IID_IPersistStream)
        return AnswerInterface(static_cast<IPersistStream*>(this), object);
    // IPersist is the base of IPersistStream, so the pointer is reached by way of that interface.
    if (iid == uuidof<IPersist>())
        return AnswerInterface(static_cast<IPersist*>(static_cast<IPersistStream*>(this)), object);
    if (iid == IID_IXMLSerialize)
        return AnswerInterface(static_cast<IXMLSerialize*>(this), object);
    // Whatever is not listed above, IUnknown included, is left to the base class.
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP WerkbinName::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_WerkbinName;
    return S_OK;
}

// ---- IName ----------------------------------------------------------------------------------------

STDMETHODIMP WerkbinName::put_NameString(BSTR) { return S_OK; }

// The name string is the full path, with the extension that get_PathName works out.
STDMETHODIMP WerkbinName::get_NameString(BSTR* text) { return get_PathName(text); }

// Opens in two stages: the workspace name gives the workspace, and the workspace then opens the
// toolbox by name. Each null or missing interface on the way becomes E_FAIL.
STDMETHODIMP WerkbinName::Open(IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(E_FAIL, !m_workspace_name);
        com_ptr<IName> as_name = m_workspace_name.as<IName>();
        RETURN_HR_IF(E_FAIL, !as_name);
        com_ptr<IUnknown> workspace;
        RETURN_IF_FAILED(as_name->Open(workspace.put()));
        com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        // The workspace gets m_name as stored. The extension chosen in get_PathName is not added
        // here.
        unique_bstr name = make_bstr(m_name);
        com_ptr<IWerkbin> toolbox;
        RETURN_IF_FAILED(toolboxes->OpenToolbox(name.get(), toolbox.put()));
        RETURN_HR_IF(E_FAIL, !toolbox);
        // Asks for IUnknown explicitly so the caller receives the toolbox's identity pointer. The
        // local reference is released on return.
        return toolbox->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    });
}

// ---- IDatasetName ------------------------------------------------------------------------------

STDMETHODIMP WerkbinName::get_Name(BSTR* name)
{
    return com_guard([&] { return copy_text(m_name, name); });
}

STDMETHODIMP WerkbinName::put_Name(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        std::wstring text = text_of(name);
        // Setting the same name again leaves the object clean, so a document holding it is not
        // marked as changed for nothing. The comparison is case-sensitive.
        if (text == m_name)
            return S_OK;
        m_name = std::move(text);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP WerkbinName::get_Type(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_dataset_type_toolbox;
    return S_OK;
}

STDMETHODIMP WerkbinName::get_Category(BSTR* category)
{
    return com_guard([&] {
        // The text is looked up on the first call and shared by all names from then on.
        // Initialisation of a local static is thread-safe, and is tried again if it throws.
        static const std::wstring text = LibraryText(text_toolbox, L"Toolbox");
        return copy_text(text, category);
    });
}

STDMETHODIMP WerkbinName::put_Category(BSTR) { return S_FALSE; }

STDMETHODIMP WerkbinName::get_WorkspaceName(IWorkspaceName** name)
{
    // Copying the pointer adds a reference and detach hands it to the caller, who must release it.
    // With no workspace name the result is null and still S_OK.
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = com_ptr<IWorkspaceName>(m_workspace_name).detach();
    return S_OK;
}

STDMETHODIMP WerkbinName::putref_WorkspaceName(IWorkspaceName* name)
{
    // Two interface pointers may differ and yet belong to one object, so COM identity is compared
    // through IUnknown. Setting the same object again, or null over null, does not mark the name
    // dirty.
    com_ptr<IUnknown> held = m_workspace_name.as<IUnknown>();
    com_ptr<IUnknown> given;
    if (name != nullptr)
        name->QueryInterface(IID_IUnknown, given.put_void());
    if (held.get() == given.get())
        return S_OK;
    m_workspace_name = com_ptr<IWorkspaceName>(name);
    m_dirty = true;
    return S_OK;
}

// A toolbox name lists no subsets: the caller gets null and S_FALSE, and a null argument is
// tolerated.
STDMETHODIMP WerkbinName::get_SubsetNames(IEnumDatasetName** names)
{
    if (names != nullptr)
        *names = nullptr;
    return S_FALSE;
}

// ---- IWerkbinName -----------------------------------------------------------------------------

STDMETHODIMP WerkbinName::get_PathName(BSTR* path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, path == nullptr);
        *path = nullptr;
        // Without a workspace name there is no folder to join, so the bare name is the path.
        if (!m_workspace_name)
            return copy_text(m_name, path);
        std::wstring result = join_path(path_of(m_workspace_name.get()), m_name);
        // An extension is supplied just for names in a file system workspace that have none. In
        // other workspaces the joined text is returned unchanged.
        if (FileSystemPath(String(result)).GetExtension().IsEmpty() && WorkspaceType() == vorn_workspace_file_system) {
            // ".tbx" is the fallback and is not looked for on disk. For "Tools", an existing
            // "Tools.pyt" is taken first, then "Tools.ltbx", and if neither exists the answer is
            // "Tools.tbx".
            std::wstring chosen = result + L".tbx";
            for (const wchar_t* extension : {L".pyt", L".ltbx"}) {
                if (exists(result + extension)) {
                    chosen = result + extension;
                    break;
                }
            }
            result = std::move(chosen);
        }
        return copy_text(result, path);
    });
}

// ---- IWerkbinNameImpl --------------------------------------------------------------------------

STDMETHODIMP WerkbinName::get_IsSystemToolbox(VARIANT_BOOL* system)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, system == nullptr);
        // The folder alone decides, not the toolbox name. A name without a workspace path is not a
        // system toolbox.
        const std::wstring folder = WorkspacePath();
        *system = !folder.empty() && IsSystemToolboxPath(folder) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

// The display name lives in memory: it does not mark the object dirty, and neither Save nor
// Serialize writes it.
STDMETHODIMP WerkbinName::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        m_display_name = text_of(name);
        return S_OK;
    });
}

STDMETHODIMP WerkbinName::get_DisplayName(BSTR* name)
{
    // A null argument is accepted here and answered with S_OK, unlike in get_PathName. An empty
    // display name falls back to the toolbox name.
    if (name == nullptr)
        return S_OK;
    return com_guard([&] { return copy_text(m_display_name.empty() ? m_name : m_display_name, name); });
}

STDMETHODIMP WerkbinName::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_TRUE;
    return S_OK;
}

// ---- ISQLPrivilege --------------------------------------------------------------------------------

HRESULT WerkbinName::OpenWorkspace(IUnknown** workspace) const
{
    *workspace = nullptr;
    // `workspace` is written without a test, so callers must pass a valid pointer.
    com_ptr<IName> as_name = m_workspace_name.as<IName>();
    RETURN_HR_IF(E_FAIL, !as_name);
    RETURN_IF_FAILED(as_name->Open(workspace));
    // Turns a successful open that gave no object into a failure, so callers may use the pointer
    // whenever this succeeds.
    RETURN_HR_IF(E_FAIL, *workspace == nullptr);
    return S_OK;
}

// Privileges are managed by the workspace, not by the name. Each call opens the workspace anew and
// asks it for the interface, and failure to do either ends Grant, Revoke and get_SQLPrivileges
// alike.
HRESULT WerkbinName::PrivilegesOfWorkspace(IDatasetPrivileges** privileges) const
{
    *privileges = nullptr;
    com_ptr<IUnknown> workspace;
    RETURN_IF_FAILED(OpenWorkspace(workspace.put()));
    com_ptr<IDatasetPrivileges> found = workspace.as<IDatasetPrivileges>();
    RETURN_HR_IF(E_FAIL, !found);
    *privileges = found.detach();
    return S_OK;
}

STDMETHODIMP WerkbinName::Grant(BSTR user, LONG privileges, VARIANT_BOOL with_grant)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IDatasetPrivileges> target;
        RETURN_IF_FAILED(PrivilegesOfWorkspace(target.put()));
        // This name passes itself along so that the workspace knows which dataset is meant.
        return target->Grant(static_cast<IDatasetName*>(this), user, privileges, with_grant);
    });
}

STDMETHODIMP WerkbinName::Revoke(BSTR user, LONG privileges)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IDatasetPrivileges> target;
        RETURN_IF_FAILED(PrivilegesOfWorkspace(target.put()));
        return target->Revoke(static_cast<IDatasetName*>(this), user, privileges);
    });
}

STDMETHODIMP WerkbinName::get_SQLPrivileges(BSTR user, LONG* privileges)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IDatasetPrivileges> target;
        RETURN_IF_FAILED(PrivilegesOfWorkspace(target.put()));
        return target->get_SQLPrivileges(static_cast<IDatasetName*>(this), user, privileges);
    });
}

// ---- IPersistStream -------------------------------------------------------------------------------

STDMETHODIMP WerkbinName::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP WerkbinName::GetSizeMax(ULARGE_INTEGER*) { return S_OK; }

// Writes version, name, location and the workspace name object, in that order and with these
// types. Load reads them back in the same sequence, so any change here needs a new stream_version
// and a matching branch there.
STDMETHODIMP WerkbinName::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        RETURN_IF_FAILED(AfStreamWrite(stream, stream_version));
        RETURN_IF_FAILED(WriteString(stream, String(m_name)));
        VARIANT_BOOL system = VARIANT_FALSE;
        // If this fails the flag stays false and the toolbox is stored with the plain location.
        get_IsSystemToolbox(&system);
        RETURN_IF_FAILED(AfStreamWrite(stream, system != VARIANT_FALSE ? location_system : location_plain));

        // A site-package toolbox is stored by its place in the packages folder, so that a
        // document finds it in another installation; this object keeps its full path.
        HRESULT saved = S_OK;
        if (m_workspace_name) {
            const std::wstring full = path_of(m_workspace_name.get());
            std::wstring relative;
            // When the path can be made relative, the workspace name object itself is changed for
            // the length of the save, because SaveObject writes the object's own state.
            const bool made_relative = GeoprocessingUtil::MakeRelativeSitePackageToolboxPath(full, relative);
            if (made_relative)
                RETURN_IF_FAILED(m_workspace_name->put_PathName(make_bstr(relative).get()));
            saved = SaveObject(m_workspace_name.get(), stream, clear_dirty);
            // The full path is put back even when saving failed. An error in putting it back is
            // reported just when the save itself went well, so the first failure is the one kept.
            if (made_relative) {
                const HRESULT restored = m_workspace_name->put_PathName(make_bstr(full).get());
                if (SUCCEEDED(saved) && FAILED(restored))
                    saved = restored;
            }
        } else {
            // A null object is still written, because Load expects an object at this place in the
            // stream.
            saved = SaveObject(nullptr, stream, clear_dirty);
        }
        RETURN_HR_IF(E_FAIL, FAILED(saved));
        // The flag is cleared after everything was written. A failed save leaves the object dirty.
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

// Reads into local variables and takes them over at the end, so a failed load leaves the object as
// it was.
STDMETHODIMP WerkbinName::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        // A newer layout is refused before anything else is read, since its fields could not be
        // interpreted.
        RETURN_HR_IF(E_FAIL, version > stream_version);
        unique_bstr name_text;
        RETURN_IF_FAILED(ReadString(stream, name_text.put()));
        std::wstring name = text_of(name_text.get());
        LONG location = location_plain;
        // Version 1 streams carry no location and keep the plain default set above.
        if (version >= 2)
            RETURN_IF_FAILED(AfStreamRead(stream, &location));
        const bool in_system_folder = location == location_system || location == location_system_too;
        std::wstring stored_path;
        // In versions 1 and 2 the folder string stands between the location and the object. It has
        // to be consumed here or the object would be read from the wrong position.
        if (version <= 2) {
            unique_bstr path_text;
            RETURN_IF_FAILED(ReadString(stream, path_text.put()));
            stored_path = text_of(path_text.get());
        }
        com_ptr<IWorkspaceName> workspace_name;
        // The object is read for older versions too, although it is replaced below, so that the
        // stream ends up behind it for whatever follows.
        RETURN_IF_FAILED(LoadObject(workspace_name.put_void(), IID_IWorkspaceName, stream, nullptr));

        if (version <= 2) {
            // Older names kept the folder as a path; the name object is made anew from it.
            if (in_system_folder)
                RETURN_IF_FAILED(GeoprocessingUtil::GetSystemToolboxesPath(stored_path));
            // For a system toolbox the stored folder was just replaced by the current system
            // folder, so the old installation's path is not used.
            workspace_name = CreateWorkspaceName();
            RETURN_HR_IF(E_FAIL, !workspace_name);
            RETURN_IF_FAILED(initialise_folder(workspace_name.get(), stored_path));
        } else if (in_system_folder && workspace_name) {
            const std::wstring stored = path_of(workspace_name.get());
            // The search starts just when the stored folder is gone. An existing folder is kept
            // without testing whether the toolbox is in it.
            if (!stored.empty() && !exists(stored)) {
                // The system folders moved (another installation): look for the toolbox in
                // the current ones. Only a plain file name is looked for there.
                if (FileSystemPath(String(name)).GetExtension().IsEmpty())
                    name += L".tbx";
                // For a stored name "Analysis" the search is for "Analysis.tbx", and that longer
                // name becomes m_name. If no system folder holds the file, the workspace name is
                // initialised with an empty path.
                const std::wstring folder = is_single_component(name) ? system_folder_holding(name) : std::wstring();
                RETURN_IF_FAILED(initialise_folder(workspace_name.get(), folder));
            }
        }

        // Reverses the relative form that Save writes for site-package toolboxes. Other paths are
        // left alone.
        if (workspace_name) {
            const std::wstring path = path_of(workspace_name.get());
            std::wstring full;
            if (!path.empty() && GeoprocessingUtil::MakeFullnameSitePackageToolboxPath(path, full))
                RETURN_IF_FAILED(workspace_name->put_PathName(make_bstr(full).get()));
        }

        m_name = std::move(name);
        m_workspace_name = std::move(workspace_name);
        // The workspace may now be of another type, so the privilege answer is worked out again at
        // the next query.
        m_privilege_state = 0;
        // The object now equals what the stream holds, so there is nothing to save.
        m_dirty = false;
        return S_OK;
    });
}

// ---- IXMLSerialize --------------------------------------------------------------------------------

STDMETHODIMP WerkbinName::Serialize(IXMLSerializeData* data)
{
    // The XML form carries the name and, if there is one, the workspace name object. Neither the
    // location flag nor a relative path is written, unlike in Save.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        RETURN_IF_FAILED(data->SetType(make_bstr(framework_xml_namespace).get(), make_bstr(L"WerkbinName").get()));
        RETURN_IF_FAILED(data->AddString(make_bstr(L"Name").get(), make_bstr(m_name).get()));
        if (m_workspace_name)
            RETURN_IF_FAILED(data->AddObject(make_bstr(L"WorkspaceName").get(), m_workspace_name.get()));
        return S_OK;
    });
}

STDMETHODIMP WerkbinName::Deserialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        // Starting from -1 covers both ways of not finding the element: an error, or success with
        // the index left untouched. The name is required, so either one fails the call.
        LONG index = -1;
        RETURN_HR_IF(E_FAIL, FAILED(data->Find(make_bstr(L"Name").get(), &index)) || index < 0);
        unique_bstr name;
        RETURN_HR_IF(E_FAIL, FAILED(data->GetString(index, name.put())));
        com_ptr<IWorkspaceName> workspace_name;
        // Reset so that the index of "Name" cannot be taken for that of "WorkspaceName".
        index = -1;
        // The workspace name is optional, but once present it must be readable or the whole call
        // fails.
        if (SUCCEEDED(data->Find(make_bstr(L"WorkspaceName").get(), &index)) && index >= 0) {
            com_ptr<IUnknown> object;
            RETURN_HR_IF(E_FAIL, FAILED(data->GetObject(index, make_bstr(framework_xml_namespace).get(),
                                                        make_bstr(L"WorkspaceName").get(), object.put())));
            workspace_name = object.as<IWorkspaceName>();
        }
        // The members change after the last step that can return an error, so bad input leaves the
        // previous name and workspace in place.
        m_name = text_of(name.get());
        m_workspace_name = std::move(workspace_name);
        return S_OK;
    });
}

// ---- helpers ------------------------------------------------------------------------------------------

std::wstring WerkbinName::WorkspacePath() const { return path_of(m_workspace_name.get()); }

// Returns -1 both when there is no workspace name and when its type cannot be read, so callers
// compare with the type they want and need no separate error path.
LONG WerkbinName::WorkspaceType() const
{
    LONG type = -1;
    if (!m_workspace_name || FAILED(m_workspace_name->get_Type(&type)))
        return -1;
    return type;
}
