// The legacy toolbox: loading and saving its compound file, the file operations (create,
// rename, delete, copy) and the edits that rewrite the file.
#include "core/Werkbin.h"

#include <vector>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "core/tool_factory.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/ObjectStream.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/String.h"
#include "platform/fileapi.h"
#include "platform/result_macros.h"
#include "platform/storage/objstorage.h"
#include "platform/unique_any.h"
#include "platform/wstdio.h"
#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/string_compare.h"

namespace {

using gptool_detail::text_of;

constexpr DWORD create_context = 23;
constexpr DWORD open_write_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD open_read_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD create_file_mode = STGM_CREATE | STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD create_stream_mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD read_stream_mode = STGM_SHARE_EXCLUSIVE | STGM_READ;

constexpr SHORT newest_version = 6;
// One save version per document version, the last for the current document; -1: a document
// this format cannot be written for.
constexpr SHORT save_versions[] = {-1, 5, 6, 6};
constexpr ULONG tool_kind_size = 4;

constexpr wchar_t version_stream[] = L"Version";
constexpr wchar_t contents_stream[] = L"Contents";
constexpr wchar_t extension[] = L".tbx";

unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

std::wstring tool_stream_name(LONG index)
{
    String name;
    name.Format(L"Tool%d", index);
    return name.str();
}

// The file name that `name` gives in `folder_prefix` (which ends with a separator or is
// empty): its base name with ".tbx" appended unless it already ends so.
std::wstring toolbox_file_in(const std::wstring& folder_prefix, const std::wstring& base)
{
    std::wstring path = folder_prefix + base;
    if (!EqualsNoCase(GPCatalogPath(path).GetExtension(), extension))
        path += extension;
    return path;
}

// The path up to and with its last separator; empty for a bare name.
std::wstring folder_prefix_of(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// `folder` with one separator after it.
std::wstring folder_prefix(const std::wstring& folder)
{
    if (folder.empty() || folder.back() == L'/' || folder.back() == L'\\')
        return folder;
    return folder + L"/";
}

bool file_exists(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

HRESULT open_stream(IStorage* storage, const wchar_t* name, IStream** stream)
{
    if (FAILED(storage->OpenStream(name, nullptr, read_stream_mode, 0, stream)) || *stream == nullptr)
        return E_FAIL;
    return S_OK;
}

HRESULT create_stream(IStorage* storage, const wchar_t* name, IStream** stream)
{
    if (FAILED(storage->CreateStream(name, create_stream_mode, 0, 0, stream)) || *stream == nullptr)
        return E_FAIL;
    return S_OK;
}

HRESULT read_text(IStream* stream, std::wstring& text)
{
    unique_bstr value;
    if (FAILED(ReadString(stream, value.put())))
        return E_FAIL;
    text = text_of(value.get());
    return S_OK;
}

HRESULT write_text(IStream* stream, const std::wstring& text)
{
    return FAILED(WriteString(stream, make_bstr(text).get())) ? E_FAIL : S_OK;
}

HRESULT new_blob_stream(com_ptr<IStream>& stream)
{
    if (FAILED(AfCreateInstance(CLSID_MemoryBlobStream, nullptr, create_context, uuidof<IStream>(), stream.put_void())) ||
        !stream)
        return E_FAIL;
    return S_OK;
}

HRESULT rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    return stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// Writes the whole content of a tool's stored bytes after its kind.
HRESULT write_bytes(IStream* bytes, IStream* target)
{
    if (com_ptr<IMemoryBlobStream> blob = com_ptr<IStream>(bytes).as<IMemoryBlobStream>()) {
        const BYTE* block = nullptr;
        ULONG size = 0;
        RETURN_IF_FAILED(blob->ExportMemory(&block, &size));
        return size == 0 ? S_OK : AfStreamWrite(target, block, size);
    }
    RETURN_IF_FAILED(rewind(bytes));
    ULARGE_INTEGER all;
    all.QuadPart = ~0ull;
    return bytes->CopyTo(target, all, nullptr, nullptr);
}

// Equal as cache keys are.
bool same_key(const std::wstring& a, const std::wstring& b)
{
    const gpext::_less<1> less;
    return !less(a, b) && !less(b, a);
}

}  // namespace

// ---- construction and identity ----------------------------------------------------------------

Werkbin::Werkbin(IUnknown* outer) : WerkbinBase(outer) {}

Werkbin::~Werkbin()
{
    ClearCache();
}

HRESULT Werkbin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IGPFileSystemToolbox>())
        return AnswerInterface(AsFileSystemToolbox(), object);
    return WerkbinBase::NonDelegatingQueryInterface(iid, object);
}

LPCWSTR Werkbin::GetClassName() const noexcept { return L"Werkbin"; }

HRESULT Werkbin::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_Werkbin;
    return S_OK;
}

void Werkbin::PrepareNew(const std::wstring& path, const std::wstring& alias)
{
    m_path = path;
    m_name = GPCatalogPath(path).GetBaseName();
    m_display_name = m_name;
    m_alias = alias;
    m_read_only = false;
}

std::wstring Werkbin::ToolboxFolder() const { return GPCatalogPath(m_path).GetParent(); }

bool Werkbin::IsReadOnlyFile() const
{
    com_ptr<IStorage> storage;
    const HRESULT hr = StgOpenStorage(m_path.c_str(), nullptr, open_write_mode, nullptr, 0, storage.put());
    return FAILED(hr) || !storage;
}

bool Werkbin::ReprobeReadOnly()
{
    m_read_only = IsReadOnlyFile();
    return m_read_only;
}

// ---- loading ------------------------------------------------------------------------------------

HRESULT Werkbin::Load(const std::wstring& path)
{
    return com_guard([&]() -> HRESULT {
        SHORT version = 0;
        const HRESULT hr = LoadFile(path, version);
        RETURN_IF_FAILED(hr);
        if (version > 2)
            return S_OK;

        // Older files name their tools only: each tool is opened once so that its cache
        // entry gets the tool's full name (and, in the first version, an ID).
        std::vector<std::wstring> keys;
        for (const auto& [key, item] : m_tools) {
            if (item.name.as<IDatasetName>())
                keys.push_back(key);
        }
        for (const std::wstring& key : keys) {
            const auto entry = m_tools.find(key);
            if (entry == m_tools.end())
                continue;
            com_ptr<IGPTool> tool;
            if (FAILED(AsWerkbin()->OpenTool(make_bstr(key).get(), tool.put())) || !tool)
                continue;
            if (version == 1) {
                if (com_ptr<IGPToolID> id = tool.as<IGPToolID>())
                    id->put_ToolID(m_next_tool_id);
                ++m_next_tool_id;
            }
            com_ptr<IDataset> dataset = tool.as<IDataset>();
            com_ptr<IName> full_name;
            if (dataset && SUCCEEDED(dataset->get_FullName(full_name.put()))) {
                if (com_ptr<IGPToolName> fresh = full_name.as<IGPToolName>())
                    entry->second.name = std::move(fresh);
            }
        }
        return S_OK;
    });
}

HRESULT Werkbin::LoadFile(const std::wstring& path, SHORT& version)
{
    m_path = path;
    m_name = GPCatalogPath(path).GetBaseName();
    m_read_only = false;

    // The storage holds the whole file in memory: releasing it at the end closes nothing
    // left open.
    com_ptr<IStorage> storage;
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, open_write_mode, nullptr, 0, storage.put())) || !storage) {
        storage = nullptr;
        m_read_only = true;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, open_read_mode, nullptr, 0, storage.put())) || !storage)
            return E_FAIL;
    }

    com_ptr<IStream> version_data;
    RETURN_IF_FAILED(open_stream(storage.get(), version_stream, version_data.put()));
    RETURN_IF_FAILED(AfStreamRead(version_data.get(), &version));
    // No file of the format was ever written with a version below the first.
    RETURN_HR_IF(E_FAIL, version > newest_version || version < 1);
    m_next_tool_id = 1;
    if (version >= 2)
        RETURN_IF_FAILED(AfStreamRead(version_data.get(), &m_next_tool_id));
    m_help_file.clear();
    m_help_context = 0;
    if (version >= 5) {
        RETURN_IF_FAILED(read_text(version_data.get(), m_help_file));
        RETURN_IF_FAILED(AfStreamRead(version_data.get(), &m_help_context));
    }
    if (version == 6)
        RETURN_IF_FAILED(read_text(version_data.get(), m_display_name));
    else
        m_display_name = m_name;

    com_ptr<IStream> contents;
    RETURN_IF_FAILED(open_stream(storage.get(), contents_stream, contents.put()));
    com_ptr<IObjectStream> objects;
    if (FAILED(AfCreateInstance(CLSID_ObjectStream, nullptr, create_context, uuidof<IObjectStream>(), objects.put_void())) ||
        !objects)
        return E_FAIL;
    RETURN_IF_FAILED(objects->putref_Stream(contents.get()));
    RETURN_IF_FAILED(read_text(objects.get(), m_alias));
    m_metadata = nullptr;
    com_ptr<IPropertySet> stored_metadata;
    if (version >= 4)
        RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadata(objects.get(), stored_metadata.put()));

    // A toolbox in a system folder takes its metadata from its side file (named by the
    // alias only when that is one clean file name) and its tools' texts from localizers.
    localizer_map localizers;
    std::wstring localized_display_name;
    if (m_workspace) {
        unique_bstr folder;
        if (SUCCEEDED(m_workspace->get_WorkspacePath(folder.put())) && IsSystemToolboxPath(text_of(folder.get()))) {
            const std::wstring side_file = SideFileName();
            com_ptr<IPropertySet> side_metadata;
            if (!side_file.empty() && GeoprocessingUtil::LoadMetadataFile(side_file, side_metadata.put()) == S_OK &&
                side_metadata) {
                m_metadata = std::move(side_metadata);
                UpdateToolboxMetadata();
            }
            localizers = LoadToolLocalizers(m_path, localized_display_name);
        }
    }
    if (!m_metadata)
        m_metadata = std::move(stored_metadata);

    LONG count = 0;
    RETURN_IF_FAILED(AfStreamRead(objects.get(), &count));
    RETURN_HR_IF(E_FAIL, count < 0);
    ClearCache();
    com_ptr<IName> toolbox_name;
    RETURN_IF_FAILED(get_FullName(toolbox_name.put()));
    m_display_name_override = localized_display_name;

    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPToolName> name;
        if (version >= 3) {
            RETURN_IF_FAILED(LoadObject(name.put_void(), uuidof<IGPToolName>(), objects.get(), nullptr));
            RETURN_HR_IF(E_FAIL, !name);
        } else {
            std::wstring stored;
            RETURN_IF_FAILED(read_text(objects.get(), stored));
            if (FAILED(AfCreateInstance(CLSID_GPToolName, nullptr, create_context, uuidof<IGPToolName>(), name.put_void())) ||
                !name)
                return E_FAIL;
            com_ptr<IDatasetName> dataset_name = name.as<IDatasetName>();
            RETURN_HR_IF(E_FAIL, !dataset_name);
            RETURN_IF_FAILED(dataset_name->put_Name(make_bstr(stored).get()));
        }
        name->putref_ToolboxName(toolbox_name.get());
        if (!localizers.empty())
            ApplyToolLocalizer(name.get(), localizers);

        com_ptr<IStream> tool_data;
        RETURN_IF_FAILED(open_stream(storage.get(), tool_stream_name(i).c_str(), tool_data.put()));
        STATSTG status{};
        RETURN_IF_FAILED(tool_data->Stat(&status, STATFLAG_NONAME));
        // The size comes from the file: checked before anything is read or allocated.
        RETURN_HR_IF(E_FAIL, status.cbSize.QuadPart < tool_kind_size ||
                                 status.cbSize.QuadPart - tool_kind_size > static_cast<ULONGLONG>(~ULONG{0}));
        const ULONG size = static_cast<ULONG>(status.cbSize.QuadPart - tool_kind_size);
        LONG kind = 0;
        RETURN_IF_FAILED(AfStreamRead(tool_data.get(), &kind));
        if (version <= 2)
            name->put_ToolType(kind);

        com_ptr<IStream> bytes;
        RETURN_IF_FAILED(new_blob_stream(bytes));
        com_ptr<IMemoryBlobStream> blob = bytes.as<IMemoryBlobStream>();
        RETURN_HR_IF(E_FAIL, !blob);
        RETURN_IF_FAILED(blob->put_Size(size));
        ULARGE_INTEGER wanted;
        wanted.QuadPart = size;
        ULARGE_INTEGER copied{};
        RETURN_IF_FAILED(tool_data->CopyTo(bytes.get(), wanted, nullptr, &copied));
        RETURN_HR_IF(STG_E_READFAULT, copied.QuadPart != size);
        RETURN_IF_FAILED(rewind(bytes.get()));

        tool_cache::iterator entry;
        HRESULT inserted = InsertCacheItem(name.get(), nullptr, bytes.get(), &entry);
        RETURN_IF_FAILED(inserted);
        if (inserted == S_FALSE) {
            // Another stored name folds to the same key: this tool keeps its bytes under the
            // next free default name instead of being dropped.
            unique_bstr clashing;
            com_ptr<IDatasetName> dataset_name = name.as<IDatasetName>();
            RETURN_HR_IF(E_FAIL, !dataset_name);
            RETURN_IF_FAILED(dataset_name->get_Name(clashing.put()));
            LONG stored_kind = kind;
            name->get_ToolType(&stored_kind);
            const std::wstring unique = MakeDefaultToolName(text_of(clashing.get()), stored_kind);
            RETURN_IF_FAILED(dataset_name->put_Name(make_bstr(unique).get()));
            inserted = InsertCacheItem(name.get(), nullptr, bytes.get(), &entry);
            RETURN_IF_FAILED(inserted);
            RETURN_HR_IF(E_FAIL, inserted != S_OK);
        }
    }
    return S_OK;
}

// ---- saving -------------------------------------------------------------------------------------

HRESULT Werkbin::SaveAs(const std::wstring& path)
{
    return com_guard([&]() -> HRESULT {
        // Until the Commit below nothing reaches the disk: every early return releases the
        // storage uncommitted and the file at `path` stays as it was.
        com_ptr<IStorage> storage;
        if (FAILED(StgCreateDocfile(path.c_str(), create_file_mode, 0, storage.put())) || !storage)
            return E_FAIL;

        com_ptr<IStream> version_data;
        RETURN_IF_FAILED(create_stream(storage.get(), version_stream, version_data.put()));
        const SHORT save_version =
            AfStreamGetSaveVersion(m_document_version, static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_HR_IF(E_UNEXPECTED, save_version < 0);
        RETURN_IF_FAILED(AfStreamWrite(version_data.get(), save_version));
        RETURN_IF_FAILED(AfStreamWrite(version_data.get(), m_next_tool_id));
        RETURN_IF_FAILED(write_text(version_data.get(), m_help_file));
        RETURN_IF_FAILED(AfStreamWrite(version_data.get(), m_help_context));
        if (save_version == 6)
            RETURN_IF_FAILED(write_text(version_data.get(), m_display_name));

        com_ptr<IStream> contents;
        RETURN_IF_FAILED(create_stream(storage.get(), contents_stream, contents.put()));
        {
            // The live tools are held while their entries are brought up to date.
            std::vector<com_ptr<IGPTool>> live;
            for (const auto& [key, item] : m_tools) {
                if (item.instance != nullptr)
                    live.emplace_back(static_cast<IGPTool*>(item.instance));
            }
            for (const auto& tool : live)
                RETURN_IF_FAILED(RefreshCacheItem(tool.get()));
        }
        RefreshToolNamesToolbox();

        com_ptr<IObjectStream> objects;
        if (FAILED(AfCreateInstance(CLSID_ObjectStream, nullptr, create_context, uuidof<IObjectStream>(), objects.put_void())) ||
            !objects)
            return E_FAIL;
        RETURN_IF_FAILED(objects->putref_Stream(contents.get()));
        com_ptr<IDocumentVersion> objects_version = objects.as<IDocumentVersion>();
        if (m_document_version != werkbin_document_version && objects_version)
            objects_version->put_DocumentVersion(m_document_version);

        RETURN_IF_FAILED(write_text(objects.get(), m_alias));
        if (!m_metadata)
            ReloadMetadata();
        RETURN_IF_FAILED(GeoprocessingUtil::SaveMetadata(objects.get(), TRUE, m_metadata.get()));
        // Counted after the refresh, which can merge two entries: the count always matches
        // the names and streams that follow.
        RETURN_IF_FAILED(AfStreamWrite(objects.get(), static_cast<LONG>(m_tools.size())));

        LONG index = 0;
        for (const auto& [key, item] : m_tools) {
            RETURN_HR_IF(E_FAIL, !item.name);
            RETURN_IF_FAILED(SaveObject(item.name.get(), objects.get(), TRUE));
            com_ptr<IStream> tool_data;
            RETURN_IF_FAILED(create_stream(storage.get(), tool_stream_name(index).c_str(), tool_data.put()));
            LONG kind = 0;
            RETURN_IF_FAILED(item.name->get_ToolType(&kind));
            RETURN_IF_FAILED(AfStreamWrite(tool_data.get(), kind));
            if (item.bytes)
                RETURN_IF_FAILED(write_bytes(item.bytes.get(), tool_data.get()));
            ++index;
        }
        if (m_document_version != werkbin_document_version && objects_version)
            objects_version->put_DocumentVersion(werkbin_document_version);

        RETURN_IF_FAILED(storage->Commit(STGC_DEFAULT));
        // The metadata's edit check above re-probes the file, which for a first save is not
        // there yet: the file just written is writable.
        if (path == m_path)
            m_read_only = false;
        return S_OK;
    });
}

STDMETHODIMP Werkbin::CreateNew(BSTR path)
{
    return com_guard([&]() -> HRESULT {
        std::wstring target = text_of(path);
        RETURN_HR_IF(E_INVALIDARG, target.empty());
        GPCatalogPath catalog(target);
        if (!EqualsNoCase(catalog.GetExtension(), extension)) {
            catalog.SetExtension(extension);
            target = catalog.GetPath();
        }
        RETURN_HR_IF(E_FAIL, file_exists(target));
        m_path = target;
        m_name = GPCatalogPath(target).GetBaseName();
        m_display_name = m_name;
        m_read_only = false;
        RETURN_IF_FAILED(SaveAs(target));
        return S_OK;
    });
}

STDMETHODIMP Werkbin::Load(BSTR path) { return Load(text_of(path)); }

STDMETHODIMP Werkbin::SaveAs(BSTR path) { return SaveAs(text_of(path)); }

STDMETHODIMP Werkbin::Save(IPropertySet* metadata)
{
    if (metadata == nullptr)
        return S_FALSE;
    return SaveAs(m_path);
}

// ---- the file as a dataset ----------------------------------------------------------------------

STDMETHODIMP Werkbin::CanDelete(VARIANT_BOOL* can_delete)
{
    RETURN_HR_IF(E_POINTER, can_delete == nullptr);
    if (m_deleted) {
        *can_delete = VARIANT_TRUE;
        return S_OK;
    }
    *can_delete = ReprobeReadOnly() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP Werkbin::Delete()
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, m_read_only);
        if (m_deleted)
            return S_OK;
        RETURN_HR_IF(E_FAIL, _wremove(m_path.c_str()) != 0);
        m_deleted = VARIANT_TRUE;
        if (m_workspace) {
            if (com_ptr<IWerkbinCache> cache = m_workspace.as<IWerkbinCache>())
                cache->RemoveToolbox(AsWerkbin());
            m_workspace = nullptr;
        }
        FireToolboxDeleted();
        return S_OK;
    });
}

STDMETHODIMP Werkbin::CanRename(VARIANT_BOOL* can_rename)
{
    RETURN_HR_IF(E_POINTER, can_rename == nullptr);
    *can_rename = ReprobeReadOnly() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP Werkbin::Rename(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, m_read_only);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        const std::wstring wanted = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, wanted.empty());
        const std::wstring base = GPCatalogPath(wanted).GetBaseName();
        RETURN_HR_IF(E_INVALIDARG, base.empty());

        // Keeps this toolbox alive while its tools store themselves.
        com_ptr<IEnumGPTool> keep;
        GetTools(VARIANT_TRUE, keep.put());

        const std::wstring new_path = toolbox_file_in(folder_prefix_of(m_path), base);
        // The runtime's rename never replaces an existing file.
        RETURN_HR_IF(E_FAIL, _wrename(m_path.c_str(), new_path.c_str()) != 0);

        const std::wstring old_path = m_path;
        const std::wstring old_name = m_name;
        const std::wstring old_display_name = m_display_name;
        const bool display_follows = m_name == m_display_name;
        m_path = new_path;
        m_name = GPCatalogPath(new_path).GetBaseName();
        if (display_follows)
            m_display_name = m_name;
        // A rename that cannot be finished is taken back: the file, moved but not rewritten,
        // still holds its old bytes and goes back to its old name, and the toolbox with it.
        // Should the file not move back, the toolbox stays with it under the new name and
        // its clients are told so; the failure is reported all the same.
        const auto undo = [&](HRESULT failure) -> HRESULT {
            if (_wrename(m_path.c_str(), old_path.c_str()) == 0) {
                m_path = old_path;
                m_name = old_name;
                m_display_name = old_display_name;
                RefreshToolNamesToolbox();
                return failure;
            }
            FireToolboxRenamed(old_name, m_name);
            if (display_follows)
                FireDisplayNameChanged(old_name, m_display_name);
            return failure;
        };
        if (const HRESULT refreshed = RefreshToolNamesToolbox(); FAILED(refreshed))
            return undo(refreshed);

        std::vector<com_ptr<IGPTool>> live;
        for (const auto& [key, item] : m_tools) {
            if (item.instance != nullptr)
                live.emplace_back(static_cast<IGPTool*>(item.instance));
        }
        m_save_after_store = false;
        for (const auto& tool : live) {
            tool->CommitToToolbox();
        }
        m_save_after_store = true;
        live.clear();
        if (const HRESULT saved = SaveAs(m_path); FAILED(saved))
            return undo(saved);

        FireToolboxRenamed(old_name, m_name);
        if (display_follows)
            FireDisplayNameChanged(old_name, m_display_name);
        return S_OK;
    });
}

// ---- toolbox properties -------------------------------------------------------------------------

STDMETHODIMP Werkbin::get_CanEdit(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = ReprobeReadOnly() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP Werkbin::get_CanEditDisplayName(VARIANT_BOOL* can_edit) { return get_CanEdit(can_edit); }

STDMETHODIMP Werkbin::put_Alias(BSTR alias)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(alias);
        if (text == m_alias)
            return S_OK;
        m_alias = text;
        return SaveAs(m_path);
    });
}

STDMETHODIMP Werkbin::SetHelp(BSTR file, LONG context)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(file);
        if (context == m_help_context && text == m_help_file)
            return S_OK;
        m_help_file = text;
        m_help_context = context;
        return SaveAs(m_path);
    });
}

STDMETHODIMP Werkbin::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, text.empty());
        if (text == m_display_name)
            return S_OK;
        const std::wstring old_text = m_display_name;
        m_display_name = text;
        RETURN_IF_FAILED(SaveAs(m_path));
        FireDisplayNameChanged(old_text, m_display_name);
        return S_OK;
    });
}

// ---- tools --------------------------------------------------------------------------------------

STDMETHODIMP Werkbin::CanDeleteTool(IGPTool* tool, VARIANT_BOOL* can_delete) { return CanEditTool(tool, can_delete); }

STDMETHODIMP Werkbin::CanEditTool(IGPTool*, VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = ReprobeReadOnly() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP Werkbin::CreateTool(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown* extra,
                                 IGPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_FAIL, ReprobeReadOnly());
        com_ptr<IStream> bytes;
        RETURN_IF_FAILED(new_blob_stream(bytes));
        // The ID is used up whether or not the tool can be made.
        const LONG tool_id = m_next_tool_id++;
        GPTool* made = nullptr;
        RETURN_IF_FAILED(CreateNewTool(kind, tool_id, text_of(name), text_of(display_name), text_of(description),
                                       text_of(category), extra, &made));
        com_ptr<IGPTool> owned;
        owned.attach(static_cast<IGPTool*>(made));
        com_ptr<IDataset> dataset = owned.as<IDataset>();
        RETURN_HR_IF(E_FAIL, !dataset);
        com_ptr<IName> full_name;
        RETURN_IF_FAILED(dataset->get_FullName(full_name.put()));
        com_ptr<IGPToolName> tool_name = full_name.as<IGPToolName>();
        RETURN_HR_IF(E_FAIL, !tool_name);
        RETURN_IF_FAILED(InsertCacheItem(tool_name.get(), made, bytes.get(), nullptr));
        *tool = owned.detach();
        FireToolAdded(*tool);
        return S_OK;
    });
}

STDMETHODIMP Werkbin::StoreTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, tool == nullptr);
        com_ptr<IPersistStream> persist;
        RETURN_HR_IF(E_FAIL, FAILED(tool->QueryInterface(persist.put())) || !persist);
        const auto entry = FindCacheItemByInstance(tool);
        RETURN_HR_IF(E_FAIL, entry == m_tools.end());
        // A new name that another tool has is refused before this tool's bytes change.
        RETURN_IF_FAILED(CheckNameFree(tool));

        com_ptr<IStream> bytes;
        RETURN_IF_FAILED(new_blob_stream(bytes));
        if (m_document_version != werkbin_document_version) {
            if (com_ptr<IDocumentVersion> version = bytes.as<IDocumentVersion>())
                version->put_DocumentVersion(m_document_version);
        }
        HRESULT saved = S_OK;
        {
            GPSwitchDir cwd{String(ToolboxFolder())};
            saved = persist->Save(bytes.get(), FALSE);
        }
        RETURN_IF_FAILED(saved);
        RETURN_IF_FAILED(rewind(bytes.get()));
        entry->second.bytes = std::move(bytes);

        if (m_save_after_store)
            RETURN_IF_FAILED(SaveAs(m_path));
        if (m_toolsets)
            RebuildToolsets();
        FireToolStored(tool);
        return S_OK;
    });
}

STDMETHODIMP Werkbin::DeleteTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        const auto entry = FindCacheItemByInstance(tool);
        RETURN_HR_IF(E_FAIL, entry == m_tools.end());
        RETURN_IF_FAILED(RemoveCacheItem(entry));
        if (GPTool* raw = GPTool::FromUnknown(tool))
            raw->MarkDeleted();
        FireToolDeleted(tool);
        return SaveAs(m_path);
    });
}

GPTool* Werkbin::CreateToolInstance(cache_item& item)
{
    try {
        LONG kind = 0;
        if (!item.name || FAILED(item.name->get_ToolType(&kind)))
            return nullptr;
        // A tool that was never stored has no bytes to be made from.
        if (!item.bytes)
            return nullptr;
        GPTool* tool = CreateToolByType(AsToolCache(), kind);
        if (tool == nullptr)
            return nullptr;
        HRESULT loaded = rewind(item.bytes.get());
        if (SUCCEEDED(loaded)) {
            // Tools make their relative paths full against the current directory.
            GPSwitchDir cwd{String(ToolboxFolder())};
            loaded = static_cast<IPersistStream*>(tool)->Load(item.bytes.get());
        }
        if (FAILED(loaded)) {
            delete tool;
            return nullptr;
        }
        // A tool renamed on load because its stored name clashed keeps the cache's name.
        com_ptr<IDatasetName> dataset_name = item.name.as<IDatasetName>();
        unique_bstr key;
        if (dataset_name && SUCCEEDED(dataset_name->get_Name(key.put())) && SysStringLen(key.get()) != 0 &&
            !tool->StoredName().empty() && !same_key(tool->StoredName(), text_of(key.get())))
            tool->SetStoredName(text_of(key.get()));
        return tool;
    } catch (...) {
        return nullptr;
    }
}

// ---- toolsets -----------------------------------------------------------------------------------

STDMETHODIMP Werkbin::DeleteToolset(IGPToolset* toolset)
{
    return com_guard([&]() -> HRESULT {
        m_save_after_store = false;
        const HRESULT edited = DeleteToolsetCore(toolset);
        m_save_after_store = true;
        RETURN_IF_FAILED(edited);
        RETURN_IF_FAILED(SaveAs(m_path));
        return edited;
    });
}

STDMETHODIMP Werkbin::RenameToolset(IGPToolset* toolset, BSTR new_path)
{
    return com_guard([&]() -> HRESULT {
        m_save_after_store = false;
        const HRESULT edited = RenameToolsetCore(toolset, new_path);
        m_save_after_store = true;
        RETURN_IF_FAILED(edited);
        RETURN_IF_FAILED(SaveAs(m_path));
        return edited;
    });
}

// ---- copying ------------------------------------------------------------------------------------

HRESULT Werkbin::CopyToFolder(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        RETURN_HR_IF(E_FAIL, name.empty());
        const std::wstring base = GPCatalogPath(name).GetBaseName();
        const GPCatalogPath target(folder_prefix(folder) + base + extension);
        if (EqualsNoCase(target.GetParent(), ToolboxFolder()) && m_document_version == werkbin_document_version &&
            EqualsNoCase(target.GetBaseName(), m_name))
            return CopyFile(folder, base, toolbox);
        return WerkbinBase::CopyToFolder(folder, base, toolbox);
    });
}

HRESULT Werkbin::CopyFile(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox)
{
    const std::wstring unique = MakeUniqueToolboxFileName(folder, name.empty() ? m_name : name);
    const std::wstring target = folder_prefix(folder) + unique + extension;
    RETURN_HR_IF(E_FAIL, !CopyFileW(m_path.c_str(), target.c_str(), TRUE));
    return OpenFolderWorkspace(folder, unique, toolbox);
}

HRESULT Werkbin::OpenFolderWorkspace(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox)
{
    com_ptr<IWorkspaceFactory> factory;
    if (FAILED(AfCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, create_context, uuidof<IWorkspaceFactory>(),
                                factory.put_void())) ||
        !factory)
        return E_FAIL;
    com_ptr<IWorkspace> workspace;
    RETURN_IF_FAILED(factory->OpenFromFile(make_bstr(folder).get(), 0, workspace.put()));
    com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
    RETURN_HR_IF(E_FAIL, !toolboxes);
    return toolboxes->OpenToolbox(make_bstr(name).get(), toolbox);
}
