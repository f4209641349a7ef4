// The geodatabase toolbox: its tool cache from the table's rows, tools made from and stored
// into their rows, and the toolbox-level changes passed to the geodatabase.
#include "workspaces/GdbToolbox.h"

#include <vector>

#include "com/class_ids.h"
#include "core/tool_factory.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/String.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/GPSwitchDir.h"
#include "workspaces/gdb_toolbox_internal.h"

namespace {

using namespace gdb_toolbox;

// Objects are created from in-process servers only.
constexpr DWORD create_context = CLSCTX_INPROC_SERVER;

// The document version of a toolbox in a geodatabase of this release.
LONG document_version_of_release(LONG major, LONG minor)
{
    // Release 1.x gives 0, 2.0 and 2.1 give 1, and 2.2 or later gives the current version. A major
    // number that could not be read is -1 and so counts as the oldest.
    if (major < 2)
        return 0;
    if (major == 2 && minor < 2)
        return 1;
    return werkbin_document_version;
}

// The release of `workspace`; false when it offers none. A failed query reads as -1.
bool release_of(IUnknown* workspace, LONG& major, LONG& minor)
{
    com_ptr<IGeodatabaseRelease> release;
    // On this way out the two numbers are left as the caller set them.
    if (workspace == nullptr || FAILED(workspace->QueryInterface(release.put())) || !release)
        return false;
    if (FAILED(release->get_MajorVersion(&major)))
        major = -1;
    if (FAILED(release->get_MinorVersion(&minor)))
        minor = -1;
    return true;
}

// `text` fitted to a field of length `length`: a text of `length` or more characters keeps
// its first length - 1, the form stored rows have always had.
std::wstring fit_to_field(std::wstring text, LONG length)
{
    // With a field length of 10, a text of 12 or of exactly 10 characters is cut to 9, while one
    // of 9 stays whole. A length of 0 or less means no limit is known and leaves the text alone.
    if (length > 0 && text.size() >= static_cast<std::size_t>(length))
        text.resize(static_cast<std::size_t>(length) - 1);
    return text;
}

HRESULT answer_true(VARIANT_BOOL* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = VARIANT_TRUE;
    return S_OK;
}

// A blob stream may stand anywhere when it is handed over, so it is set to its start before a tool
// is loaded from it.
HRESULT rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

}  // namespace

GdbToolbox::GdbToolbox() : WerkbinBase(nullptr) {}

// The order runs from the dependents down: first the cached tools, then the rows not yet stored,
// last the table those rows came from.
GdbToolbox::~GdbToolbox()
{
    ClearCache();
    m_pending_rows.clear();
    m_table = nullptr;
}

HRESULT GdbToolbox::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IGDBToolbox>())
        return AnswerInterface(static_cast<IGDBToolbox*>(this), object);
    return WerkbinBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT GdbToolbox::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GdbToolbox;
    return S_OK;
}

// Sets the members only and writes nothing to the geodatabase, in contrast to put_Alias and
// put_DisplayName.
void GdbToolbox::SetRegistration(const std::wstring& alias, const std::wstring& display_name)
{
    m_alias = alias;
    m_display_name = display_name;
}

// Members only, as above; SetHelp is the one that also writes to the geodatabase.
void GdbToolbox::SetHelpFields(const std::wstring& help_file, LONG help_context)
{
    m_help_file = help_file;
    m_help_context = help_context;
}

// The set kept here is what RenameToolset writes back; while it is null, that step is skipped.
void GdbToolbox::SetMetadataSet(IPropertySet* metadata) { m_metadata = com_ptr<IPropertySet>(metadata); }

// Null before Init has set a table, which the callers turn into E_UNEXPECTED.
com_ptr<IDataset> GdbToolbox::TableDataset() const { return m_table ? m_table.as<IDataset>() : com_ptr<IDataset>(); }

// Asks the table again on each call and does not use m_workspace. Null when there is no table or
// it names no workspace.
com_ptr<IWorkspace> GdbToolbox::TableWorkspace() const
{
    com_ptr<IWorkspace> workspace;
    if (com_ptr<IDataset> dataset = TableDataset())
        dataset->get_Workspace(workspace.put());
    return workspace;
}

com_ptr<IToolboxWorkspaceImpl> GdbToolbox::WorkspaceImpl() const
{
    com_ptr<IWorkspace> workspace = TableWorkspace();
    return workspace ? workspace.as<IToolboxWorkspaceImpl>() : com_ptr<IToolboxWorkspaceImpl>();
}

// Uses m_name, so the name must be set first: a workspace path "C:/data/a.gdb" and the name
// "Tools" give "C:/data/a.gdb/Tools". Without a workspace path the old value stays.
void GdbToolbox::FormPath()
{
    com_ptr<IWorkspace> workspace = TableWorkspace();
    unique_bstr path;
    if (workspace && SUCCEEDED(workspace->get_WorkspacePath(path.put())))
        m_path = text_of(path.get()) + L"/" + m_name;
}

// The folder that stored relative paths are taken against. A remote database gives an empty text,
// as does a workspace that cannot be reached; if only the type query fails, the path is still
// used.
std::wstring GdbToolbox::GetWorkspaceFolder() const
{
    com_ptr<IWorkspace> workspace = TableWorkspace();
    if (!workspace)
        return {};
    LONG type = 0;
    if (SUCCEEDED(workspace->get_WorkspaceType(&type)) && type == vorn_workspace_remote_database)
        return {};
    unique_bstr path;
    if (FAILED(workspace->get_WorkspacePath(path.put())))
        return {};
    return std::wstring(FileSystemPath(String(text_of(path.get()))).GetPath(true));
}

// Looks first among the rows CreateTool made and StoreTool has not stored yet, then in the table.
// The caller gets a reference of its own, and the map keeps the one it has.
HRESULT GdbToolbox::RowOf(LONG oid, IRow** row) const
{
    *row = nullptr;
    if (const auto pending = m_pending_rows.find(oid); pending != m_pending_rows.end()) {
        *row = com_ptr<IRow>(pending->second).detach();
        return S_OK;
    }
    RETURN_HR_IF(E_UNEXPECTED, !m_table);
    return m_table->GetRow(oid, row);
}

// ---- IGDBToolbox ----------------------------------------------------------------------------------

STDMETHODIMP GdbToolbox::Init(ITable* table)
{
    return com_guard([&]() -> HRESULT {
        // The table is kept even if a later step fails. A null one is refused further down, after
        // the name and workspace have been tried.
        m_table = com_ptr<ITable>(table);
        if (com_ptr<IDataset> dataset = TableDataset()) {
            unique_bstr name;
            if (SUCCEEDED(dataset->get_Name(name.put())))
                m_name = text_of(name.get());
            com_ptr<IWorkspace> workspace;
            if (SUCCEEDED(dataset->get_Workspace(workspace.put())) && workspace) {
                // The name is already set at this point, as FormPath needs it.
                m_workspace = workspace;
                FormPath();
            }
        }
        RETURN_HR_IF(E_FAIL, !m_table);

        com_ptr<IQueryFilter> filter;
        RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_QueryFilter, nullptr, create_context, uuidof<IQueryFilter>(),
                                                     filter.put_void())) ||
                                 !filter);
        // The "Tool" column is left out: the list needs only the descriptive columns, and a tool's
        // contents are read when CreateToolInstance makes it.
        RETURN_HR_IF(E_FAIL, FAILED(filter->put_SubFields(make_bstr(L"OBJECTID, Name, DisplayName, Description, Category, Type").get())));
        com_ptr<ICursor> cursor;
        RETURN_HR_IF(E_FAIL, FAILED(m_table->Search(filter.get(), VARIANT_TRUE, cursor.put())) || !cursor);
        com_ptr<IFields> fields;
        cursor->get_Fields(fields.put());
        // Positions are taken from the cursor's fields and not from the table's, because the query
        // returns a selection of columns.
        const LONG name_index = field_index(fields.get(), L"Name");
        const LONG display_index = field_index(fields.get(), L"DisplayName");
        const LONG description_index = field_index(fields.get(), L"Description");
        const LONG category_index = field_index(fields.get(), L"Category");
        const LONG type_index = field_index(fields.get(), L"Type");

        // Fetched once and shared by the names of the tools in the loop.
        com_ptr<IName> toolbox_name;
        get_FullName(toolbox_name.put());

        for (;;) {
            com_ptr<IRow> row;
            // A failed read ends the list just as the last row does; what was cached so far
            // remains.
            if (cursor->NextRow(row.put()) != S_OK || !row)
                break;
            LONG oid = 0;
            if (FAILED(row->get_OID(&oid)))
                continue;
            // A row without a readable name cannot be addressed as a tool and is passed over. The
            // other rows are not affected.
            std::wstring name;
            if (FAILED(read_text(row.get(), name_index, name)) || name.empty())
                continue;
            SHORT kind = 0;
            if (type_index >= 0) {
                unique_variant value;
                // Only a 16-bit integer is taken as a kind. A missing column, a null or another
                // type leaves 0, which the next test refuses.
                if (SUCCEEDED(row->get_Value(type_index, value.get())) && value.get()->vt == VT_I2)
                    kind = value.get()->iVal;
            }
            if (kind < 1 || kind > 7)
                continue;
            // These three are optional: their read results are ignored, and the row is listed even
            // without them.
            std::wstring display_name, description, category;
            read_text(row.get(), display_index, display_name);
            read_text(row.get(), description_index, description);
            read_text(row.get(), category_index, category);

            com_ptr<IGPToolName> tool_name;
            if (FAILED(CoCreateInstance(CLSID_GPToolName, nullptr, create_context, IID_IGPToolName, tool_name.put_void())) ||
                !tool_name)
                continue;
            // The object id is the link back to the row: CreateToolInstance, RemoveCacheItem and
            // StoreTool read it to find the row again.
            if (com_ptr<IGPToolID> id = tool_name.as<IGPToolID>())
                id->put_ToolID(oid);
            com_ptr<IDatasetName> dataset_name = tool_name.as<IDatasetName>();
            if (!dataset_name || FAILED(dataset_name->put_Name(make_bstr(name).get())))
                continue;
            tool_name->put_DisplayName(make_bstr(display_name).get());
            tool_name->put_Description(make_bstr(description).get());
            tool_name->put_Category(make_bstr(category).get());
            tool_name->put_ToolType(kind);
            tool_name->putref_ToolboxName(toolbox_name.get());
            // Only the name goes into the cache. The missing instance is made later from the row,
            // so listing a toolbox does not load its tools.
            InsertCacheItem(tool_name.get(), nullptr, nullptr, nullptr);
        }

        LONG major = -1;
        LONG minor = -1;
        // A workspace that offers no release leaves the document version as it was.
        if (release_of(m_workspace.get(), major, minor))
            m_document_version = document_version_of_release(major, minor);
        return S_OK;
    });
}

// ---- the tool cache -------------------------------------------------------------------------------

GPTool* GdbToolbox::CreateToolInstance(cache_item& item)
{
    // The answer is a pointer, so there is no code to report: a failure or an exception becomes
    // null.
    try {
        com_ptr<IGPToolID> id = item.name ? item.name.as<IGPToolID>() : com_ptr<IGPToolID>();
        LONG oid = 0;
        if (!id || FAILED(id->get_ToolID(&oid)) || !m_table)
            return nullptr;
        com_ptr<IRow> row;
        com_ptr<IFields> fields;
        if (FAILED(m_table->GetRow(oid, row.put())) || !row || FAILED(row->get_Fields(fields.put())) || !fields)
            return nullptr;
        const LONG type_index = field_index(fields.get(), L"Type");
        const LONG tool_index = field_index(fields.get(), L"Tool");
        if (type_index < 0 || tool_index < 0)
            return nullptr;
        unique_variant type;
        // Same rule as in Init: the kind must be stored as a 16-bit integer.
        if (FAILED(row->get_Value(type_index, type.get())) || type.get()->vt != VT_I2)
            return nullptr;
        GPTool* tool = CreateToolByType(AsToolCache(), type.get()->iVal);
        if (tool == nullptr)
            return nullptr;
        // Stays a failure unless Load really ran, so an empty or foreign "Tool" value ends in the
        // clean-up below and not in an empty tool.
        HRESULT loaded = E_FAIL;
        {
            unique_variant blob;
            com_ptr<IStream> stream;
            if (SUCCEEDED(row->get_Value(tool_index, blob.get())) && blob.get()->vt == VT_UNKNOWN && blob.get()->punkVal &&
                SUCCEEDED(blob.get()->punkVal->QueryInterface(uuidof<IMemoryBlobStream>(), stream.put_void())) && stream) {
                com_ptr<IStream> as_stream = stream.as<IStream>();
                // The row's stream is not assumed to stand at its start.
                if (as_stream && SUCCEEDED(rewind(as_stream.get()))) {
                    // Tools make their relative paths full against the current directory.
                    GPSwitchDir cwd{String(GetWorkspaceFolder())};
                    loaded = static_cast<IPersistStream*>(tool)->Load(as_stream.get());
                }
            }
        }
        if (FAILED(loaded)) {
            // The tool has not been handed to anyone yet, so it is destroyed directly.
            delete tool;
            return nullptr;
        }
        return tool;
    } catch (...) {
        return nullptr;
    }
}

// Removes the stored row first and the cache entry second. If the row cannot be deleted, the entry
// stays and the tool remains listed.
HRESULT GdbToolbox::RemoveCacheItem(tool_cache::iterator entry)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPToolID> id = entry->second.name ? entry->second.name.as<IGPToolID>() : com_ptr<IGPToolID>();
        RETURN_HR_IF(E_FAIL, !id || !m_table);
        LONG oid = 0;
        RETURN_IF_FAILED(id->get_ToolID(&oid));
        // A pending row was never stored, so dropping it from the map is enough. Only when nothing
        // was erased is there a row in the table to fetch and delete.
        if (m_pending_rows.erase(oid) == 0) {
            com_ptr<IRow> row;
            RETURN_IF_FAILED(m_table->GetRow(oid, row.put()));
            RETURN_HR_IF(E_FAIL, !row);
            RETURN_IF_FAILED(row->Delete());
        }
        // Comes last also because the id was read through `entry`, which the base removes.
        return WerkbinBase::RemoveCacheItem(entry);
    });
}

// ---- IDataset -------------------------------------------------------------------------------------

STDMETHODIMP GdbToolbox::CanDelete(VARIANT_BOOL* can_delete)
{
    RETURN_HR_IF(E_POINTER, can_delete == nullptr);
    com_ptr<IDataset> dataset = TableDataset();
    RETURN_HR_IF(E_UNEXPECTED, !dataset);
    return dataset->CanDelete(can_delete);
}

STDMETHODIMP GdbToolbox::Delete()
{
    return com_guard([&]() -> HRESULT {
        // A second call succeeds without doing anything and fires no second event.
        if (m_deleted)
            return S_OK;
        com_ptr<IDataset> dataset = TableDataset();
        RETURN_HR_IF(E_UNEXPECTED, !dataset);
        VARIANT_BOOL can_delete = VARIANT_FALSE;
        RETURN_IF_FAILED(dataset->CanDelete(&can_delete));
        // Permission and interfaces are checked before the transaction starts, so these refusals
        // need no rollback.
        RETURN_HR_IF(E_FAIL, can_delete == VARIANT_FALSE);
        com_ptr<IWorkspace> workspace = TableWorkspace();
        com_ptr<IToolboxWorkspace> toolboxes = workspace ? workspace.as<IToolboxWorkspace>() : com_ptr<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        // The registration goes before the table, and both in one transaction: a failure
        // leaves neither a registration without a table nor a table without one.
        RETURN_IF_FAILED(in_transaction(workspace.get(), [&]() -> HRESULT {
            RETURN_IF_FAILED(toolboxes->DeleteToolbox(make_bstr(m_name).get()));
            return dataset->Delete();
        }));
        // Set only after the transaction succeeded; from here on the editing methods answer
        // E_UNEXPECTED.
        m_deleted = VARIANT_TRUE;
        // The name no longer names this object: the next open or create of it must not
        // meet the deleted one.
        if (com_ptr<IWerkbinCache> cache = m_workspace ? m_workspace.as<IWerkbinCache>() : com_ptr<IWerkbinCache>())
            cache->RemoveToolbox(AsWerkbin());
        // Fired last, when the toolbox is already marked deleted and taken out of the workspace's
        // cache.
        FireToolboxDeleted();
        return S_OK;
    });
}

STDMETHODIMP GdbToolbox::CanRename(VARIANT_BOOL* can_rename)
{
    RETURN_HR_IF(E_POINTER, can_rename == nullptr);
    com_ptr<IDataset> dataset = TableDataset();
    // Unlike CanDelete, this also refuses a toolbox that has been deleted.
    RETURN_HR_IF(E_UNEXPECTED, m_deleted || !dataset);
    return dataset->CanRename(can_rename);
}

STDMETHODIMP GdbToolbox::Rename(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IDataset> dataset = TableDataset();
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !dataset);
        VARIANT_BOOL can_rename = VARIANT_FALSE;
        RETURN_IF_FAILED(dataset->CanRename(&can_rename));
        RETURN_HR_IF(E_FAIL, can_rename == VARIANT_FALSE);
        // Keeps this toolbox alive while its tools store themselves.
        com_ptr<IEnumGPTool> keep;
        RETURN_IF_FAILED(GetTools(VARIANT_FALSE, keep.put()));

        // Kept because m_name is replaced below, while the registration change and the event still
        // need the old one.
        const std::wstring old_name = m_name;
        com_ptr<IWorkspace> workspace = TableWorkspace();
        com_ptr<ISQLSyntax> syntax = workspace ? workspace.as<ISQLSyntax>() : com_ptr<ISQLSyntax>();
        com_ptr<IToolboxWorkspaceImpl> impl = WorkspaceImpl();
        RETURN_HR_IF(E_FAIL, !syntax || !impl);
        unique_bstr database, owner, table_part;
        // The name may be qualified with database and owner; the table and the registration are
        // given only the table part.
        RETURN_IF_FAILED(syntax->ParseTableName(name, database.put(), owner.put(), table_part.put()));
        unique_bstr old_database, old_owner, old_table;
        // Parsed before anything is renamed, since the way back and the display name test both
        // need the old table part.
        RETURN_IF_FAILED(syntax->ParseTableName(make_bstr(old_name).get(), old_database.put(), old_owner.put(), old_table.put()));
        RETURN_IF_FAILED(dataset->Rename(table_part.get()));

        const std::wstring old_display_name = m_display_name;
        if (const HRESULT renamed = impl->RenameToolbox(make_bstr(old_name).get(), table_part.get()); FAILED(renamed)) {
            // The registration still names the old table: the table takes its name back.
            dataset->Rename(old_table.get());
            return renamed;
        }
        unique_bstr new_name;
        // Read back from the table, because the geodatabase decides the full form of the name,
        // which can differ from the text passed in.
        if (SUCCEEDED(dataset->get_Name(new_name.put())))
            m_name = text_of(new_name.get());
        // Must follow the new m_name, from which the path is built.
        FormPath();
        // A display name that merely repeated the table name follows the rename: "Tools" shown for
        // a table "TOOLS" changes, "My tools" does not. Failing to change it does not fail the
        // rename.
        if (String(old_display_name).CompareNoCase(String(text_of(old_table.get()))) == 0)
            put_DisplayName(table_part.get());
        RETURN_IF_FAILED(RefreshToolNamesToolbox());

        // Gathered in a list of their own first, because storing a tool refreshes m_tools, which
        // must not change while it is being walked. The references keep the tools alive until they
        // are done.
        std::vector<com_ptr<IGPTool>> live;
        for (const auto& [key, item] : m_tools) {
            if (item.instance == nullptr)
                continue;
            com_ptr<IGPTool> tool(static_cast<IGPTool*>(item.instance));
            // Only model and custom tools that are already loaded store themselves again; tools
            // without an instance are passed over above.
            if (tool.as<IGPModelTool>() || tool.as<IGPCustomTool>())
                live.push_back(std::move(tool));
        }
        for (const auto& tool : live)
            tool->CommitToToolbox();
        live.clear();

        // Listeners get both names after the table, the registration and the cached tool names
        // have changed.
        FireToolboxRenamed(old_name, m_name);
        return S_OK;
    });
}

// ---- IWerkbin, IWerkbin2 --------------------------------------------------------------------------

STDMETHODIMP GdbToolbox::get_CanEdit(VARIANT_BOOL* can_edit) { return answer_true(can_edit); }

STDMETHODIMP GdbToolbox::CreateTool(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category,
                                    IUnknown* extra, IGPTool** tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !m_table);
        com_ptr<IRow> row;
        // The row is made first because its object id becomes the tool's id. It is not stored
        // here; that is left to StoreTool.
        RETURN_IF_FAILED(m_table->CreateRow(row.put()));
        RETURN_HR_IF(E_FAIL, !row);
        LONG oid = 0;
        RETURN_IF_FAILED(row->get_OID(&oid));
        GPTool* made = nullptr;
        RETURN_IF_FAILED(CreateNewTool(kind, oid, text_of(name), text_of(display_name), text_of(description),
                                       text_of(category), extra, &made));
        com_ptr<IGPTool> owned;
        // Takes over the reference the new tool starts with, so a failure in the following steps
        // releases it.
        owned.attach(static_cast<IGPTool*>(made));
        com_ptr<IDataset> dataset = owned.as<IDataset>();
        RETURN_HR_IF(E_FAIL, !dataset);
        com_ptr<IName> full_name;
        RETURN_IF_FAILED(dataset->get_FullName(full_name.put()));
        com_ptr<IGPToolName> tool_name = full_name.as<IGPToolName>();
        RETURN_HR_IF(E_FAIL, !tool_name);
        // Here the instance goes in with the name, so the tool need not be loaded from a row that
        // has no contents yet.
        RETURN_IF_FAILED(InsertCacheItem(tool_name.get(), made, nullptr, nullptr));
        // From now on RowOf finds the unstored row by its id, until StoreTool stores it or
        // RemoveCacheItem drops it.
        m_pending_rows[oid] = row;
        *tool = owned.detach();
        FireToolAdded(*tool);
        return S_OK;
    });
}

STDMETHODIMP GdbToolbox::put_Alias(BSTR alias)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !TableDataset());
        com_ptr<IToolboxWorkspaceImpl> impl = WorkspaceImpl();
        RETURN_HR_IF(E_FAIL, !impl);
        // The geodatabase is changed first and the member after it, so a refused change leaves the
        // member matching what is stored.
        RETURN_IF_FAILED(impl->put_ToolboxAlias(make_bstr(m_name).get(), alias));
        m_alias = text_of(alias);
        return S_OK;
    });
}

STDMETHODIMP GdbToolbox::SetHelp(BSTR file, LONG context)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !TableDataset());
        com_ptr<IToolboxWorkspaceImpl> impl = WorkspaceImpl();
        RETURN_HR_IF(E_FAIL, !impl);
        // Same order as in put_Alias: file and context are taken over together, once the write
        // succeeded.
        RETURN_IF_FAILED(impl->put_ToolboxHelp(make_bstr(m_name).get(), file, context));
        m_help_file = text_of(file);
        m_help_context = context;
        return S_OK;
    });
}

STDMETHODIMP GdbToolbox::get_CanEditDisplayName(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    com_ptr<IDataset> dataset = TableDataset();
    RETURN_HR_IF(E_UNEXPECTED, m_deleted || !dataset);
    RETURN_IF_FAILED(dataset->CanRename(can_edit));
    // When the table itself may not be renamed, the answer is final and the release is not asked.
    if (*can_edit == VARIANT_FALSE)
        return S_OK;
    LONG major = -1;
    LONG minor = -1;
    // Release 2.1 turns the answer to no and 2.2 leaves it. Numbers that could not be read are -1
    // and count as old, while a workspace without release information keeps the table's answer.
    if (release_of(TableWorkspace().get(), major, minor) && (major < 2 || (major == 2 && minor < 2)))
        *can_edit = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GdbToolbox::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, text.empty());
        // An unchanged text succeeds without a write or an event. The comparison is exact, so a
        // change of case alone is carried out.
        if (!m_display_name.empty() && m_display_name == text)
            return S_OK;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !m_table);
        com_ptr<IToolboxWorkspaceImpl> impl = WorkspaceImpl();
        RETURN_HR_IF(E_FAIL, !impl);
        RETURN_IF_FAILED(impl->put_ToolboxDisplayName(make_bstr(m_name).get(), name));
        // Saved for the event, which reports both texts.
        const std::wstring old_text = m_display_name;
        m_display_name = text;
        FireDisplayNameChanged(old_text, m_display_name);
        return S_OK;
    });
}

// ---- IWerkbinImpl ---------------------------------------------------------------------------------

STDMETHODIMP GdbToolbox::CanDeleteTool(IGPTool*, VARIANT_BOOL* can_delete) { return answer_true(can_delete); }

STDMETHODIMP GdbToolbox::CanEditTool(IGPTool*, VARIANT_BOOL* can_edit) { return answer_true(can_edit); }

// Writes a tool into its row: first the ownership and name checks, then the descriptive columns,
// then the tool's contents, and one Store at the end. Cache, toolsets and listeners are updated
// only after the row has been stored.
STDMETHODIMP GdbToolbox::StoreTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_FAIL, !m_table);
        com_ptr<IDataset> dataset;
        RETURN_HR_IF(E_FAIL, FAILED(tool->QueryInterface(dataset.put())) || !dataset);
        com_ptr<IWerkbin> owner;
        com_ptr<IUnknown> owner_identity, own_identity;
        if (SUCCEEDED(tool->get_Toolbox(owner.put())) && owner)
            owner->QueryInterface(IID_IUnknown, owner_identity.put_void());
        QueryInterface(IID_IUnknown, own_identity.put_void());
        // COM identity is defined by the IUnknown pointer, so the tool's toolbox and this one are
        // compared through that interface. A tool without a toolbox is refused as well.
        RETURN_HR_IF(E_FAIL, !owner_identity || owner_identity.get() != own_identity.get());
        // A new name that another tool has is refused before the row is written.
        RETURN_IF_FAILED(CheckNameFree(tool));

        com_ptr<IGPToolID> id;
        RETURN_HR_IF(E_FAIL, FAILED(tool->QueryInterface(id.put())) || !id);
        LONG oid = 0;
        RETURN_IF_FAILED(id->get_ToolID(&oid));
        com_ptr<IRow> row;
        // Gives the pending row for a tool that is stored for the first time, otherwise the row
        // from the table.
        RETURN_IF_FAILED(RowOf(oid, row.put()));
        com_ptr<IFields> fields;
        RETURN_IF_FAILED(row->get_Fields(fields.put()));
        RETURN_HR_IF(E_FAIL, !fields);

        unique_bstr name, display_name, description, category;
        dataset->get_Name(name.put());
        tool->get_DisplayName(display_name.put());
        tool->get_Description(description.put());
        tool->get_Category(category.put());
        const std::pair<const wchar_t*, BSTR> texts[] = {
            {L"Name", name.get()}, {L"DisplayName", display_name.get()}, {L"Description", description.get()},
            {L"Category", category.get()}};
        for (const auto& [column, value] : texts) {
            // A table without one of these columns is accepted, and that text is simply not
            // written.
            const LONG index = field_index(fields.get(), column);
            if (index >= 0)
                write_text(row.get(), index, fit_to_field(text_of(value), field_length(fields.get(), index)));
        }
        LONG kind = 0;
        tool->get_ToolType(&kind);
        // Written as a 16-bit integer, the one type that Init and CreateToolInstance accept for
        // the kind.
        if (const LONG index = field_index(fields.get(), L"Type"); index >= 0)
            write_small(row.get(), index, static_cast<SHORT>(kind));

        com_ptr<IStream> bytes;
        RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_MemoryBlobStream, nullptr, create_context, IID_IStream,
                                                     bytes.put_void())) ||
                                 !bytes);
        // For an older geodatabase the stream is marked with the older document version, so that
        // code which asks the stream, as DEToolbox::Save does, can choose the older form.
        if (m_document_version != werkbin_document_version) {
            if (com_ptr<IDocumentVersion> version = bytes.as<IDocumentVersion>())
                version->put_DocumentVersion(m_document_version);
        }
        com_ptr<IPersistStream> persist;
        RETURN_HR_IF(E_FAIL, FAILED(tool->QueryInterface(persist.put())) || !persist);
        HRESULT saved = S_OK;
        {
            // The counterpart of the switch in CreateToolInstance: saving and loading must use the
            // same folder for relative paths to come out the same. The block limits the switch to
            // the save.
            GPSwitchDir cwd{String(GetWorkspaceFolder())};
            // FALSE leaves the tool modified, because its bytes are not in the row yet and the
            // steps below can still fail.
            saved = persist->Save(bytes.get(), FALSE);
        }
        RETURN_IF_FAILED(saved);
        const LONG tool_index = field_index(fields.get(), L"Tool");
        // Unlike the descriptive columns this one is required, since without it the contents would
        // be lost.
        RETURN_HR_IF(E_FAIL, tool_index < 0);
        VARIANT blob;
        VariantInit(&blob);
        blob.vt = VT_UNKNOWN;
        // The pointer is only lent to the variant: `bytes` keeps the reference, so the variant
        // must not be cleared.
        blob.punkVal = bytes.get();
        RETURN_IF_FAILED(row->put_Value(tool_index, blob));
        RETURN_IF_FAILED(row->Store());
        // Only after Store succeeded. After a failure the row stays pending, and the next attempt
        // finds it again.
        m_pending_rows.erase(oid);

        RETURN_IF_FAILED(RefreshCacheItem(tool));
        // Toolsets are rebuilt only if they have been built before, as the stored tool may have
        // changed its category.
        if (m_toolsets)
            RebuildToolsets();
        FireToolStored(tool);
        return S_OK;
    });
}

STDMETHODIMP GdbToolbox::Save(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !TableDataset());
        com_ptr<IToolboxWorkspaceImpl> impl = WorkspaceImpl();
        RETURN_HR_IF(E_FAIL, !impl);
        // Writes only the metadata passed in; tools reach the table through StoreTool.
        RETURN_IF_FAILED(impl->WriteToolboxMetadata(make_bstr(m_name).get(), metadata));
        return S_OK;
    });
}

STDMETHODIMP GdbToolbox::RenameToolset(IGPToolset* toolset, BSTR new_path)
{
    return com_guard([&]() -> HRESULT {
        const HRESULT renamed = RenameToolsetCore(toolset, new_path);
        // A failed rename, or one without a metadata set, ends here with the rename's own result.
        if (FAILED(renamed) || !m_metadata)
            return renamed;
        // The metadata is written after the rename, and its result becomes the answer: a failure
        // here is reported although the toolset already has its new path.
        return Save(m_metadata.get());
    });
}
