/*
 * Presents one file system folder as a COM workspace whose datasets are the .tbx, .pyt and .ltbx
 * entries found in it. The folder path in m_folder is the shared state: put_ConnectionProperties
 * or put_PathName sets it, and names, keys, listings and existence tests are worked out from it.
 * Opening a toolbox runs from ResolveToolboxPath, which finds the file and its kind, through the
 * cache look-up to OpenResolved, which builds the object for that kind. Enumerators take a
 * snapshot of the folder's paths and turn a path into an object or a name when a step reaches it.
 * Child look-ups go through GetChildName, and the resulting name is then wrapped or opened by its
 * callers.
 */
#include "workspaces/WerkbinWorkspace.h"

#include <cwctype>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "com/class_ids.h"
#include "core/Werkbin.h"
#include "core/WerkbinBase.h"
#include "core/core_interfaces_pending.h"
#include "script_tools/GPPythonToolbox.h"
#include "script_tools/GPPythonToolboxName.h"
#include "core/enumerator_helper.h"
#include "core/library_text.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/text.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "runtime_support/string_compare.h"
#include "toolbox_objects/WerkbinU.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD create_context = 23;
constexpr HRESULT folder_exists_result = static_cast<HRESULT>(0x8004025A);
// The property that carries the folder path in a connection: make_connection writes it and
// GetDatabaseFolder reads it back, so both must use the same name.
constexpr wchar_t database_property[] = L"DATABASE";

// Paths are wide strings in this class and narrow ones at the file system. file_path and wide_path
// are the two directions of that conversion and belong together.
fs::path file_path(const std::wstring& path) { return fs::path(text::to_utf8(path)); }
std::wstring wide_path(const fs::path& path) { return text::from_utf8(path.string()); }

// Takes the length stored in the BSTR, so embedded nulls survive, and reads a null BSTR as empty
// text.
std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Holds null when the allocation fails, so callers that must tell this apart from empty text test
// the result.
unique_bstr make_bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

// Empty text still gives an allocated BSTR of length zero. A null in out means that memory ran
// out, and the caller owns what it gets.
HRESULT copy_text(std::wstring_view text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT answer_bool(bool value, VARIANT_BOOL* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool is_separator(wchar_t c) noexcept { return c == L'/' || c == L'\\'; }

// A path that ends in a separator has an empty file name: "/t/box/" gives "". Callers that want
// the folder's name strip the separators first, as LastComponent does.
std::wstring file_name_of(std::wstring_view path)
{
    const auto at = path.find_last_of(L"/\\");
    return std::wstring(at == std::wstring_view::npos ? path : path.substr(at + 1));
}

// The extension by the platform's rule: from the last '.' of the file name that is not its
// first character; empty for none.
std::wstring extension_of(std::wstring_view path)
{
    // The file name is cut out first so that a dot in a folder name does not count: "/v1.2/box"
    // has no extension. "a.b.tbx" gives ".tbx", and ".tbx" alone gives nothing.
    const std::wstring name = file_name_of(path);
    const auto dot = name.find_last_of(L'.');
    return dot == std::wstring::npos || dot == 0 ? std::wstring() : name.substr(dot);
}

std::wstring replace_extension(const std::wstring& path, std::wstring_view extension)
{
    // The extension is the tail of the path, so cutting its length off the end is enough:
    // "/t/a.pyt" with ".tbx" becomes "/t/a.tbx". A path without an extension simply gets the new
    // one appended.
    const std::wstring old = extension_of(path);
    return path.substr(0, path.size() - old.size()) + std::wstring(extension);
}

// A drive letter is an ASCII letter followed by ':'.
bool has_drive(std::wstring_view path)
{
    return path.size() > 1 && path[1] == L':' && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// The drive test looks at the first two characters only, so "C:box.tbx" counts as absolute just as
// "C:/box.tbx" does.
bool is_absolute(std::wstring_view path) { return !path.empty() && (is_separator(path[0]) || has_drive(path)); }

// The platform's join: an absolute name replaces the folder.
std::wstring join(const std::wstring& folder, const std::wstring& name)
{
    // The empty folder has to be caught here as well, because back() below needs at least one
    // character. The name then stays relative instead of moving under the root.
    if (is_absolute(name) || folder.empty())
        return name;
    std::wstring joined = folder;
    if (!is_separator(joined.back()))
        joined += L'/';
    return joined + name;
}

// One plain file name: what create and delete accept.
bool is_plain_file_name(std::wstring_view name)
{
    // "." and ".." hold no separator but name the folder itself and its parent, which
    // DeleteToolbox must never hand to remove_all.
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name)
        if (c == L'\0' || is_separator(c))
            return false;
    return true;
}

bool has_folder_part(std::wstring_view name) { return name.find_first_of(L"/\\") != std::wstring_view::npos; }

// The lexically normal form ("." and ".." resolved), without a trailing separator unless it
// is the root.
std::wstring normal_path(const std::wstring& path)
{
    // Works on the text alone and follows no links: "/t/x/../a.tbx" becomes "/t/a.tbx" whether or
    // not "/t/x" exists. KeyOf compares folders in this form.
    std::wstring normal = wide_path(file_path(path).lexically_normal());
    while (normal.size() > 1 && is_separator(normal.back()))
        normal.pop_back();
    return normal;
}

bool has_toolbox_extension(std::wstring_view path)
{
    return EndsWithNoCase(path, L".tbx") || EndsWithNoCase(path, L".pyt") || EndsWithNoCase(path, L".ltbx");
}

// Exists as a file, folder or link; a status that cannot be read counts as absent.
bool exists_as_anything(const std::wstring& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present. The create methods therefore refuse a name that such a link occupies.
    const auto status = fs::symlink_status(file_path(path), error);
    return !error && status.type() != fs::file_type::not_found;
}

bool exists(const std::wstring& path)
{
    std::error_code error;
    // Follows links, unlike exists_as_anything: a link whose target is missing does not exist
    // here.
    return fs::exists(file_path(path), error) && !error;
}

bool same_file(const std::wstring& a, const std::wstring& b)
{
    std::error_code error;
    // Compares the identity of the files and not their spelling, so two paths that meet through a
    // link are the same file. Paths that cannot be examined are not a match.
    const bool same = fs::equivalent(file_path(a), file_path(b), error);
    return !error && same;
}

// Drops one trailing separator unless the path is the root.
std::wstring without_trailing_separator(std::wstring path)
{
    // The length test with the colon keeps "C:/" whole, since "C:" would no longer name the root
    // of the drive. Just one separator goes: "/t//" becomes "/t/".
    if (path.size() > 1 && is_separator(path.back()) && !(path.size() == 3 && path[1] == L':'))
        path.pop_back();
    return path;
}

HRESULT make_connection(const std::wstring& folder, IPropertySet** properties)
{
    com_ptr<IPropertySet> set;
    RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_PropertySet, nullptr, create_context, IID_IPropertySet, set.put_void())) ||
                             !set);
    unique_bstr name = make_bstr(database_property);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size()));
    RETURN_HR_IF(E_OUTOFMEMORY, value.bstrVal == nullptr || !name);
    // The result is kept until the variant has been cleared, so that the string is freed when
    // SetProperty fails too.
    const HRESULT hr = set->SetProperty(name.get(), value);
    VariantClear(&value);
    RETURN_IF_FAILED(hr);
    *properties = set.detach();
    return S_OK;
}

// The state of the folder enumerators: a snapshot of the entries and the next position.
struct listing {
    // Shared and constant, so a copy of the state points to the same snapshot without copying the
    // paths, while its position moves on its own.
    std::shared_ptr<const std::vector<std::wstring>> paths;
    std::size_t next = 0;
};

// Builds an enumerator of interface E over elements of type T. No element is made here: the step
// calls make for a path when it gets there, so listing a large folder does not open its toolboxes
// up front.
template <class E, class T>
HRESULT make_listing(IUnknown* owner, std::vector<std::wstring> paths, std::function<HRESULT(const std::wstring&, T**)> make,
                     E** result)
{
    listing state{std::make_shared<const std::vector<std::wstring>>(std::move(paths)), 0};
    auto step = [make = std::move(make)](T** element, listing& at, bool first) -> HRESULT {
        // Starting again goes back over the same snapshot; files added to the folder since then do
        // not appear.
        if (first)
            at.next = 0;
        while (at.next < at.paths->size()) {
            // The position moves on before make runs, so a path that fails is not tried again by
            // the next step.
            const std::wstring& path = (*at.paths)[at.next++];
            com_ptr<T> made;
            // An entry that cannot be made is passed over without ending the enumeration. With
            // three paths of which the second fails, the steps give the first, the third and then
            // S_FALSE.
            if (SUCCEEDED(make(path, made.put())) && made) {
                *element = made.detach();
                return S_OK;
            }
        }
        return S_FALSE;
    };
    return enumerator_helper::com_enumerable<E, T, listing>::Create(owner, std::move(state), std::move(step), result);
}

}  // namespace

WerkbinWorkspace::WerkbinWorkspace(IUnknown* outer) : Unknown(outer) {}

WerkbinWorkspace::~WerkbinWorkspace() = default;

// Each cast picks the base whose method table belongs to the interface asked for; a plain pointer
// to the object would not do with several bases. A null object and unknown identifiers go on to
// the base class.
HRESULT WerkbinWorkspace::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == IID_IDataset)
            return AnswerInterface(static_cast<IDataset*>(this), object);
        if (iid == IID_IWorkspace)
            return AnswerInterface(static_cast<IWorkspace*>(this), object);
        if (iid == uuidof<IWorkspaceConnection>())
            return AnswerInterface(static_cast<IWorkspaceConnection*>(this), object);
        if (iid == IID_IToolboxWorkspace)
            return AnswerInterface(static_cast<IToolboxWorkspace*>(this), object);
        if (iid == uuidof<IWorkspaceDataElements>() || iid == uuidof<IWorkspaceDataElements2>())
            return AnswerInterface(static_cast<IWorkspaceDataElements2*>(this), object);
        if (iid == uuidof<IWorkspaceNameImpl2>())
            return AnswerInterface(static_cast<IWorkspaceNameImpl2*>(this), object);
        if (iid == uuidof<IWerkbinCache>())
            return AnswerInterface(static_cast<IWerkbinCache*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT WerkbinWorkspace::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_WerkbinWorkspace;
    return S_OK;
}

void WerkbinWorkspace::FinalRelease()
{
    if (!m_factory)
        return;
    // The factory is told to drop this workspace before the reference to it is let go. A factory
    // that does not offer IWorkspaceFactoryImpl is just released.
    com_ptr<IWorkspaceFactoryImpl> factory;
    if (SUCCEEDED(m_factory->QueryInterface(uuidof<IWorkspaceFactoryImpl>(), factory.put_void())) && factory)
        factory->RemoveWorkspace(AsWorkspace());
    m_factory.reset();
}

std::wstring WerkbinWorkspace::LastComponent() const
{
    std::wstring folder = m_folder;
    // Strips every trailing separator first, because file_name_of would otherwise answer with
    // empty text: "/t/box/" gives "box". The root "/" is kept by the length test and so has an
    // empty name.
    while (folder.size() > 1 && is_separator(folder.back()))
        folder.pop_back();
    return file_name_of(folder);
}

// ---- the folder's entries ---------------------------------------------------------------------

bool WerkbinWorkspace::ListToolboxFiles(const std::wstring& folder, std::vector<std::wstring>& paths)
{
    paths.clear();
    if (folder.empty())
        return true;
    // A folder that cannot be opened counts as one without toolboxes, as an empty path does: the
    // answer is true and the list is empty. False means that the reading broke off part of the
    // way.
    std::error_code error;
    fs::directory_iterator entry(file_path(folder), error);
    if (error)
        return true;
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error)
            return false;
        const std::wstring name = wide_path(entry->path().filename());
        // Only the name is looked at, so a folder called "a.tbx" is listed as well as a file. A
        // bare ".tbx" has no extension by extension_of and is left out.
        const std::wstring extension = extension_of(name);
        if (EqualsNoCase(extension, L".tbx") || EqualsNoCase(extension, L".pyt") || EqualsNoCase(extension, L".ltbx"))
            paths.push_back(join(folder, name));
    }
    // Tested once more after the loop, since a failed increment can also end the iteration and a
    // short list must not pass for a full one.
    return !error;
}

int WerkbinWorkspace::ClassifyToolboxPath(const std::wstring& path)
{
    if (path.empty())
        return 0;
    std::error_code error;
    const auto status = fs::status(file_path(path), error);
    if (error || status.type() == fs::file_type::not_found)
        return 0;
    const bool directory = status.type() == fs::file_type::directory;
    if (EndsWithNoCase(path, L".tbx"))
        return directory ? 4 : 1;
    if (EndsWithNoCase(path, L".pyt"))
        return 2;
    if (EndsWithNoCase(path, L".ltbx"))
        return 3;
    return 0;
}

std::pair<std::wstring, int> WerkbinWorkspace::ResolveToolboxPath(const std::wstring& folder, const std::wstring& name)
{
    const std::wstring joined = join(folder, name);
    // The suffix is appended and then exchanged so that a dot in the name itself survives. "a.b"
    // is tried as "a.b", "a.b.pyt", "a.b.tbx" and "a.b.ltbx"; exchanging the extension of the bare
    // name would lose the ".b".
    const std::wstring with_pyt = joined + L".pyt";
    // The first candidate that classifies wins, so "Foo" stands for Foo.pyt when both Foo.pyt and
    // Foo.tbx exist. An entry that has the exact name but no toolbox suffix gives kind 0 and the
    // search goes on.
    for (const std::wstring& candidate :
         {joined, with_pyt, replace_extension(with_pyt, L".tbx"), replace_extension(with_pyt, L".ltbx")}) {
        if (const int kind = ClassifyToolboxPath(candidate); kind != 0)
            return {candidate, kind};
    }
    // With no match the joined path is still returned, so that the caller can name it in an error.
    return {joined, 0};
}

// Puts the path in front of the pending error text and returns the result it was given, which lets
// callers write it straight into a return statement.
HRESULT WerkbinWorkspace::ComposeErrorInfo(HRESULT result, const std::wstring& path)
{
    try {
        std::wstring text = path;
        com_ptr<IErrorInfo> pending;
        // GetErrorInfo takes the error object off the thread, so its text would be lost to the
        // caller if it were not copied into the new object set below.
        if (GetErrorInfo(0, pending.put()) == S_OK && pending) {
            text += L"\n\n";
            unique_bstr description;
            if (SUCCEEDED(pending->GetDescription(description.put())) && description)
                text += text_of(description.get());
        }
        com_ptr<ICreateErrorInfo> made;
        if (SUCCEEDED(CreateErrorInfo(made.put())) && made) {
            unique_bstr description = make_bstr(text);
            made->SetDescription(description.get());
            com_ptr<IErrorInfo> info;
            if (SUCCEEDED(made->QueryInterface(uuidof<IErrorInfo>(), info.put_void())))
                SetErrorInfo(0, info.get());
        }
    } catch (...) {
    }
    // Reached after an exception too: a failure to build the text must not replace the result
    // being reported.
    return result;
}

// Writes folder only on success, so a caller's value survives a bad connection. A property that is
// not a string is refused.
HRESULT WerkbinWorkspace::GetDatabaseFolder(IPropertySet* connection, std::wstring& folder)
{
    RETURN_HR_IF(E_POINTER, connection == nullptr);
    unique_bstr name = make_bstr(database_property);
    unique_variant value;
    RETURN_IF_FAILED(connection->GetProperty(name.get(), value.get()));
    RETURN_HR_IF(E_FAIL, value.get()->vt != VT_BSTR);
    const std::wstring given = text_of(value.get()->bstrVal);
    std::error_code error;
    // A relative path is taken from the current directory and then normalised: "/t/a/../b/" ends
    // up as "/t/b". The normal form folds repeated separators, so dropping one trailing separator
    // is enough.
    fs::path full = fs::absolute(file_path(given), error);
    RETURN_HR_IF(E_FAIL, error);
    folder = without_trailing_separator(wide_path(full.lexically_normal()));
    return S_OK;
}

// A toolbox in this folder is keyed by CacheKey alone and one elsewhere by its full path, so that
// two files with the same name in different folders do not share an entry.
std::wstring WerkbinWorkspace::KeyOf(std::wstring_view path) const
{
    std::wstring key = CacheKey(path);
    if (key.empty() || m_folder.empty())
        return key;
    std::wstring full = normal_path(join(m_folder, std::wstring(path)));
    const auto at = full.find_last_of(L"/\\");
    // When the separator is the first character the parent is the root, which is "/" and not empty
    // text. With the folder "/t", "a.tbx" has the parent "/t" and keeps the short key, while
    // "../u/A.tbx" goes on to become "/u/a.tbx".
    if (at != std::wstring::npos && full.substr(0, at == 0 ? 1 : at) == normal_path(m_folder))
        return key;
    // Folded to lower case like the short keys, so that spellings which differ only in case meet
    // in one entry.
    for (wchar_t& c : full)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return full;
}

// ---- IToolboxWorkspace ------------------------------------------------------------------------

HRESULT WerkbinWorkspace::OpenResolved(const std::wstring& path, int kind, bool cache, IWerkbin** toolbox)
{
    // On success the caller receives one reference in toolbox; on failure the pointer is left as
    // it was, which is why OpenToolbox sets it to null beforehand. With cache false the toolbox is
    // opened without entering the cache.
    unique_bstr path_text = make_bstr(path);
    RETURN_HR_IF(E_OUTOFMEMORY, !path_text);
    if (kind == 1) {
        auto* made = new (std::nothrow) Werkbin();
        RETURN_HR_IF(E_OUTOFMEMORY, made == nullptr);
        // The reference is handled by hand here: each failure below releases box, and success
        // passes the reference to the caller without another AddRef.
        IWerkbin* box = static_cast<IWerkbin*>(static_cast<IWerkbin3*>(made));
        made->putref_Workspace(AsWorkspace());
        // Entered before Load has run, so the path goes along with it. The other kinds are entered
        // once they are open and pass null.
        if (cache && !AddToolbox(box, path.c_str())) {
            box->Release();
            return E_FAIL;
        }
        // The toolbox is in the cache while it loads; a failed one takes its entry out as
        // it goes.
        const HRESULT hr = made->Load(path);
        if (FAILED(hr)) {
            ComposeErrorInfo(hr, path);
            box->Release();
            return hr;
        }
        *toolbox = box;
        // Returns the code from Load itself, so a success other than S_OK reaches the caller.
        return hr;
    }
    if (kind == 2) {
        com_ptr<IGPPythonToolbox> python;
        if (FAILED(AfCreateInstance(CLSID_GPPythonToolbox, nullptr, create_context, uuidof<IGPPythonToolbox>(),
                                    python.put_void())) ||
            !python)
            return ComposeErrorInfo(E_FAIL, path);
        const HRESULT hr = python->Load(path_text.get(), VARIANT_FALSE);
        if (FAILED(hr))
            return ComposeErrorInfo(hr, path);
        // The link back to this workspace is optional: a Python toolbox without IWerkbinImpl still
        // opens.
        com_ptr<IWerkbinImpl> impl;
        if (SUCCEEDED(python->QueryInterface(IID_IWerkbinImpl, impl.put_void())) && impl)
            impl->putref_Workspace(AsWorkspace());
        com_ptr<IWerkbin> box;
        RETURN_HR_IF(E_FAIL, FAILED(python->QueryInterface(IID_IWerkbin, box.put_void())) || !box);
        RETURN_HR_IF(E_FAIL, cache && !AddToolbox(box.get(), nullptr));
        *toolbox = box.detach();
        return hr;
    }
    if (kind == 3 || kind == 4) {
        CComObject<WerkbinU>* made = nullptr;
        RETURN_IF_FAILED(WerkbinU::CreateObject(&made));
        // CreateObject hands out an object with no reference yet. The pointer takes the first one
        // before Open runs, so that an early return frees the object.
        com_ptr<IWerkbin> box(static_cast<IWerkbin3*>(made));
        const HRESULT hr = made->Open(AsWorkspace(), path_text.get());
        if (hr != S_OK)
            return ComposeErrorInfo(hr, path);
        RETURN_HR_IF(E_FAIL, cache && !AddToolbox(box.get(), nullptr));
        *toolbox = box.detach();
        return S_OK;
    }
    // Kind 0 ends here: a name that matched no file fails with the path in the error text.
    return ComposeErrorInfo(E_FAIL, path);
}

STDMETHODIMP WerkbinWorkspace::OpenToolbox(BSTR name, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        RETURN_HR_IF(E_INVALIDARG, name == nullptr || SysStringLen(name) == 0);
        const std::wstring given = text_of(name);
        // Resolved before the cache is asked, because the kind also decides whether a hit still
        // has its file.
        auto [path, kind] = ResolveToolboxPath(m_folder, given);
        // A name that reaches into another folder opens the toolbox there under its plain
        // full path, the one its key is made of.
        if (has_folder_part(given))
            path = normal_path(path);
        // Brings the keys in line with the toolboxes' present names; a look-up on old keys could
        // miss a renamed toolbox or find one under a name it no longer has.
        RefreshKeys();
        bool cache = true;
        if (IWerkbin* hit = FindToolbox(given.c_str()); hit != nullptr) {
            // Keys are file names folded to lower case: a hit is the toolbox asked for only
            // when it is the file the name stands for here (with the suffix the look-up
            // added). Another file is opened without entering the cache.
            unique_bstr cached_text;
            if (SUCCEEDED(hit->get_PathName(cached_text.put()))) {
                const std::wstring cached = text_of(cached_text.get());
                // For "Foo" in "/t" with "/t/Foo.pyt" in the cache, the missing suffix is borrowed
                // from the cached path, and the two texts agree without a visit to the disk.
                std::wstring expected = join(m_folder, given);
                if (extension_of(given).empty())
                    expected += extension_of(cached);
                // A toolbox whose files are gone (deleted through the open object) is no hit.
                if (kind != 0 && (cached == expected || same_file(cached, expected))) {
                    // FindToolbox hands out a pointer without a reference for the caller, so the
                    // caller's own is added here.
                    hit->AddRef();
                    *toolbox = hit;
                    return S_OK;
                }
            }
            cache = false;
        }
        return OpenResolved(path, kind, cache, toolbox);
    });
}

STDMETHODIMP WerkbinWorkspace::CreateToolbox(BSTR name, BSTR alias, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        RETURN_HR_IF(E_INVALIDARG, name == nullptr || SysStringLen(name) == 0);
        const std::wstring given = text_of(name);
        // Creation stays inside the folder, whereas OpenToolbox also accepts names with a folder
        // part.
        if (!is_plain_file_name(given))
            return lib_utbx::set_error_info(L"invalid toolbox name: " + given, E_INVALIDARG);
        std::wstring path = join(m_folder, given);
        // "Foo" becomes "Foo.tbx". A name with some other extension, such as "Foo.txt", keeps it
        // and is refused by the format branch at the end.
        if (extension_of(path).empty())
            path += L".tbx";
        if (exists_as_anything(path))
            return lib_utbx::set_error_info(L"toolbox exists", E_INVALIDARG);
        com_ptr<IWerkbin> box;
        if (EndsWithNoCase(path, L".tbx") || EndsWithNoCase(path, L".pyt")) {
            auto* made = new (std::nothrow) Werkbin();
            RETURN_HR_IF(E_FAIL, made == nullptr);
            // attach takes over the reference that a new Werkbin starts with. The .ltbx branch
            // builds its pointer by copying instead, since CreateObject gives none.
            box.attach(static_cast<IWerkbin*>(static_cast<IWerkbin3*>(made)));
            // A .pyt name is written as a .tbx beside it: "/t/a.pyt" is created as "/t/a.tbx".
            // That is a different file from the one tested above, so it needs its own existence
            // test before SaveAs.
            const std::wstring legacy = EqualsNoCase(extension_of(path), L".tbx") ? path : replace_extension(path, L".tbx");
            RETURN_HR_IF(E_FAIL, exists_as_anything(legacy));
            made->PrepareNew(legacy, text_of(alias));
            // Named as an archive's failed creation is, so that a name the file system
            // refuses (too long, for one) never fails without a text.
            if (const HRESULT saved = made->SaveAs(legacy); FAILED(saved))
                return lib_utbx::set_error_info(L"create toolbox : " + legacy, saved);
            made->putref_Workspace(AsWorkspace());
        } else if (EndsWithNoCase(path, L".ltbx")) {
            CComObject<WerkbinU>* made = nullptr;
            RETURN_IF_FAILED(WerkbinU::CreateObject(&made));
            box = com_ptr<IWerkbin>(static_cast<IWerkbin3*>(made));
            unique_bstr path_text = make_bstr(path);
            RETURN_HR_IF(E_OUTOFMEMORY, !path_text);
            const HRESULT hr = made->Create(AsWorkspace(), path_text.get(), alias, nullptr, nullptr);
            if (hr != S_OK)
                return hr;
        } else {
            return lib_utbx::set_error_info(L"unexpected toolbox format", E_INVALIDARG);
        }
        // A toolbox renamed since it was cached gives up the key it had.
        RefreshKeys();
        // The result is not looked at: the toolbox has been created by now, and the caller
        // receives it whether or not it entered the cache.
        AddToolbox(box.get(), nullptr);
        *toolbox = box.detach();
        return S_OK;
    });
}

STDMETHODIMP WerkbinWorkspace::DeleteToolbox(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        // A null name turns into empty text and is refused as not plain, so no separate null test
        // is needed.
        const std::wstring given = text_of(name);
        if (!is_plain_file_name(given))
            return lib_utbx::set_error_info(L"invalid toolbox name: " + given, E_INVALIDARG);
        // The name may lack its suffix. "Foo" then deletes the file that OpenToolbox would have
        // opened, because both resolve it in the same way.
        const auto [path, kind] = ResolveToolboxPath(m_folder, given);
        if (kind == 0)
            return lib_utbx::set_error_info(L"toolbox not exists", E_INVALIDARG);
        RefreshKeys();
        if (IWerkbin* hit = FindToolbox(file_name_of(path).c_str()); hit != nullptr) {
            unique_bstr cached_path;
            // Keys ignore case, so the hit may be another file. Only when it is the file to be
            // deleted does the open object decide.
            if (SUCCEEDED(hit->get_PathName(cached_path.put())) &&
                (text_of(cached_path.get()) == path || same_file(text_of(cached_path.get()), path))) {
                com_ptr<IDataset> dataset;
                VARIANT_BOOL can_delete = VARIANT_FALSE;
                // An open toolbox deletes itself, after CanDelete has agreed, instead of having
                // its files removed underneath it.
                if (SUCCEEDED(hit->QueryInterface(IID_IDataset, dataset.put_void())) && dataset &&
                    SUCCEEDED(dataset->CanDelete(&can_delete)) && can_delete == VARIANT_TRUE)
                    return dataset->Delete();
                return lib_utbx::set_error_info(L"toolbox is readonly", E_FAIL);
            }
        }
        // A closed system toolbox is refused as an open one is.
        if (IsSystemToolboxPath(m_folder))
            return lib_utbx::set_error_info(L"toolbox is readonly", E_FAIL);
        std::error_code error;
        // remove_all and not remove, because a .tbx may be a folder with contents. A link is
        // removed itself and its target stays.
        fs::remove_all(file_path(path), error);
        if (error)
            return lib_utbx::set_error_info(text::from_utf8(error.message()) + L" , delete toolbox files", E_FAIL);
        return S_OK;
    });
}

// Goes through get_FullName so that a toolbox name carries a workspace name with the same
// connection, factory and browse name as the full name does.
HRESULT WerkbinWorkspace::WorkspaceNameOf(IWorkspaceName** name)
{
    com_ptr<IName> full;
    RETURN_HR_IF(E_FAIL, FAILED(get_FullName(full.put())) || !full);
    RETURN_HR_IF(E_FAIL, FAILED(full->QueryInterface(IID_IWorkspaceName, reinterpret_cast<void**>(name))) || *name == nullptr);
    return S_OK;
}

// Describes a toolbox without opening it. The file name and the workspace name together identify
// it; the Python class is given the full path as well.
HRESULT WerkbinWorkspace::MakeToolboxName(const std::wstring& path, IWorkspaceName* workspace_name, IDatasetName** name)
{
    com_ptr<IDatasetName> made;
    if (EndsWithNoCase(path, L".pyt")) {
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPPythonToolboxName, nullptr, create_context, IID_IDatasetName, made.put_void()));
        com_ptr<IGPPythonToolboxName> python;
        RETURN_IF_FAILED(made->QueryInterface(uuidof<IGPPythonToolboxName>(), python.put_void()));
        RETURN_IF_FAILED(python->put_PathName(make_bstr(path).get()));
    } else {
        RETURN_IF_FAILED(CoCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName, made.put_void()));
    }
    // Success with a null pointer is caught here, before the pointer is used.
    RETURN_HR_IF(E_FAIL, !made);
    RETURN_IF_FAILED(made->put_Name(make_bstr(file_name_of(path)).get()));
    RETURN_IF_FAILED(made->putref_WorkspaceName(workspace_name));
    *name = made.detach();
    return S_OK;
}

template <class E, class I>
HRESULT WerkbinWorkspace::ListNames(E** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        // The workspace name is built once and shared by the names of the whole listing.
        com_ptr<IWorkspaceName> workspace_name;
        RETURN_IF_FAILED(WorkspaceNameOf(workspace_name.put()));
        std::vector<std::wstring> paths;
        RETURN_HR_IF(E_FAIL, !ListToolboxFiles(m_folder, paths));
        // The lambda holds this as a plain pointer, so it must not be called after the workspace
        // is gone; the controlling unknown is passed on as the enumerator's owner. The workspace
        // name is captured with a reference of its own.
        std::function<HRESULT(const std::wstring&, I**)> make = [this, workspace_name](const std::wstring& path, I** name) {
            com_ptr<IDatasetName> made;
            RETURN_IF_FAILED(MakeToolboxName(path, workspace_name.get(), made.put()));
            return made->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(name));
        };
        RETURN_HR_IF(E_FAIL, FAILED((make_listing<E, I>)(GetControllingUnknown(), std::move(paths), std::move(make), names)));
        return S_OK;
    });
}

STDMETHODIMP WerkbinWorkspace::get_ToolboxNames(IEnumWerkbinName** names) { return ListNames<IEnumWerkbinName, IWerkbinName>(names); }

STDMETHODIMP WerkbinWorkspace::get_Toolboxes(IEnumWerkbin** toolboxes)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolboxes == nullptr);
        *toolboxes = nullptr;
        std::vector<std::wstring> paths;
        RETURN_HR_IF(E_FAIL, !ListToolboxFiles(m_folder, paths));
        std::function<HRESULT(const std::wstring&, IWerkbin**)> make = [this](const std::wstring& path, IWerkbin** box) {
            // Goes through OpenToolbox, so a toolbox that is already open comes from the cache.
            // The file name keeps its suffix and thus resolves to that very file, even if Foo.pyt
            // and Foo.tbx lie side by side.
            return OpenToolbox(make_bstr(file_name_of(path)).get(), box);
        };
        RETURN_HR_IF(E_FAIL, FAILED((make_listing<IEnumWerkbin, IWerkbin>)(GetControllingUnknown(), std::move(paths), std::move(make),
                                                                        toolboxes)));
        return S_OK;
    });
}

// ---- IDataset ---------------------------------------------------------------------------------

STDMETHODIMP WerkbinWorkspace::get_Name(BSTR* name) { return com_guard([&] { return copy_text(LastComponent(), name); }); }

STDMETHODIMP WerkbinWorkspace::get_FullName(IName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        com_ptr<IWorkspaceName> made;
        com_ptr<IPropertySet> connection;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_WorkspaceName, nullptr, create_context, IID_IWorkspaceName,
                                                     made.put_void())) ||
                                 !made || FAILED(make_connection(m_folder, connection.put())));
        // The name is initialised with folder, connection and factory before the browse name and
        // the name string are set on it. m_factory may be null here, as putref_WorkspaceFactory
        // need not have been called.
        RETURN_HR_IF(E_FAIL, FAILED(made->Initialize(make_bstr(m_folder).get(), connection.get(), m_factory.get())));
        com_ptr<IWorkspaceNameInfo> info;
        RETURN_HR_IF(E_FAIL, FAILED(made->QueryInterface(IID_IWorkspaceNameInfo, info.put_void())) || !info);
        RETURN_HR_IF(E_FAIL,
                     FAILED(info->put_BrowseName(make_bstr(m_display_name.empty() ? LastComponent() : m_display_name).get())));
        com_ptr<IName> as_name;
        RETURN_HR_IF(E_FAIL, FAILED(made->QueryInterface(IID_IName, as_name.put_void())) || !as_name);
        // The UNC form of a folder is its absolute path on this platform.
        RETURN_HR_IF(E_FAIL, FAILED(as_name->put_NameString(make_bstr(L"TOOLBOX: Workspace = " + m_folder).get())));
        *name = as_name.detach();
        return S_OK;
    });
}

STDMETHODIMP WerkbinWorkspace::get_DatasetDisplayName(BSTR* name)
{
    return com_guard([&] { return copy_text(m_display_name.empty() ? LastComponent() : m_display_name, name); });
}

STDMETHODIMP WerkbinWorkspace::put_DatasetDisplayName(BSTR name)
{
    return com_guard([&] {
        // Null or empty text removes the given name, and the readers fall back to the last
        // component of the folder.
        m_display_name = text_of(name);
        return S_OK;
    });
}

STDMETHODIMP WerkbinWorkspace::get_DatasetType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_dataset_type_toolbox;
    return S_OK;
}

STDMETHODIMP WerkbinWorkspace::get_DatasetCategory(BSTR* category)
{
    return com_guard([&] { return copy_text(LibraryText(5028, L"Toolbox Workspace"), category); });
}

STDMETHODIMP WerkbinWorkspace::get_Subsets(IEnumDataset** subsets)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, subsets == nullptr);
        *subsets = nullptr;
        std::vector<std::wstring> paths;
        RETURN_HR_IF(E_FAIL, !ListToolboxFiles(m_folder, paths));
        // Like the lister in get_Toolboxes, but it asks for IDataset. A toolbox that fails to open
        // is passed over by make_listing and does not fail the listing.
        std::function<HRESULT(const std::wstring&, IDataset**)> make = [this](const std::wstring& path, IDataset** dataset) {
            com_ptr<IWerkbin> box;
            RETURN_IF_FAILED(OpenToolbox(make_bstr(file_name_of(path)).get(), box.put()));
            return box->QueryInterface(IID_IDataset, reinterpret_cast<void**>(dataset));
        };
        RETURN_HR_IF(E_FAIL, FAILED((make_listing<IEnumDataset, IDataset>)(GetControllingUnknown(), std::move(paths), std::move(make),
                                                                        subsets)));
        return S_OK;
    });
}

// No workspace is reported above this one: the pointer is cleared and the call fails.
STDMETHODIMP WerkbinWorkspace::get_Workspace(IWorkspace** workspace)
{
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    *workspace = nullptr;
    return E_FAIL;
}

STDMETHODIMP WerkbinWorkspace::get_PropertySet(IPropertySet** properties)
{
    RETURN_HR_IF(E_POINTER, properties == nullptr);
    *properties = nullptr;
    // S_FALSE passes a SUCCEEDED test, so callers have to look at the pointer, which is null.
    return S_FALSE;
}

// The workspace itself cannot be copied, deleted or renamed: the Can methods answer false, and the
// actions fail without touching the folder.
STDMETHODIMP WerkbinWorkspace::CanCopy(VARIANT_BOOL* can_copy) { return answer_bool(false, can_copy); }

STDMETHODIMP WerkbinWorkspace::Copy(BSTR, IWorkspace*, IDataset** copy)
{
    if (copy != nullptr)
        *copy = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP WerkbinWorkspace::CanDelete(VARIANT_BOOL* can_delete) { return answer_bool(false, can_delete); }
STDMETHODIMP WerkbinWorkspace::Delete() { return E_FAIL; }
STDMETHODIMP WerkbinWorkspace::CanRename(VARIANT_BOOL* can_rename) { return answer_bool(false, can_rename); }
STDMETHODIMP WerkbinWorkspace::Rename(BSTR) { return E_FAIL; }

// ---- IWorkspace -------------------------------------------------------------------------------

STDMETHODIMP WerkbinWorkspace::get_ConnectionProperties(IPropertySet** properties)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        *properties = nullptr;
        return make_connection(m_folder, properties);
    });
}

STDMETHODIMP WerkbinWorkspace::get_WorkspaceFactory(IWorkspaceFactory** factory) { return m_factory.copy_to(factory); }

STDMETHODIMP WerkbinWorkspace::get_Datasets(LONG dataset_type, IEnumDataset** datasets)
{
    RETURN_HR_IF(E_POINTER, datasets == nullptr);
    *datasets = nullptr;
    // Type 1 and the toolbox type both list the toolboxes. Any other type is answered with S_OK
    // and a null enumerator, so callers must test the pointer before they use it.
    if (dataset_type != 1 && dataset_type != vorn_dataset_type_toolbox)
        return S_OK;
    return get_Subsets(datasets);
}

STDMETHODIMP WerkbinWorkspace::get_DatasetNames(LONG dataset_type, IEnumDatasetName** names)
{
    RETURN_HR_IF(E_POINTER, names == nullptr);
    *names = nullptr;
    // The same filter as in get_Datasets, again with a null enumerator and S_OK for other types.
    if (dataset_type != 1 && dataset_type != vorn_dataset_type_toolbox)
        return S_OK;
    return ListNames<IEnumDatasetName, IDatasetName>(names);
}

STDMETHODIMP WerkbinWorkspace::get_WorkspacePath(BSTR* path) { return com_guard([&] { return copy_text(m_folder, path); }); }

STDMETHODIMP WerkbinWorkspace::get_WorkspaceType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_workspace_file_system;
    return S_OK;
}

STDMETHODIMP WerkbinWorkspace::get_IsDirectory(VARIANT_BOOL* directory)
{
    std::error_code error;
    // A plain file at the path answers false here, while Exists answers true for it. A status that
    // cannot be read also counts as no folder.
    return answer_bool(!m_folder.empty() && fs::is_directory(file_path(m_folder), error) && !error, directory);
}

STDMETHODIMP WerkbinWorkspace::Exists(VARIANT_BOOL* exists_out) { return answer_bool(!m_folder.empty() && exists(m_folder), exists_out); }

// Runs nothing: S_FALSE comes back and the result variant is left untouched.
STDMETHODIMP WerkbinWorkspace::ExecuteStatement(BSTR, VARIANT*) { return S_FALSE; }

// ---- IWorkspaceConnection ---------------------------------------------------------------------

STDMETHODIMP WerkbinWorkspace::Connect(HWND) { return !m_folder.empty() && exists(m_folder) ? S_OK : E_FAIL; }

STDMETHODIMP WerkbinWorkspace::Create()
{
    return com_guard([&]() -> HRESULT {
        // The folder must have been set through put_PathName or put_ConnectionProperties before
        // this call.
        RETURN_HR_IF(E_UNEXPECTED, m_folder.empty());
        // A taken path gets its own result code, so that callers can tell it from other failures.
        RETURN_HR_IF(folder_exists_result, exists_as_anything(m_folder));
        std::error_code error;
        // Makes the last level only, so the parent must exist already. create_directory answers
        // false without an error when the folder has appeared in the meantime, and that counts as
        // failure too.
        return fs::create_directory(file_path(m_folder), error) && !error ? S_OK : E_FAIL;
    });
}

// Connect only tests that the folder exists and keeps nothing open, so there is nothing to undo
// here and Reconnect is the same test again.
STDMETHODIMP WerkbinWorkspace::Disconnect() { return S_OK; }
STDMETHODIMP WerkbinWorkspace::Reconnect(HWND window) { return Connect(window); }

STDMETHODIMP WerkbinWorkspace::IsSameWorkspace(IPropertySet* connection, VARIANT_BOOL* same)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, same == nullptr);
        RETURN_HR_IF(E_FAIL, connection == nullptr);
        *same = VARIANT_FALSE;
        std::wstring folder;
        // Turns the given path into its absolute normal form before the texts are compared. The
        // comparison is exact: case counts and links are not followed.
        RETURN_IF_FAILED(GetDatabaseFolder(connection, folder));
        *same = folder == m_folder ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP WerkbinWorkspace::put_ConnectionProperties(IPropertySet* connection)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, connection == nullptr);
        std::wstring folder;
        RETURN_IF_FAILED(GetDatabaseFolder(connection, folder));
        // Assigned only after the connection has been read in full, so a failed call leaves the
        // workspace on its old folder.
        m_folder = std::move(folder);
        return S_OK;
    });
}

STDMETHODIMP WerkbinWorkspace::putref_WorkspaceFactory(IWorkspaceFactory* factory)
{
    // Keeps a reference of its own until FinalRelease, which also has the factory drop this
    // workspace. Null clears the factory.
    m_factory = com_ptr<IWorkspaceFactory>(factory);
    return S_OK;
}

STDMETHODIMP WerkbinWorkspace::put_PathName(BSTR path)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(path);
        // Takes the path as it is written apart from one trailing separator: "/t/" becomes "/t".
        // It is not made absolute as in put_ConnectionProperties, and a null path clears the
        // folder.
        if (text != m_folder)
            m_folder = without_trailing_separator(text);
        return S_OK;
    });
}

// ---- IWorkspaceDataElements -------------------------------------------------------------------

namespace {

// Turns every failure into E_FAIL, including a success that brings no object. The caller owns the
// reference it receives.
HRESULT data_element_support(IWorkspaceDataElementSupport** support)
{
    return SUCCEEDED(AfCreateInstance(CLSID_WorkspaceDataElementSupport, nullptr, create_context,
                                      uuidof<IWorkspaceDataElementSupport>(), reinterpret_cast<void**>(support))) &&
                   *support != nullptr
               ? S_OK
               : E_FAIL;
}

}  // namespace

STDMETHODIMP WerkbinWorkspace::GetWorkspaceDataElement(IUnknown* options, IUnknown* filter, IDataElement** element)
{
    // The support object does the work and is created anew for each call; this workspace passes
    // itself in as the subject.
    com_ptr<IWorkspaceDataElementSupport> support;
    RETURN_IF_FAILED(data_element_support(support.put()));
    return support->GetWorkspaceDataElement(AsWorkspace(), options, filter, element);
}

// Here the subject is the dataset the caller passes in, and the workspace is not handed over.
STDMETHODIMP WerkbinWorkspace::GetDatasetDataElement(IUnknown* dataset, IUnknown* options, IDataElement** element)
{
    com_ptr<IWorkspaceDataElementSupport> support;
    RETURN_IF_FAILED(data_element_support(support.put()));
    return support->GetDatasetDataElement(dataset, options, element);
}

STDMETHODIMP WerkbinWorkspace::GetChildDataElements(IUnknown* options, IUnknown* filter, IUnknown** elements)
{
    com_ptr<IWorkspaceDataElementSupport> support;
    RETURN_IF_FAILED(data_element_support(support.put()));
    return support->GetChildDataElements(AsWorkspace(), options, filter, elements);
}

// ---- IWorkspaceNameImpl2 ----------------------------------------------------------------------

STDMETHODIMP WerkbinWorkspace::GetChildName(BSTR toolbox_name, BSTR child_name, LONG, IDatasetName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        const std::wstring toolbox = text_of(toolbox_name);
        const std::wstring child = text_of(child_name);
        // An empty toolbox name means that the child is a toolbox of this folder; otherwise the
        // child is a tool within the named toolbox. The type argument plays no part in the search.
        std::wstring path = join(m_folder, toolbox.empty() ? child : toolbox);
        // Here .tbx is tried before .pyt, while ResolveToolboxPath tries .pyt first. The .ltbx
        // suffix is added without a test, because the existence check below settles it.
        if (!has_toolbox_extension(path)) {
            if (exists(path + L".tbx"))
                path += L".tbx";
            else if (exists(path + L".pyt"))
                path += L".pyt";
            else
                path += L".ltbx";
        }
        // Not found is a success code with a null name, so callers must test the pointer as well
        // as the result.
        if (!exists(path))
            return S_FALSE;
        if (toolbox.empty()) {
            com_ptr<IWorkspaceName> workspace_name;
            RETURN_IF_FAILED(WorkspaceNameOf(workspace_name.put()));
            return SUCCEEDED(MakeToolboxName(path, workspace_name.get(), name)) ? S_OK : E_FAIL;
        }
        com_ptr<IWerkbin> box;
        RETURN_IF_FAILED(OpenToolbox(make_bstr(file_name_of(path)).get(), box.put()));
        com_ptr<IEnumGPToolName> tools;
        RETURN_HR_IF(E_FAIL, FAILED(box->get_ToolNames(tools.put())) || !tools);
        for (;;) {
            com_ptr<IGPToolName> tool;
            // Any result but S_OK ends the search, so an enumeration that fails part of the way
            // reads as not found.
            if (tools->Next(tool.put()) != S_OK || !tool)
                break;
            com_ptr<IDatasetName> dataset_name;
            if (FAILED(tool->QueryInterface(IID_IDatasetName, dataset_name.put_void())) || !dataset_name)
                continue;
            unique_bstr text;
            // The dataset name is tried first and the display name only if that fails, both
            // without regard to case. The first tool that matches wins, even if a later one
            // matches by its dataset name.
            bool match = SUCCEEDED(dataset_name->get_Name(text.put())) && EqualsNoCase(text_of(text.get()), child);
            if (!match) {
                unique_bstr display;
                match = SUCCEEDED(tool->get_DisplayName(display.put())) && EqualsNoCase(text_of(display.get()), child);
            }
            if (match) {
                *name = dataset_name.detach();
                return S_OK;
            }
        }
        return S_FALSE;
    });
}

STDMETHODIMP WerkbinWorkspace::GetChildObjectName(BSTR toolbox_name, BSTR child_name, IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        com_ptr<IDatasetName> name;
        // SysStringLen gives zero for null, so a null and an empty toolbox name both ask for a
        // toolbox.
        const LONG type = SysStringLen(toolbox_name) != 0 ? vorn_dataset_type_tool : vorn_dataset_type_toolbox;
        const HRESULT hr = GetChildName(toolbox_name, child_name, type, name.put());
        if (FAILED(hr))
            return hr;
        // A child that is not found gives S_OK with a null object here, whereas GetChildName
        // answers S_FALSE.
        if (!name)
            return S_OK;
        // The name is wrapped in a name item, and it is the item that the caller receives.
        com_ptr<INameItemInit> item;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_NameItem, nullptr, create_context, uuidof<INameItemInit>(),
                                                     item.put_void())) ||
                                 !item);
        com_ptr<IName> as_name;
        RETURN_IF_FAILED(name->QueryInterface(IID_IName, as_name.put_void()));
        RETURN_IF_FAILED(item->putref_Name(as_name.get()));
        return item->QueryInterface(uuidof<INameItem>(), reinterpret_cast<void**>(object));
    });
}

STDMETHODIMP WerkbinWorkspace::GetChildDataset(BSTR toolbox_name, BSTR child_name, LONG dataset_type, IDataset** dataset)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, dataset == nullptr);
        *dataset = nullptr;
        com_ptr<IDatasetName> name;
        const HRESULT hr = GetChildName(toolbox_name, child_name, dataset_type, name.put());
        // Without a name the code from GetChildName goes back unchanged: S_FALSE for not found or
        // the failure itself, with dataset null in both cases.
        if (!name)
            return hr;
        com_ptr<IName> as_name;
        RETURN_IF_FAILED(name->QueryInterface(IID_IName, as_name.put_void()));
        com_ptr<IUnknown> opened;
        // The name opens its own object, be it a toolbox or a tool, so no case for the type is
        // needed here. An object without IDataset fails in the query below.
        RETURN_IF_FAILED(as_name->Open(opened.put()));
        RETURN_HR_IF(E_FAIL, !opened);
        return opened->QueryInterface(IID_IDataset, reinterpret_cast<void**>(dataset));
    });
}
