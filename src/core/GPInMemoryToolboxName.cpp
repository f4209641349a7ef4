// The in-memory toolbox name: its identity, open, stream, XML form and the conversion of the
// "Model Tools.tbx" form for current documents.
#include "core/GPInMemoryToolboxName.h"

#include <iterator>

#include "com/class_ids.h"
#include "core/GPToolName.h"
#include "core/GPTool_internal.h"
#include "core/library_text.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/Folders.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/string_compare.h"

namespace {

using gptool_detail::copy_text;
using gptool_detail::text_of;

constexpr DWORD create_context = 23;
// A stored factory identifier is made only from the classes already in the process.
constexpr DWORD stored_class_context = CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD;
// Load refuses a stream with a greater number. With 1 here, a stored 2 gives E_FAIL.
constexpr SHORT highest_version = 1;
// The -1 entries mark document versions that cannot store this name; Save turns them into
// E_UNEXPECTED. The first three entries are -1, which has to agree with first_supported_version
// being 4.
constexpr SHORT save_versions[] = {-1, -1, -1, 1};
constexpr LONG first_supported_version = 4;
constexpr LONG first_converted_version = 206;
constexpr UINT text_toolbox = 5022;
constexpr wchar_t model_tools_file[] = L"Model Tools.tbx";

unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// The system toolbox of the model tools in the install resources, found once per process.
const std::wstring& model_tools_path()
{
    // A static local, so the folder is asked for on the first call only and its initialisation is
    // thread-safe. If building the text throws, the next call tries again. Only the path is kept;
    // whether the file exists is tested at each conversion.
    static const std::wstring path = AfGetInstallResourcesFolder().str() + L"/LumToolBox/Toolboxes/" + model_tools_file;
    return path;
}

// The class identifier an identifier text names, through the platform's UID object.
HRESULT class_of(const std::wstring& text, CLSID& clsid)
{
    // The text goes in through IUID and the binary identifier comes out through IUIDClassID of the
    // same object. Any failure is reported as E_FAIL, and `clsid` may be used only after S_OK.
    com_ptr<IUID> uid;
    if (FAILED(AfCreateInstance(CLSID_UID, nullptr, create_context, IID_IUID, uid.put_void())) || !uid)
        return E_FAIL;
    unique_variant value;
    value.get()->vt = VT_BSTR;
    // release() hands the string to the variant, which frees it. The type is set first, so the
    // variant is a valid string variant as soon as it owns the text.
    value.get()->bstrVal = make_bstr(text).release();
    com_ptr<IUIDClassID> class_id = uid.as<IUIDClassID>();
    if (FAILED(uid->put_Value(*value.get())) || !class_id || FAILED(class_id->get_ClassID(&clsid)))
        return E_FAIL;
    return S_OK;
}

// The function factory of `clsid`, made only from the classes already in the process (the
// identifier comes from stored data and never brings a module in); null for any other class.
com_ptr<IGPFunctionFactory> stored_factory(REFCLSID clsid)
{
    // The factory interface is asked for in the creation call itself, so a class that exists but
    // is no function factory fails here like an unknown one. Callers get null, not an error code.
    com_ptr<IGPFunctionFactory> factory;
    if (FAILED(AfCreateInstance(clsid, nullptr, stored_class_context, uuidof<IGPFunctionFactory>(), factory.put_void())))
        return {};
    return factory;
}

}  // namespace

HRESULT GPInMemoryToolboxName::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        // Each cast selects the base whose method table belongs to the requested interface. With
        // this many interface bases a plain `this` would hand out the wrong table, so a new
        // interface needs its own branch.
        if (iid == IID_IName)
            return AnswerInterface(static_cast<IName*>(this), object);
        if (iid == IID_IDatasetName)
            return AnswerInterface(static_cast<IDatasetName*>(this), object);
        if (iid == uuidof<IWerkbinName>())
            return AnswerInterface(static_cast<IWerkbinName*>(this), object);
        if (iid == uuidof<IWerkbinNameImpl>())
            return AnswerInterface(static_cast<IWerkbinNameImpl*>(this), object);
        // IPersist is the base of IPersistStream, so one pointer answers both identifiers.
        if (iid == IID_IPersistStream || iid == IID_IPersist)
            return AnswerInterface(static_cast<IPersistStream*>(this), object);
        if (iid == IID_IXMLSerialize)
            return AnswerInterface(static_cast<IXMLSerialize*>(this), object);
        if (iid == uuidof<IDocumentVersionSupport>())
            return AnswerInterface(static_cast<IDocumentVersionSupport*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

// Code that stores objects through IPersistStream usually writes this identifier ahead of the data
// and creates the object from it again, so it must stay the same for stored names to load.
STDMETHODIMP GPInMemoryToolboxName::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPInMemoryToolboxName;
    return S_OK;
}

// ---- IName ------------------------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolboxName::put_NameString(BSTR text) { return put_Name(text); }

// The name string and the dataset name are the same text, m_name. Setting either one changes both
// and marks the object as dirty.
STDMETHODIMP GPInMemoryToolboxName::get_NameString(BSTR* text) { return get_Name(text); }

STDMETHODIMP GPInMemoryToolboxName::Open(IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        // The toolbox is made before the name is examined. When a later step fails, the smart
        // pointer releases it, and the caller's pointer has already been set to null.
        com_ptr<IGPInMemoryToolbox> toolbox;
        if (FAILED(AfCreateInstance(CLSID_GPInMemoryToolbox, nullptr, create_context, uuidof<IGPInMemoryToolbox>(),
                                    toolbox.put_void())) ||
            !toolbox)
            return E_FAIL;
        CLSID clsid{};
        // Text that cannot be turned into a class identifier ends the call with an error. This
        // differs from a valid identifier without a usable factory, which goes on with a null
        // factory.
        RETURN_IF_FAILED(class_of(m_name, clsid));
        com_ptr<IGPFunctionFactory> factory = stored_factory(clsid);
        // Init answers S_FALSE for a null factory. FAILED is true only for negative codes, so
        // S_FALSE passes and the caller gets an empty toolbox.
        RETURN_HR_IF(E_FAIL, FAILED(toolbox->Init(factory.get())));
        return toolbox->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    });
}

// ---- IDatasetName ---------------------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolboxName::get_Name(BSTR* name)
{
    return com_guard([&] { return copy_text(m_name, name); });
}

STDMETHODIMP GPInMemoryToolboxName::put_Name(BSTR name)
{
    return com_guard([&] {
        m_name = text_of(name);
        // Set on each call, even when the text is the same as before. Only a successful Load, or a
        // Save asked to clear it, resets the flag.
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPInMemoryToolboxName::get_Type(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_dataset_type_toolbox;
    return S_OK;
}

STDMETHODIMP GPInMemoryToolboxName::get_Category(BSTR* category)
{
    return com_guard([&] { return copy_text(LibraryText(text_toolbox, L"Toolbox"), category); });
}

// S_FALSE is still a success code: the text is ignored, and get_Category keeps giving the
// library's own text.
STDMETHODIMP GPInMemoryToolboxName::put_Category(BSTR) { return S_FALSE; }

// The name belongs to no workspace. S_FALSE passes a SUCCEEDED test, so callers must check the
// pointer as well.
STDMETHODIMP GPInMemoryToolboxName::get_WorkspaceName(IWorkspaceName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    return S_FALSE;
}

// Accepted but not kept: get_WorkspaceName goes on answering null afterwards.
STDMETHODIMP GPInMemoryToolboxName::putref_WorkspaceName(IWorkspaceName*) { return S_OK; }

STDMETHODIMP GPInMemoryToolboxName::get_SubsetNames(IEnumDatasetName** names)
{
    RETURN_HR_IF(E_POINTER, names == nullptr);
    *names = nullptr;
    return S_FALSE;
}

// ---- IWerkbinName, IWerkbinNameImpl ------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolboxName::get_PathName(BSTR* path) { return get_Name(path); }

// The answer is fixed and does not depend on m_name, so it is also false for the name that
// ConvertToSupportedObject turns into the model tools file.
STDMETHODIMP GPInMemoryToolboxName::get_IsSystemToolbox(VARIANT_BOOL* system)
{
    RETURN_HR_IF(E_POINTER, system == nullptr);
    *system = VARIANT_FALSE;
    return S_OK;
}

// The dirty flag is left alone, because neither the stream nor the XML form holds the display
// name.
STDMETHODIMP GPInMemoryToolboxName::put_DisplayName(BSTR name)
{
    return com_guard([&] {
        m_display_name = text_of(name);
        return S_OK;
    });
}

STDMETHODIMP GPInMemoryToolboxName::get_DisplayName(BSTR* name)
{
    // Without a display name the identifier text itself is shown. That is the case for a newly
    // created object that has just been loaded, since loading fills only m_name.
    return com_guard([&] { return copy_text(m_display_name.empty() ? m_name : m_display_name, name); });
}

// Says nothing about whether the factory can be made; that is found out only in Open.
STDMETHODIMP GPInMemoryToolboxName::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_TRUE;
    return S_OK;
}

// ---- IPersistStream -----------------------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolboxName::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP GPInMemoryToolboxName::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        // Reads a 16-bit number and then the string, exactly as Save writes them. The type of
        // `version` sets how many bytes are taken, so it must stay SHORT on both sides.
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > highest_version);
        unique_bstr name;
        RETURN_IF_FAILED(ReadString(stream, name.put()));
        // The members change only after both reads have succeeded, so a broken or too new stream
        // leaves the old name and dirty flag in place.
        m_name = text_of(name.get());
        m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPInMemoryToolboxName::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        // The version depends on the document being written, not on the newest one known. It is
        // settled before the first write, so a refused document gets no partial data.
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        // Older documents cannot hold this name (IsSupportedAtVersion says so).
        RETURN_HR_IF(E_UNEXPECTED, version < 0);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        RETURN_IF_FAILED(WriteString(stream, String(m_name)));
        // Reached only after both writes succeeded. A caller that saves a copy passes FALSE, and
        // the object then still counts as changed.
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPInMemoryToolboxName::GetSizeMax(ULARGE_INTEGER*) { return S_OK; }

// ---- IXMLSerialize ------------------------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolboxName::Serialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        RETURN_IF_FAILED(data->SetType(make_bstr(framework_xml_namespace).get(), make_bstr(L"WerkbinName").get()));
        // An empty name gets no element at all. Deserialize has to accept the missing element for
        // such a name to be read back.
        if (!m_name.empty())
            RETURN_IF_FAILED(data->AddString(make_bstr(L"Name").get(), make_bstr(m_name).get()));
        return S_OK;
    });
}

STDMETHODIMP GPInMemoryToolboxName::Deserialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        // Starts at -1 so that an element that is not found skips GetString. A missing "Name" is
        // therefore no error, while a failing Find or GetString leaves m_name as it was.
        LONG index = -1;
        RETURN_IF_FAILED(data->Find(make_bstr(L"Name").get(), &index));
        unique_bstr name;
        if (index >= 0)
            RETURN_IF_FAILED(data->GetString(index, name.put()));
        m_name = text_of(name.get());
        return S_OK;
    });
}

// ---- IDocumentVersionSupport --------------------------------------------------------------------------

STDMETHODIMP GPInMemoryToolboxName::IsSupportedAtVersion(LONG document_version, VARIANT_BOOL* supported)
{
    // Document version 3 gives false and 4 gives true. The limit must match the table Save uses,
    // or a name reported as supported would fail to save.
    RETURN_HR_IF(E_POINTER, supported == nullptr);
    *supported = document_version >= first_supported_version ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPInMemoryToolboxName::ConvertToSupportedObject(LONG document_version, IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        // Version 205 keeps the name as it is; 206 converts it if the identifier matches. Case is
        // ignored because the letters in an identifier text may be written either way. S_OK with a
        // null object means there is no replacement.
        if (document_version < first_converted_version || !EqualsNoCase(m_name, model_tools_factory_clsid_text))
            return S_OK;
        const std::wstring& path = model_tools_path();
        if (!FileSystemPath(String(path)).Exists())
            return S_OK;
        com_ptr<IWorkspaceFactory> factory;
        if (FAILED(AfCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, create_context, uuidof<IWorkspaceFactory>(),
                                    factory.put_void())) ||
            !factory)
            return S_OK;
        // Cuts off the file name, so a path ending in "/Toolboxes/Model Tools.tbx" leaves one
        // ending in "/Toolboxes". The loop then drops further separators at the end but keeps at
        // least one character, so a root "/" survives.
        std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
        while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
            folder.pop_back();
        // A newly created list to which nothing is added: GetWorkspaceName is given the folder and
        // no file names to go by.
        com_ptr<IFileNames> no_names;
        if (FAILED(AfCreateInstance(CLSID_FileNames, nullptr, create_context, uuidof<IFileNames>(), no_names.put_void())) ||
            !no_names)
            return S_OK;
        com_ptr<IWorkspaceNameInfo> workspace_info;
        // Compared with S_OK and not tested with FAILED, so S_FALSE also counts as no workspace
        // and ends without a conversion.
        if (factory->GetWorkspaceName(make_bstr(folder).get(), no_names.get(), workspace_info.put()) != S_OK ||
            !workspace_info)
            return S_OK;
        com_ptr<IWorkspaceName> workspace_name = workspace_info.as<IWorkspaceName>();
        if (!workspace_name)
            return S_OK;
        com_ptr<IDatasetName> toolbox_name;
        if (FAILED(AfCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName, toolbox_name.put_void())) ||
            !toolbox_name)
            return S_OK;
        // The new name holds only the file name; the folder comes from the workspace name set
        // next, so both are needed to find the toolbox. Unlike the steps above, a failure here is
        // returned as an error, with *object still null.
        RETURN_IF_FAILED(toolbox_name->put_Name(make_bstr(model_tools_file).get()));
        RETURN_IF_FAILED(toolbox_name->putref_WorkspaceName(workspace_name.get()));
        return toolbox_name->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    });
}
