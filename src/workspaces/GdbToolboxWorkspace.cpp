// The geodatabase toolbox workspace: listings, opening, creating, deleting and renaming the
// toolboxes of a geodatabase, and the writes of their registration, in both schemas.
#include "workspaces/GdbToolboxWorkspace.h"

#include "com/BaseArray.h"
#include "com/SimpleEnumerator.h"
#include "com/class_ids.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/framework/schema_interfaces.h"
#include "host/storecore/GdbCatalogUtil.h"
#include "host/storecore/GdbCoreUtil.h"
#include "platform/com_activation.h"
#include "platform/debug_output.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "workspaces/DEToolbox.h"
#include "workspaces/GdbToolbox.h"
#include "workspaces/gdb_toolbox_internal.h"

namespace {

using namespace gdb_toolbox;

constexpr DWORD create_context = CLSCTX_INPROC_SERVER;
constexpr LONG toolbox_dataset_type = 17;

// The fields of a tool table, in order.
struct tool_field {
    const wchar_t* name;
    LONG type;
    LONG length;
};
constexpr tool_field tool_fields[] = {
    {L"OBJECTID", gdb_field_object_id, 0}, {L"Type", gdb_field_small_integer, 0}, {L"Name", gdb_field_text, 0},
    {L"DisplayName", gdb_field_text, 0},   {L"Description", gdb_field_text, 65535}, {L"Category", gdb_field_text, 65535},
    {L"Tool", gdb_field_blob, 65535}};

// `value` as an SQL string literal: in single quotes, every quote inside doubled.
std::wstring sql_literal(const std::wstring& value)
{
    std::wstring literal = L"'";
    for (const wchar_t c : value) {
        literal += c;
        if (c == L'\'')
            literal += L'\'';
    }
    literal += L'\'';
    return literal;
}

template <class E, class I>
HRESULT make_enumerator(const std::vector<com_ptr<I>>& items, E** result)
{
    vorn::BaseArray<I*> array;
    for (const auto& item : items)
        array.Add(item.get());
    return vorn::SimpleEnumerator<E, I>::Create(array, nullptr, result);
}

struct parsed_name {
    unique_bstr database, owner, table;
};

HRESULT parse(ISQLSyntax* syntax, const std::wstring& name, parsed_name& parts)
{
    return syntax->ParseTableName(make_bstr(name).get(), parts.database.put(), parts.owner.put(), parts.table.put());
}

}  // namespace

GdbToolboxWorkspace::GdbToolboxWorkspace(IUnknown* outer) : Unknown(outer), ToolboxCache(key_form::whole_name) {}

HRESULT GdbToolboxWorkspace::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IWerkbinCache>())
            return AnswerInterface(static_cast<IWerkbinCache*>(this), object);
        if (iid == IID_IToolboxWorkspace)
            return AnswerInterface(static_cast<IToolboxWorkspace*>(this), object);
        if (iid == uuidof<IToolboxWorkspaceImpl>())
            return AnswerInterface(static_cast<IToolboxWorkspaceImpl*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT GdbToolboxWorkspace::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GdbToolboxWorkspace;
    return S_OK;
}

IUnknown* GdbToolboxWorkspace::Outer() const
{
    IUnknown* outer = GetControllingUnknown();
    return outer == const_cast<GdbToolboxWorkspace*>(this)->GetOwnUnknown() ? nullptr : outer;
}

template <class I>
com_ptr<I> GdbToolboxWorkspace::Geodatabase() const
{
    com_ptr<I> found;
    if (IUnknown* outer = Outer())
        outer->QueryInterface(uuidof<I>(), found.put_void());
    return found;
}

bool GdbToolboxWorkspace::IsCatalog() const
{
    IUnknown* outer = Outer();
    return outer != nullptr && GdbCatalogUtil::IsCatalogSchema(outer);
}

HRESULT GdbToolboxWorkspace::QualifyName(const std::wstring& name, std::wstring& qualified) const
{
    com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
    RETURN_HR_IF(E_FAIL, !syntax);
    parsed_name parts;
    RETURN_IF_FAILED(parse(syntax.get(), name, parts));
    unique_bstr full;
    RETURN_IF_FAILED(syntax->QualifyTableName(parts.database.get(), parts.owner.get(), parts.table.get(), full.put()));
    qualified = text_of(full.get());
    return S_OK;
}

HRESULT GdbToolboxWorkspace::TestReadPrivilege(IDatasetName* name) const
{
    com_ptr<IDatasetPrivileges> privileges = Geodatabase<IDatasetPrivileges>();
    if (!privileges)
        return S_OK;
    LONG granted = 0;
    const HRESULT asked = privileges->get_SQLPrivileges(name, nullptr, &granted);
    if (asked == gdb_e_no_privilege)
        return S_FALSE;
    // A failed call that wrote nothing leaves the read bit unset, and the toolbox out.
    if ((granted & gdb_privilege_read) == 0)
        return S_FALSE;
    if (FAILED(asked))
        return asked;
    return S_OK;
}

HRESULT GdbToolboxWorkspace::MakeToolboxName(IWorkspaceName* workspace_name, const std::wstring& name,
                                             com_ptr<IDatasetName>& result) const
{
    result = nullptr;
    com_ptr<IDatasetName> made;
    RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName, made.put_void())) ||
                             !made);
    RETURN_IF_FAILED(made->putref_WorkspaceName(workspace_name));
    RETURN_IF_FAILED(made->put_Name(make_bstr(name).get()));
    result = std::move(made);
    return S_OK;
}

// ---- the registration table -----------------------------------------------------------------------

HRESULT GdbToolboxWorkspace::OpenToolboxesTable(ITable** table, std::wstring* qualified_name)
{
    *table = nullptr;
    com_ptr<ITableWorkspace> tables = Geodatabase<ITableWorkspace>();
    com_ptr<ISystemTables> system = Geodatabase<ISystemTables>();
    RETURN_HR_IF(E_FAIL, !tables || !system);
    unique_bstr qualified;
    RETURN_IF_FAILED(system->QualifySystemTableName(make_bstr(L"GDB_Toolboxes").get(), qualified.put()));
    if (qualified_name != nullptr)
        *qualified_name = text_of(qualified.get());
    const HRESULT opened = tables->OpenTable(qualified.get(), table);
    if (opened == gdb_e_table_not_found) {
        OutputDebugStringW(L"WARNING: GdbToolboxWorkspace::Init() Couldn't find GDB_Toolboxes table.\n");
        return E_FAIL;
    }
    return opened;
}

HRESULT GdbToolboxWorkspace::FindToolboxRow(const std::wstring& name, bool for_write, IRow** row)
{
    *row = nullptr;
    com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
    RETURN_HR_IF(E_FAIL, !syntax);
    com_ptr<ITable> table;
    std::wstring qualified_table;
    RETURN_HR_IF(E_FAIL, FAILED(OpenToolboxesTable(table.put(), &qualified_table)));
    com_ptr<IQueryFilter> filter;
    RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_QueryFilter, nullptr, create_context, uuidof<IQueryFilter>(),
                                                 filter.put_void())) ||
                             !filter);
    RETURN_IF_FAILED(filter->put_SubFields(make_bstr(L"*").get()));
    parsed_name parts;
    RETURN_IF_FAILED(parse(syntax.get(), name, parts));
    std::wstring database = text_of(parts.database.get());
    std::wstring owner = text_of(parts.owner.get());
    if (com_ptr<IConnectionDefaults> defaults = syntax.as<IConnectionDefaults>()) {
        unique_bstr text;
        if (database.empty() && SUCCEEDED(defaults->get_CurrentDatabase(text.put())))
            database = text_of(text.get());
        if (owner.empty() && SUCCEEDED(defaults->get_CurrentUser(text.put())))
            owner = text_of(text.get());
    }
    // The column is qualified as the geodatabase would; the clause keeps its plain names.
    unique_bstr qualified_column;
    RETURN_IF_FAILED(syntax->QualifyColumnName(make_bstr(qualified_table).get(), make_bstr(L"Name").get(), qualified_column.put()));
    std::wstring clause = L"Name = " + sql_literal(text_of(parts.table.get()));
    if (!owner.empty()) {
        clause += L" AND Owner = " + sql_literal(owner);
        if (!database.empty())
            clause += L" AND DatabaseName = " + sql_literal(database);
    }
    RETURN_IF_FAILED(filter->put_WhereClause(make_bstr(clause).get()));
    com_ptr<ICursor> cursor;
    RETURN_HR_IF(E_FAIL, FAILED(table->Search(filter.get(), VARIANT_FALSE, cursor.put())) || !cursor);
    com_ptr<IRow> first;
    if (cursor->NextRow(first.put()) != S_OK || !first)
        return E_FAIL;
    if (for_write && owner.empty()) {
        // A name that leaves the owner open may match the toolboxes of several owners: a
        // change goes only to the one without owner, or to the only match.
        com_ptr<IFields> fields;
        RETURN_IF_FAILED(first->get_Fields(fields.put()));
        const LONG owner_index = field_index(fields.get(), L"Owner");
        std::vector<com_ptr<IRow>> matches{first};
        for (;;) {
            com_ptr<IRow> next;
            if (cursor->NextRow(next.put()) != S_OK || !next)
                break;
            matches.push_back(std::move(next));
        }
        if (matches.size() > 1) {
            com_ptr<IRow> ownerless;
            for (const auto& match : matches) {
                std::wstring match_owner;
                if (SUCCEEDED(read_text(match.get(), owner_index, match_owner)) && match_owner.empty()) {
                    ownerless = match;
                    break;
                }
            }
            RETURN_HR_IF(E_FAIL, !ownerless);
            first = ownerless;
        }
    }
    *row = first.detach();
    return S_OK;
}

HRESULT GdbToolboxWorkspace::ReadToolboxRowProperties(const std::wstring& name, std::wstring& alias,
                                                      std::wstring& display_name, std::wstring& help_file,
                                                      LONG& help_context)
{
    com_ptr<IRow> row;
    RETURN_IF_FAILED(FindToolboxRow(name, false, row.put()));
    com_ptr<IFields> fields;
    RETURN_HR_IF(E_FAIL, FAILED(row->get_Fields(fields.put())) || !fields);
    const LONG alias_index = field_index(fields.get(), L"Alias");
    const LONG help_index = field_index(fields.get(), L"HelpFile");
    const LONG context_index = field_index(fields.get(), L"HelpContext");
    const LONG display_index = field_index(fields.get(), L"DisplayName");
    RETURN_HR_IF(gdb_e_field_not_found, alias_index < 0 || help_index < 0 || context_index < 0);
    RETURN_IF_FAILED(read_text(row.get(), alias_index, alias));
    RETURN_IF_FAILED(read_text(row.get(), help_index, help_file));
    unique_variant context;
    RETURN_IF_FAILED(row->get_Value(context_index, context.get()));
    help_context = context.get()->vt == VT_I4 ? context.get()->lVal : 0;
    display_name.clear();
    if (display_index >= 0) {
        unique_variant value;
        RETURN_IF_FAILED(row->get_Value(display_index, value.get()));
        if (value.get()->vt == VT_BSTR)
            display_name = text_of(value.get()->bstrVal);
        else
            display_name = name;
    } else {
        display_name = name;
    }
    return S_OK;
}

HRESULT GdbToolboxWorkspace::FindToolboxItem(const std::wstring& name, ICatalog** catalog, ICatalogItem** item) const
{
    *item = nullptr;
    com_ptr<ICatalog> found = Geodatabase<ICatalog>();
    RETURN_HR_IF(E_FAIL, !found);
    RETURN_IF_FAILED(found->FindItem(gdb_item_type_toolbox, make_bstr(name).get(), item));
    RETURN_HR_IF(E_FAIL, *item == nullptr);
    if (catalog != nullptr)
        *catalog = found.detach();
    return S_OK;
}

HRESULT GdbToolboxWorkspace::ReadToolboxItemProperties(const std::wstring& name, std::wstring& alias,
                                                       std::wstring& display_name, std::wstring& help_file,
                                                       LONG& help_context)
{
    com_ptr<ICatalogItem> item;
    RETURN_IF_FAILED(FindToolboxItem(name, nullptr, item.put()));
    com_ptr<IDataElement> element;
    RETURN_IF_FAILED(item->get_DataElement(element.put()));
    com_ptr<IDEToolbox> toolbox = element ? element.as<IDEToolbox>() : com_ptr<IDEToolbox>();
    RETURN_HR_IF(E_FAIL, !toolbox);
    unique_bstr text;
    toolbox->get_Alias(text.put());
    alias = text_of(text.get());
    toolbox->get_DisplayName(text.put());
    display_name = text_of(text.get());
    toolbox->get_HelpFile(text.put());
    help_file = text_of(text.get());
    help_context = 0;
    toolbox->get_HelpContext(&help_context);
    return S_OK;
}

// ---- listings -------------------------------------------------------------------------------------

HRESULT GdbToolboxWorkspace::ListToolboxRows(std::vector<com_ptr<IDatasetName>>& names)
{
    names.clear();
    com_ptr<ITableWorkspace> tables = Geodatabase<ITableWorkspace>();
    com_ptr<ISystemTables> system = Geodatabase<ISystemTables>();
    com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
    com_ptr<IDataset> dataset = Geodatabase<IDataset>();
    RETURN_HR_IF(E_FAIL, !tables || !system || !syntax || !dataset);
    com_ptr<IName> full_name;
    dataset->get_FullName(full_name.put());
    com_ptr<IWorkspaceName> workspace_name = full_name ? full_name.as<IWorkspaceName>() : com_ptr<IWorkspaceName>();
    RETURN_HR_IF(E_FAIL, !workspace_name);

    com_ptr<IQueryDef> definition;
    RETURN_IF_FAILED(tables->CreateQueryDef(definition.put()));
    RETURN_HR_IF(E_FAIL, !definition);
    unique_bstr qualified;
    RETURN_IF_FAILED(system->QualifySystemTableName(make_bstr(L"GDB_Toolboxes").get(), qualified.put()));
    RETURN_IF_FAILED(definition->put_Tables(qualified.get()));
    RETURN_IF_FAILED(definition->put_SubFields(make_bstr(L"DatabaseName, Owner, Name").get()));
    com_ptr<ICursor> cursor;
    const HRESULT evaluated = definition->Evaluate(cursor.put());
    if (evaluated == gdb_e_table_not_found)
        return S_OK;
    RETURN_HR_IF(E_FAIL, FAILED(evaluated) || !cursor);
    com_ptr<IFields> fields;
    RETURN_HR_IF(E_FAIL, FAILED(cursor->get_Fields(fields.put())) || !fields);
    const LONG database_index = field_index(fields.get(), L"DatabaseName");
    const LONG owner_index = field_index(fields.get(), L"Owner");
    const LONG name_index = field_index(fields.get(), L"Name");
    RETURN_HR_IF(gdb_e_field_not_found, database_index < 0 || owner_index < 0 || name_index < 0);

    for (;;) {
        com_ptr<IRow> row;
        if (cursor->NextRow(row.put()) != S_OK || !row)
            break;
        std::wstring database, owner, table;
        read_text(row.get(), database_index, database);
        read_text(row.get(), owner_index, owner);
        read_text(row.get(), name_index, table);
        unique_bstr full;
        if (const HRESULT hr = syntax->QualifyTableName(make_bstr(database).get(), make_bstr(owner).get(),
                                                        make_bstr(table).get(), full.put());
            FAILED(hr)) {
            names.clear();
            return hr;
        }
        com_ptr<IDatasetName> name;
        if (FAILED(MakeToolboxName(workspace_name.get(), text_of(full.get()), name))) {
            names.clear();
            return E_FAIL;
        }
        const HRESULT readable = TestReadPrivilege(name.get());
        if (readable == S_FALSE)
            continue;
        if (FAILED(readable)) {
            names.clear();
            return readable;
        }
        names.push_back(std::move(name));
    }
    return S_OK;
}

HRESULT GdbToolboxWorkspace::ListToolboxItems(std::vector<com_ptr<IDatasetName>>& names)
{
    names.clear();
    com_ptr<IDataset> dataset = Geodatabase<IDataset>();
    RETURN_HR_IF(E_FAIL, !Geodatabase<ITableWorkspace>() || !Geodatabase<ISystemTables>() || !Geodatabase<ISQLSyntax>() ||
                             !dataset);
    com_ptr<IName> full_name;
    dataset->get_FullName(full_name.put());
    com_ptr<IWorkspaceName> workspace_name = full_name ? full_name.as<IWorkspaceName>() : com_ptr<IWorkspaceName>();
    RETURN_HR_IF(E_FAIL, !workspace_name);
    com_ptr<ICatalog> catalog = Geodatabase<ICatalog>();
    RETURN_HR_IF(E_FAIL, !catalog);
    com_ptr<ICatalogItems> items;
    RETURN_IF_FAILED(catalog->FindItems(gdb_item_type_toolbox, items.put()));
    if (!items)
        return S_OK;
    LONG count = 0;
    RETURN_IF_FAILED(items->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<ICatalogItem> item;
        com_ptr<IDataElement> element;
        if (FAILED(items->get_Item(i, item.put())) || !item || FAILED(item->get_DataElement(element.put())) || !element ||
            !element.as<IDEToolbox>())
            continue;
        unique_bstr element_name;
        element->get_Name(element_name.put());
        com_ptr<IDatasetName> name;
        if (FAILED(MakeToolboxName(workspace_name.get(), text_of(element_name.get()), name))) {
            names.clear();
            return E_FAIL;
        }
        const HRESULT readable = TestReadPrivilege(name.get());
        if (readable == S_FALSE)
            continue;
        if (FAILED(readable)) {
            names.clear();
            return readable;
        }
        names.push_back(std::move(name));
    }
    return S_OK;
}

STDMETHODIMP GdbToolboxWorkspace::get_ToolboxNames(IEnumWerkbinName** names)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        std::vector<com_ptr<IDatasetName>> list;
        RETURN_IF_FAILED(IsCatalog() ? ListToolboxItems(list) : ListToolboxRows(list));
        std::vector<com_ptr<IWerkbinName>> toolbox_names;
        for (const auto& name : list) {
            com_ptr<IWerkbinName> toolbox_name = name.as<IWerkbinName>();
            RETURN_HR_IF(E_FAIL, !toolbox_name);
            toolbox_names.push_back(std::move(toolbox_name));
        }
        return make_enumerator(toolbox_names, names);
    });
}

STDMETHODIMP GdbToolboxWorkspace::get_Toolboxes(IEnumWerkbin** toolboxes)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolboxes == nullptr);
        *toolboxes = nullptr;
        std::vector<com_ptr<IDatasetName>> list;
        RETURN_IF_FAILED(IsCatalog() ? ListToolboxItems(list) : ListToolboxRows(list));
        std::vector<com_ptr<IWerkbin>> opened;
        for (const auto& name : list) {
            unique_bstr text;
            RETURN_IF_FAILED(name->get_Name(text.put()));
            // Opened here rather than through the name object, which would open the
            // geodatabase its workspace name describes: the toolboxes come from this one.
            com_ptr<IWerkbin> toolbox;
            RETURN_IF_FAILED(OpenToolbox(text.get(), toolbox.put()));
            opened.push_back(std::move(toolbox));
        }
        return make_enumerator(opened, toolboxes);
    });
}

// ---- open, create, delete -------------------------------------------------------------------------

STDMETHODIMP GdbToolboxWorkspace::OpenToolbox(BSTR name, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0);
        // The cache keys toolboxes by their full names: a short name is brought to that form
        // first, so that it finds the toolbox a qualified name opened.
        std::wstring qualified;
        RETURN_IF_FAILED(QualifyName(text_of(name), qualified));
        if (IWerkbin* cached = FindToolbox(qualified.c_str())) {
            cached->AddRef();
            *toolbox = cached;
            return S_OK;
        }
        if (Geodatabase<IDatasetPrivileges>()) {
            com_ptr<IDataset> dataset = Geodatabase<IDataset>();
            com_ptr<IName> full_name;
            if (dataset)
                dataset->get_FullName(full_name.put());
            com_ptr<IWorkspaceName> workspace_name = full_name ? full_name.as<IWorkspaceName>() : com_ptr<IWorkspaceName>();
            com_ptr<IDatasetName> toolbox_name;
            RETURN_IF_FAILED(MakeToolboxName(workspace_name.get(), qualified, toolbox_name));
            const HRESULT readable = TestReadPrivilege(toolbox_name.get());
            RETURN_IF_FAILED(readable);
            RETURN_HR_IF(E_ACCESSDENIED, readable == S_FALSE);
        }
        com_ptr<ITableWorkspace> tables = Geodatabase<ITableWorkspace>();
        RETURN_HR_IF(E_FAIL, !tables);
        com_ptr<ITable> table;
        RETURN_IF_FAILED(tables->OpenTable(make_bstr(qualified).get(), table.put()));

        std::wstring alias, display_name, help_file;
        LONG help_context = 0;
        RETURN_IF_FAILED(IsCatalog() ? ReadToolboxItemProperties(qualified, alias, display_name, help_file, help_context)
                                     : ReadToolboxRowProperties(qualified, alias, display_name, help_file, help_context));

        com_ptr<IWerkbin> made;
        auto* raw = new GdbToolbox();
        made.attach(static_cast<IWerkbin3*>(raw));
        raw->SetRegistration(alias, display_name);
        RETURN_IF_FAILED(raw->Init(table.get()));
        com_ptr<IWorkspace> workspace = Geodatabase<IWorkspace>();
        raw->putref_Workspace(workspace.get());
        raw->SetHelpFields(help_file, help_context);
        com_ptr<IPropertySet> metadata;
        if (workspace && GdbCoreUtil::ReadUserMetadata(workspace.get(), make_bstr(qualified).get(), toolbox_dataset_type,
                                                       metadata.put()) == S_OK &&
            metadata)
            raw->SetMetadataSet(metadata.get());
        RETURN_HR_IF(E_FAIL, !AddToolbox(made.get(), raw->FullName().c_str()));
        *toolbox = made.detach();
        return S_OK;
    });
}

HRESULT GdbToolboxWorkspace::CreateToolTable(const std::wstring& name, ITable** table)
{
    *table = nullptr;
    com_ptr<ITableWorkspace> tables = Geodatabase<ITableWorkspace>();
    RETURN_HR_IF(E_FAIL, !tables);
    com_ptr<IFieldsEdit> fields;
    RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_Fields, nullptr, create_context, uuidof<IFieldsEdit>(), fields.put_void())) ||
                             !fields);
    for (const tool_field& definition : tool_fields) {
        com_ptr<IFieldEdit> field;
        RETURN_HR_IF(E_FAIL, FAILED(CoCreateInstance(CLSID_Field, nullptr, create_context, uuidof<IFieldEdit>(), field.put_void())) ||
                                 !field);
        RETURN_IF_FAILED(field->put_Name(make_bstr(definition.name).get()));
        RETURN_IF_FAILED(field->put_Type(definition.type));
        RETURN_IF_FAILED(field->put_Length(definition.length));
        com_ptr<IField> as_field = field.as<IField>();
        RETURN_HR_IF(E_FAIL, !as_field);
        RETURN_IF_FAILED(fields->AddField(as_field.get()));
    }
    com_ptr<IFields> as_fields = fields.as<IFields>();
    RETURN_HR_IF(E_FAIL, !as_fields);
    return tables->CreateTable(make_bstr(name).get(), as_fields.get(), nullptr, nullptr, nullptr, table);
}

HRESULT GdbToolboxWorkspace::InsertToolboxRow(const std::wstring& full_name, const std::wstring& alias)
{
    com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
    RETURN_HR_IF(E_FAIL, !syntax);
    com_ptr<ITable> table;
    RETURN_IF_FAILED(OpenToolboxesTable(table.put(), nullptr));
    com_ptr<IRow> row;
    RETURN_IF_FAILED(table->CreateRow(row.put()));
    com_ptr<IFields> fields;
    RETURN_HR_IF(E_FAIL, FAILED(row->get_Fields(fields.put())) || !fields);
    parsed_name parts;
    RETURN_IF_FAILED(parse(syntax.get(), full_name, parts));
    const std::pair<const wchar_t*, std::wstring> values[] = {{L"DatabaseName", text_of(parts.database.get())},
                                                               {L"Owner", text_of(parts.owner.get())},
                                                               {L"Name", text_of(parts.table.get())},
                                                               {L"Alias", alias}};
    for (const auto& [column, value] : values) {
        const LONG index = field_index(fields.get(), column);
        RETURN_HR_IF(gdb_e_field_not_found, index < 0);
        RETURN_IF_FAILED(write_text(row.get(), index, value));
    }
    if (const LONG index = field_index(fields.get(), L"DisplayName"); index >= 0)
        RETURN_IF_FAILED(write_text(row.get(), index, text_of(parts.table.get())));
    return row->Store();
}

HRESULT GdbToolboxWorkspace::AddToolboxCatalogItem(const std::wstring& full_name, const std::wstring& alias)
{
    com_ptr<IWorkspace> workspace = Geodatabase<IWorkspace>();
    com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
    RETURN_HR_IF(E_FAIL, !workspace || !syntax);
    parsed_name parts;
    RETURN_IF_FAILED(parse(syntax.get(), full_name, parts));
    unique_bstr root, path;
    GdbCatalogUtil::GetRootFolderPath(workspace.get(), root.put());
    RETURN_IF_FAILED(GdbCoreUtil::MakePath(root.get(), make_bstr(full_name).get(), path.put()));
    com_ptr<IDataElement> element;
    auto* made = new DEToolbox();
    element.attach(static_cast<IDataElement*>(made));
    RETURN_IF_FAILED(element->put_Name(make_bstr(full_name).get()));
    RETURN_IF_FAILED(element->put_CatalogPath(path.get()));
    RETURN_IF_FAILED(made->put_Alias(make_bstr(alias).get()));
    RETURN_IF_FAILED(made->put_DisplayName(parts.table.get()));
    com_ptr<ICatalogItem> item;
    return GdbCatalogUtil::AddDataElementToCatalog(workspace.get(), element.get(), make_bstr(full_name).get(), -1, nullptr,
                                                   item.put());
}

STDMETHODIMP GdbToolboxWorkspace::CreateToolbox(BSTR name, BSTR alias, IWerkbin** toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
        RETURN_HR_IF(E_FAIL, !syntax);
        com_ptr<ITable> table;
        parsed_name parts;
        const bool catalog = IsCatalog();
        com_ptr<IWerkbin> made;
        // The table, its registration and the toolbox object are made together or not at
        // all: a failure at any step rolls the geodatabase back.
        RETURN_IF_FAILED(in_transaction(Outer(), [&]() -> HRESULT {
            RETURN_IF_FAILED(CreateToolTable(text_of(name), table.put()));
            RETURN_HR_IF(E_FAIL, !table);
            com_ptr<IDataset> dataset = table.as<IDataset>();
            RETURN_HR_IF(E_FAIL, !dataset);
            unique_bstr full_name;
            RETURN_IF_FAILED(dataset->get_Name(full_name.put()));
            RETURN_IF_FAILED(parse(syntax.get(), text_of(full_name.get()), parts));
            RETURN_IF_FAILED(catalog ? AddToolboxCatalogItem(text_of(full_name.get()), text_of(alias))
                                     : InsertToolboxRow(text_of(full_name.get()), text_of(alias)));
            auto* raw = new GdbToolbox();
            made.attach(static_cast<IWerkbin3*>(raw));
            raw->SetRegistration(text_of(alias), text_of(parts.table.get()));
            RETURN_IF_FAILED(raw->Init(table.get()));
            com_ptr<IWorkspace> workspace = Geodatabase<IWorkspace>();
            raw->putref_Workspace(workspace.get());
            RETURN_HR_IF(E_FAIL, !AddToolbox(made.get(), raw->FullName().c_str()));
            return S_OK;
        }));
        *toolbox = made.detach();
        return S_OK;
    });
}

STDMETHODIMP GdbToolboxWorkspace::DeleteToolbox(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring text = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, text.empty());
        com_ptr<IWorkspace> workspace = Geodatabase<IWorkspace>();
        RETURN_HR_IF(E_FAIL, !workspace);
        return in_transaction(Outer(), [&]() -> HRESULT {
            if (IsCatalog()) {
                com_ptr<ICatalog> catalog;
                com_ptr<ICatalogItem> item;
                RETURN_IF_FAILED(FindToolboxItem(text, catalog.put(), item.put()));
                GUID id{};
                RETURN_IF_FAILED(item->get_ID(&id));
                RETURN_IF_FAILED(catalog->DeleteItem(id));
            } else {
                com_ptr<IRow> row;
                RETURN_IF_FAILED(FindToolboxRow(text, true, row.put()));
                RETURN_IF_FAILED(row->Delete());
            }
            // A new toolbox of this name must not inherit the old one's metadata.
            GdbCoreUtil::DeleteUserMetadata(workspace.get(), name, toolbox_dataset_type);
            return S_OK;
        });
    });
}

// ---- IToolboxWorkspaceImpl ------------------------------------------------------------------------

STDMETHODIMP GdbToolboxWorkspace::RenameToolbox(BSTR old_name, BSTR new_name)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IWorkspace> workspace = Geodatabase<IWorkspace>();
        com_ptr<ISQLSyntax> syntax = Geodatabase<ISQLSyntax>();
        RETURN_HR_IF(E_FAIL, !workspace || !syntax);
        const std::wstring old_text = text_of(old_name);
        parsed_name parts;
        RETURN_IF_FAILED(parse(syntax.get(), old_text, parts));
        unique_bstr new_full;
        RETURN_IF_FAILED(syntax->QualifyTableName(parts.database.get(), parts.owner.get(), new_name, new_full.put()));
        if (IsCatalog()) {
            com_ptr<ICatalog> catalog;
            com_ptr<ICatalogItem> item;
            RETURN_IF_FAILED(FindToolboxItem(old_text, catalog.put(), item.put()));
            unique_bstr path;
            item->get_CatalogPath(path.put());
            const std::wstring old_path = text_of(path.get());
            const std::size_t separator = old_path.find_last_of(L"\\/");
            const std::wstring new_path =
                (separator == std::wstring::npos ? std::wstring() : old_path.substr(0, separator + 1)) + text_of(new_full.get());
            com_ptr<IDataElement> element;
            RETURN_IF_FAILED(item->get_DataElement(element.put()));
            RETURN_HR_IF(E_FAIL, !element);
            element->put_Name(new_full.get());
            element->put_CatalogPath(make_bstr(new_path).get());
            RETURN_IF_FAILED(item->put_DataElement(element.get()));
            item->put_Name(new_full.get());
            item->put_SecondName(new_full.get());
            item->put_CatalogPath(make_bstr(new_path).get());
            RETURN_IF_FAILED(catalog->UpdateItem(item.get()));
        } else {
            com_ptr<IRow> row;
            RETURN_IF_FAILED(FindToolboxRow(old_text, true, row.put()));
            com_ptr<IFields> fields;
            RETURN_IF_FAILED(row->get_Fields(fields.put()));
            const LONG index = field_index(fields.get(), L"Name");
            RETURN_HR_IF(gdb_e_field_not_found, index < 0);
            RETURN_IF_FAILED(write_text(row.get(), index, text_of(new_name)));
            RETURN_IF_FAILED(row->Store());
        }
        // The metadata follows the toolbox, in both schemas: a renamed toolbox keeps it.
        GdbCoreUtil::RenameUserMetadata(workspace.get(), old_name, toolbox_dataset_type, new_full.get());
        // So does its key: the old name no longer opens it, the new one does.
        if (IWerkbin* cached = FindToolbox(old_text.c_str())) {
            RemoveToolbox(cached);
            AddToolbox(cached, text_of(new_full.get()).c_str());
        }
        return S_OK;
    });
}

HRESULT GdbToolboxWorkspace::WriteRowText(const std::wstring& name, const wchar_t* column, BSTR text)
{
    com_ptr<IRow> row;
    RETURN_IF_FAILED(FindToolboxRow(name, true, row.put()));
    com_ptr<IFields> fields;
    RETURN_IF_FAILED(row->get_Fields(fields.put()));
    const LONG index = field_index(fields.get(), column);
    RETURN_HR_IF(gdb_e_field_not_found, index < 0);
    RETURN_IF_FAILED(write_text(row.get(), index, text_of(text)));
    return row->Store();
}

template <class Change>
HRESULT GdbToolboxWorkspace::ChangeItemElement(const std::wstring& name, Change&& change)
{
    com_ptr<ICatalog> catalog;
    com_ptr<ICatalogItem> item;
    RETURN_IF_FAILED(FindToolboxItem(name, catalog.put(), item.put()));
    com_ptr<IDataElement> element;
    RETURN_IF_FAILED(item->get_DataElement(element.put()));
    com_ptr<IDEToolbox> toolbox = element ? element.as<IDEToolbox>() : com_ptr<IDEToolbox>();
    RETURN_HR_IF(E_FAIL, !toolbox);
    change(toolbox.get());
    RETURN_IF_FAILED(item->put_DataElement(element.get()));
    return catalog->UpdateItem(item.get());
}

STDMETHODIMP GdbToolboxWorkspace::put_ToolboxAlias(BSTR name, BSTR alias)
{
    return com_guard([&]() -> HRESULT {
        if (IsCatalog())
            return ChangeItemElement(text_of(name), [&](IDEToolbox* element) { element->put_Alias(alias); });
        return WriteRowText(text_of(name), L"Alias", alias);
    });
}

STDMETHODIMP GdbToolboxWorkspace::put_ToolboxDisplayName(BSTR name, BSTR display_name)
{
    return com_guard([&]() -> HRESULT {
        if (IsCatalog())
            return ChangeItemElement(text_of(name), [&](IDEToolbox* element) { element->put_DisplayName(display_name); });
        return WriteRowText(text_of(name), L"DisplayName", display_name);
    });
}

STDMETHODIMP GdbToolboxWorkspace::put_ToolboxHelp(BSTR name, BSTR help_file, LONG help_context)
{
    return com_guard([&]() -> HRESULT {
        if (IsCatalog()) {
            return ChangeItemElement(text_of(name), [&](IDEToolbox* element) {
                if (SysStringLen(help_file) != 0)
                    element->put_HelpFile(help_file);
                element->put_HelpContext(help_context);
            });
        }
        com_ptr<IRow> row;
        RETURN_IF_FAILED(FindToolboxRow(text_of(name), true, row.put()));
        com_ptr<IFields> fields;
        RETURN_IF_FAILED(row->get_Fields(fields.put()));
        const LONG file_index = field_index(fields.get(), L"HelpFile");
        const LONG context_index = field_index(fields.get(), L"HelpContext");
        RETURN_HR_IF(gdb_e_field_not_found, file_index < 0 || context_index < 0);
        RETURN_IF_FAILED(write_text(row.get(), file_index, text_of(help_file), true));
        RETURN_IF_FAILED(write_integer(row.get(), context_index, help_context));
        return row->Store();
    });
}

STDMETHODIMP GdbToolboxWorkspace::WriteToolboxMetadata(BSTR name, IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IWorkspace> workspace = Geodatabase<IWorkspace>();
        RETURN_HR_IF(E_FAIL, !workspace);
        return GdbCoreUtil::WriteUserMetadata(workspace.get(), name, toolbox_dataset_type, metadata);
    });
}
